/*
 * Answers every path the gateway serves, without HTTP. Handle routes the index, list, metrics,
 * health check, built-in files and per-line JSON or pages. Per-line state comes from one LineCache
 * per line, kept sorted by line number; history and log come from the shared RecordCache. The
 * three bodies every client asks for go through Shared, which rebuilds each at most every
 * kBodyTtlMs.
 */
#include "web/WebGateway.h"

#include "shared/JsonText.h"
#include "shared/MetricsFormat.h"
#include "web/PageHtml.h"
#include "web/WebAssets.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace zentrova::web {
namespace {

enum SharedKind { kIndex, kMetrics, kList };

constexpr const char* kHtml = "text/html; charset=utf-8";
constexpr const char* kJson = "application/json; charset=utf-8";
constexpr const char* kText = "text/plain; charset=utf-8";

std::shared_ptr<const WebReply> Reply(int status, const char* type, std::string body) {
    auto r = std::make_shared<WebReply>();
    r->status = status;
    r->contentType = type;
    r->body = std::move(body);
    return r;
}

std::shared_ptr<const WebReply> NotFound(bool api) {
    return api ? Reply(404, kJson, "{\"error\":\"not found\"}\n") : Reply(404, kHtml, NotFoundPage());
}

std::shared_ptr<const WebReply> BadRequest(const std::string& what) {
    return Reply(400, kJson, "{\"error\":\"" + what + "\"}\n");
}

// A line number as a path segment: digits only, so "1e3", "+1" or " 1" name no line.
int LineNumber(const std::string& text) {
    // Six digits at most, so the largest accepted value, 999999, fits an int and atoi cannot
    // overflow.
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::atoi(text.c_str());
}

bool ParseNumber(const std::string& text, double& out) {
    if (text.empty() || text.size() > 32)
        return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text.c_str(), &end);
    // The whole text must be a finite number: "12x", "nan", "inf" and "1e400" (ERANGE) are
    // refused, while "1e3" is taken as 1000.
    return errno == 0 && *end == '\0' && std::isfinite(out);
}

} // namespace

// m_records takes its copy before the sort; only the caches need line order, which Lines and
// Metrics then follow.
WebGateway::WebGateway(std::vector<CachedLine> lines, int recordWaitMs) : m_records(lines, recordWaitMs) {
    std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.lineNo < b.lineNo; });
    for (auto& l : lines)
        m_caches.push_back(std::make_unique<LineCache>(std::move(l)));
}

WebGateway::~WebGateway() {
    Stop();
}

void WebGateway::Start() {
    for (auto& c : m_caches)
        c->Start();
    m_records.Start();
}

void WebGateway::Stop() {
    for (auto& c : m_caches)
        c->Stop();
    m_records.Stop();
}

uint64_t WebGateway::StateRequests() const {
    uint64_t n = 0;
    for (const auto& c : m_caches)
        n += c->RequestCounts().first;
    return n;
}

std::vector<WebLine> WebGateway::Lines(bool pageOrder) const {
    std::vector<WebLine> lines;
    lines.reserve(m_caches.size());
    for (const auto& c : m_caches)
        lines.push_back(MakeWebLine(c->Line(), c->View()));
    if (pageOrder)
        SortForPage(lines);
    return lines;
}

// Builds under m_bodyMutex, so readers arriving during a build wait for it instead of each
// building their own. With the 250 ms lifetime, requests at 0, 100 and 260 ms build at 0, reuse
// that body at 100 and rebuild at 260.
std::shared_ptr<const WebReply> WebGateway::Shared(int which, const std::function<WebReply()>& build) {
    std::lock_guard lock(m_bodyMutex);
    SharedBody& b = m_bodies[which];
    const int64_t now = SteadyMs();
    if (!b.reply || now - b.builtMs >= kBodyTtlMs) {
        b.reply = std::make_shared<const WebReply>(build());
        b.builtMs = now;
    }
    return b.reply;
}

std::string WebGateway::Metrics() const {
    std::vector<MetricsSample> samples;
    std::string requests = "# HELP zentrova_web_state_requests_total State requests the gateway sent to the "
                           "line's agent.\n# TYPE zentrova_web_state_requests_total counter\n";
    for (const auto& c : m_caches) {
        const LineView view = c->View();
        MetricsSample s;
        const CachedLine& line = c->Line();
        // The labels zentrovactl gives the same line, so dashboards need not care which one wrote them.
        s.ups = line.name.empty() ? line.host + ":" + std::to_string(line.port) : line.name;
        s.line = std::to_string(line.lineNo);
        s.up = view.agentUp;
        if (view.agentUp && view.last) {
            s.state = view.last->state;
            // A line is protective when a rule holds or a sequence has started; while the agent is
            // down, state and protective keep their defaults.
            s.protective = view.last->ruleHolds || view.last->sequenceStarted;
        }
        // A negative age means no answer yet and leaves the age unset; 1500 ms becomes 1.5 s.
        if (view.ageMs >= 0)
            s.ageSeconds = view.ageMs / 1000.0;
        samples.push_back(std::move(s));
        requests += "zentrova_web_state_requests_total{line=\"" + std::to_string(line.lineNo) + "\"} " +
                    std::to_string(c->RequestCounts().first) + "\n";
    }
    return FormatMetrics(samples) + requests;
}

std::shared_ptr<const WebReply> WebGateway::Handle(const std::string& path,
                                                   const std::map<std::string, std::string>& query) {
    // The health check is built fresh and never shared. The shared bodies read the caches only
    // when Shared decides to rebuild.
    if (path == "/")
        return Shared(kIndex, [&] { return WebReply{200, kHtml, IndexPage(Lines(true)), {}}; });
    if (path == "/api/v1/ups")
        return Shared(kList, [&] { return WebReply{200, kJson, LinesJson(Lines(false)), {}}; });
    if (path == "/metrics")
        return Shared(kMetrics, [&] {
            return WebReply{200, "text/plain; version=0.0.4; charset=utf-8", Metrics(), {}};
        });
    if (path == "/healthz")
        return Reply(200, kText, "ok\n");
    // Built-in files keep status 200 and ask the browser to revalidate (no-cache) instead of
    // taking the no-store the server adds by default.
    if (const WebAsset* asset = FindAsset(path)) {
        auto r = std::make_shared<WebReply>();
        r->contentType = std::string(asset->contentType);
        r->body = std::string(asset->body);
        r->headers.emplace_back("Cache-Control", "no-cache");
        return r;
    }
    static const std::string kApiLine = "/api/v1/ups/", kPageLine = "/ups/";
    // For "/api/v1/ups/3/history", rest is "3/history", the slash is at 1, the line is 3 and
    // "/history" goes on. "/api/v1/ups/" leaves an empty number and gets 404.
    if (path.starts_with(kApiLine)) {
        const std::string rest = path.substr(kApiLine.size());
        const size_t slash = rest.find('/');
        const int n = LineNumber(rest.substr(0, slash));
        if (n < 0)
            return NotFound(true);
        return Line(n, slash == std::string::npos ? "" : rest.substr(slash), query);
    }
    if (path.starts_with(kPageLine)) {
        // The whole remainder must be digits, so "/ups/3/log" names no line and gets the HTML 404.
        const int n = LineNumber(path.substr(kPageLine.size()));
        if (n < 0)
            return NotFound(false);
        return Line(n, "page", query);
    }
    return NotFound(path.starts_with("/api/"));
}

std::shared_ptr<const WebReply> WebGateway::Line(int lineNo, const std::string& rest,
                                                 const std::map<std::string, std::string>& query) {
    // The value "page" marks the HTML detail; every other value is an API suffix, of which only
    // "", "/history" and "/log" are answered.
    const bool api = rest != "page";
    auto it = std::find_if(m_caches.begin(), m_caches.end(), [&](const auto& c) { return c->Line().lineNo == lineNo; });
    if (it == m_caches.end() || (api && !rest.empty() && rest != "/history" && rest != "/log"))
        return NotFound(api);
    const WebLine line = MakeWebLine((*it)->Line(), (*it)->View());
    if (rest.empty())
        return Reply(200, kJson, LineJson(line) + "\n");

    // rows and since are checked for the page, the history and the log alike.
    int rows = kDefaultLogRows;
    if (auto q = query.find("rows"); q != query.end()) {
        double v = 0;
        // Values above 500 are clamped rather than refused: "800" and "1e3" both give 500 rows;
        // "0", "2.5" and "-1" get 400.
        if (!ParseNumber(q->second, v) || v < 1 || v != std::floor(v))
            return BadRequest("rows must be a whole number from 1 to 500");
        rows = static_cast<int>(std::min<double>(v, RecordCache::kMaxLogRows));
    }
    double since = 0;
    if (auto q = query.find("since"); q != query.end() && !ParseNumber(q->second, since))
        return BadRequest("since must be a time in seconds since 1970");

    // May wait for a transfer this call started. The line was found among the caches, and
    // m_records was built from the same lines, so it has an entry.
    auto records = m_records.Get(lineNo);
    if (rest == "page")
        return Reply(200, kHtml, DetailPage(line, records.get(), kDefaultLogRows));
    if (rest == "/history") {
        if (!records->historyKnown)
            return Reply(503, kJson, "{\"error\":\"the agent has not sent its history yet\"}\n");
        return Reply(200, kJson, HistoryJson(records->history, since));
    }
    if (!records->logKnown)
        return Reply(503, kJson, "{\"error\":\"the agent has not sent its log yet\"}\n");
    std::string out = "[";
    // The log is stored newest first, so these are the newest rows; a rows value above the stored
    // count returns them all.
    for (int i = 0; i < rows && i < static_cast<int>(records->log.size()); ++i)
        out += std::string(i ? ",\n" : "") + "{\"level\":" + std::to_string(records->log[i].importance) +
               ",\"text\":" + JsonQuote(records->log[i].text) + "}";
    return Reply(200, kJson, out + "]\n");
}

} // namespace zentrova::web
