// The charts and log tabs against real agents on simulated UPSes: each shows the selected UPS's
// history and log and switches cleanly to another; the log is cleared after a confirmation; the
// history goes to a text file and a spreadsheet; the tray menu starts and stops a stand-in service.
#include "console/core/RequestWorker.h"
#include "console/core/ServiceWorker.h"
#include "console/ui/ConsoleShell.h"
#include "console/ui/HistoryCharts.h"
#include "console/ui/LogView.h"
#include "console/ui/MainWindow.h"
#include "console/ui/Tray.h"
#include "console/ui/TrayMenu.h"
#include "console/ui/UserDialogs.h"
#include "console/ui/ViewHost.h"

#include "shared/Cp1251.h"
#include "shared/DateTime.h"
#include "shared/ExchangeClient.h"
#include "shared/SystemdServiceControl.h"

#include "tests/console/ConsoleSetup.h"
#include "tests/console/PageHost.h"
#include "tests/console/RecordingTray.h"
#include "tests/console/ScriptedDialogs.h"
#include "tests/console/StallWatch.h"
#include "tests/console/TestApplication.h"
#include "tests/support/SimulatedUps.h"
#include "tests/support/TestSupport.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QProgressBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iostream>

#include <gtest/gtest.h>

namespace zentrova::console {
namespace {

// Waits until everything posted to the window's requests lane so far has run and answered.
void DrainRequests(MainWindow& w) {
    bool done = false;
    QObject context;
    w.Host().RunOnWorker([&done]() -> ViewHost::Continuation { return [&done] { done = true; }; }, &context);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
}

using test::ChildProcess;
using test::RecordingTray;
using test::ScriptedDialogs;
using test::SimulatedUps;
using test::TempProgramFolder;

std::string FileNamePart(std::string s) {
    for (char& c : s)
        if (c == ':' || c == '/')
            c = '_';
    return s;
}

// History points every 4 s ending a minute ago, as the agent stores them.
std::string HistoryFile(int count, int voltage) {
    std::string bytes;
    TDateTime end = Now() - 60.0 / 86400.0;
    for (int i = 0; i < count; ++i) {
        TUpsDiagramPoint p{};
        p.DateTime = end - (count - 1 - i) * 4.0 / 86400.0;
        p.AVal = static_cast<int16_t>(voltage + i % 10);
        p.ALoading = 155;
        p.ABatteryCharge = 1000;
        p.ATemperature = 251;
        bytes.append(reinterpret_cast<const char*>(&p), sizeof p);
    }
    return bytes;
}

std::string LogFile(int rows, const std::string& prefix) {
    std::string text = "[ServiceLog]\r\nLogRowCount=" + std::to_string(rows) + "\r\n";
    for (int k = 1; k <= rows; ++k)
        text += "Row" + std::to_string(k) + "=" + std::to_string(k % 3 + 1) + ";01.01.2026 00:00:00 " + prefix + " " +
                std::to_string(k) + "\r\n";
    return Utf8ToCp1251(text);
}

class HistoryAndLogTest : public testing::Test {
protected:
    void SetUp() override {
        test::TestApplication();
        std::filesystem::create_directories(folder.Path() + "/ups1");
        std::filesystem::create_directories(folder.Path() + "/ups2");
        ASSERT_TRUE(ups1.Start()) << ups1.Process().Stderr();
        ASSERT_TRUE(ups2.Start()) << ups2.Process().Stderr();
        port1 = test::FreeTcpPort();
        port2 = test::FreeTcpPort();
        folder.WriteData("DiagrData" + FileNamePart(ups1.Link()) + ".dat", HistoryFile(2990, 2200));
        folder.WriteData("DiagrData" + FileNamePart(ups2.Link()) + ".dat", HistoryFile(21, 2300));
        folder.WriteData("Ups" + FileNamePart(ups1.Link() + "_" + std::to_string(port1)) + ".log",
                         LogFile(1200, "первый"));
        folder.WriteData("Ups" + FileNamePart(ups2.Link() + "_" + std::to_string(port2)) + ".log",
                         LogFile(3, "второй"));
        // The default pace of the state cycle: one new history point every 4 s.
        folder.WriteData("Tessbar.ini", test::TessbarIni({{ups1.Link(), port1}, {ups2.Link(), port2}}, 8));
        ASSERT_TRUE(agent1.Start("nodrik", {"start", "1"}, folder.Path()));
        ASSERT_TRUE(agent2.Start("nodrik", {"start", "2"}, folder.Path()));
        folder.WriteData("Kivra.ini", "[Main]\nReceiveTimeout=5000\n[UpsList]\nLineCount=2\n"
                                      "[Ups1]\nKey_ID=1\nParent_ID=0\nUPSserverIP=127.0.0.1\nUDPport=" +
                                          std::to_string(port1) +
                                          "\nUPSName=one\n"
                                          "[Ups2]\nKey_ID=2\nParent_ID=0\nUPSserverIP=127.0.0.1\nUDPport=" +
                                          std::to_string(port2) + "\nUPSName=two\n");
    }

    std::unique_ptr<MainWindow> Open() {
        MainWindowOptions o = test::PollingOptions(folder.DataPath("Kivra.ini"), 300, 300);
        o.tessbarFile = folder.DataPath("Tessbar.ini");
        o.openOnDesktop = [this](const QString& target) {
            opened << target;
            return false;
        };
        auto d = std::make_unique<ScriptedDialogs>();
        dialogs = d.get();
        return std::make_unique<MainWindow>(o, std::make_unique<RecordingTray>(), std::move(d));
    }

    // Waits until both agents answer (their UPS connected).
    bool AgentsUp(MainWindow& w) {
        return QTest::qWaitFor(
            [&] {
                const TUPSData *a = w.Slots().Slot(1), *b = w.Slots().Slot(2);
                return a && b && a->UpsState.DataInUpsStateIsReady && b->UpsState.DataInUpsStateIsReady;
            },
            60000);
    }

    TempProgramFolder folder;
    SimulatedUps ups1{folder.Path() + "/ups1"}, ups2{folder.Path() + "/ups2"};
    ChildProcess agent1, agent2;
    int port1 = 0, port2 = 0;
    ScriptedDialogs* dialogs = nullptr;
    QStringList opened;
};

TEST_F(HistoryAndLogTest, ChartsAndLogFollowTheSelectedUps) {
    auto w = Open();
    ASSERT_TRUE(AgentsUp(*w)) << agent1.Stderr();
    auto* tabs = w->findChild<QTabWidget*>("detailsTabs");
    w->SelectRow(1);
    // From here to the end.
    test::StallWatch watch;
    watch.Start();

    QElapsedTimer clock;
    clock.start();
    tabs->setCurrentIndex(MainWindow::kTabCharts);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->Charts()->LoadedSlot() == 1 && !w->Charts()->Loading(); }, 20000));
    EXPECT_GE(w->Charts()->PointCount(), 2990);
    std::cout << "[ figure ] 2990 history points drawn " << clock.elapsed() << " ms after the tab click\n";

    // Another UPS: the charts are reloaded for it, never continued with the first one's curve.
    w->SelectRow(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->Charts()->LoadedSlot() == 2 && !w->Charts()->Loading(); }, 20000));
    EXPECT_GE(w->Charts()->PointCount(), 21);
    EXPECT_LT(w->Charts()->PointCount(), 40);

    tabs->setCurrentIndex(MainWindow::kTabLog);
    auto* list = w->findChild<QListWidget*>("logList");
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->Log()->LoadedSlot() == 2 && !w->Log()->Loading(); }, 20000));
    ASSERT_GE(list->count(), 3);
    EXPECT_EQ(list->item(list->count() - 1)->text(), "01.01.2026 00:00:00 второй 1");

    clock.restart();
    w->SelectRow(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->Log()->LoadedSlot() == 1 && !w->Log()->Loading(); }, 20000));
    std::cout << "[ figure ] newest 500 log rows shown " << clock.elapsed() << " ms after the selection\n";
    ASSERT_EQ(list->count(), 500);
    // Newest first: the agent's own rows since its start, then the seeded ones down to a contiguous end.
    int seeded = 0;
    while (seeded < list->count() && !list->item(seeded)->text().contains("первый"))
        ++seeded;
    ASSERT_LT(seeded, 500);
    EXPECT_EQ(list->item(seeded)->text(), "01.01.2026 00:00:00 первый 1200");
    EXPECT_EQ(list->item(499)->text(), "01.01.2026 00:00:00 первый " + QString::number(1200 - (499 - seeded)));
    // Row k has importance k % 3 + 1: 1200 gives 1, which is icon 0.
    EXPECT_EQ(w->Log()->Rows()[seeded].Icon, 0);
    EXPECT_EQ(w->Log()->Rows()[seeded + 1].Icon, 2); // row 1199: importance 3

    // "Очистить" asks first; "no" leaves the agent's log alone.
    dialogs->yes = false;
    w->Log()->ClearLog();
    EXPECT_EQ(dialogs->questions.size(), 1);
    DrainRequests(*w);
    EXPECT_EQ(list->count(), 500);
    dialogs->yes = true;
    w->Log()->ClearLog();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return list->count() >= 1 && list->count() < 5 && !w->Log()->Loading(); }, 20000));
    // The agent keeps the row's text without its trailing blank.
    EXPECT_EQ(list->item(list->count() - 1)->text().endsWith("Журнал событий очищен."), true)
        << list->item(list->count() - 1)->text().toStdString();
    EXPECT_TRUE(dialogs->messages.isEmpty()) << dialogs->messages.join("\n").toStdString();

    // Switching UPS while the charts load cancels the first transfer: only the second one lands.
    tabs->setCurrentIndex(MainWindow::kTabCharts);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->Charts()->Loading(); }, 20000));
    QList<int> landed;
    QObject::connect(w->Charts(), &HistoryCharts::loaded, [&](int slot, int) { landed << slot; });
    w->SelectRow(2);
    // The second UPS's transfer has begun before the operator moves back. (Its 21 points are one
    // page, so a percent above 0 may show and go between two looks: the pane and the load are
    // what is watched.)
    auto* progress = w->findChild<QProgressBar*>("progressPane");
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->isVisibleTo(w.get()) && w->Charts()->Loading(); }, 20000));
    w->SelectRow(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !landed.isEmpty() && !w->Charts()->Loading(); }, 20000));
    DrainRequests(*w);
    EXPECT_EQ(landed, QList<int>{1});
    EXPECT_GE(w->Charts()->PointCount(), 2990);
    std::cout << "[ figure ] longest window-thread stall during loads, switches and clearing: " << watch.WorstMs()
              << " ms\n";
}

// A host of the two views outside the main window, with a save dialog that answers a fixed path.
struct DirectHost : test::PageHost {
    explicit DirectHost(int port) : PageHost({port}, std::chrono::seconds(5)) { dialogs.yes = false; }
};

TEST_F(HistoryAndLogTest, HistoryToTextFileAndSpreadsheet) {
    ExchangeClient probe;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            TUpsDiagramBlock block{};
            block.FirstIndex = 1;
            std::string why;
            return probe.SrvExchange("127.0.0.1", port2, "", why, kCmdGetDiagramPoints, sizeof block, &block);
        },
        60000));
    DirectHost host(port2);
    HistoryCharts charts(&host);
    QList<bool> done;
    QObject::connect(&charts, &HistoryCharts::fileDone, [&](bool ok, const QString&) { done << ok; });

    host.saveAs = QString::fromStdString(folder.Path() + "/history.txt");
    charts.SaveToFile();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.size() == 1; }, 20000));
    ASSERT_TRUE(done[0]) << host.dialogs.messages.join("\n").toStdString();
    std::string text = test::ReadFileBytes(folder.Path() + "/history.txt");
    EXPECT_EQ(text.rfind("DateTime;InV;Loading;BatteryCharge;Temperature\r\n", 0), 0u);
    EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 22);
    EXPECT_NE(text.find(";2300;155;1000;251;\r\n"), std::string::npos);
    EXPECT_TRUE(host.progress.contains(-1));

    // The spreadsheet: written, then handed to the desktop; no program for it says so.
    host.saveAs = QString::fromStdString(folder.Path() + "/history.xlsx");
    charts.ExportToSpreadsheet();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.size() == 2; }, 20000));
    EXPECT_TRUE(done[1]);
    // Where xdg-mime says no program takes .xlsx the console does not even try to open it.
    EXPECT_TRUE(host.opened.isEmpty() || host.opened == QStringList{host.saveAs});
    EXPECT_EQ(host.dialogs.messages, QStringList{"Экспорт в Excel|Excel не найден"});
    EXPECT_EQ(test::ReadFileBytes(folder.Path() + "/history.xlsx").substr(0, 2), "PK");

    // A target folder that vanished: a clear message, no file anywhere.
    host.dialogs.messages.clear();
    host.saveAs = QString::fromStdString(folder.Path() + "/gone/history.xlsx");
    charts.ExportToSpreadsheet();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.size() == 3; }, 20000));
    EXPECT_FALSE(done[2]);
    ASSERT_EQ(host.dialogs.messages.size(), 1);
    EXPECT_TRUE(host.dialogs.messages[0].startsWith("Экспорт в Excel|Ошибка экспорта. Возможно Excel не установлен."));

    // The agent stops: the text file already there is left as it was.
    agent2.Signal(SIGKILL);
    host.dialogs.messages.clear();
    host.saveAs = QString::fromStdString(folder.Path() + "/history.txt");
    charts.SaveToFile();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.size() == 4; }, 20000));
    EXPECT_FALSE(done[3]);
    EXPECT_EQ(test::ReadFileBytes(folder.Path() + "/history.txt"), text);
    ASSERT_EQ(host.dialogs.messages.size(), 1);
    EXPECT_TRUE(host.dialogs.messages[0].contains("не записан")) << host.dialogs.messages[0].toStdString();
}

TEST_F(HistoryAndLogTest, NewestRowsOfAHundredThousandRowLog) {
    // The second agent's log replaced by 100 000 rows while it runs (it reads its log file per request).
    std::string name = "Ups" + FileNamePart(ups2.Link() + "_" + std::to_string(port2)) + ".log";
    ExchangeClient probe;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            TUpsLogLine line{};
            line.RowNo = 1;
            std::string why;
            return probe.SrvExchange("127.0.0.1", port2, "", why, kCmdGetLogLine, sizeof line, &line);
        },
        60000));
    folder.WriteData(name, LogFile(100000, "строка"));
    DirectHost host(port2);
    LogView log(&host);
    std::vector<qint64> ms;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer clock;
        clock.start();
        log.Load();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !log.Loading(); }, 60000));
        ms.push_back(clock.elapsed());
        ASSERT_GE(log.Rows().size(), 500u);
    }
    std::sort(ms.begin(), ms.end());
    std::cout << "[ figure ] newest 500 rows of a 100000-row log: " << ms[1] << " ms (median of 3, 500 ms of it the "
              << "wait for a poll under way)\n";
    EXPECT_EQ(log.Rows().back().Text.rfind("01.01.2026 00:00:00 строка ", 0), 0u);

    // The list to a text file: "<icon>;<text>" per row, top to bottom, in Windows-1251.
    QList<bool> saved;
    QObject::connect(&log, &LogView::fileDone, [&](bool ok, const QString&) { saved << ok; });
    host.saveAs = QString::fromStdString(folder.Path() + "/log.txt");
    log.SaveToFile();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !saved.isEmpty(); }, 10000));
    ASSERT_TRUE(saved[0]);
    std::string text = Cp1251ToUtf8(test::ReadFileBytes(folder.Path() + "/log.txt"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), static_cast<long>(log.Rows().size()));
    const LogRow& last = log.Rows().back();
    EXPECT_NE(text.find(std::to_string(last.Icon) + ";" + last.Text + "\r\n"), std::string::npos);
}

TEST(HistoryAndLogWindowWork, SeriesReplacedWholeAndListFilledAtOnce) {
    test::TestApplication();
    std::vector<TUpsDiagramPoint> points;
    TDateTime start = Now() - 0.2;
    for (int i = 0; i < 3000; ++i) {
        TUpsDiagramPoint p{};
        p.DateTime = start + i * 4.0 / 86400.0;
        p.AVal = static_cast<int16_t>(2200 + i % 50);
        points.push_back(p);
    }
    std::vector<LogRow> rows;
    for (int i = 0; i < 500; ++i)
        rows.push_back(LogRow{i % 4, "13.12.2026 10:00:00 Потеряна связь с ИБП " + std::to_string(i)});
    HistoryCharts charts(nullptr);
    LogView log(nullptr);
    charts.resize(800, 600);
    log.resize(800, 600);
    charts.show();
    log.show();
    std::vector<qint64> chartNs, listNs;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer clock;
        clock.start();
        charts.ShowHistory(1, points);
        charts.repaint();
        chartNs.push_back(clock.nsecsElapsed());
        clock.restart();
        log.Show(1, rows);
        log.repaint();
        listNs.push_back(clock.nsecsElapsed());
    }
    std::sort(chartNs.begin(), chartNs.end());
    std::sort(listNs.begin(), listNs.end());
    std::cout << "[ figure ] window-thread work: 3000 points replaced and painted " << chartNs[2] / 1000000.0
              << " ms, 500 log rows filled and painted " << listNs[2] / 1000000.0 << " ms (median of 5)\n";
    EXPECT_EQ(charts.PointCount(), 3000);
    // Points out of order and a live point of another UPS are not drawn.
    std::swap(points[10], points[11]);
    points[2999].DateTime = Now() + 3000.0; // years ahead
    charts.ShowHistory(1, points);
    EXPECT_EQ(charts.PointCount(), 2998);
    charts.AddLivePoint(2, QDateTime::currentDateTime().addSecs(60), 2300, 0, 0, 0);
    EXPECT_EQ(charts.PointCount(), 2998);
    charts.AddLivePoint(1, QDateTime::currentDateTime().addSecs(60), 2300, 0, 0, 0);
    EXPECT_EQ(charts.PointCount(), 2999);
    charts.ShowHistory(2, {});
    EXPECT_EQ(charts.PointCount(), 0);
    // A double click on a chart shows its tool bar, another hides it.
    auto* view = charts.findChild<QWidget*>("voltageChart");
    auto* bar = charts.findChild<QWidget*>("voltageChartBar");
    ASSERT_TRUE(view && bar);
    EXPECT_FALSE(bar->isVisible());
    QTest::mouseDClick(static_cast<QAbstractScrollArea*>(view)->viewport(), Qt::LeftButton);
    EXPECT_TRUE(bar->isVisible());
    QTest::mouseDClick(static_cast<QAbstractScrollArea*>(view)->viewport(), Qt::LeftButton);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(charts.LoadedSlot(), 2);
}

TEST(TrayServiceMenu, StartsAndStopsTheStandInAndOpensAtOnceWhileItHangs) {
    test::TestApplication();
    TempProgramFolder folder;
    std::string log = folder.Path() + "/systemctl.log";
    setenv("FAKE_SYSTEMCTL_LOG", log.c_str(), 1);
    setenv("FAKE_SYSTEMCTL_LOADSTATE", "loaded", 1);
    setenv("FAKE_SYSTEMCTL_ACTIVE", "inactive", 1);
    setenv("FAKE_SYSTEMCTL_DELAY", "0", 1);
    std::string stand = std::string(ZENTROVA_TEST_TOOLS_DIR) + "/fake-systemctl.sh";
    ServiceWorker service(std::make_unique<SystemdServiceControl>(stand));
    TrayMenu menu(
        service, [] {}, [] {});
    QList<int> shown;
    QObject::connect(&menu, &TrayMenu::serviceStateShown, [&](bool, int state) { shown << state; });

    menu.RefreshServiceItems();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() == 1; }, 10000));
    EXPECT_TRUE(menu.StartAction()->isEnabled());
    EXPECT_FALSE(menu.StopAction()->isEnabled());
    menu.StartAction()->trigger();
    setenv("FAKE_SYSTEMCTL_ACTIVE", "active", 1);
    menu.RefreshServiceItems();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.size() == 2; }, 10000));
    EXPECT_FALSE(menu.StartAction()->isEnabled());
    EXPECT_TRUE(menu.StopAction()->isEnabled());
    menu.StopAction()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return service.Pending() == 0; }, 10000));
    std::string calls = test::ReadFileBytes(log);
    EXPECT_NE(calls.find("start --no-block harvola.service\ndone\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("stop harvola.service\ndone\n"), std::string::npos) << calls;

    // A stop that hangs: the menu still opens at once, its items keep their state.
    setenv("FAKE_SYSTEMCTL_DELAY", "30", 1);
    setenv("FAKE_SYSTEMCTL_LOG", "/dev/null", 1); // the call outlives the test's folder
    menu.StopAction()->trigger();
    QElapsedTimer clock;
    clock.start();
    menu.popup(QPoint(10, 10));
    qint64 ms = clock.elapsed();
    std::cout << "[ figure ] tray menu opened in " << ms << " ms while the service stand-in hangs\n";
    EXPECT_LT(ms, 200);
    EXPECT_TRUE(menu.isVisible());
    menu.hide();
    EXPECT_TRUE(menu.StopAction()->isEnabled());
    setenv("FAKE_SYSTEMCTL_DELAY", "0", 1);
    // The worker's destructor leaves the hanging call behind rather than wait 30 s.
}

} // namespace
} // namespace zentrova::console
