#pragma once
// Payloads that exist only inside one exchange request.
#include "shared/CountedText.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zentrova {

// Requests 8 (one row of the event log) and 9 (clear the log).
struct TUpsLogLine {
    int32_t LogRowCount;      // answer: rows in the log
    int32_t RowNo;            // request: 1-based row wanted
    CountedText<250> RowText; // answer: date, time, subject and description as logged
    uint8_t Importance;       // answer: 1 informational, 2 important, 3 critical
};
static_assert(std::is_trivially_copyable_v<TUpsLogLine> && std::is_standard_layout_v<TUpsLogLine>);
static_assert(offsetof(TUpsLogLine, LogRowCount) == 0);
static_assert(offsetof(TUpsLogLine, RowNo) == 4);
static_assert(offsetof(TUpsLogLine, RowText) == 8);
static_assert(offsetof(TUpsLogLine, Importance) == 259);
static_assert(sizeof(TUpsLogLine) == 260);

} // namespace zentrova
