/*
 * Tests the agent's history store, which keeps up to 3000 UPS diagram samples in memory and
 * mirrors them as raw TUpsDiagramPoint records in a binary file. Each sample's fields equal its
 * number, so an expected file can be built with Samples and compared byte for byte. A store is
 * loaded with LoadDiagram before points are added. The file is rewritten at each tenth added
 * sample, and a write failure goes to the report hook given to the constructor.
 * SendUpsDagramPoints answers a paged request in place from the loaded points.
 */
#include "agent/store/HistoryStore.h"
#include "shared/ExchangePayloads.h"

#include "tests/support/TestSupport.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

namespace zentrova {
namespace {

using test::ReadFileBytes;
using test::TempProgramFolder;
using test::WriteFileBytes;

// 05.03.2021 12:00:00
constexpr TDateTime kNoon = 44260.5;

// Sample n, four seconds after sample n - 1, its number in every measurement.
TUpsDiagramPoint Sample(int n) {
    TUpsDiagramPoint point{};
    // TDateTime counts days, so n * 4.0 / 86400 adds 4n seconds: sample 10 lies 40 seconds after
    // noon.
    point.DateTime = kNoon + n * 4.0 / 86400;
    point.AVal = static_cast<int16_t>(n);
    point.ALoading = static_cast<int16_t>(n);
    point.ABatteryCharge = static_cast<int16_t>(n);
    point.ATemperature = static_cast<int16_t>(n);
    return point;
}

std::vector<TUpsDiagramPoint> Samples(int from, int to) {
    std::vector<TUpsDiagramPoint> points;
    for (int n = from; n <= to; ++n)
        points.push_back(Sample(n));
    return points;
}

std::string Bytes(const std::vector<TUpsDiagramPoint>& points) {
    // The points' raw bytes, in the record format the store writes to its file.
    return std::string(reinterpret_cast<const char*>(points.data()), points.size() * sizeof(TUpsDiagramPoint));
}

// Runs fn in a forked child and returns its exit code, or -1 if the child did not exit normally.
// Resource limits and signal settings changed by fn stay in the child and never reach the test
// process.
int InChild(const std::function<int()>& fn) {
    pid_t pid = fork();
    if (pid == 0)
        _exit(fn());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class HistoryStoreTest : public testing::Test {
protected:
    struct Report {
        std::string subject, descr;
        int importance;
    };

    std::string Path() const { return folder.DataPath("DiagrDataCOM1.dat"); }
    std::unique_ptr<HistoryStore> MakeStore() {
        return std::make_unique<HistoryStore>(Path(), [this](const std::string& s, const std::string& d, int i) {
            reports.push_back({s, d, i});
        });
    }
    std::string File() const { return ReadFileBytes(Path()); }

    TempProgramFolder folder;
    std::vector<Report> reports;
};

// Nine samples leave the newly created file empty. The tenth writes all ten, and the file then
// stays at ten records until sample 20 writes all twenty.
TEST_F(HistoryStoreTest, TheFileIsRewrittenWithEveryTenthSample) {
    auto store = MakeStore();
    store->LoadDiagram();
    EXPECT_TRUE(folder.DataExists("DiagrDataCOM1.dat")) << "a missing file is created empty";
    for (int n = 1; n <= 9; ++n)
        store->AddPoint(Sample(n));
    EXPECT_EQ(File(), "");
    store->AddPoint(Sample(10));
    EXPECT_EQ(File(), Bytes(Samples(1, 10)));
    for (int n = 11; n <= 19; ++n)
        store->AddPoint(Sample(n));
    EXPECT_EQ(File(), Bytes(Samples(1, 10)));
    store->AddPoint(Sample(20));
    EXPECT_EQ(File(), Bytes(Samples(1, 20)));
}

TEST_F(HistoryStoreTest, AfterARestartTheHistoryGoesOnAndTheTenthNewSampleWritesIt) {
    {
        auto store = MakeStore();
        store->LoadDiagram();
        for (int n = 1; n <= 25; ++n)
            store->AddPoint(Sample(n)); // the file holds 1 ... 20; 21 ... 25 are lost with the agent
    }
    // This store loads 20 samples and counts new additions from zero, so sample 30, the tenth new
    // one, writes the file.
    auto store = MakeStore();
    store->LoadDiagram();
    ASSERT_EQ(store->Count(), 20);
    for (int n = 21; n <= 29; ++n)
        store->AddPoint(Sample(n));
    EXPECT_EQ(File(), Bytes(Samples(1, 20)));
    store->AddPoint(Sample(30));
    EXPECT_EQ(File(), Bytes(Samples(1, 30)));
}

TEST_F(HistoryStoreTest, SamplePastTheCapacityDropsTheOldest) {
    WriteFileBytes(Path(), Bytes(Samples(1, 3000)));
    auto store = MakeStore();
    store->LoadDiagram();
    // The full store drops sample 1 to take sample 3001. Samples 3001 to 3010 are the tenth
    // addition since loading, so the file ends up holding 11 to 3010, exactly 3000 records.
    store->AddPoint(Sample(3001));
    const std::vector<TUpsDiagramPoint> points = store->Points();
    ASSERT_EQ(points.size(), 3000u);
    EXPECT_EQ(points.front().AVal, 2);
    EXPECT_EQ(points.back().AVal, 3001);
    for (int n = 3002; n <= 3010; ++n)
        store->AddPoint(Sample(n));
    EXPECT_EQ(File(), Bytes(Samples(11, 3010)));
}

TEST_F(HistoryStoreTest, LoadOfAnOverlongFileKeepsTheFirstSamples) {
    // 3005 whole records plus four stray bytes: only the first 3000 are loaded.
    WriteFileBytes(Path(), Bytes(Samples(1, 3005)) + "torn");
    auto store = MakeStore();
    store->LoadDiagram();
    EXPECT_EQ(Bytes(store->Points()), Bytes(Samples(1, 3000)));
}

struct PageCase {
    const char* name;
    int32_t firstIndex;
    int32_t sizeData;
    // Each case gives the FirstIndex written into the request, the size passed with it and the
    // expected BlockCount.
    std::optional<int32_t> blockCount; // nothing: answered as it came
};

class HistoryPage : public HistoryStoreTest, public testing::WithParamInterface<PageCase> {};

TEST_P(HistoryPage, AnswersThePointsFromTheFirstIndex) {
    const PageCase& c = GetParam();
    WriteFileBytes(Path(), Bytes(Samples(1, 3000)));
    auto store = MakeStore();
    store->LoadDiagram();

    // One byte longer than a block and filled with 0xAB, so any write past the answered points
    // shows up in the comparison. FirstIndex is copied in through a TUpsDiagramBlock value rather
    // than written through a cast pointer into the byte buffer.
    uint8_t data[sizeof(TUpsDiagramBlock) + 1];
    std::memset(data, 0xAB, sizeof data);
    TUpsDiagramBlock block;
    std::memcpy(&block, data, sizeof block);
    block.FirstIndex = c.firstIndex;
    std::memcpy(data, &block, sizeof block);
    uint8_t before[sizeof data];
    std::memcpy(before, data, sizeof data);

    store->SendUpsDagramPoints(data, c.sizeData);
    if (!c.blockCount) {
        EXPECT_EQ(std::memcmp(data, before, sizeof data), 0);
        return;
    }
    std::memcpy(&block, data, sizeof block);
    // TotalCount is the full 3000 loaded, whatever the page, and FirstIndex is echoed back.
    EXPECT_EQ(block.TotalCount, 3000);
    EXPECT_EQ(block.FirstIndex, c.firstIndex);
    ASSERT_EQ(block.BlockCount, *c.blockCount);
    std::vector<TUpsDiagramPoint> got(block.Points, block.Points + block.BlockCount);
    if (block.BlockCount > 0) {
        // Indexes start at 1: FirstIndex 1501 answers samples 1501 to 1510.
        EXPECT_EQ(Bytes(got), Bytes(Samples(c.firstIndex, c.firstIndex + block.BlockCount - 1)));
    }
    const size_t answered = offsetof(TUpsDiagramBlock, Points) + block.BlockCount * sizeof(TUpsDiagramPoint);
    EXPECT_EQ(std::memcmp(data + answered, before + answered, sizeof data - answered), 0)
        << "slots past the page keep the request's bytes";
}

// Pages hold at most ten points. At 2995 the page shortens to 2995 through 3000, six points, and
// indexes past 3000 get an empty page. An index of zero or below, or size 175 instead of 176,
// leaves the buffer as it came.
INSTANTIATE_TEST_SUITE_P(Request10, HistoryPage,
                         testing::Values(PageCase{"First", 1, 176, 10}, PageCase{"Middle", 1501, 176, 10},
                                         PageCase{"EndsShort", 2995, 176, 6}, PageCase{"Last", 3000, 176, 1},
                                         PageCase{"PastTheEnd", 3001, 176, 0},
                                         PageCase{"FarPastTheEnd", INT32_MAX, 176, 0},
                                         PageCase{"FirstIndexZero", 0, 176, std::nullopt},
                                         PageCase{"FirstIndexNegative", -9, 176, std::nullopt},
                                         PageCase{"ShortPacket", 1, 175, std::nullopt}),
                         [](const testing::TestParamInfo<PageCase>& info) { return info.param.name; });

TEST_F(HistoryStoreTest, AWriteFailureIsReportedOnceAndLeavesTheOldFile) {
    WriteFileBytes(Path(), Bytes(Samples(1, 10)));
    // The child caps file size at 8 bytes and ignores SIGXFSZ, so an oversized write fails with an
    // error instead of ending the process. Both failed writes, at samples 20 and 30, must give one
    // importance-3 report naming the path, while all 30 samples stay in memory and the old file is
    // kept. After the limit is lifted, sample 40 writes everything. Each return code from 2 to 6
    // names the check that failed.
    int rc = InChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit normal{};
        getrlimit(RLIMIT_FSIZE, &normal);
        rlimit small = normal;
        small.rlim_cur = 8;
        setrlimit(RLIMIT_FSIZE, &small);
        auto store = MakeStore();
        store->LoadDiagram();
        for (int n = 11; n <= 30; ++n)
            store->AddPoint(Sample(n));
        if (reports.size() != 1 || store->Count() != 30)
            return 2;
        if (reports[0].subject != HistoryStore::kWriteFailedSubject || reports[0].importance != 3 ||
            reports[0].descr.find(Path()) == std::string::npos)
            return 3;
        if (File() != Bytes(Samples(1, 10)))
            return 4;
        setrlimit(RLIMIT_FSIZE, &normal);
        for (int n = 31; n <= 40; ++n)
            store->AddPoint(Sample(n));
        if (File() != Bytes(Samples(1, 40)))
            return 5;
        setrlimit(RLIMIT_FSIZE, &small);
        for (int n = 41; n <= 50; ++n)
            store->AddPoint(Sample(n));
        return reports.size() == 2 ? 0 : 6; // a new failure after a success is reported again
    });
    EXPECT_EQ(rc, 0);
}

} // namespace
} // namespace zentrova
