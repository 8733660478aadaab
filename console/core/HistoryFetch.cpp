/*
 * Pulls an agent's history page by page. Each block asks for FirstIndex next, and the answer's
 * BlockCount moves next forward. The loop stops on an empty page, on passing the agent's
 * TotalCount, on reaching the point cap, on cancel, or on a failed exchange. TotalCount is read
 * again from every answer, so the last answer decides Complete.
 */
#include "console/core/HistoryFetch.h"

#include <algorithm>
#include <cmath>

namespace zentrova::console {

bool HistoryFetch::PlausibleTime(TDateTime time) {
    // 1900-01-01 is day 2, 9999-12-31 day 2958465 of the count from 1899-12-30.
    return std::isfinite(time) && time >= 2.0 && time < 2958466.0;
}

HistoryFetchResult HistoryFetch::Run(const Exchange& exchange, const std::atomic<bool>* cancel,
                                     const Progress& progress) {
    HistoryFetchResult result;
    int32_t next = 1;
    for (;;) {
        if (cancel && cancel->load()) {
            result.Cancelled = true;
            return result;
        }
        TUpsDiagramBlock block{};
        block.FirstIndex = next;
        // A failed exchange returns what arrived so far, with Complete and Cancelled both false.
        if (!exchange(block))
            return result;
        result.TotalCount = std::clamp<int32_t>(block.TotalCount, 0, kMaxHistoryPoints);
        int count = std::clamp<int32_t>(block.BlockCount, 0, kMaxBlockCount);
        if (count == 0)
            break;
        for (int k = 0; k < count && static_cast<int>(result.Points.size()) < kMaxHistoryPoints; ++k) {
            // A skipped point still counts toward next, so a bad time does not cause the same page
            // to be asked for again.
            if (PlausibleTime(block.Points[k].DateTime))
                result.Points.push_back(block.Points[k]);
        }
        next += count;
        if (progress && result.TotalCount > 0)
            progress(std::min(100, static_cast<int>((int64_t{next} * 100 - 100) / result.TotalCount)));
        if (next > result.TotalCount || static_cast<int>(result.Points.size()) >= kMaxHistoryPoints)
            break;
    }
    result.Complete = next > result.TotalCount || static_cast<int>(result.Points.size()) >= kMaxHistoryPoints;
    return result;
}

} // namespace zentrova::console
