// The main window offscreen: its title, the tree from a list file, and the details of a selected
// UPS with and without data, fed by agents of a fake server over the real protocol.
#include "console/ui/MainWindow.h"
#include "console/core/Autostart.h"
#include "console/core/UpsCommands.h"
#include "console/ui/BatteryDateDialog.h"
#include "console/ui/CommandsPage.h"
#include "console/ui/EventWindow.h"
#include "console/ui/Gauges.h"
#include "console/ui/HistoryCharts.h"
#include "console/ui/ListEditorDialog.h"
#include "console/ui/MailPage.h"
#include "console/ui/PlannerPage.h"
#include "console/ui/SeriesDialog.h"
#include "console/ui/SettingsPage.h"
#include "console/ui/Tray.h"
#include "console/ui/UserDialogs.h"

#include "shared/Cp1251.h"

#include "tests/console/ConsoleSetup.h"
#include "tests/console/FakeAgentServer.h"
#include "tests/console/RecordingTray.h"
#include "tests/console/ScriptedDialogs.h"
#include "tests/console/TestApplication.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace zentrova::console {
namespace {

using test::FakeAgentServer;
using test::RecordingTray;
using test::ScriptedDialogs;
using test::TempProgramFolder;

// All tests share one QApplication from the test support; SetUp calls this before any widget is
// made.
QApplication& App() {
    return test::TestApplication();
}

class MainWindowTest : public testing::Test {
protected:
    // Starts two fake agents and makes the second silent, and takes a free port nobody listens on.
    // Group 10 holds one row on agent 0's port and one on the dead port. Row 13 names the missing
    // parent 99 and an address that is not an IP.
    void SetUp() override {
        App();
        ASSERT_TRUE(server.Start(2));
        server.SetMode(1, FakeAgentServer::Mode::Silent);
        dead = test::FreeTcpPort();
        std::string list =
            "[Main]\nReceiveTimeout=200\n[UpsList]\nLineCount=4\n"
            "[Ups1]\nKey_ID=10\nParent_ID=0\nisGroup=1\nUPSName=" +
            Utf8ToCp1251("Серверная") +
            "\n[Ups2]\nKey_ID=11\nParent_ID=10\nUPSserverIP=127.0.0.1\nUDPport=" + std::to_string(server.Ports()[0]) +
            "\nUPSName=" + Utf8ToCp1251("Стойка 1") +
            "\n[Ups3]\nKey_ID=12\nParent_ID=10\nUPSserverIP=127.0.0.1\nUDPport=" + std::to_string(dead) +
            "\nUPSName=dead\n[Ups4]\nKey_ID=13\nParent_ID=99\nUPSserverIP=not-an-ip\nUDPport=7050\nUPSName=bad\n";
        folder.WriteData("Kivra.ini", list);
    }

    std::unique_ptr<MainWindow> Open() {
        MainWindowOptions o = test::PollingOptions(folder.DataPath("Kivra.ini"), 100, 100);
        o.tessbarFile = folder.DataPath("Tessbar.ini");
        auto trayPtr = std::make_unique<RecordingTray>();
        // The raw pointers are taken before ownership moves into the window, so they stay valid
        // only while that window lives.
        tray = trayPtr.get();
        auto dialogsPtr = std::make_unique<ScriptedDialogs>(true);
        dialogs = dialogsPtr.get();
        return std::make_unique<MainWindow>(o, std::move(trayPtr), std::move(dialogsPtr));
    }

    static QTreeWidgetItem* Item(QTreeWidget* tree, const QString& name) {
        // Searches the name column exactly and recursively, returning the first match or null.
        auto found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive, 0);
        return found.isEmpty() ? nullptr : found.first();
    }

    TempProgramFolder folder;
    FakeAgentServer server;
    int dead = 0;
    RecordingTray* tray = nullptr;
    ScriptedDialogs* dialogs = nullptr;
};

TEST_F(MainWindowTest, TitleTreeAndStateOfTheSelectedUps) {
    auto w = Open();
    EXPECT_EQ(w->windowTitle(), QString("Zentrova  v") + ZENTROVA_VERSION);
    auto* tree = w->findChild<QTreeWidget*>("upsTree");
    ASSERT_TRUE(tree);
    QTreeWidgetItem* group = Item(tree, "Серверная");
    ASSERT_TRUE(group);
    // Rows 11 and 12 sit under the group.
    EXPECT_EQ(group->childCount(), 2);
    // A row whose parent is missing is shown at the top level.
    ASSERT_TRUE(Item(tree, "bad"));
    EXPECT_EQ(Item(tree, "bad")->parent(), nullptr);

    // CurrentUps is 1 for key 11, 2 for key 12 and 0 for the group row, as the checks below show.
    w->SelectRow(11);
    EXPECT_EQ(w->CurrentUps(), 1);
    // The status turns Ok only after the agent has answered, so the value checks below wait for
    // that first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Item(tree, "Стойка 1")->text(1) == "Ok"; }, 10000));
    EXPECT_EQ(Item(tree, "Стойка 1")->text(2), "229,4V");
    EXPECT_EQ(w->findChild<QLabel*>("detailsCaption")->text(), "Параметры Стойка 1");
    EXPECT_EQ(w->findChild<ValueDisplay*>("loadDisplay")->Text(), "23,50 %");
    EXPECT_TRUE(w->findChild<Lamp*>("LedPowerOk")->Lit());
    EXPECT_FALSE(w->findChild<Lamp*>("LedOnBattery")->Lit());
    EXPECT_EQ(w->findChild<QPlainTextEdit*>("MemoInfo")->toPlainText(), "Причина последнено сбоя:Не известна.");
    EXPECT_EQ(w->findChild<QLabel*>("modelPane")->text(), "Fake UPS");
    EXPECT_TRUE(QTest::qWaitFor([&] { return w->Charts()->PointCount() >= 1; }, 5000));

    // The silent agent and the one nobody listens on show why, whole; the bad address too.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return Item(tree, "dead")->text(1) == ExchangeClient::kNoAgentText &&
                   Item(tree, "Серверная")->text(1).isEmpty();
        },
        10000));
    EXPECT_EQ(Item(tree, "dead")->text(2), "N/A");
    EXPECT_TRUE(Item(tree, "bad")->text(1).startsWith("Неверный IP адрес агента"));
    // The three UPS rows count and the group does not; only the row on agent 0 is online.
    EXPECT_EQ(w->findChild<QLabel*>("countersPane")->text(), "Всего/онлайн: 3/1");
    // The icon shows the one live UPS on mains. It changes to 2 once that UPS reports running on
    // battery.
    EXPECT_EQ(tray->StateIcon(), 1);

    // Selecting the UPS without data: no values of the previous one stay.
    w->SelectRow(12);
    EXPECT_EQ(w->CurrentUps(), 2);
    EXPECT_EQ(w->findChild<ValueDisplay*>("loadDisplay")->Text(), "N/A");
    EXPECT_FALSE(w->findChild<Lamp*>("LedPowerOk")->Lit());
    EXPECT_EQ(w->findChild<QPlainTextEdit*>("MemoInfo")->toPlainText(), "N/A");
    EXPECT_FALSE(w->findChild<QTabWidget*>("detailsTabs")->isEnabled());
    EXPECT_EQ(w->findChild<QLabel*>("modelPane")->text(), "");

    // A group row: the list and the tray still follow the agents.
    w->SelectRow(10);
    EXPECT_EQ(w->CurrentUps(), 0);
    // Agent 0 switches to battery while no UPS is selected; the tree row and the tray icon must
    // still follow.
    TUpsState battery = FakeAgentServer::ReadyState();
    battery.LedPowerOk = false;
    battery.LedOnBattery = true;
    server.SetState(0, battery);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Item(tree, "Стойка 1")->text(1) == "Сбой эл.питания"; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return tray->StateIcon() == 2; }, 5000));
}

TEST_F(MainWindowTest, EditedListIsSavedAndPolledWithNewSlots) {
    auto w = Open();
    // Edits a copy. Deleting group 10 also removes rows 11 and 12, leaving row 13 and the new row,
    // which AcceptEditedList saves and turns into two slots.
    UpsListTable t = w->Table();
    t.DeleteWithSubtrees({10});
    int key = t.AddUps("Новый", "127.0.0.1", server.Ports()[0], "");
    w->AcceptEditedList(t);
    EXPECT_EQ(w->Slots().UPSsCount(), 2);
    UpsListTable back;
    ASSERT_EQ(KivraListFile(folder.DataPath("Kivra.ini")).ReadListUPS(back), ListFileStatus::Loaded);
    ASSERT_EQ(back.Rows().size(), 2u);
    EXPECT_EQ(back.Rows()[1].UPSName, "Новый");
    w->SelectRow(key);
    auto* tree = w->findChild<QTreeWidget*>("upsTree");
    // The new row gets its Ok from agent 0's port through the rebuilt slots.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Item(tree, "Новый") && Item(tree, "Новый")->text(1) == "Ok"; }, 10000));
}

TEST_F(MainWindowTest, ListEditorAsksBeforeDeletingAGroupAndRefusesBadDrops) {
    auto w = Open();
    w->ActionEditUpsListExecute();
    auto* editor = w->findChild<ListEditorDialog*>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->windowTitle(), "Редактирование списка ИБП");
    EXPECT_FALSE(editor->DropRow(10, 11)); // into its own child
    EXPECT_FALSE(editor->DropRow(10, 10));
    // Row 13 moves into the group, so the group's subtree now holds all four rows.
    EXPECT_TRUE(editor->DropRow(13, 10));
    editor->Tree()->clearSelection();
    auto* groupItem = editor->Tree()->findItems("Серверная", Qt::MatchExactly | Qt::MatchRecursive).first();
    groupItem->setSelected(true);
    // Answering no asks exactly one question and keeps every row. Answering yes removes the group
    // with everything under it, which is now the whole list.
    dialogs->yes = false;
    editor->DeleteSelected();
    EXPECT_EQ(dialogs->questions.size(), 1);
    EXPECT_EQ(editor->Table().Rows().size(), 4u);
    dialogs->yes = true;
    editor->DeleteSelected();
    EXPECT_TRUE(editor->Table().Empty());
    // "Отмена": the window keeps its list.
    editor->reject();
    EXPECT_EQ(w->Table().Rows().size(), 4u);
}

TEST_F(MainWindowTest, ListRequestOfAnAgentAddsItsLinesWithoutBlocking) {
    // Agent 0 will report one list line. The added row's name joins its name, address, port and
    // COM port.
    TUpsListEntry line{};
    line.UPSName.Store("Стойка");
    line.UPSserverIP.Store("127.0.0.1");
    line.UDPport = 7050;
    line.ComPort.Store("COM1");
    server.SetLines({line});
    auto w = Open();
    w->ActionEditUpsListExecute();
    auto* editor = w->findChild<ListEditorDialog*>();
    ASSERT_TRUE(editor);
    editor->AddServerUps();
    auto* ask = editor->findChild<QDialog*>();
    ASSERT_TRUE(ask);
    ask->findChild<QLineEdit*>("ipEdit")->setText("127.0.0.1");
    ask->findChild<QSpinBox*>("portEdit")->setValue(server.Ports()[0]);
    ask->accept();
    // The request does not block, so the test waits for the table to reach six rows.
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->Table().Rows().size() == 6u; }, 10000));
    EXPECT_EQ(editor->Table().Rows()[5].UPSName, "Стойка 127.0.0.1:7050 на COM1");

    // An agent that does not answer: the message names it.
    ask = nullptr;
    editor->AddServerUps();
    // The visible dialog is picked, since earlier address dialogs may still be children of the
    // editor.
    for (QDialog* d : editor->findChildren<QDialog*>())
        if (d->isVisible())
            ask = d;
    ASSERT_TRUE(ask);
    ask->findChild<QLineEdit*>("ipEdit")->setText("127.0.0.1");
    ask->findChild<QSpinBox*>("portEdit")->setValue(dead);
    ask->accept();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs->messages.isEmpty(); }, 10000));
    EXPECT_EQ(dialogs->messages.first(), "Zentrova|Не удалось получить ответ от 127.0.0.1:" + QString::number(dead));

    // An answer that comes after the editor was closed is dropped.
    editor->AddServerUps();
    for (QDialog* d : editor->findChildren<QDialog*>())
        if (d->isVisible())
            ask = d;
    ask->findChild<QSpinBox*>("portEdit")->setValue(server.Ports()[0]);
    ask->accept();
    // QPointer turns null once the editor is deleted, and the wait below relies on that.
    QPointer<ListEditorDialog> gone(editor);
    editor->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 5000));
    // Three display passes give the late answer time to arrive; the window's own table must stay
    // at four rows.
    int passes = 0;
    QObject::connect(w.get(), &MainWindow::displayPassDone, [&](qint64) { ++passes; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return passes >= 3; }, 10000));
    EXPECT_EQ(w->Table().Rows().size(), 4u);
}

TEST_F(MainWindowTest, ViewOnlyModeLocksTheEditorsAndWelcomeGreetsAndAutostarts) {
    std::string list = folder.ReadData("Kivra.ini");
    // Replaces the [Main] section with OnlyViewMode=1 and keeps the list from [UpsList] on.
    folder.WriteData("Kivra.ini", "[Main]\nOnlyViewMode=1\n" + list.substr(list.find("[UpsList]")));
    std::string config = folder.Path() + "/config";
    // Autostart writes under XDG_CONFIG_HOME, so it points into the temporary folder while the
    // window is built and is unset right after.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    MainWindowOptions o;
    o.listFile = folder.DataPath("Kivra.ini");
    o.welcome = true;
    auto t = std::make_unique<RecordingTray>();
    RecordingTray* rec = t.get();
    MainWindow w(o, std::move(t), std::make_unique<ScriptedDialogs>(true));
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(rec->balloons, QStringList{"Приветствие|ПО \"Zentrova\" запущено"});
    std::string entry = test::ReadFileBytes(config + "/autostart/zentrova-kivra.desktop");
    // The entry's Exec value starts with a quoted path.
    EXPECT_NE(entry.find("Exec=\""), std::string::npos) << entry;
    EXPECT_FALSE(w.findChild<QAction*>("editUpsListAction")->isEnabled());
    w.SelectRow(11);
    auto* tabs = w.findChild<QTabWidget*>("detailsTabs");
    // The tabs are enabled once data arrives; view-only mode still keeps tabs 1 to 4 and 7
    // switched off.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tabs->isEnabled(); }, 10000));
    for (int tab : {1, 2, 3, 4, 7})
        EXPECT_FALSE(tabs->isTabEnabled(tab)) << tab;
    for (int tab : {0, 5, 6})
        EXPECT_TRUE(tabs->isTabEnabled(tab)) << tab;
}

TEST_F(MainWindowTest, PowerFailureRaisesTheEventWindowWhateverIsSelectedAndTheAnswerReachesThatAgent) {
    // Agent 0's settings carry threshold 30 and shutdown on power fault, which column 5 later
    // describes.
    TUpsSetting setting{};
    setting.SpinEditMinLoadEventFaul = 30;
    setting.CheckBoxSutDownUPSFaul = true;
    server.SetSetting(0, setting);
    auto w = Open();
    w->SelectRow(10); // a group: no UPS is current
    EXPECT_EQ(w->CurrentUps(), 0);
    EventWindow* events = w->Events();
    ASSERT_TRUE(events);
    EXPECT_FALSE(events->isVisible());

    TUpsState fault = FakeAgentServer::ReadyState();
    fault.LedPowerOk = false;
    fault.LedOnBattery = true;
    fault.EventPowerFault = true;
    fault.BatteryCharge = 90;
    server.SetState(0, fault);
    // The window appears for the fault although only a group is selected.
    ASSERT_TRUE(QTest::qWaitFor([&] { return events->isVisible(); }, 10000));
    QTableWidget* table = events->Table();
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->item(0, 1)->text(), "Стойка 1");
    EXPECT_EQ(table->item(0, 2)->text(), "127.0.0.1:" + QString::number(server.Ports()[0]));
    EXPECT_EQ(table->item(0, 3)->text(), "Сбой эл.питания");
    // The default action arrives with the settings, fetched beside the display pass.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return table->item(0, 5)->text() == "При падении заряда до 30(90): отключение ИБП; "; }, 10000));

    // "Отмена" sends command 41 with answer 2 to the agent of the row.
    auto* cancel = qobject_cast<QPushButton*>(table->cellWidget(0, 7));
    ASSERT_TRUE(cancel);
    EXPECT_EQ(cancel->text(), "Отмена");
    cancel->click();
    // The answer has to reach agent 0 as kCmdEventAnswer with value 2, and agent 1 must receive
    // nothing.
    auto answered = [&] {
        for (const TUpsCommand& c : server.Commands(0))
            if (c.CommandIndex == kCmdEventAnswer && c.iParam == 2)
                return true;
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(answered, 10000));
    EXPECT_TRUE(server.Commands(1).empty());

    // Closing only hides it while the event is pending; the end of the event removes the row.
    events->close();
    EXPECT_FALSE(events->isVisible());
    EXPECT_TRUE(events->TrayEnabled());
    // Hidden with the event pending, a new event's balloon comes from the console's own tray.
    TUpsState heat = fault;
    heat.EventOwerHeat = true;
    server.SetState(0, heat);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tray->balloons.filter("Стойка 1|").isEmpty(); }, 10000))
        << tray->balloons.join("\n").toStdString();
    // Returning to the ready state ends the event: its row goes and TrayEnabled turns false.
    server.SetState(0, FakeAgentServer::ReadyState());
    ASSERT_TRUE(QTest::qWaitFor([&] { return table->rowCount() == 0; }, 10000));
    EXPECT_FALSE(events->TrayEnabled());
}

TEST_F(MainWindowTest, ConnectionTypeRulesSwitchControlsInsideTheTabs) {
    auto w = Open();
    w->SelectRow(11);
    auto* tabs = w->findChild<QTabWidget*>("detailsTabs");
    ASSERT_TRUE(QTest::qWaitFor([&] { return tabs->isEnabled(); }, 10000));
    auto* page = w->findChild<SettingsPage*>();
    auto* commands = w->findChild<CommandsPage*>();
    struct Case {
        int type;
        bool switchOff, faultDemo, parameters;
    };
    // Each case sets UpsConnectType on agent 0 and gives the expected state of the shutdown check
    // box, the fault demo button and the parameters tab. The battery date button stays on for
    // every type.
    for (const Case& c : {Case{3, false, true, true}, Case{4, true, false, false}, Case{1, true, true, true}}) {
        TUpsState s = FakeAgentServer::ReadyState();
        s.UpsConnectType = static_cast<uint8_t>(c.type);
        server.SetState(0, s);
        // Waits until slot 1 holds the new type, then DisplayPass redraws at once so the checks do
        // not depend on the timer.
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->Slots().Slot(1)->UpsState.UpsConnectType == c.type; }, 10000));
        w->DisplayPass();
        // The widgets' own switches; their tab may be off as a whole besides.
        auto on = [](QWidget* widget) { return !widget->testAttribute(Qt::WA_ForceDisabled); };
        EXPECT_EQ(on(page->Control("CheckBoxSutDownUPSFaul")), c.switchOff) << c.type;
        EXPECT_EQ(on(commands->Button(kCmdFaultDemo)), c.faultDemo) << c.type;
        EXPECT_TRUE(on(commands->Button(kCmdSetBatteryDate))) << c.type;
        EXPECT_EQ(tabs->isTabEnabled(MainWindow::kTabParameters), c.parameters) << c.type;
    }
}

TEST_F(MainWindowTest, DetailsPanelCollapsesAndItsStateIsRemembered) {
    MainWindowOptions o;
    o.listFile = folder.DataPath("Kivra.ini");
    // windowMemory names the file that carries the panel state from the first window to the
    // second.
    o.windowMemory = folder.DataPath("KivraWindow.ini");
    {
        MainWindow w(o, std::make_unique<RecordingTray>(), std::make_unique<ScriptedDialogs>(true));
        // Shown at a fixed size so the collapsed width is measured on laid-out widgets.
        w.resize(1024, 700);
        w.show();
        auto* toggle = w.findChild<QToolButton*>("detailsToggle");
        ASSERT_TRUE(toggle);
        toggle->click();
        EXPECT_EQ(w.findChild<QWidget*>("detailsPanel")->width(), 60);
        w.close();
    }
    MainWindow again(o, std::make_unique<RecordingTray>(), std::make_unique<ScriptedDialogs>(true));
    // Unchecked means the panel starts collapsed; clicking expands it and lifts the width limit.
    EXPECT_FALSE(again.findChild<QToolButton*>("detailsToggle")->isChecked());
    again.findChild<QToolButton*>("detailsToggle")->click();
    EXPECT_EQ(again.findChild<QWidget*>("detailsPanel")->maximumWidth(), QWIDGETSIZE_MAX);
}

TEST_F(MainWindowTest, ClosingDuringTransfersToASilentAgentEndsPromptly) {
    auto w = Open();
    w->SelectRow(11);
    auto* tabs = w->findChild<QTabWidget*>("detailsTabs");
    ASSERT_TRUE(QTest::qWaitFor([&] { return tabs->isEnabled(); }, 10000));
    // Agent 0 goes silent only after its data has arrived, so the ten self-test commands below
    // queue behind an exchange that never gets an answer.
    server.SetMode(0, FakeAgentServer::Mode::Silent);
    tabs->setCurrentIndex(MainWindow::kTabPlanner);
    auto* commands = w->findChild<CommandsPage*>();
    for (int i = 0; i < 10; ++i)
        commands->Send(kCmdSelfTest, {});
    QElapsedTimer closing;
    closing.start();
    // Destroying the window has to drop the queued exchanges rather than run each one to its
    // timeout.
    w.reset();
    // Each queued exchange would wait its 200 ms for nothing; only the one under way is waited for.
    EXPECT_LT(closing.elapsed(), 1000);
}

TEST(Autostart, ExecPathIsQuotedForTheDesktop) {
    // In /a b/$x"% the space stays inside the quotes. Both $ and the quote get an escaping
    // backslash that is itself doubled, and % becomes %%.
    EXPECT_EQ(DesktopExecQuote("/opt/zentrova/bin/kivra"), "\"/opt/zentrova/bin/kivra\"");
    EXPECT_EQ(DesktopExecQuote("/a b/$x\"%"), "\"/a b/\\\\$x\\\\\"%%\"");
}

} // namespace
} // namespace zentrova::console
