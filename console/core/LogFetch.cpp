/*
 * Fetches an agent's log through a caller-supplied exchange. It asks for row 1 to learn the count,
 * then asks for rows from the newest backwards, turning each into a LogRow with its list icon.
 */
#include "console/core/LogFetch.h"

#include <algorithm>

namespace zentrova::console {

int LogFetch::IconOf(int importance) {
    return importance >= 2 && importance <= 4 ? importance - 1 : 0;
}

LogFetchResult LogFetch::Run(const Exchange& exchange, const std::atomic<bool>* cancel, const Progress& progress) {
    LogFetchResult result;
    // Cancellation is checked before every request; the result then holds whatever rows arrived so
    // far.
    auto cancelled = [&] { return cancel && cancel->load(); };
    bool counted = false;
    for (int attempt = 0; attempt < kCountAttempts && !counted; ++attempt) {
        if (cancelled()) {
            result.Cancelled = true;
            return result;
        }
        TUpsLogLine line{};
        line.RowNo = 1;
        if (exchange(line)) {
            counted = true;
            // A negative count is taken as 0, which leaves nothing to fetch and ends complete with
            // no rows.
            result.LogRowCount = std::max<int32_t>(line.LogRowCount, 0);
        }
    }
    if (!counted)
        return result;
    const int32_t count = result.LogRowCount;
    // Example: a count of 1200 gives first 700, so rows 1200 down to 701 are fetched, 500 in all;
    // a count of 30 fetches 30 down to 1.
    const int32_t first = std::max<int32_t>(0, count - kRowsShown);
    result.Rows.reserve(static_cast<size_t>(count - first));
    for (int32_t k = count; k > first; --k) {
        if (cancelled()) {
            result.Cancelled = true;
            return result;
        }
        TUpsLogLine line{};
        line.RowNo = k;
        if (!exchange(line) || line.LogRowCount < k)
            return result;
        result.Rows.push_back(LogRow{IconOf(line.Importance), line.RowText.Load()});
        // The min keeps the reported percentage at 100 or below.
        if (progress)
            progress(std::min<int>(
                100, static_cast<int>((static_cast<int64_t>(result.Rows.size()) + 1) * 100 / (count - first))));
    }
    result.Complete = true;
    return result;
}

} // namespace zentrova::console
