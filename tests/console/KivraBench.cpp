// The console with a thousand UPS rows: agents answering from one fake server on as many loopback
// ports, the real main window (offscreen or on a display) polling them. Prints the start-up time to
// the first drawn state, display and poll pass times (median and worst), the longest gap between
// wake-ups of the window thread while polling, and the resident memory.
//   kivra_bench [ROWS] [PASSES] [startup]
// With "startup" the window polls at once, as kivra does, and the run ends at the first drawn state.
#include "console/ui/MainWindow.h"
#include "console/ui/Tray.h"
#include "console/ui/UserDialogs.h"

#include "shared/Cp1251.h"

#include "tests/console/FakeAgentServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace zentrova;
using namespace zentrova::console;

namespace {

class QuietTray : public Tray {
public:
    void SetStateIcon(int icon) override { m_icon = icon; }
    int StateIcon() const override { return m_icon; }
    void Balloon(const QString&, const QString&) override {}

private:
    int m_icon = 0;
};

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

} // namespace

int main(int argc, char** argv) {
    auto processStart = std::chrono::steady_clock::now();
    int rows = argc > 1 ? std::atoi(argv[1]) : 1024;
    int passes = argc > 2 ? std::atoi(argv[2]) : 10;
    test::FakeAgentServer server;
    if (!server.Start(rows)) {
        std::fprintf(stderr, "cannot open %d ports\n", rows);
        return 1;
    }
    QTemporaryDir dir;
    std::string list = "[Main]\nReceiveTimeout=500\n[UpsList]\nLineCount=" + std::to_string(rows + rows / 32) + "\n";
    int n = 0, key = 0;
    for (int i = 0; i < rows; ++i) {
        if (i % 32 == 0) {
            key = ++n;
            list += "[Ups" + std::to_string(n) + "]\nKey_ID=" + std::to_string(n) +
                    "\nParent_ID=0\nisGroup=1\nUPSName=" + Utf8ToCp1251("Стойка ") + std::to_string(i / 32 + 1) + "\n";
        }
        ++n;
        list += "[Ups" + std::to_string(n) + "]\nKey_ID=" + std::to_string(n) + "\nParent_ID=" + std::to_string(key) +
                "\nUPSserverIP=127.0.0.1\nUDPport=" + std::to_string(server.Ports()[static_cast<size_t>(i)]) +
                "\nUPSName=UPS " + std::to_string(i + 1) + "\n";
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
    const bool startupOnly = argc > 3 && std::string(argv[3]) == "startup";
    if (!startupOnly)
        options.firstPollMs = 4000;
    MainWindow window(options, std::make_unique<QuietTray>(), std::make_unique<QtUserDialogs>());
    window.show();
    window.SelectRow(2); // the first UPS row, under the first group

    double startupMs = -1;
    std::vector<double> displayMs;
    std::vector<qint64> pollMs;
    qint64 maxGapMs = 0, idleGapMs = 0;
    bool polling = false;
    QObject::connect(&window, &MainWindow::firstStateDrawn, [&] {
        startupMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - processStart).count();
        if (startupOnly)
            app.quit();
    });
    QObject::connect(&window, &MainWindow::displayPassDone, [&](qint64 ns) { displayMs.push_back(ns / 1e6); });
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
    QTimer::singleShot(options.firstPollMs - 10, [&] { polling = true; });
    QObject::connect(&window, &MainWindow::pollPassDone, [&](int requests, qint64 ms) {
        if (requests == rows) {
            pollMs.push_back(ms);
        }
        if (static_cast<int>(pollMs.size()) >= passes)
            app.quit();
    });
    QTimer::singleShot(180000, &app, &QApplication::quit);
    app.exec();
    long rss = StatusKb("VmRSS:"), hwm = StatusKb("VmHWM:");
    std::printf("rows %d, passes %zu\n", rows, pollMs.size());
    std::printf("start-up to first drawn state: %.0f ms\n", startupMs);
    std::printf("display pass: median %.2f ms, worst %.2f ms (%zu passes)\n", Median(displayMs),
                displayMs.empty() ? 0 : *std::max_element(displayMs.begin(), displayMs.end()), displayMs.size());
    std::printf("poll pass: median %lld ms, worst %lld ms\n", static_cast<long long>(Median(pollMs)),
                pollMs.empty() ? 0LL : static_cast<long long>(*std::max_element(pollMs.begin(), pollMs.end())));
    std::printf("longest window-thread gap while polling: %lld ms (idle window before polling: %lld ms)\n",
                static_cast<long long>(maxGapMs), static_cast<long long>(idleGapMs));
    std::printf("resident memory: %ld kB now, %ld kB peak\n", rss, hwm);
    return 0;
}
