// The console's editors, commands and event window against a real agent on a simulated UPS:
// settings and a schedule of 9 999 events round trip, a command reaches the UPS, a step changes a
// UPS parameter, and a mains failure raises the event window whose "Отмена" cancels the agent's
// shutdown.
#include "console/core/UpsCommands.h"
#include "console/ui/CommandsPage.h"
#include "console/ui/EventWindow.h"
#include "console/ui/Gauges.h"
#include "console/ui/MainWindow.h"
#include "console/ui/PlannerPage.h"
#include "console/ui/SettingsPage.h"
#include "console/ui/Tray.h"
#include "console/ui/UserDialogs.h"
#include "console/ui/ViewHost.h"

#include "shared/ExchangeClient.h"
#include "shared/ExchangePayloads.h"

#include "tests/console/ConsoleSetup.h"
#include "tests/console/RecordingTray.h"
#include "tests/console/ScriptedDialogs.h"
#include "tests/console/StallWatch.h"
#include "tests/console/TestApplication.h"
#include "tests/support/SimulatedUps.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

namespace zentrova::console {
namespace {

using test::ChildProcess;
using test::RecordingTray;
using test::ScriptedDialogs;
using test::SimulatedUps;
using test::TempProgramFolder;

// Each test gets one simulated UPS, one real agent on a free port, and a main window polling that
// agent. SetUp returns only after the details tabs enable, and only then starts the stall watch,
// so the window's start-up is never counted as a stall.
class ConsoleEditorsTest : public testing::Test {
protected:
    void SetUp() override {
        test::TestApplication();
        // The simulated UPS works in the ups subfolder, which is created before Start.
        std::filesystem::create_directories(folder.Path() + "/ups");
        ASSERT_TRUE(ups.Start()) << ups.Process().Stderr();
        port = test::FreeTcpPort();
        // SpinEditMinLoadEventFaul=10 is the 10 the mains-off test waits for in the event text,
        // and CheckBoxSutDownUPSFaul=1 sets up the shutdown that test cancels.
        folder.WriteData("Tessbar.ini",
                         test::TessbarIni({{ups.Link(), port}}, 1,
                                          "UPSName=one\nSpinEditMinLoadEventFaul=10\nMaxWrkTimeAtBatEdit=600\n"
                                          "CheckBoxSutDownUPSFaul=1\n"));
        ASSERT_TRUE(agent.Start("nodrik", {"start", "1"}, folder.Path()));
        // The console's own list holds just this agent as row 1, the row SelectRow(1) picks below.
        folder.WriteData("Kivra.ini", "[Main]\nReceiveTimeout=5000\n[UpsList]\nLineCount=1\n"
                                      "[Ups1]\nKey_ID=1\nParent_ID=0\nUPSserverIP=127.0.0.1\nUDPport=" +
                                          std::to_string(port) + "\nUPSName=one\n");
        // Poll and display intervals are both 300 ms.
        MainWindowOptions o = test::PollingOptions(folder.DataPath("Kivra.ini"), 300, 300);
        // The dialogs answer yes to every confirmation. The window owns them, so the raw pointer
        // kept here is valid only while w lives.
        auto d = std::make_unique<ScriptedDialogs>(true);
        dialogs = d.get();
        w = std::make_unique<MainWindow>(o, std::make_unique<RecordingTray>(), std::move(d));
        w->SelectRow(1);
        tabs = w->findChild<QTabWidget*>("detailsTabs");
        // Allows up to 60 s for the details tabs to enable, and prints the agent's stderr if they
        // never do.
        ASSERT_TRUE(QTest::qWaitFor([&] { return tabs->isEnabled(); }, 60000)) << agent.Stderr();
        stalls.Start();
    }

    void PrintStall(const char* during) {
        std::printf("[ figure ] longest window-thread stall during %s: %lld ms\n", during,
                    static_cast<long long>(stalls.WorstMs()));
    }

    // Asks the agent directly on a separate client, past the window, so a test sees what the agent
    // really stores. The payload goes out as the request and is overwritten by the answer.
    template <typename T>
    bool Ask(int command, T& payload) {
        std::string error;
        return probe.SrvExchange("127.0.0.1", port, "", error, command, sizeof payload, &payload);
    }

    TempProgramFolder folder;
    SimulatedUps ups{folder.Path() + "/ups"};
    ChildProcess agent;
    int port = 0;
    // The direct probe gets a 3000 ms read timeout.
    ExchangeClient probe{std::chrono::milliseconds(3000)};
    ScriptedDialogs* dialogs = nullptr;
    std::unique_ptr<MainWindow> w;
    QTabWidget* tabs = nullptr;
    test::StallWatch stalls;
};

// Sets the overheat value to 67 and saves. It then asks the agent until the stored setting reads
// 67, and requires that no dialog appeared.
TEST_F(ConsoleEditorsTest, SettingsRoundTripThroughTheAgent) {
    tabs->setCurrentIndex(MainWindow::kTabSettings);
    auto* page = w->findChild<SettingsPage*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->Loaded(); }, 20000));
    auto* overheat = qobject_cast<QSpinBox*>(page->Control("SpinEditOverHeatVal"));
    overheat->setValue(67);
    page->findChild<QPushButton*>("BitBtnSaveSetting")->click();
    TUpsSetting stored{};
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Ask(kCmdGetSetting, stored) && stored.SpinEditOverHeatVal == 67; }, 20000));
    EXPECT_TRUE(dialogs->messages.isEmpty()) << dialogs->messages.join("\n").toStdString();
    // The slot's copy follows the agent's answer once it reaches the window.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->Slots().Slot(1)->UpsSetting.SpinEditOverHeatVal == 67; }, 10000));
}

TEST_F(ConsoleEditorsTest, ACommandReachesTheUpsAndAStepChangesAParameter) {
    // The count of 'W' received by the simulated UPS before the click is the baseline, and the
    // self-test must raise it.
    int before = ups.CountReceived('W');
    tabs->setCurrentIndex(MainWindow::kTabCommands);
    w->findChild<CommandsPage*>()->Button(kCmdSelfTest)->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ups.CountReceived('W') > before; }, 20000));

    tabs->setCurrentIndex(MainWindow::kTabParameters);
    // This is the slot's copy before the step. Once the step button is enabled again, the agent's
    // own state must differ from it.
    uint16_t old = w->Slots().Slot(1)->UpsState.HiFaulVoltage;
    auto* step = w->findChild<QPushButton*>("ButtonHiFaulVoltage");
    step->click();
    // The wait takes the button's return to enabled as the end of the step.
    ASSERT_TRUE(QTest::qWaitFor([&] { return step->isEnabled(); }, 30000));
    TUpsState state{};
    ASSERT_TRUE(Ask(kCmdGetUpsState, state));
    EXPECT_NE(state.HiFaulVoltage, old);
    PrintStall("a command and a parameter step");
}

TEST_F(ConsoleEditorsTest, ScheduleOf9999EventsRoundTrips) {
    tabs->setCurrentIndex(MainWindow::kTabPlanner);
    auto* page = w->findChild<PlannerPage*>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->Loaded(); }, 20000));
    std::vector<PlannerRow> rows;
    for (int i = 0; i < kMaxPlannerRows; ++i)
        rows.push_back({50000.0 + i / 24.0, i % 3});
    QElapsedTimer fill;
    fill.start();
    page->SetRows(rows);
    page->Grid()->grab(); // lay out and paint the grid, as the screen would
    qint64 fillMs = fill.elapsed();
    QElapsedTimer upload;
    upload.start();
    w->findChild<QPushButton*>("BtnSaveEvent")->click();
    // A command while the transfer runs goes on its own connection and is answered at once.
    qint64 commandMs = -1;
    bool transferRunning = false;
    QElapsedTimer command;
    command.start();
    // The callback runs with w as its context. commandMs stays -1 if the command is never answered
    // and becomes -2 on failure; either one fails the EXPECT_GE below. transferRunning is only
    // printed.
    w->Host().SendCommand(
        w->Slots().EndpointOf(1), MakeCommand(kCmdPanelTest, NewCmdId()),
        [&](bool ok, const TUpsCommand&, const std::string&) {
            commandMs = ok ? command.elapsed() : -2;
            transferRunning = !w->findChild<QWidget*>("progressPane")->isHidden();
        },
        w.get());
    TUpsEventBlock block{};
    // FirstIndex 1 asks from the first event, and the answer's TotalCount is how many events the
    // agent holds.
    block.FirstIndex = 1;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The upload counts as finished only when the progress pane is hidden and the agent
            // reports all kMaxPlannerRows events.
            return w->findChild<QWidget*>("progressPane")->isHidden() && Ask(kCmdGetEvents, block) &&
                   block.TotalCount == kMaxPlannerRows;
        },
        60000));
    qint64 uploadMs = upload.elapsed();
    // Emptying the grid before Cancel means the rows checked below can only come from the fetch
    // that Cancel starts.
    page->SetRows({});
    QElapsedTimer fetch;
    fetch.start();
    w->findChild<QPushButton*>("BtnCancelEvent")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->Loaded(); }, 60000));
    qint64 fetchMs = fetch.elapsed();
    // After the fetch, all 9999 rows must be back, with row 100 still holding code 1.
    ASSERT_EQ(page->Rows().size(), static_cast<size_t>(kMaxPlannerRows));
    EXPECT_EQ(page->Rows()[100].Code, 100 % 3);
    std::printf("9999 events: grid filled %lld ms, upload %lld ms, fetch %lld ms; a command during the upload "
                "answered in %lld ms (upload still running: %d)\n",
                static_cast<long long>(fillMs), static_cast<long long>(uploadMs), static_cast<long long>(fetchMs),
                static_cast<long long>(commandMs), transferRunning);
    EXPECT_GE(commandMs, 0);
    PrintStall("the 9999-event upload and fetch");
    EXPECT_TRUE(dialogs->messages.isEmpty()) << dialogs->messages.join("\n").toStdString();
}

TEST_F(ConsoleEditorsTest, MainsOffRaisesTheEventWindowAndCancelHoldsTheShutdown) {
    tabs->setCurrentIndex(MainWindow::kTabState);
    // Control returns the simulator's reply text, and "OK mains=off" confirms the switch.
    ASSERT_EQ(ups.Control("mains off"), "OK mains=off");
    EventWindow* events = w->Events();
    ASSERT_TRUE(QTest::qWaitFor([&] { return events->isVisible() && events->Table()->rowCount() == 1; }, 30000));
    QTableWidget* table = events->Table();
    // Column 5 is waited on rather than read once, and its text is printed if it never matches.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return table->item(0, 5)->text().startsWith("При падении заряда до 10("); }, 20000))
        << table->item(0, 5)->text().toStdString();
    EXPECT_TRUE(table->item(0, 5)->text().endsWith("отключение ИБП; "));
    // Column 7 holds the cancel button as a cell widget. After the click, the agent's
    // UserCommandToEventPowerFault must read 2, and the row's text must change.
    qobject_cast<QPushButton*>(table->cellWidget(0, 7))->click();
    TUpsState state{};
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Ask(kCmdGetUpsState, state) && state.UserCommandToEventPowerFault == 2; }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return table->item(0, 5)->text() == "отключение ИБП отменено; "; }, 20000));
    PrintStall("the event window's appearance and answer");
    // With mains back on, the row must go away and the window must hide.
    ASSERT_EQ(ups.Control("mains on"), "OK mains=on");
    EXPECT_TRUE(QTest::qWaitFor([&] { return table->rowCount() == 0 && !events->isVisible(); }, 30000));
}

} // namespace
} // namespace zentrova::console
