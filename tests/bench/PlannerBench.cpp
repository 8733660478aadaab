// A console storing a full schedule of 9 999 events (834 requests 7, pages of 12) and reading it
// back (834 requests 6), and reading a full history of 3 000 points (300 requests 10). An upload
// must take under 2 s with no request over 50 ms, the same for reading it back; the history under
// 1 s. Each iteration is one whole upload or read; the counters give its total and its slowest
// request.
#include "agent/store/HistoryStore.h"
#include "agent/store/PlannerStore.h"
#include "shared/DateTime.h"
#include "shared/ExchangePayloads.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

namespace {

using namespace zentrova;
using Clock = std::chrono::steady_clock;

constexpr int32_t kEvents = PlannerStore::kCapacity;
constexpr int32_t kPages = (kEvents + PlannerStore::kPageSize - 1) / PlannerStore::kPageSize; // 834

class BenchFolder {
public:
    BenchFolder() {
        m_path = std::filesystem::temp_directory_path() / ("zentrova-planner-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_path);
    }
    ~BenchFolder() { std::filesystem::remove_all(m_path); }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Future events a minute apart, each page in descending time order so that the store must sort.
std::vector<TUpsEventBlock> UploadPages() {
    const TDateTime start = Now() + 1;
    std::vector<TUpsEventBlock> pages(kPages);
    for (int32_t p = 0; p < kPages; ++p) {
        TUpsEventBlock& block = pages[p];
        block = {};
        block.FirstIndex = 1 + p * PlannerStore::kPageSize;
        block.BlockCount = std::min(PlannerStore::kPageSize, kEvents - p * PlannerStore::kPageSize);
        for (int32_t slot = 0; slot < block.BlockCount; ++slot) {
            const int32_t index = block.FirstIndex + slot;
            block.Events[slot].EventDateTime = start + (kEvents - index) / 1440.0;
            block.Events[slot].Event = static_cast<uint8_t>(index % 3);
        }
    }
    return pages;
}

// Times fn once per request; sets the counters from the whole run and its slowest request.
template <typename Fn>
void TimeRequests(benchmark::State& state, int requests, Fn fn) {
    double total = 0, slowest = 0;
    for (auto _ : state) {
        const auto runStart = Clock::now();
        for (int r = 0; r < requests; ++r) {
            const auto t0 = Clock::now();
            fn(r);
            slowest = std::max(slowest, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        const double run = std::chrono::duration<double, std::milli>(Clock::now() - runStart).count();
        total = std::max(total, run);
        state.SetIterationTime(run / 1000);
    }
    state.counters["worst_total_ms"] = total;
    state.counters["max_request_ms"] = slowest;
}

void BM_PlannerUpload(benchmark::State& state) {
    BenchFolder folder;
    PlannerStore store(folder.File("EventsCOM1.dat"));
    std::vector<TUpsEventBlock> pages = UploadPages();
    TimeRequests(state, kPages, [&](int r) {
        TUpsEventBlock block = pages[r];
        benchmark::DoNotOptimize(store.PutEventFromClient(reinterpret_cast<uint8_t*>(&block), sizeof block));
    });
    if (store.Count() != kEvents)
        state.SkipWithError("the schedule was not stored whole");
}
BENCHMARK(BM_PlannerUpload)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PlannerReadBack(benchmark::State& state) {
    BenchFolder folder;
    PlannerStore store(folder.File("EventsCOM1.dat"));
    std::vector<TUpsEventBlock> pages = UploadPages();
    // Each read-back follows a fresh upload, so its first request pays for the sort.
    int32_t got = 0;
    double total = 0, slowest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (TUpsEventBlock block : pages)
            store.PutEventFromClient(reinterpret_cast<uint8_t*>(&block), sizeof block);
        state.ResumeTiming();
        const auto runStart = Clock::now();
        got = 0;
        for (int32_t p = 0; p < kPages; ++p) {
            const auto t0 = Clock::now();
            TUpsEventBlock block{};
            block.FirstIndex = 1 + p * PlannerStore::kPageSize;
            store.SendUpsEventToClient(reinterpret_cast<uint8_t*>(&block), sizeof block);
            got += block.BlockCount;
            slowest = std::max(slowest, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        }
        const double run = std::chrono::duration<double, std::milli>(Clock::now() - runStart).count();
        total = std::max(total, run);
        state.SetIterationTime(run / 1000);
    }
    state.counters["worst_total_ms"] = total;
    state.counters["max_request_ms"] = slowest;
    if (got != kEvents)
        state.SkipWithError("the schedule was not read back whole");
}
BENCHMARK(BM_PlannerReadBack)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_HistoryRead(benchmark::State& state) {
    BenchFolder folder;
    HistoryStore store(folder.File("DiagrDataCOM1.dat"));
    store.LoadDiagram();
    const TDateTime start = Now();
    for (int n = 0; n < HistoryStore::kCapacity; ++n) {
        TUpsDiagramPoint point{};
        point.DateTime = start + n * 4.0 / 86400;
        point.AVal = static_cast<int16_t>(2300 + n % 50);
        store.AddPoint(point);
    }
    constexpr int kRequests = HistoryStore::kCapacity / HistoryStore::kPageSize; // 300
    TimeRequests(state, kRequests, [&](int r) {
        TUpsDiagramBlock block{};
        block.FirstIndex = 1 + r * HistoryStore::kPageSize;
        store.SendUpsDagramPoints(reinterpret_cast<uint8_t*>(&block), sizeof block);
        benchmark::DoNotOptimize(block);
    });
}
BENCHMARK(BM_HistoryRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
