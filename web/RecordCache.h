#pragma once
// The history and the newest log rows of every line, fetched from the agents by one thread
// (`records`) when a reader asks and the line's copy is older than 30 s, so any number of open
// pages costs an agent at most one history and one log transfer per line every 30 s.
#include "shared/LineCache.h"
#include "shared/Records.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zentrova::web {

struct LogEntry {
    int importance = 0; // 1 informational, 2 important, 3 critical
    std::string text;   // date, time, subject and description as logged
};

struct LineRecords {
    bool historyKnown = false;             // the agent answered a whole history once
    std::vector<TUpsDiagramPoint> history; // oldest first
    bool logKnown = false;
    std::vector<LogEntry> log; // newest first, at most kMaxLogRows
};

class RecordCache {
public:
    static constexpr int kRefreshMs = 30000;
    static constexpr int kMaxLogRows = 500;
    static constexpr int kMaxHistoryPoints = 3000;

    // waitMs: how long a reader waits for a transfer it started before taking what is there.
    RecordCache(std::vector<CachedLine> lines, int waitMs = 3000);
    ~RecordCache();
    RecordCache(const RecordCache&) = delete;
    RecordCache& operator=(const RecordCache&) = delete;

    void Start();
    void Stop();
    // The line's copy, refreshed first when it is older than kRefreshMs. Null for an unknown line.
    std::shared_ptr<const LineRecords> Get(int lineNo);
    // Transfers started so far (for the benchmark and tests).
    uint64_t Transfers() const;

private:
    struct Entry {
        CachedLine line;
        std::shared_ptr<const LineRecords> records = std::make_shared<LineRecords>();
        int64_t startedMs = -1; // when the last transfer started, -1 never
        bool queued = false;
        uint64_t done = 0; // transfers finished
    };
    void Run();
    static LineRecords Fetch(const CachedLine& line, const LineRecords& before);

    const int m_waitMs;
    std::thread m_thread;
    mutable std::mutex m_mutex; // guards everything below
    std::condition_variable m_work, m_done;
    bool m_stop = false;
    std::map<int, Entry> m_entries; // by line number
    std::deque<int> m_queue;
    uint64_t m_transfers = 0;
};

} // namespace zentrova::web
