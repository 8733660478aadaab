#pragma once
// Everything the web gateway answers, without HTTP: the lines' caches (one poller thread per line,
// shared with the NUT bridge's code), the history and log cache, and the pages, JSON and metrics
// built from them. The HTTP server passes it a method, a path already decoded and the query
// arguments; tests call it directly. Bodies every client asks for (the list, the metrics, the
// first page) are built at most every kBodyTtlMs and shared, so a thousand readers cost the same
// as one.
#include "shared/LineCache.h"
#include "web/LineJson.h"
#include "web/RecordCache.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zentrova::web {

struct WebReply {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers; // beyond the ones every answer carries
};

class WebGateway {
public:
    static constexpr int kBodyTtlMs = 250;
    static constexpr int kDefaultLogRows = 50;

    // recordWaitMs: how long a request waits for a history or log transfer it started.
    WebGateway(std::vector<CachedLine> lines, int recordWaitMs = 3000);
    ~WebGateway();
    WebGateway(const WebGateway&) = delete;
    WebGateway& operator=(const WebGateway&) = delete;

    void Start();
    void Stop();

    // method: GET or HEAD (the server answers others itself); path: decoded, without the query.
    std::shared_ptr<const WebReply> Handle(const std::string& path, const std::map<std::string, std::string>& query);

    // State requests sent to the agents so far, over every line.
    uint64_t StateRequests() const;
    size_t LineCount() const { return m_caches.size(); }

private:
    std::vector<WebLine> Lines(bool pageOrder) const;
    std::shared_ptr<const WebReply> Shared(int which, const std::function<WebReply()>& build);
    std::shared_ptr<const WebReply> Line(int lineNo, const std::string& rest,
                                         const std::map<std::string, std::string>& query);
    std::string Metrics() const;

    std::vector<std::unique_ptr<LineCache>> m_caches; // in line order
    RecordCache m_records;

    struct SharedBody {
        int64_t builtMs = -1;
        std::shared_ptr<const WebReply> reply;
    };
    std::mutex m_bodyMutex;             // guards m_bodies
    std::map<int, SharedBody> m_bodies; // by kind: list, metrics, first page
};

} // namespace zentrova::web
