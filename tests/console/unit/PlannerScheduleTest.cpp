// The planner's paging against scripted agents, the blocks of an upload, and series of events.
#include "console/core/PlannerSchedule.h"

#include <gtest/gtest.h>

namespace zentrova::console {
namespace {

// An agent holding n events; misbehave may change an answer.
struct ScriptedAgent {
    // Events are numbered 1 to n, and each event's time equals its index.
    int n = 0;
    std::function<void(TUpsEventBlock&, int call)> misbehave;
    std::vector<int> asked;
    bool operator()(TUpsEventBlock& b) {
        asked.push_back(b.FirstIndex);
        b.TotalCount = n;
        b.BlockCount = 0;
        // At most 12 events a block, starting at the index asked for.
        for (int i = b.FirstIndex; i <= n && b.BlockCount < 12; ++i)
            b.Events[b.BlockCount++] = TUpsEvent{static_cast<double>(i), static_cast<uint8_t>(i % 3), {}};
        if (misbehave)
            misbehave(b, static_cast<int>(asked.size()));
        return true;
    }
};

PlannerFetch Fetch(ScriptedAgent& agent, std::vector<int>* percents = nullptr) {
    // The cancel test always answers false, so only the agent's answers end a fetch.
    return FetchSchedule([&](TUpsEventBlock& b) { return agent(b); }, [] { return false; },
                         [&](int p) {
                             if (percents)
                                 percents->push_back(p);
                         });
}

TEST(PlannerFetch, PagesOfTwelve) {
    struct Case {
        int n;
        std::vector<int> asked;
    };
    // 13 events take requests at 1 and 13; 25 take 1, 13 and 25; 0 and 12 take a single request at
    // 1.
    for (const Case& c : {Case{13, {1, 13}}, Case{25, {1, 13, 25}}, Case{0, {1}}, Case{12, {1}}}) {
        ScriptedAgent agent{c.n};
        PlannerFetch f = Fetch(agent);
        EXPECT_TRUE(f.Complete) << c.n;
        EXPECT_EQ(static_cast<int>(f.Rows.size()), c.n);
        EXPECT_EQ(agent.asked, c.asked);
    }
    ScriptedAgent agent{13};
    std::vector<int> percents;
    Fetch(agent, &percents);
    // 12 of 13 rows is 92.3 percent, reported as 92; then 13 of 13 gives 100.
    EXPECT_EQ(percents, (std::vector<int>{92, 100}));
}

TEST(PlannerFetch, BadAgentsEndTheFetchIncomplete) {
    struct Case {
        const char* name;
        int n;
        std::function<void(TUpsEventBlock&, int)> misbehave;
        bool complete;
        size_t rows;
    };
    // A zero page before the end keeps the first 12 rows; a count of 200 is read as 12; a negative
    // count or a total of 10000 yields nothing; a total that changes from 25 to 30 on the second
    // page stops after 12.
    std::vector<Case> cases = {
        {"PageOfZeroBeforeTheEnd", 13, [](TUpsEventBlock& b, int call) { b.BlockCount = call == 2 ? 0 : b.BlockCount; },
         false, 12},
        {"BlockCount200IsTwelve", 13,
         [](TUpsEventBlock& b, int call) { b.BlockCount = call == 1 ? 200 : b.BlockCount; }, true, 13},
        {"NegativeBlockCount", 13, [](TUpsEventBlock& b, int) { b.BlockCount = -5; }, false, 0},
        {"TotalChangesMidway", 25, [](TUpsEventBlock& b, int call) { b.TotalCount = call == 2 ? 30 : b.TotalCount; },
         false, 12},
        {"TotalOverTheCap", 13, [](TUpsEventBlock& b, int) { b.TotalCount = 10000; }, false, 0},
        {"OddCodesKept", 2, [](TUpsEventBlock& b, int) { b.Events[0].Event = 7; }, true, 2},
    };
    for (const Case& c : cases) {
        ScriptedAgent agent{c.n, c.misbehave};
        PlannerFetch f = Fetch(agent);
        EXPECT_EQ(f.Complete, c.complete) << c.name;
        EXPECT_EQ(f.Rows.size(), c.rows) << c.name;
        // Each bad agent is asked at most four times, so no answer can make the fetch loop.
        EXPECT_LE(agent.asked.size(), 4u) << c.name;
        if (!c.complete)
            EXPECT_FALSE(f.Problem.empty()) << c.name;
    }
    ScriptedAgent odd{2, [](TUpsEventBlock& b, int) { b.Events[0].Event = 7; }};
    EXPECT_EQ(Fetch(odd).Rows[0].Code, 7);
    // A code the planner does not name goes back to the agent unchanged.
    EXPECT_EQ(ScheduleBlocks(Fetch(odd).Rows)[0].Events[0].Event, 7);
}

TEST(PlannerUpload, BlocksOfTwelveAndOneForAnEmptyTable) {
    std::vector<PlannerRow> rows(25, PlannerRow{45000.5, 1});
    auto blocks = ScheduleBlocks(rows);
    ASSERT_EQ(blocks.size(), 3u);
    std::vector<int> firsts, counts;
    for (const auto& b : blocks) {
        firsts.push_back(b.FirstIndex);
        counts.push_back(b.BlockCount);
        EXPECT_EQ(b.TotalCount, 25);
    }
    EXPECT_EQ(firsts, (std::vector<int>{1, 13, 25}));
    // 25 rows make blocks of 12, 12 and 1, starting at indexes 1, 13 and 25, each carrying the
    // total of 25.
    EXPECT_EQ(counts, (std::vector<int>{12, 12, 1}));
    auto empty = ScheduleBlocks({});
    // An empty table still yields one block, with total 0 and count 0.
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0].TotalCount, 0);
    EXPECT_EQ(empty[0].FirstIndex, 1);
    EXPECT_EQ(empty[0].BlockCount, 0);
}

TEST(PlannerSeries, DaysWeekdaysCapAndTime) {
    // Day 0 is 30 December 1899, and days count up from there.
    EXPECT_EQ(DayNumber(1899, 12, 30), 0);
    EXPECT_EQ(DayNumber(2026, 12, 14) - DayNumber(2026, 12, 7), 7);
    EXPECT_EQ(Weekday(DayNumber(2026, 12, 14)), 1); // a Monday
    EXPECT_EQ(Weekday(DayNumber(2026, 12, 20)), 7);
    // Bit d stands for weekday d, with 1 for Monday and 7 for Sunday; 0xFE sets bits 1 to 7, every
    // day.
    unsigned monWed = (1u << 1) | (1u << 3);
    int monday = DayNumber(2026, 12, 14);
    struct Case {
        const char* name;
        int first, last;
        unsigned mask;
        int existing;
        size_t rows;
    };
    for (const Case& c :
         {Case{"MondayAndWednesday", monday, monday + 6, monWed, 0, 2},
          Case{"AtTheCap", monday, monday + 6, monWed, 9998, 1}, Case{"Full", monday, monday + 6, monWed, 9999, 0},
          Case{"EndBeforeStart", monday, monday - 1, 0xFE, 0, 0},
          Case{"EveryDayFor20000Days", 0, 20000, 0xFE, 0, 9999}}) {
        // The cap is 9999 rows in all: 9998 existing rows leave room for 1 and 9999 for none, and
        // 20001 days of events stop at 9999.
        EXPECT_EQ(SeriesRows(c.first, c.last, 0, c.mask, 1, c.existing).size(), c.rows) << c.name;
    }
    // A week across the end of daylight saving time keeps its hour: the days are wall-clock days.
    int before = DayNumber(2026, 10, 23);
    for (const PlannerRow& r : SeriesRows(before, before + 6, 22 * 60 + 30, 0xFE, 2, 0)) {
        // The fraction of the day times 1440 gives minutes; 22:30 is 1350 on every day.
        double minutes = (r.When - static_cast<int>(r.When)) * 1440;
        EXPECT_NEAR(minutes, 22 * 60 + 30, 1e-6);
        EXPECT_EQ(r.Code, 2);
    }
    struct TimeCase {
        const char* text;
        int minutes; // -1: refused
    };
    for (const TimeCase& c : {TimeCase{"00:00", 0}, TimeCase{"23:59", 1439}, TimeCase{"24:00", -1},
                              TimeCase{"12:60", -1}, TimeCase{"1_:00", -1}, TimeCase{"7:00", -1}})
        EXPECT_EQ(ParseTimeOfDay(c.text).value_or(-1), c.minutes) << c.text;
}

// "Добавить" starts a row where the agent accepts it: the first whole minute six or more ahead.
TEST(PlannerNewEvent, StartsSixWholeMinutesAhead) {
    struct Case {
        const char* name;
        int h, m, sec; // now
        int dayAfter, wantH, wantM;
    };
    const int day = 46000;
    // Converts a time of day to a fraction of the day, e.g. 12:00:00 on day 46000 is 46000.5.
    auto at = [&](int d, int h, int m, int sec) { return d + (h * 3600 + m * 60 + sec) / 86400.0; };
    for (const Case& c : {Case{"OnTheMinute", 12, 0, 0, 0, 12, 6}, Case{"SecondsRoundUp", 12, 0, 1, 0, 12, 7},
                          Case{"LateInTheMinute", 12, 0, 59, 0, 12, 7}, Case{"PastMidnight", 23, 58, 10, 1, 0, 5}}) {
        TDateTime start = NewEventStart(at(day, c.h, c.m, c.sec));
        EXPECT_NEAR(start, at(day + c.dayAfter, c.wantH, c.wantM, 0), 1e-9) << c.name;
        // Whatever the rounding, the start is never less than kMinLeadMinutes ahead of now.
        EXPECT_GE((start - at(day, c.h, c.m, c.sec)) * 1440, kMinLeadMinutes - 1e-6) << c.name;
    }
}

} // namespace
} // namespace zentrova::console
