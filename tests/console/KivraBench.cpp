// The console with many UPS rows: agents answering from one fake server on as many loopback
// ports (and, when given, a real agent for the first row), some of them hung (they take the
// connection and never answer) or unreachable (a listener whose queue is full), and the real main
// window (offscreen or on a display) polling them. Prints the start-up time to the first drawn
// state of the current UPS and of every live UPS, display and poll pass times (median and worst),
// the longest time between two answers of a live UPS, whether each hung agent was asked on every
// fourth pass, the longest gap between wake-ups of the window thread while polling, the most
// connections one agent saw open at once, and the resident memory.
//   kivra_bench [ROWS] [PASSES] [startup] [silent=N] [unreachable=N] [agent=PORT]
//               [agents=PORT,PORT,... [pin=FINGERPRINT]]
// With agents= every row reaches the real agents on those ports in turn; with pin= too, every row
// is a TLS row pinned by that fingerprint (the agents share one program folder, so one certificate).
// With "startup" the window polls at once, as kivra does, and the run ends when every live UPS
// has been drawn. Lines starting with "= " carry the figures for scripts/measure-kivra.sh.
#include "console/ui/MainWindow.h"
#include "console/ui/Tray.h"
#include "console/ui/UserDialogs.h"

#include "shared/Cp1251.h"

#include "tests/console/FakeAgentServer.h"
#include "tests/console/FullBacklogListener.h"
#include "tests/console/RecordingTray.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace zentrova;
using namespace zentrova::console;

namespace {

using Clock = std::chrono::steady_clock;

long StatusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::string(key).size()));
    return -1;
}

template <typename T>
T Median(std::vector<T> v) {
    if (v.empty())
        return T{};
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <typename T>
T Worst(const std::vector<T>& v) {
    return v.empty() ? T{} : *std::max_element(v.begin(), v.end());
}

int Option(int argc, char** argv, const std::string& name, int fallback) {
    for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind(name + "=", 0) == 0)
            return std::atoi(a.c_str() + name.size() + 1);
    }
    return fallback;
}

std::string TextOption(int argc, char** argv, const std::string& name) {
    for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind(name + "=", 0) == 0)
            return a.substr(name.size() + 1);
    }
    return {};
}

enum class Kind { Live, Agent, Silent, Unreachable };

} // namespace

int main(int argc, char** argv) {
    auto processStart = Clock::now();
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1024;
    const int passes = argc > 2 ? std::atoi(argv[2]) : 10;
    const bool startupOnly = argc > 3 && std::string(argv[3]) == "startup";
    const int silent = Option(argc, argv, "silent", 0);
    const int unreachable = Option(argc, argv, "unreachable", 0);
    const int agentPort = Option(argc, argv, "agent", 0);
    std::vector<int> agentPorts;
    for (std::string list = TextOption(argc, argv, "agents"); !list.empty();) {
        const size_t comma = list.find(',');
        agentPorts.push_back(std::atoi(list.substr(0, comma).c_str()));
        list = comma == std::string::npos ? std::string() : list.substr(comma + 1);
    }
    const std::string pin = TextOption(argc, argv, "pin");

    // Hung and unreachable rows spread evenly over the list, never the first (the current UPS).
    std::vector<Kind> kinds(static_cast<size_t>(rows), Kind::Live);
    if (agentPort > 0)
        kinds[0] = Kind::Agent;
    if (!agentPorts.empty())
        std::fill(kinds.begin(), kinds.end(), Kind::Agent);
    const int slow = silent + unreachable;
    for (int k = 0; k < slow; ++k) {
        size_t at = 1 + static_cast<size_t>(static_cast<long long>(k) * (rows - 1) / slow);
        bool cut = unreachable > 0 && k % (slow / unreachable) == 0 && k / (slow / unreachable) < unreachable;
        kinds[at] = cut ? Kind::Unreachable : Kind::Silent;
    }
    int fakeCount = static_cast<int>(
        std::count_if(kinds.begin(), kinds.end(), [](Kind k) { return k == Kind::Live || k == Kind::Silent; }));
    const int liveRows = static_cast<int>(
        std::count_if(kinds.begin(), kinds.end(), [](Kind k) { return k == Kind::Live || k == Kind::Agent; }));

    // The fake agents' listening and accepted sockets live in this process too.
    PollConnections::RaiseDescriptorLimit();
    test::FakeAgentServer server;
    if (fakeCount > 0 && !server.Start(fakeCount)) {
        std::fprintf(stderr, "cannot open %d ports\n", fakeCount);
        return 1;
    }
    std::vector<std::unique_ptr<test::FullBacklogListener>> cut;
    std::vector<int> ports(static_cast<size_t>(rows));
    std::vector<int> fakeOf(static_cast<size_t>(rows), -1), silentFakes;
    for (int i = 0, f = 0; i < rows; ++i) {
        switch (kinds[static_cast<size_t>(i)]) {
        case Kind::Agent:
            ports[static_cast<size_t>(i)] =
                agentPorts.empty() ? agentPort : agentPorts[static_cast<size_t>(i) % agentPorts.size()];
            break;
        case Kind::Unreachable:
            cut.push_back(std::make_unique<test::FullBacklogListener>());
            if (!cut.back()->Start()) {
                std::fprintf(stderr, "cannot fill a listener's queue\n");
                return 1;
            }
            ports[static_cast<size_t>(i)] = cut.back()->Port();
            break;
        case Kind::Silent:
            server.SetMode(static_cast<size_t>(f), test::FakeAgentServer::Mode::Silent);
            silentFakes.push_back(f);
            [[fallthrough]];
        case Kind::Live:
            fakeOf[static_cast<size_t>(i)] = f;
            ports[static_cast<size_t>(i)] = server.Ports()[static_cast<size_t>(f++)];
            break;
        }
    }

    QTemporaryDir dir;
    std::string list =
        "[Main]\nReceiveTimeout=500\n[UpsList]\nLineCount=" + std::to_string(rows + (rows + 31) / 32) + "\n";
    int n = 0, key = 0;
    for (int i = 0; i < rows; ++i) {
        if (i % 32 == 0) {
            key = ++n;
            list += "[Ups" + std::to_string(n) + "]\nKey_ID=" + std::to_string(n) +
                    "\nParent_ID=0\nisGroup=1\nUPSName=" + Utf8ToCp1251("Стойка ") + std::to_string(i / 32 + 1) + "\n";
        }
        ++n;
        list += "[Ups" + std::to_string(n) + "]\nKey_ID=" + std::to_string(n) + "\nParent_ID=" + std::to_string(key) +
                "\nUPSserverIP=127.0.0.1\nUDPport=" + std::to_string(ports[static_cast<size_t>(i)]) + "\nUPSName=UPS " +
                std::to_string(i + 1) + "\n";
        if (!pin.empty())
            list += "Tls=1\nTlsFingerprint=" + pin + "\n";
    }
    std::string listPath = dir.filePath("Kivra.ini").toStdString();
    std::ofstream(listPath) << list;

    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    MainWindowOptions options;
    options.listFile = listPath;
    options.tessbarFile = dir.filePath("Tessbar.ini").toStdString();
    // The window idles for a few seconds first: the longest gap then is the machine's own floor,
    // the reference for the gap while polling.
    if (!startupOnly)
        options.firstPollMs = 4000;
    MainWindow window(options, std::make_unique<test::RecordingTray>(), std::make_unique<QtUserDialogs>());
    window.show();
    window.SelectRow(2); // the first UPS row, under the first group

    double startupMs = -1, everyDrawnMs = -1;
    std::vector<double> displayMs;
    std::vector<qint64> pollMs, fullPollMs;
    qint64 maxGapMs = 0, idleGapMs = 0;
    bool polling = false;
    auto sinceStart = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - processStart).count(); };
    QObject::connect(&window, &MainWindow::firstStateDrawn, [&] { startupMs = sinceStart(); });
    QObject::connect(&window, &MainWindow::displayPassDone, [&](qint64 ns) {
        displayMs.push_back(ns / 1e6);
        if (everyDrawnMs < 0 && window.Slots().OnlineCount() == liveRows) {
            everyDrawnMs = sinceStart();
            if (startupOnly)
                app.quit();
        }
    });
    // The longest time between two answers of one live UPS, from its first answer on.
    std::vector<Clock::time_point> lastAnswer(static_cast<size_t>(rows) + 1);
    double longestBetweenAnswersMs = 0;
    QObject::connect(
        &window.Poller(), &PollWorker::slotsPolled, &window, [&](quint64, const std::vector<PollResult>& results) {
            auto now = Clock::now();
            for (const PollResult& r : results) {
                if (!r.Ok || !r.State.DataInUpsStateIsReady || r.Slot < 1 || r.Slot > rows)
                    continue;
                auto& last = lastAnswer[static_cast<size_t>(r.Slot)];
                if (last != Clock::time_point{})
                    longestBetweenAnswersMs = std::max(longestBetweenAnswersMs,
                                                       std::chrono::duration<double, std::milli>(now - last).count());
                last = now;
            }
        });
    // The window thread's wake-ups: a 5 ms timer; the longest time between two of its ticks.
    QElapsedTimer tick;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (tick.isValid())
            (polling ? maxGapMs : idleGapMs) = std::max(polling ? maxGapMs : idleGapMs, tick.elapsed());
        tick.start();
    });
    QTimer::singleShot(1000, [&] { probe.start(); });
    QTimer::singleShot(std::max(options.firstPollMs - 10, 0), [&] { polling = true; });
    // Requests of every hung agent after each pass: each is to be asked on every fourth.
    std::vector<std::vector<int>> silentAsked;
    int passCount = 0;
    QObject::connect(&window, &MainWindow::pollPassDone, [&](int requests, qint64 ms) {
        ++passCount;
        pollMs.push_back(ms);
        if (requests == rows)
            fullPollMs.push_back(ms);
        std::vector<int> counts;
        for (int f : silentFakes)
            counts.push_back(server.Requests(static_cast<size_t>(f)));
        silentAsked.push_back(counts);
        if (!startupOnly && passCount >= passes)
            app.quit();
    });
    QTimer::singleShot(180000, &app, &QApplication::quit);
    app.exec();

    long rss = StatusKb("VmRSS:"), hwm = StatusKb("VmHWM:");
    int mostOpen = 0;
    for (int f = 0; f < fakeCount; ++f)
        mostOpen = std::max(mostOpen, server.MostOpen(static_cast<size_t>(f)));
    int everyFourth = 0;
    for (size_t s = 0; s < silentFakes.size(); ++s) {
        std::vector<int> askedOn;
        for (size_t p = 0; p < silentAsked.size(); ++p)
            if (silentAsked[p][s] != (p ? silentAsked[p - 1][s] : 0))
                askedOn.push_back(static_cast<int>(p));
        bool ok = askedOn.size() >= std::min<size_t>(2, (silentAsked.size() + 3) / 4) && !askedOn.empty() &&
                  askedOn.front() == 0;
        for (size_t k = 1; k < askedOn.size(); ++k)
            ok = ok && askedOn[k] - askedOn[k - 1] == 4;
        everyFourth += ok;
    }

    std::printf("rows %d (%d live, %d hung, %d unreachable%s), passes %zu\n", rows, liveRows, silent, unreachable,
                !pin.empty()          ? ", every one TLS to the real agents in turn"
                : !agentPorts.empty() ? ", every one plain to the real agents in turn"
                : agentPort > 0       ? ", the first a real agent"
                                      : "",
                pollMs.size());
    std::printf("start-up to first drawn state: %.0f ms; of every live UPS: %.0f ms\n", startupMs, everyDrawnMs);
    std::printf("display pass: median %.2f ms, worst %.2f ms (%zu passes)\n", Median(displayMs), Worst(displayMs),
                displayMs.size());
    std::printf("poll pass: median %lld ms, worst %lld ms; asking every row: median %lld ms, worst %lld ms\n",
                static_cast<long long>(Median(pollMs)), static_cast<long long>(Worst(pollMs)),
                static_cast<long long>(Median(fullPollMs)), static_cast<long long>(Worst(fullPollMs)));
    std::printf("longest time between two answers of a live UPS: %.0f ms\n", longestBetweenAnswersMs);
    if (!silentFakes.empty())
        std::printf("hung agents asked on every fourth pass: %d of %zu\n", everyFourth, silentFakes.size());
    std::printf("longest window-thread gap while polling: %lld ms (idle window before polling: %lld ms)\n",
                static_cast<long long>(maxGapMs), static_cast<long long>(idleGapMs));
    std::printf("most connections open at once to one agent: %d\n", mostOpen);
    std::printf("resident memory: %ld kB now, %ld kB peak\n", rss, hwm);
    std::printf("= startup_ms %.0f\n= every_drawn_ms %.0f\n= display_median_ms %.2f\n= display_worst_ms %.2f\n",
                startupMs, everyDrawnMs, Median(displayMs), Worst(displayMs));
    std::printf("= pass_median_ms %lld\n= pass_worst_ms %lld\n= full_pass_worst_ms %lld\n",
                static_cast<long long>(Median(pollMs)), static_cast<long long>(Worst(pollMs)),
                static_cast<long long>(Worst(fullPollMs)));
    std::printf(
        "= live_gap_ms %.0f\n= window_gap_ms %lld\n= idle_gap_ms %lld\n= most_connections %d\n= rss_peak_kb %ld\n",
        longestBetweenAnswersMs, static_cast<long long>(maxGapMs), static_cast<long long>(idleGapMs), mostOpen, hwm);
    if (!silentFakes.empty())
        std::printf("= hung_every_fourth %d\n= hung_total %zu\n", everyFourth, silentFakes.size());
    return 0;
}
