// Cost of one LogMessage and one GetLogLine with a log of 1 000, 10 000 and 100 000 rows: both
// must stay flat as the log grows (the file is never trimmed).
#include "agent/store/EventLog.h"
#include "shared/Cp1251.h"
#include "shared/ExchangePayloads.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace {

using namespace zentrova;

// Writes a log file with a [ServiceLog] section, rows Row1 to RowN and a closing LogRowCount, so
// EventLog opens a log of exactly rows entries. The folder name carries the process id, so runs in
// separate processes do not share files.
std::string MakeLogFile(int rows) {
    std::string folder = std::filesystem::temp_directory_path() / ("zentrova-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::string path = folder + "/UpsCOM1_7050.log";
    std::ofstream out(path, std::ios::trunc);
    out << "[ServiceLog]\n";
    // The row text is converted to CP1251 before it is written; each row is prefixed with a value
    // cycling 1, 2, 3 (i % 3 + 1).
    const std::string text = Utf8ToCp1251(";05.03.2021 14:07:09 Сбой питания. Отключение напряжения сети.: "
                                          "Отключение напряжения сети.");
    for (int i = 1; i <= rows; ++i)
        out << "Row" << i << "=" << (i % 3 + 1) << text << "\n";
    out << "LogRowCount=" << rows << "\n";
    return path;
}

void BM_LogMessage(benchmark::State& state) {
    std::string path = MakeLogFile(static_cast<int>(state.range(0)));
    std::atomic<bool> ready{true};
    EventLog log(path, ready);
    log.LogMessage("warm-up", "", 1); // the first call builds the index
    // Each timed call appends a row, so the log grows by one row per iteration beyond its starting
    // size.
    for (auto _ : state)
        log.LogMessage("Сбой питания. Отключение напряжения сети.", "Отключение напряжения сети.", 2);
    std::filesystem::remove(path);
}
BENCHMARK(BM_LogMessage)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_GetLogLine(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    std::string path = MakeLogFile(rows);
    std::atomic<bool> ready{true};
    EventLog log(path, ready);
    // A fixed seed gives the same row sequence on every run, and picking over 1 to rows means each
    // read names an existing row.
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> pick(1, rows);
    TUpsLogLine line{};
    line.RowNo = 1;
    // One read before timing, so any first-call setup stays outside the measured loop.
    log.GetLogLine(reinterpret_cast<uint8_t*>(&line), sizeof line);
    for (auto _ : state) {
        line.RowNo = pick(rng);
        log.GetLogLine(reinterpret_cast<uint8_t*>(&line), sizeof line);
        // Keeps the filled record observable so the read is not optimised away.
        benchmark::DoNotOptimize(line);
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_GetLogLine)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
