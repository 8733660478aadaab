/*
 * Converts planner event codes to and from drop-down texts, pages a schedule in from the agent 12
 * events at a time, and cuts a table into blocks for sending. It also does the calendar arithmetic
 * behind a series of events: day numbers, weekdays, times of day and the start of a new event.
 * FetchSchedule and ScheduleBlocks share one block layout: FirstIndex counts from 1, and
 * TotalCount is the size of the whole schedule.
 */
#include "console/core/PlannerSchedule.h"

#include <algorithm>
#include <cmath>

namespace zentrova::console {

std::string PlannerEventText(int code) {
    switch (code) {
    case 0:
        return "Включить";
    case 1:
        return "Выключить";
    case 2:
        return "Калибровка";
    default:
        return "Код " + std::to_string(code);
    }
}

int PlannerEventCode(const std::string& text) {
    if (text == "Выключить")
        return 1;
    if (text == "Калибровка")
        return 2;
    // "Код N" reads back as N, clamped to 0 ... 255 because a block stores the code in one byte.
    // Text after the number is ignored, and a text with no number falls to 0.
    if (text.rfind("Код ", 0) == 0) {
        try {
            return std::clamp(std::stoi(text.substr(std::string("Код ").size())), 0, 255);
        } catch (...) {
        }
    }
    return 0;
}

PlannerFetch FetchSchedule(const std::function<bool(TUpsEventBlock&)>& exchange, const std::function<bool()>& cancelled,
                           const std::function<void(int)>& progress) {
    PlannerFetch result;
    int total = -1;
    int i = 1;
    while (true) {
        if (cancelled()) {
            result.Problem = "Чтение расписания прервано.";
            return result;
        }
        TUpsEventBlock block{};
        block.FirstIndex = i;
        if (!exchange(block)) {
            result.Problem = "Агент не ответил на чтение расписания.";
            return result;
        }
        if (block.TotalCount < 0 || block.TotalCount > kMaxPlannerRows) {
            result.Problem = "Агент сообщил о " + std::to_string(block.TotalCount) +
                             " событиях; консоль показывает не более " + std::to_string(kMaxPlannerRows) + ".";
            return result;
        }
        if (total >= 0 && block.TotalCount != total) {
            result.Problem = "Расписание изменилось во время чтения; прочитайте его снова.";
            return result;
        }
        total = block.TotalCount;
        int count = std::clamp(block.BlockCount, 0, 12);
        // A page's count is cut to 12 and to the rows still missing: with a total of 30 and i at
        // 25, a page claiming 12 adds only 6.
        count = std::min(count, total - (i - 1));
        for (int k = 0; k < count; ++k)
            result.Rows.push_back({block.Events[k].EventDateTime, block.Events[k].Event});
        i += count;
        // i - 1 rows have arrived, so this is their share: with a total of 30, i is 13 after the
        // first page and 40 is reported. An empty schedule has a total of 0; it adds no rows,
        // sends no progress and ends complete at once.
        if (total > 0)
            progress((i * 100 - 100) / total);
        if (i > total)
            break;
        if (count == 0) {
            // A page of nothing before the end would ask for the same page for ever.
            result.Problem = "Агент прислал пустую страницу расписания.";
            return result;
        }
    }
    result.Complete = true;
    return result;
}

std::vector<TUpsEventBlock> ScheduleBlocks(const std::vector<PlannerRow>& rows) {
    std::vector<TUpsEventBlock> blocks;
    int total = static_cast<int>(rows.size());
    int i = 1;
    // The do ... while always yields one block, even for zero rows, and that block tells the agent
    // the schedule is empty. Example: 25 rows give blocks starting at 1, 13 and 25, holding 12, 12
    // and 1 events.
    do {
        TUpsEventBlock b{};
        b.TotalCount = total;
        b.FirstIndex = i;
        while (b.BlockCount < 12 && i <= total) {
            const PlannerRow& r = rows[static_cast<size_t>(i - 1)];
            b.Events[b.BlockCount].EventDateTime = r.When;
            b.Events[b.BlockCount].Event = static_cast<uint8_t>(r.Code);
            ++b.BlockCount;
            ++i;
        }
        blocks.push_back(b);
    } while (i <= total);
    return blocks;
}

int DayNumber(int y, int m, int d) {
    // Days from the civil calendar (proleptic Gregorian), shifted to 1899-12-30.
    y -= m <= 2 ? 1 : 0;
    // With January and February counted in the year before, the leap day falls at the year's end.
    // Example: DayNumber(1970, 1, 1) gives y 1969 and doy 306, so fromEpoch is 0 and the result is
    // 25569.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int fromEpoch = era * 146097 + doe - 719468; // days since 1970-01-01
    return fromEpoch + 25569;
}

// Adding 7 brings a negative remainder back into range. Day 0, a Saturday, gives 6; 25569, a
// Thursday, gives 4; -1 gives 5.
int Weekday(int dayNumber) {
    // 1899-12-30 was a Saturday.
    return ((dayNumber % 7 + 7 + 5) % 7) + 1;
}

std::optional<int> ParseTimeOfDay(const std::string& text) {
    // Exactly two digits on each side: "9:05" is refused, and "23:59" gives 1439.
    if (text.size() != 5 || text[2] != ':')
        return std::nullopt;
    for (int i : {0, 1, 3, 4})
        if (text[static_cast<size_t>(i)] < '0' || text[static_cast<size_t>(i)] > '9')
            return std::nullopt;
    int h = (text[0] - '0') * 10 + (text[1] - '0');
    int m = (text[3] - '0') * 10 + (text[4] - '0');
    if (h > 23 || m > 59)
        return std::nullopt;
    return h * 60 + m;
}

std::vector<PlannerRow> SeriesRows(int firstDay, int lastDay, int minutes, unsigned mask, int code, int existing) {
    std::vector<PlannerRow> rows;
    // Bit d of mask stands for weekday d, so bit 0 is unused; Mondays and Fridays are (1 << 1) |
    // (1 << 5). The loop stops once existing plus the new rows reach kMaxPlannerRows.
    for (int day = firstDay; day <= lastDay && existing + static_cast<int>(rows.size()) < kMaxPlannerRows; ++day)
        if (mask & (1u << Weekday(day)))
            rows.push_back({day + minutes / 1440.0, code});
    return rows;
}

TDateTime NewEventStart(TDateTime now) {
    // Whole seconds first, so a time exactly on a minute is not pushed a minute further by rounding.
    const long long seconds = std::llround(now * 86400.0);
    // Seconds round up to the next whole minute, then the lead is added: at 12:00:00 the row
    // starts at 12:06, and at 12:00:01 at 12:07.
    const long long minute = (seconds + 59) / 60 + kMinLeadMinutes;
    return static_cast<double>(minute) / 1440.0;
}

} // namespace zentrova::console
