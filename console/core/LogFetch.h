#pragma once
// The log transfer of one agent (request 8): the newest rows, newest first. Plain C++ over a
// handed-in exchange, like the history transfer.
#include "shared/ExchangePayloads.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zentrova::console {

struct LogRow {
    int Icon = 0;     // 0 information, 1 important, 2 critical, 3 test
    std::string Text; // UTF-8
};

struct LogFetchResult {
    std::vector<LogRow> Rows; // newest first
    int32_t LogRowCount = 0;  // as the agent said when asked for row 1
    bool Complete = false;    // every row wanted arrived
    bool Cancelled = false;
};

class LogFetch {
public:
    static constexpr int kRowsShown = 500;
    static constexpr int kCountAttempts = 3;

    using Exchange = std::function<bool(TUpsLogLine& line)>;
    using Progress = std::function<void(int percent)>;

    // Row 1 first to learn the count (three attempts), then rows count ... count - 499. The transfer
    // stops at the first failed request, and when the agent's count falls below the row asked
    // (the log was cleared meanwhile: the rows that follow are not those of the list).
    static LogFetchResult Run(const Exchange& exchange, const std::atomic<bool>* cancel = nullptr,
                              const Progress& progress = {});

    // The list's icon of an importance: 2, 3 and 4 give 1, 2 and 3; anything else 0.
    static int IconOf(int importance);
};

} // namespace zentrova::console
