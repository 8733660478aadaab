#pragma once
// The history transfer of one agent (request 10), page by page from index 1. Plain C++: the
// exchange is handed in, so the loop runs on a worker against the real client and in tests against
// a table of answers.
#include "shared/ExchangePayloads.h"
#include "shared/Records.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace zentrova::console {

struct HistoryFetchResult {
    std::vector<TUpsDiagramPoint> Points; // in the agent's order, at most kMaxHistoryPoints
    int32_t TotalCount = 0;               // as the agent last said, clamped to 0 ... kMaxHistoryPoints
    bool Complete = false;                // every page up to TotalCount arrived
    bool Cancelled = false;
};

class HistoryFetch {
public:
    // An agent holds 3000 points; more is a damaged answer and would only cost memory and time.
    static constexpr int kMaxHistoryPoints = 3000;
    static constexpr int kMaxBlockCount = 10;

    // Sends one block (FirstIndex set) and fills it with the answer; false when the exchange failed.
    using Exchange = std::function<bool(TUpsDiagramBlock& block)>;
    using Progress = std::function<void(int percent)>;

    // BlockCount is clamped to 0 ... 10 and a page of 0 ends the transfer (an agent that keeps
    // answering empty pages would otherwise be asked forever); a point whose time cannot be a
    // date is skipped. cancel is checked before every exchange.
    static HistoryFetchResult Run(const Exchange& exchange, const std::atomic<bool>* cancel = nullptr,
                                  const Progress& progress = {});

    // A date the files and the charts can show: years 1900 ... 9999.
    static bool PlausibleTime(TDateTime time);
};

} // namespace zentrova::console
