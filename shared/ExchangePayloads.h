#pragma once
// Payloads that exist only inside one exchange request.
#include "shared/CountedText.h"
#include "shared/Records.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zentrova {

// Request 1: the number of UPS lines of the agent's computer, and one line's keys.
struct TUpsListEntry {
    int32_t LineCount;            // answer: LineCount of section Harvola
    int32_t LineNo;               // request: 0 for the count only, else the line wanted
    CountedText<15> UPSserverIP;  // answer
    int32_t UDPport;              // answer
    CountedText<100> UPSName;     // answer
    CountedText<27> ComPort;      // answer: the connect string
    uint8_t pad157[3];
};
static_assert(std::is_trivially_copyable_v<TUpsListEntry> && std::is_standard_layout_v<TUpsListEntry>);
static_assert(offsetof(TUpsListEntry, LineCount) == 0);
static_assert(offsetof(TUpsListEntry, LineNo) == 4);
static_assert(offsetof(TUpsListEntry, UPSserverIP) == 8);
static_assert(offsetof(TUpsListEntry, UDPport) == 24);
static_assert(offsetof(TUpsListEntry, UPSName) == 28);
static_assert(offsetof(TUpsListEntry, ComPort) == 129);
static_assert(sizeof(TUpsListEntry) == 160);

// Requests 6 and 7: up to 12 planner events.
struct TUpsEventBlock {
    int32_t TotalCount; // answer to 6: events the agent holds
    int32_t FirstIndex; // 1-based index of Events[0]
    int32_t BlockCount; // valid entries, 0 ... 12
    uint8_t pad12[4];
    TUpsEvent Events[12];
};
static_assert(std::is_trivially_copyable_v<TUpsEventBlock> && std::is_standard_layout_v<TUpsEventBlock>);
static_assert(offsetof(TUpsEventBlock, TotalCount) == 0);
static_assert(offsetof(TUpsEventBlock, FirstIndex) == 4);
static_assert(offsetof(TUpsEventBlock, BlockCount) == 8);
static_assert(offsetof(TUpsEventBlock, Events) == 16);
static_assert(sizeof(TUpsEventBlock) == 208);

// Request 10: up to 10 history points.
struct TUpsDiagramBlock {
    int32_t TotalCount; // answer: points the agent holds
    int32_t FirstIndex; // request: 1-based index of the first point wanted
    int32_t BlockCount; // answer: valid entries, 0 ... 10
    uint8_t pad12[4];
    TUpsDiagramPoint Points[10];
};
static_assert(std::is_trivially_copyable_v<TUpsDiagramBlock> && std::is_standard_layout_v<TUpsDiagramBlock>);
static_assert(offsetof(TUpsDiagramBlock, TotalCount) == 0);
static_assert(offsetof(TUpsDiagramBlock, FirstIndex) == 4);
static_assert(offsetof(TUpsDiagramBlock, BlockCount) == 8);
static_assert(offsetof(TUpsDiagramBlock, Points) == 16);
static_assert(sizeof(TUpsDiagramBlock) == 176);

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
