// The history and log transfers over a table of agent answers: which pages and rows are asked,
// what is kept, and how damaged or changing answers end a transfer.
#include "console/core/HistoryFetch.h"
#include "console/core/LogFetch.h"

#include <gtest/gtest.h>

#include <limits>

namespace zentrova::console {
namespace {

// An agent's history of `total` points, answering pages as the agent does, with optional damage.
struct FakeHistory {
    int total = 0;
    int blockCountOverride = -1; // other than -1: answer this BlockCount whatever is held
    int failAt = 0;              // the exchange asking for this FirstIndex fails
    bool badTimes = false;       // every other point has a NaN time
    std::vector<int> asked;

    bool operator()(TUpsDiagramBlock& block) {
        asked.push_back(block.FirstIndex);
        if (block.FirstIndex == failAt)
            return false;
        block.TotalCount = total;
        block.BlockCount = 0;
        for (int i = block.FirstIndex; i <= total && i < block.FirstIndex + 10; ++i) {
            TUpsDiagramPoint& p = block.Points[block.BlockCount++];
            p.DateTime = (badTimes && i % 2 == 0) ? std::numeric_limits<double>::quiet_NaN() : 46000.0 + i / 86400.0;
            p.AVal = static_cast<int16_t>(2200 + i);
        }
        if (blockCountOverride != -1)
            block.BlockCount = blockCountOverride;
        return true;
    }
};

struct HistoryCase {
    const char* name;
    FakeHistory agent;
    std::vector<int> asked; // empty: do not check
    size_t points;
    bool complete;
};

void PrintTo(const HistoryCase& c, std::ostream* os) {
    *os << c.name;
}

class HistoryPaging : public testing::TestWithParam<HistoryCase> {};

TEST_P(HistoryPaging, AsksPagesAndKeepsPoints) {
    HistoryCase c = GetParam();
    std::vector<int> progress;
    HistoryFetchResult r = HistoryFetch::Run(std::ref(c.agent), nullptr, [&](int p) { progress.push_back(p); });
    if (!c.asked.empty()) {
        EXPECT_EQ(c.agent.asked, c.asked);
    }
    EXPECT_EQ(r.Points.size(), c.points);
    EXPECT_EQ(r.Complete, c.complete);
    EXPECT_LE(c.agent.asked.size(), 301u);
    for (int p : progress)
        EXPECT_TRUE(p >= 0 && p <= 100) << p;
}

INSTANTIATE_TEST_SUITE_P(Cases, HistoryPaging,
                         testing::Values(HistoryCase{"TwentyOnePoints", {21}, {1, 11, 21}, 21, true},
                                         HistoryCase{"Empty", {0}, {1}, 0, true},
                                         HistoryCase{"Full", {3000}, {}, 3000, true},
                                         // An agent claiming more than any agent holds is read up to 3000 points only.
                                         HistoryCase{"OversizedTotal", {100000}, {}, 3000, true},
                                         HistoryCase{"BlockCountZeroEnds", {21, 0}, {1}, 0, false},
                                         // 11 is clamped to 10 (the record holds ten): the transfer goes on by tens.
                                         HistoryCase{"BlockCountElevenClamped", {21, 11}, {1, 11, 21}, 21, true},
                                         HistoryCase{"NegativeBlockCountEnds", {21, -5}, {1}, 0, false},
                                         HistoryCase{"FailureMidway", {21, -1, 11}, {1, 11}, 10, false},
                                         HistoryCase{"FirstRequestFails", {21, -1, 1}, {1}, 0, false},
                                         HistoryCase{"ImpossibleTimesSkipped", {20, -1, 0, true}, {1, 11}, 10, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HistoryFetch, FirstPointIsIndexOneAndCancelStopsBeforeNextRequest) {
    FakeHistory agent{21};
    std::atomic<bool> cancel{false};
    int requests = 0;
    HistoryFetchResult r = HistoryFetch::Run(
        [&](TUpsDiagramBlock& b) {
            ++requests;
            cancel = true;
            return agent(b);
        },
        &cancel);
    EXPECT_TRUE(r.Cancelled);
    EXPECT_EQ(requests, 1);
    ASSERT_EQ(r.Points.size(), 10u);
    EXPECT_EQ(r.Points.front().AVal, 2201);
}

// An agent's log of `count` rows (row k reads "row k", importance k % 5), optionally cleared
// after `clearAfter` requests.
struct FakeLog {
    int count = 0;
    int clearAfter = -1;
    int failFirst = 0; // this many first requests fail
    int failAtRow = 0;
    std::vector<int> asked;

    bool operator()(TUpsLogLine& line) {
        asked.push_back(line.RowNo);
        if (failFirst > 0) {
            --failFirst;
            return false;
        }
        if (line.RowNo == failAtRow)
            return false;
        if (clearAfter >= 0 && static_cast<int>(asked.size()) > clearAfter)
            count = 1;
        line.LogRowCount = count;
        bool exists = line.RowNo >= 1 && line.RowNo <= count;
        line.RowText.Store(exists ? "row " + std::to_string(line.RowNo) : "");
        line.Importance = exists ? static_cast<uint8_t>(line.RowNo % 5) : 0;
        return true;
    }
};

TEST(LogFetch, NewestFiveHundredRowsNewestFirst) {
    FakeLog agent{1200};
    LogFetchResult r = LogFetch::Run(std::ref(agent));
    ASSERT_TRUE(r.Complete);
    ASSERT_EQ(r.Rows.size(), 500u);
    EXPECT_EQ(r.Rows.front().Text, "row 1200");
    EXPECT_EQ(r.Rows.back().Text, "row 701");
    EXPECT_EQ(agent.asked.front(), 1);
    EXPECT_EQ(agent.asked[1], 1200);
    EXPECT_EQ(agent.asked.back(), 701);
}

TEST(LogFetch, CountAndEndingCases) {
    struct Case {
        const char* name;
        FakeLog agent;
        size_t rows;
        bool complete;
        size_t requests;
    } cases[] = {
        {"Empty", {0}, 0, true, 1},
        {"ShortLog", {3}, 3, true, 4},
        {"CountRetriedThreeTimes", {3, -1, 2}, 3, true, 6},
        {"CountFailsThreeTimes", {3, -1, 3}, 0, false, 3},
        // Cleared after the count and two rows: the third row asked is above the new count.
        {"ClearedMidTransfer", {1200, 3}, 2, false, 4},
        {"FailureStopsAtRow", {10, -1, 0, 7}, 3, false, 5},
    };
    for (Case& c : cases) {
        LogFetchResult r = LogFetch::Run(std::ref(c.agent));
        EXPECT_EQ(r.Rows.size(), c.rows) << c.name;
        EXPECT_EQ(r.Complete, c.complete) << c.name;
        EXPECT_EQ(c.agent.asked.size(), c.requests) << c.name;
    }
}

TEST(LogFetch, IconOfImportance) {
    const std::pair<int, int> cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 0}, {255, 0}};
    for (auto [importance, icon] : cases)
        EXPECT_EQ(LogFetch::IconOf(importance), icon) << importance;
}

} // namespace
} // namespace zentrova::console
