/*
 * Exercises PlannerStore, the schedule of timed UPS events that a console uploads and reads back
 * in pages of TUpsEventBlock. Each test builds a store over a temporary EventsCOM1.dat. The
 * store's clock is read from the fixture's now field, and its report callback collects into
 * reports, so a test moves time by assigning now and checks reports afterwards. Uploads go through
 * PutEventFromClient and reads through SendUpsEventToClient, both taking the raw block bytes. The
 * file is compared byte for byte with the events as sent, and past events are expected to
 * disappear only when the store sorts itself.
 */
#include "agent/store/PlannerStore.h"
#include "shared/ExchangePayloads.h"

#include "tests/support/TestSupport.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

namespace zentrova {
namespace {

using test::ReadFileBytes;
using test::TempProgramFolder;
using test::WriteFileBytes;

// TDateTime values here are fractions of a day: a second is 1/86400, a minute 1/1440 and an hour
// 1/24, so kNoon + 90 * kMinute is half past one in the afternoon.
constexpr TDateTime kSecond = 1.0 / 86400;
constexpr TDateTime kMinute = 1.0 / 1440;
constexpr TDateTime kHour = 1.0 / 24;
// 05.03.2021 12:00:00
constexpr TDateTime kNoon = 44260.5;

// Zero-initialises the whole record before setting time and code, so fields not set here hold the
// same bytes in every event and the byte-wise Same checks can compare them.
TUpsEvent Event(TDateTime when, uint8_t code) {
    TUpsEvent event{};
    event.EventDateTime = when;
    event.Event = code;
    return event;
}

// Lays the events out as raw bytes, the form the store writes to its file, so file contents can be
// checked with one string comparison.
std::string Bytes(const std::vector<TUpsEvent>& events) {
    return std::string(reinterpret_cast<const char*>(events.data()), events.size() * sizeof(TUpsEvent));
}

bool Same(const TUpsEvent& a, const TUpsEvent& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Two lists match only when their byte images match, which also requires equal lengths.
bool Same(const std::vector<TUpsEvent>& a, const std::vector<TUpsEvent>& b) {
    return Bytes(a) == Bytes(b);
}

// Builds a request block as a console would: FirstIndex is 1-based, BlockCount is the number of
// events, and slots after them stay zero; callers must pass no more events than the block's Events
// array holds.
TUpsEventBlock Page(int32_t first, const std::vector<TUpsEvent>& events) {
    TUpsEventBlock block{};
    block.FirstIndex = first;
    block.BlockCount = static_cast<int32_t>(events.size());
    for (size_t i = 0; i < events.size(); ++i)
        block.Events[i] = events[i];
    return block;
}

// Events one minute apart from kNoon + start minutes, codes cycling 0, 1, 2.
std::vector<TUpsEvent> Minutes(int start, int count) {
    std::vector<TUpsEvent> events;
    // Example: Minutes(100, 4) gives events at 100, 101, 102 and 103 minutes past kNoon with codes
    // 0, 1, 2, 0.
    for (int i = 0; i < count; ++i)
        events.push_back(Event(kNoon + (start + i) * kMinute, static_cast<uint8_t>(i % 3)));
    return events;
}

// Runs fn in a child process (so limits stay there) and returns its exit code.
int InChild(const std::function<int()>& fn) {
    // fork copies the whole fixture, so changes the child makes to reports or to its file-size
    // limit never reach the parent test; the child leaves through _exit so the copied process
    // skips exit handlers.
    pid_t pid = fork();
    if (pid == 0)
        _exit(fn());
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal rather than by exit yields -1, which no test expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PlannerStoreTest : public testing::Test {
protected:
    // One call of the store's report callback: subject, description and importance, in the order
    // the store passes them.
    struct Report {
        std::string subject, descr;
        int importance;
    };

    std::string Path() const { return folder.DataPath("EventsCOM1.dat"); }
    // The clock lambda reads now at each call, so assigning now later moves the store's clock;
    // every store made in one test shares the same file path and the same reports list.
    std::unique_ptr<PlannerStore> MakeStore() {
        return std::make_unique<PlannerStore>(
            Path(), [this] { return now; },
            [this](const std::string& s, const std::string& d, int i) {
                reports.push_back({s, d, i});
            });
    }
    // Passes exactly sizeof(TUpsEventBlock) bytes, the size the Guards cases accept, and returns
    // the store's accept flag.
    static bool Put(PlannerStore& store, int32_t first, const std::vector<TUpsEvent>& events) {
        TUpsEventBlock block = Page(first, events);
        return store.PutEventFromClient(reinterpret_cast<uint8_t*>(&block), sizeof block);
    }
    // Only FirstIndex is filled in; the store writes TotalCount, BlockCount and the events back
    // into the same block.
    static TUpsEventBlock Get(PlannerStore& store, int32_t first) {
        TUpsEventBlock block{};
        block.FirstIndex = first;
        store.SendUpsEventToClient(reinterpret_cast<uint8_t*>(&block), sizeof block);
        return block;
    }

    TempProgramFolder folder;
    // The store's clock; tests assign it before calls that compare events with the present.
    TDateTime now = kNoon;
    std::vector<Report> reports;
};

// Two pages appended in client order: 12 reversed events at index 1, then 5 earlier ones at index
// 13, give 17 records, and the file holds exactly the first page followed by the second, so
// nothing is sorted on upload.
TEST_F(PlannerStoreTest, PagesOfAnUploadLandInClientOrderInMemoryAndFile) {
    auto store = MakeStore();
    std::vector<TUpsEvent> first = Minutes(100, 12);
    std::reverse(first.begin(), first.end()); // the file must not be sorted between pages
    ASSERT_TRUE(Put(*store, 1, first));
    EXPECT_EQ(store->Count(), 12);
    EXPECT_EQ(ReadFileBytes(Path()), Bytes(first));

    std::vector<TUpsEvent> second = Minutes(10, 5);
    ASSERT_TRUE(Put(*store, 13, second));
    std::vector<TUpsEvent> both = first;
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(store->Count(), 17);
    EXPECT_EQ(ReadFileBytes(Path()), Bytes(both));
    EXPECT_TRUE(Same(store->Events(), both));

    // A new upload starts again at index 1.
    std::vector<TUpsEvent> fresh = Minutes(200, 3);
    ASSERT_TRUE(Put(*store, 1, fresh));
    EXPECT_EQ(store->Count(), 3);
    EXPECT_EQ(ReadFileBytes(Path()), Bytes(fresh));
}

TEST_F(PlannerStoreTest, AnEmptyFirstPageEmptiesTheStoreAndTheFile) {
    auto store = MakeStore();
    ASSERT_TRUE(Put(*store, 1, Minutes(10, 3)));
    EXPECT_TRUE(Put(*store, 1, {})); // taken: the caller restarts the planner, which then stays off
    EXPECT_TRUE(store->Empty());
    EXPECT_EQ(ReadFileBytes(Path()), "");
    // With nothing stored there is no first tick, so FirstTickDelayMs gives an empty result.
    EXPECT_FALSE(store->FirstTickDelayMs());
}

// kCapacity is 9999, so of the 12 events at indexes 9989 to 10000 only the first 11 land, and
// last[10] (index 9999) sits at position 9998.
TEST_F(PlannerStoreTest, IndexTenThousandIsNotKept) {
    auto store = MakeStore();
    ASSERT_TRUE(Put(*store, 1, Minutes(0, 1)));
    const std::vector<TUpsEvent> last = Minutes(20000, 12); // indexes 9989 ... 10000
    ASSERT_TRUE(Put(*store, 9989, last));
    const std::vector<TUpsEvent> events = store->Events();
    ASSERT_EQ(store->Count(), PlannerStore::kCapacity);
    EXPECT_TRUE(Same(events[9998], last[10]));
    // Records 2 to 9988 were never sent and stay zeroed, yet they still fill the file to 9999
    // records.
    EXPECT_EQ(ReadFileBytes(Path()).size(), size_t{9999} * sizeof(TUpsEvent));
    // The records between the two pages were never sent: empty, long past, dropped at the next sort.
    EXPECT_TRUE(Same(events[1], TUpsEvent{}));
    // Asking for the first tick sorts the store at kNoon: the 9987 zeroed records drop, the event
    // at exactly kNoon stays, and with the 11 kept from the last page that leaves 1 + 11 = 12.
    EXPECT_TRUE(store->FirstTickDelayMs());
    EXPECT_EQ(store->Count(), 12);
}

// Thirty events sent reversed in three pages; after sorting, one is past and dropped, leaving 29
// read back as pages of 12, 12 and 5, with equal times kept in the order they were sent.
TEST_F(PlannerStoreTest, PagesReadBackInTimeOrderWithEqualTimesInSentOrder) {
    auto store = MakeStore();
    std::vector<TUpsEvent> sent = Minutes(100, 30);
    std::reverse(sent.begin(), sent.end());
    sent[3] = Event(kNoon + 5 * kMinute, 2);
    sent[17] = Event(kNoon + 5 * kMinute, 0);
    sent[20] = Event(kNoon - kMinute, 1); // already past: dropped when the store is sorted
    for (int32_t first = 1; first <= 30; first += PlannerStore::kPageSize) {
        // A page from first takes sent[first - 1] up to the index min(first + 11, 30), so the
        // pages hold 12, 12 and 6 events; the last one sent starts at 25.
        std::vector<TUpsEvent> page(sent.begin() + (first - 1), sent.begin() + std::min(first + 11, 30));
        TUpsEventBlock block = Page(first, page);
        const TUpsEventBlock asSent = block;
        ASSERT_TRUE(store->PutEventFromClient(reinterpret_cast<uint8_t*>(&block), sizeof block));
        EXPECT_EQ(std::memcmp(&block, &asSent, sizeof block), 0) << "request 7 is answered as it came";
    }

    std::vector<TUpsEvent> expected = sent;
    // sent[20] is the past event; removing it and stable-sorting by time gives the order the store
    // must serve.
    expected.erase(expected.begin() + 20);
    std::stable_sort(expected.begin(), expected.end(),
                     [](const TUpsEvent& a, const TUpsEvent& b) { return a.EventDateTime < b.EventDateTime; });
    ASSERT_EQ(expected[0].Event, 2); // the equal pair, in the order it was sent
    ASSERT_EQ(expected[1].Event, 0);

    std::vector<TUpsEvent> read;
    for (int32_t first : {1, 13, 25}) {
        TUpsEventBlock block{};
        block.FirstIndex = first;
        // Filling the slots with 0xAB shows which ones the store writes: only the first BlockCount
        // of them.
        std::memset(block.Events, 0xAB, sizeof block.Events);
        store->SendUpsEventToClient(reinterpret_cast<uint8_t*>(&block), sizeof block);
        EXPECT_EQ(block.TotalCount, 29);
        EXPECT_EQ(block.FirstIndex, first);
        ASSERT_EQ(block.BlockCount, first == 25 ? 5 : 12);
        read.insert(read.end(), block.Events, block.Events + block.BlockCount);
        for (int slot = block.BlockCount; slot < PlannerStore::kPageSize; ++slot)
            EXPECT_EQ(block.Events[slot].Event, 0xAB) << "slots past the page keep the request's bytes";
    }
    EXPECT_TRUE(Same(read, expected));

    // A FirstIndex of 30, just past the 29 records, still gets TotalCount but an empty page, and
    // INT32_MAX also gives an empty page rather than a failure.
    TUpsEventBlock past = Get(*store, 30);
    EXPECT_EQ(past.TotalCount, 29);
    EXPECT_EQ(past.BlockCount, 0);
    EXPECT_EQ(Get(*store, INT32_MAX).BlockCount, 0);
    // Reading back sorts memory only: the file keeps the sent order until the next save.
    EXPECT_EQ(ReadFileBytes(Path()), Bytes(sent));
}

// command 7 sends the block to PutEventFromClient and 6 to SendUpsEventToClient; sizeData is the
// length passed, where 208 is the size the other cases accept, so 207 and 209 are one byte off.
struct RejectedCase {
    const char* name;
    int32_t command;
    int32_t firstIndex;
    int32_t blockCount;
    int32_t sizeData;
};

class PlannerRejectedRequest : public PlannerStoreTest, public testing::WithParamInterface<RejectedCase> {};

// Each guard case must leave the request bytes untouched, including one byte past the block, and
// must neither reorder nor rewrite the two stored events.
TEST_P(PlannerRejectedRequest, IsAnsweredAsItCameAndChangesNothing) {
    const RejectedCase& c = GetParam();
    auto store = MakeStore();
    const std::vector<TUpsEvent> stored = {Event(kNoon + kHour, 1), Event(kNoon + kMinute, 0)}; // unsorted
    ASSERT_TRUE(Put(*store, 1, stored));

    // One spare byte past the block keeps the 209-byte GetLongPacket case inside the buffer; 0x5A
    // marks it so any write there shows.
    uint8_t data[sizeof(TUpsEventBlock) + 1];
    TUpsEventBlock block = Page(c.firstIndex, Minutes(10, 12));
    block.BlockCount = c.blockCount;
    std::memcpy(data, &block, sizeof block);
    data[sizeof block] = 0x5A;
    uint8_t before[sizeof data];
    std::memcpy(before, data, sizeof data);

    if (c.command == 7)
        EXPECT_FALSE(store->PutEventFromClient(data, c.sizeData));
    else
        store->SendUpsEventToClient(data, c.sizeData);
    EXPECT_EQ(std::memcmp(data, before, sizeof data), 0);
    EXPECT_TRUE(Same(store->Events(), stored)); // not even sorted
    EXPECT_EQ(ReadFileBytes(Path()), Bytes(stored));
}

INSTANTIATE_TEST_SUITE_P(
    Guards, PlannerRejectedRequest,
    testing::Values(RejectedCase{"PutFirstIndexZero", 7, 0, 1, 208}, RejectedCase{"GetFirstIndexZero", 6, 0, 0, 208},
                    RejectedCase{"PutFirstIndexNegative", 7, -12, 12, 208},
                    RejectedCase{"PutCountThirteen", 7, 1, 13, 208}, RejectedCase{"GetCountThirteen", 6, 1, 13, 208},
                    RejectedCase{"PutCountNegative", 7, 1, -1, 208}, RejectedCase{"PutShortPacket", 7, 1, 1, 207},
                    RejectedCase{"GetLongPacket", 6, 1, 0, 209}),
    [](const testing::TestParamInfo<RejectedCase>& info) { return info.param.name; });

// runs holds the code expected from TakeDueEvent, or none; left is the count after the tick, after
// any events the tick dropped.
struct TickCase {
    const char* name;
    std::vector<TUpsEvent> sent;
    TDateTime clock;
    std::optional<uint8_t> runs; // code of the event taken at the tick
    int32_t left;
};

class PlannerTick : public PlannerStoreTest, public testing::WithParamInterface<TickCase> {};

// After one take at the clock, a second take at the same clock must find nothing, so due events
// beyond the nearest one are dropped rather than queued for later.
TEST_P(PlannerTick, RunsAtMostTheNearestDueEventOnce) {
    const TickCase& c = GetParam();
    auto store = MakeStore();
    ASSERT_TRUE(Put(*store, 1, c.sent));
    now = c.clock;
    std::optional<TUpsEvent> taken = store->TakeDueEvent();
    ASSERT_EQ(taken.has_value(), c.runs.has_value());
    if (taken) {
        EXPECT_EQ(taken->Event, *c.runs);
    }
    EXPECT_EQ(store->Count(), c.left);
    EXPECT_FALSE(store->TakeDueEvent()) << "nothing more runs at the same moment";
    EXPECT_EQ(store->Count(), c.left);
}

// The tick cases are placed around half past noon, after the kNoon at which the upload happens.
constexpr TDateTime kAt = kNoon + 30 * kMinute;

// In the first case two events fall due at kAt: the one sent first (code 1) runs, the other is
// dropped, and only the event an hour later remains. In the third case both past events are due;
// the earlier one, code 0, runs.
INSTANTIATE_TEST_SUITE_P(
    Planner, PlannerTick,
    testing::Values(TickCase{"SameTimeFirstSentRunsSecondIsDropped",
                             {Event(kAt + kHour, 0), Event(kAt, 1), Event(kAt, 2)},
                             kAt + kSecond,
                             1,
                             1},
                    TickCase{"DueExactlyAtTheTick", {Event(kAt, 1), Event(kAt, 2), Event(kAt + kHour, 0)}, kAt, 1, 1},
                    TickCase{"EarliestOfSeveralDueRuns",
                             {Event(kAt - kMinute, 2), Event(kAt - 2 * kMinute, 0), Event(kAt + kHour, 1)},
                             kAt + kSecond,
                             0,
                             1},
                    TickCase{"NotYetDue", {Event(kAt, 1)}, kAt - kSecond, std::nullopt, 1},
                    TickCase{"Empty", {}, kAt, std::nullopt, 0}),
    [](const testing::TestParamInfo<TickCase>& info) { return info.param.name; });

// The delay runs to the next full minute plus one second, counted in whole seconds. At 5 s past
// the minute it is 55 + 1 = 56 s. At 30.6 s it is 31000 ms, as for 30 s. At 59 s it is 2 s, and
// 59.9996 s already counts as the next minute's start, giving 61 s.
TEST_F(PlannerStoreTest, FirstTickComesOneSecondAfterTheNextFullMinute) {
    const std::pair<double, int> cases[] = {{0, 61000}, {5, 56000}, {30.6, 31000}, {59, 2000}, {59.9996, 61000}};
    auto store = MakeStore();
    ASSERT_TRUE(Put(*store, 1, {Event(kNoon + kHour, 0)}));
    for (const auto& [seconds, delay] : cases) {
        now = kNoon + 10 * kMinute + seconds * kSecond;
        EXPECT_EQ(store->FirstTickDelayMs(), delay) << seconds << " s past the minute";
    }
    now = kNoon + 2 * kHour; // the only event has passed: dropped, and the timer stays off
    EXPECT_FALSE(store->FirstTickDelayMs());
    EXPECT_TRUE(store->Empty());
}

// Four events, one past and three future: the search answers the nearest code-0 event at 3 minutes
// rather than the one at 10 hours, finds no code 2, and leaves 3 records, so the search also drops
// the past event.
TEST_F(PlannerStoreTest, SearchNearEventFindsTheNearestOfACodeAmongFutureEvents) {
    auto store = MakeStore();
    ASSERT_TRUE(Put(*store, 1,
                    {Event(kNoon + 10 * kHour, 0), Event(kNoon - kMinute, 0), Event(kNoon + kHour, 1),
                     Event(kNoon + 3 * kMinute, 0)}));
    TDateTime when = 0;
    ASSERT_TRUE(store->SearchNearEvent(0, when));
    EXPECT_EQ(when, kNoon + 3 * kMinute);
    EXPECT_FALSE(store->SearchNearEvent(2, when));
    EXPECT_EQ(store->Count(), 3);
}

// Loading drops the past event without handing it to TakeDueEvent and sorts the rest by time,
// while the file itself keeps all three records in their old order.
TEST_F(PlannerStoreTest, LoadDropsPastEventsWithoutRunningAndLeavesTheFile) {
    const std::vector<TUpsEvent> file = {Event(kNoon + 2 * kHour, 2), Event(kNoon - kHour, 1), Event(kNoon + kHour, 0)};
    WriteFileBytes(Path(), Bytes(file));
    auto store = MakeStore();
    store->LoadEventsFromFile();
    EXPECT_TRUE(Same(store->Events(), {file[2], file[0]}));
    EXPECT_FALSE(store->TakeDueEvent());
    EXPECT_EQ(ReadFileBytes(Path()), Bytes(file));
}

// 10005 records plus 5 bytes of a torn record: loading stops at kCapacity, the last kept being
// file[9998]; all are after kNoon, so none are dropped.
TEST_F(PlannerStoreTest, LoadOfAnOverlongFileStopsAtTheCapacity) {
    const std::vector<TUpsEvent> file = Minutes(1, 10005);
    WriteFileBytes(Path(), Bytes(file) + "torn!");
    auto store = MakeStore();
    store->LoadEventsFromFile();
    ASSERT_EQ(store->Count(), PlannerStore::kCapacity);
    EXPECT_TRUE(Same(store->Events().back(), file[9998]));
}

// Pages that carry the schedule's total, as consoles send them: until the last page arrives the
// stored schedule (in memory and on disk) is the old one; an agent killed at any page starts on the
// old one; the last page replaces it whole.
TEST_F(PlannerStoreTest, AnUploadReplacesTheScheduleOnlyWhenItsLastPageArrives) {
    // fresh fills the store: 9999 events in 834 pages, the last page holding 3 events, since 833 *
    // 12 = 9996.
    const std::vector<TUpsEvent> old = Minutes(5000, 30);
    const std::vector<TUpsEvent> fresh = Minutes(100, 9999);
    auto upload = [&](PlannerStore& store, const std::vector<TUpsEvent>& events, size_t pages) {
        // pages caps how many pages are sent, standing for an agent stopped part-way; every page
        // carries the whole schedule's length in TotalCount.
        for (size_t p = 0; p * 12 < events.size() && p < pages; ++p) {
            const size_t from = p * 12, to = std::min(events.size(), from + 12);
            TUpsEventBlock block = Page(static_cast<int32_t>(from + 1), {events.begin() + from, events.begin() + to});
            block.TotalCount = static_cast<int32_t>(events.size());
            ASSERT_TRUE(store.PutEventFromClient(reinterpret_cast<uint8_t*>(&block), sizeof block));
        }
    };
    {
        auto store = MakeStore();
        upload(*store, old, 1000);
        ASSERT_EQ(ReadFileBytes(Path()), Bytes(old));
    }
    // 1, 2, 417 and 833 pages all stop short of the 834 needed, so memory, the file and a
    // restarted store must all still hold the old schedule.
    for (size_t killedAfter : {1u, 2u, 417u, 833u}) {
        auto store = MakeStore();
        store->LoadEventsFromFile();
        upload(*store, fresh, killedAfter);
        EXPECT_TRUE(Same(store->Events(), old)) << killedAfter; // nothing half-new is served
        EXPECT_EQ(ReadFileBytes(Path()), Bytes(old)) << killedAfter;
        auto restarted = MakeStore(); // the agent killed here and started again
        restarted->LoadEventsFromFile();
        EXPECT_TRUE(Same(restarted->Events(), old)) << killedAfter;
    }
    auto store = MakeStore();
    store->LoadEventsFromFile();
    upload(*store, fresh, 834);
    EXPECT_EQ(ReadFileBytes(Path()), Bytes(fresh));
    EXPECT_TRUE(Same(store->Events(), fresh));

    TUpsEventBlock empty = Page(1, {}); // an empty schedule is one page with a total of 0
    ASSERT_TRUE(store->PutEventFromClient(reinterpret_cast<uint8_t*>(&empty), sizeof empty));
    EXPECT_TRUE(store->Empty());
    EXPECT_EQ(ReadFileBytes(Path()), "");
}

// No file at all: the store starts empty, and loading does not create one.
TEST_F(PlannerStoreTest, LoadWithoutAFileGivesAnEmptyStore) {
    auto store = MakeStore();
    store->LoadEventsFromFile();
    EXPECT_TRUE(store->Empty());
    EXPECT_FALSE(folder.DataExists("EventsCOM1.dat"));
}

// The child caps file size at 8 bytes, less than one record, so saving fails. The same failure on
// the second Put is not reported again and the old file stays. Only after a successful save is a
// new failure reported once more.
TEST_F(PlannerStoreTest, AWriteFailureIsReportedOnceAndLeavesTheOldFile) {
    const std::vector<TUpsEvent> old = Minutes(10, 2);
    {
        auto store = MakeStore();
        ASSERT_TRUE(Put(*store, 1, old));
    }
    // A file size limit makes the temporary file's write fail, whoever runs the test.
    int rc = InChild([&] {
        // Ignoring SIGXFSZ makes an oversize write fail with an error instead of ending the child.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit normal{};
        getrlimit(RLIMIT_FSIZE, &normal);
        rlimit small = normal;
        small.rlim_cur = 8;
        setrlimit(RLIMIT_FSIZE, &small);
        auto store = MakeStore();
        const std::vector<TUpsEvent> page = Minutes(100, 3);
        Put(*store, 1, page);
        Put(*store, 1, page);
        // Count staying 3 shows a failed save still keeps the upload in memory; each return code
        // from 2 to 6 names the step that went wrong.
        if (store->SaveEventsToFile() || reports.size() != 1 || store->Count() != 3)
            return 2;
        if (reports[0].subject != PlannerStore::kWriteFailedSubject || reports[0].importance != 3 ||
            reports[0].descr.find(Path()) == std::string::npos)
            return 3;
        if (ReadFileBytes(Path()) != Bytes(old))
            return 4;
        setrlimit(RLIMIT_FSIZE, &normal);
        if (!store->SaveEventsToFile() || ReadFileBytes(Path()) != Bytes(page))
            return 5;
        setrlimit(RLIMIT_FSIZE, &small);
        Put(*store, 1, Minutes(200, 3));
        return reports.size() == 2 ? 0 : 6; // a new failure after a success is reported again
    });
    EXPECT_EQ(rc, 0);
}

} // namespace
} // namespace zentrova
