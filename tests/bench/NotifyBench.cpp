// A burst of 1 000 logged messages with notifications off and with every kind sent to a mail
// server that accepts connections and never answers: the median cost of one LogMessage on the
// logging thread, the queue's high-water mark and the growth of resident memory.
#include "agent/notify/Notifier.h"
#include "agent/store/EventLog.h"

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace zentrova;

// Reads the resident set size in kB from the VmRSS line of /proc/self/status, or returns 0 when
// that line is missing.
long RssKb() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// A listening socket nobody accepts from: the kernel completes connections, nothing is ever said.
int SilentServer(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 128);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    // Binding to port 0 lets the kernel pick a port, which is read back here for the settings
    // file.
    port = ntohs(a.sin_port);
    return fd;
}

void BM_LogBurst(benchmark::State& state) {
    // Argument 0 runs the burst with no notifier at all; argument 1 builds one with all three send
    // flags on.
    const bool notify = state.range(0) != 0;
    const std::string folder =
        std::filesystem::temp_directory_path() / ("zentrova-notify-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    int port = 0;
    int server = SilentServer(port);
    // The settings point the mail sender at the silent server, with every message kind enabled and
    // the internal mail service off.
    std::ofstream(folder + "/Tessbar.ini")
        << "[Ups1]\nMessageToEdit=admin@example.org\nCheckBoxSendInformMes=1\nCheckBoxSendWarnMes=1\n"
           "CheckBoxSendCriticalMes=1\nSMTPServerEdit=127.0.0.1\nIpPortSMTPMail="
        << port << "\nUseInternalMailService=0\n";
    std::atomic<bool> ready{true};
    std::vector<double> medians;
    size_t highWater = 0, dropped = 0;
    long rssGrowth = 0, laterGrowth = 0; // the first burst also loads libcurl's TLS libraries
    int burst = 0;
    for (auto _ : state) {
        // Setup is untimed: each burst gets a fresh log file and notifier, so every burst starts
        // from an empty log.
        state.PauseTiming();
        std::filesystem::remove(folder + "/Ups.log");
        EventLog log(folder + "/Ups.log", ready);
        std::unique_ptr<Notifier> notifier;
        if (notify) {
            Notifier::Options o;
            o.settingFile = folder + "/Tessbar.ini";
            o.section = "Ups1";
            o.context = [] { return MessageContext{}; };
            o.logRowCount = [&] { return log.RowCount(); };
            o.rowTexts = [&](long long newest, int count) { return log.RowTexts(newest, count); };
            o.errorSink = [](const std::string&) {};
            notifier = std::make_unique<Notifier>(std::move(o));
            notifier->ReadMailSetting();
            // The hook hands every logged message to the notifier inside LogMessage, so its cost
            // is part of each timed call.
            log.SetNotifyHook([&](const std::string& s, const std::string& d, int i) { notifier->OnLogged(s, d, i); });
        }
        // One warm-up row before the memory baseline, so the first timed call is not the log's
        // first.
        log.LogMessage("warm-up", "", 1);
        const long rssBefore = RssKb();
        state.ResumeTiming();
        std::vector<double> us;
        us.reserve(1000);
        for (int i = 0; i < 1000; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            log.LogMessage("Сбой питания. Отключение напряжения сети.", "Отключение напряжения сети.", 2);
            // Each call is also timed on its own in microseconds, apart from the framework's
            // timing of the whole burst.
            us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
            // The queue depth is sampled after each call, and the largest value seen across all
            // bursts is kept.
            if (notifier)
                highWater = std::max(highWater, notifier->Sender().Queued());
        }
        state.PauseTiming();
        rssGrowth = std::max(rssGrowth, RssKb() - rssBefore);
        // Growth from the second burst on is kept apart in laterGrowth.
        if (++burst > 1)
            laterGrowth = std::max(laterGrowth, RssKb() - rssBefore);
        // A partial sort puts the 501st smallest of the 1 000 times at index 500, and that value
        // is taken as the burst's median.
        std::nth_element(us.begin(), us.begin() + 500, us.end());
        medians.push_back(us[500]);
        if (notifier) {
            // Each burst has a new notifier, so this holds the dropped count of the last burst
            // only.
            dropped = notifier->Sender().Dropped();
            // Stops with a zero wait so that the unanswered mail connection does not hold up the
            // next burst.
            notifier->Stop(std::chrono::milliseconds(0));
        }
        state.ResumeTiming();
    }
    // The reported figure is the middle of the five per-burst medians.
    std::sort(medians.begin(), medians.end());
    state.counters["LogMessage_median_us"] = medians[medians.size() / 2];
    state.counters["queue_high_water"] = static_cast<double>(highWater);
    state.counters["dropped_per_burst"] = static_cast<double>(dropped);
    state.counters["rss_growth_kB"] = static_cast<double>(rssGrowth);
    state.counters["rss_growth_later_bursts_kB"] = static_cast<double>(laterGrowth);
    ::close(server);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LogBurst)->ArgName("notify")->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace
