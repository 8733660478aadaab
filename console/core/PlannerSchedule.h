#pragma once
// The planner tab's working copy of one UPS's schedule and its trips to and from the agent: a
// fetch over requests 6 that counts as complete only when every event arrived, the blocks of
// requests 7, and the series of the "Добавить группу" dialog. Times are TDateTime, the agent's
// local wall-clock days, so a series steps by calendar day and keeps its hour across DST changes.
#include "shared/ExchangePayloads.h"
#include "shared/Records.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::console {

struct PlannerRow {
    TDateTime When = 0;
    int Code = 0; // 0 switch on, 1 switch off, 2 calibration; another stored code is kept as it is
};

constexpr int kMaxPlannerRows = 9999;

// "Включить", "Выключить", "Калибровка"; another code shows as itself so it is never mistaken.
std::string PlannerEventText(int code);
// The code of a text of the drop-down; an empty text is "Включить".
int PlannerEventCode(const std::string& text);

struct PlannerFetch {
    bool Complete = false;
    std::vector<PlannerRow> Rows;
    std::string Problem; // why it is not complete
};

// Fetches the whole schedule. exchange sends a block with FirstIndex set and fills it with the
// answer (false: the request failed); cancelled is asked before each exchange; progress gets
// percents.
PlannerFetch FetchSchedule(const std::function<bool(TUpsEventBlock&)>& exchange, const std::function<bool()>& cancelled,
                           const std::function<void(int)>& progress);

// The blocks that send rows in order: 12 events a block, one empty block for an empty table.
std::vector<TUpsEventBlock> ScheduleBlocks(const std::vector<PlannerRow>& rows);

// The agent needs an event at least this far ahead (the tab's note says so).
constexpr int kMinLeadMinutes = 6;
// Where "Добавить" puts a new row: the first whole minute at least kMinLeadMinutes after now, so
// the row can be saved as it is.
TDateTime NewEventStart(TDateTime now);

// Days since 1899-12-30 of a calendar date, and its weekday (1 Monday ... 7 Sunday).
int DayNumber(int year, int month, int day);
int Weekday(int dayNumber);
// "HH:MM" within 00:00 ... 23:59, as minutes of the day.
std::optional<int> ParseTimeOfDay(const std::string& text);

// The rows of a series: each day from first to last (day numbers) whose weekday's bit (1 << d) is
// in mask, at minutes past midnight, while the table (already holding `existing` rows) stays
// within kMaxPlannerRows.
std::vector<PlannerRow> SeriesRows(int firstDay, int lastDay, int minutes, unsigned mask, int code, int existing);

} // namespace zentrova::console
