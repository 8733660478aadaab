/*
 * Keeps each line's history points and recent log, fetched from its agent by one background
 * thread. Get queues a refresh when the entry is due and waits up to waitMs for it to finish. Run
 * takes queued lines one at a time, fetches without the lock and publishes a new immutable
 * LineRecords, so earlier readers keep their copy. Start must run for any refresh to happen. Stop,
 * also run by the destructor, wakes every waiter and joins.
 */
#include "web/RecordCache.h"

#include "shared/ExchangeClient.h"
#include "shared/ExchangePayloads.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace zentrova::web {
namespace {

// isfinite rejects NaN and infinities before the range test.
bool PlausibleTime(TDateTime time) {
    // 1900-01-01 is day 2, 9999-12-31 day 2958465 of the count from 1899-12-30.
    return std::isfinite(time) && time >= 2.0 && time < 2958466.0;
}

} // namespace

RecordCache::RecordCache(std::vector<CachedLine> lines, int waitMs) : m_waitMs(waitMs) {
    for (auto& l : lines) {
        const int n = l.lineNo;
        // With a duplicate line number the later line replaces the earlier.
        m_entries[n].line = std::move(l);
    }
}

RecordCache::~RecordCache() {
    Stop();
}

void RecordCache::Start() {
    m_thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "records");
        Run();
    });
}

void RecordCache::Stop() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock so both wait predicates see it. Waiting readers in Get return at once
        // instead of timing out.
        m_stop = true;
    }
    m_work.notify_all();
    m_done.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

uint64_t RecordCache::Transfers() const {
    std::lock_guard lock(m_mutex);
    return m_transfers;
}

std::shared_ptr<const LineRecords> RecordCache::Get(int lineNo) {
    std::unique_lock lock(m_mutex);
    auto it = m_entries.find(lineNo);
    if (it == m_entries.end())
        return nullptr;
    Entry& e = it->second;
    // Due when never fetched or when kRefreshMs has passed since the last fetch started. The
    // queued flag keeps a line in the queue at most once.
    const bool due = e.startedMs < 0 || SteadyMs() - e.startedMs >= kRefreshMs;
    if (due && !e.queued) {
        e.queued = true;
        m_queue.push_back(lineNo);
        m_work.notify_one();
    }
    if (e.queued) {
        const uint64_t before = e.done;
        // Waits for the done count to change, so a reader arriving during a fetch waits for that
        // fetch. On timeout the older records are returned.
        m_done.wait_for(lock, std::chrono::milliseconds(m_waitMs), [&] { return m_stop || e.done != before; });
    }
    return e.records;
}

void RecordCache::Run() {
    std::unique_lock lock(m_mutex);
    while (true) {
        m_work.wait(lock, [&] { return m_stop || !m_queue.empty(); });
        if (m_stop)
            return;
        const int lineNo = m_queue.front();
        m_queue.pop_front();
        Entry& e = m_entries.at(lineNo);
        // The refresh interval counts from the start of the fetch, not its end.
        e.startedMs = SteadyMs();
        ++m_transfers;
        // Copies are taken so the slow exchanges run unlocked and Get calls are not blocked
        // meanwhile.
        const CachedLine line = e.line;
        const auto before = e.records;
        lock.unlock();
        auto fetched = std::make_shared<const LineRecords>(Fetch(line, *before));
        lock.lock();
        e.records = std::move(fetched);
        e.queued = false;
        ++e.done;
        m_done.notify_all();
    }
}

LineRecords RecordCache::Fetch(const CachedLine& line, const LineRecords& before) {
    // Each exchange is answered from the agent's memory; a slow one means a loaded machine.
    ExchangeClient client(std::chrono::milliseconds(2000));
    LineCache::ReachAgentOf(line, client);
    std::string error;
    auto exchange = [&](int32_t command, auto& payload) {
        return client.SrvExchange(line.host, line.port, line.storedPass, error, command, sizeof payload, &payload);
    };
    // Example: if the log fails while the history arrives whole, the new history is kept together
    // with the old log.
    LineRecords out = before; // what failed to arrive stays as it was

    std::vector<TUpsDiagramPoint> points;
    bool whole = false;
    // Blocks of up to 10 points are requested from index 1. Example: a total of 25 asks at 1, 11
    // and 21; next then reaches 31, which is past 25, so the history is whole. A failed exchange
    // before that keeps the old history.
    for (int32_t next = 1;;) {
        TUpsDiagramBlock block{};
        block.FirstIndex = next;
        if (!exchange(kCmdGetDiagramPoints, block))
            break;
        const int32_t total = std::clamp<int32_t>(block.TotalCount, 0, kMaxHistoryPoints);
        const int count = std::clamp<int32_t>(block.BlockCount, 0, 10);
        // Points with an implausible time are dropped but still advance next, so indexes stay
        // aligned with the agent's.
        for (int k = 0; k < count && static_cast<int>(points.size()) < kMaxHistoryPoints; ++k)
            if (PlausibleTime(block.Points[k].DateTime))
                points.push_back(block.Points[k]);
        next += count;
        if (count == 0 || next > total || static_cast<int>(points.size()) >= kMaxHistoryPoints) {
            whole = true;
            break;
        }
    }
    if (whole) {
        out.history = std::move(points);
        out.historyKnown = true;
    }

    TUpsLogLine head{};
    head.RowNo = 1;
    if (exchange(kCmdGetLogLine, head)) {
        // Row 1's answer gives the row count. Rows are then read newest first, from count down to
        // count minus kMaxLogRows plus one. When count is not above kMaxLogRows, that reaches row
        // 1.
        const int32_t count = std::max<int32_t>(head.LogRowCount, 0);
        const int32_t first = std::max<int32_t>(0, count - kMaxLogRows);
        std::vector<LogEntry> rows;
        bool complete = true;
        for (int32_t k = count; k > first; --k) {
            TUpsLogLine row{};
            row.RowNo = k;
            // A row count below k means the log shrank during the reads. The partial rows are
            // discarded and the old log is kept.
            if (!exchange(kCmdGetLogLine, row) || row.LogRowCount < k) {
                complete = false;
                break;
            }
            rows.push_back({row.Importance, row.RowText.Load()});
        }
        if (complete) {
            out.log = std::move(rows);
            out.logKnown = true;
        }
    }
    return out;
}

} // namespace zentrova::web
