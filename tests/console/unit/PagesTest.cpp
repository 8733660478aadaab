// The tabs' pages on their own, each over a host of fake agents on 127.0.0.1: what a button sends,
// what the agent's answer does to the page and to the UPS's slot, and what is refused.
#include "console/core/UpsCommands.h"
#include "console/ui/BatteryDateDialog.h"
#include "console/ui/CommandsPage.h"
#include "console/ui/Gauges.h"
#include "console/ui/MailPage.h"
#include "console/ui/ParametersView.h"
#include "console/ui/PlannerPage.h"
#include "console/ui/SeriesDialog.h"
#include "console/ui/SettingsPage.h"

#include "tests/console/FakeAgentServer.h"
#include "tests/console/PageHost.h"
#include "tests/console/TestApplication.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>

#include <cmath>

#include <gtest/gtest.h>

namespace zentrova::console {
namespace {

using test::FakeAgentServer;
using test::PageHost;

// Agent 0 of the server answers for slot 1 of the host and agent 1 for slot 2, which is why a
// click on slot 1's data is checked in server.Commands(0).
class PagesTest : public testing::Test {
protected:
    void SetUp() override {
        test::TestApplication();
        // A fatal failure in SetUp skips the test body, so no test runs against agents whose ports
        // could not be opened.
        ASSERT_TRUE(server.Start(2));
        // The host is built only after Start, so Ports() already holds the ports the agents listen
        // on.
        host = std::make_unique<PageHost>(server.Ports());
        // Both slots are marked ready, because the pages act only on a ready UPS; SettingsPage and
        // MailPage below depend on slot 1 being ready.
        host->SetReady(1);
        host->SetReady(2);
    }

    // Waits until everything posted to the requests lane so far has run and answered.
    void Drain() {
        bool done = false;
        QObject context;
        // The job sets nothing itself; it returns a continuation that flips done once it is handed
        // back on context. Since the lane runs its jobs in order, by then every earlier job has
        // finished too.
        host->RunOnWorker([&done]() -> ViewHost::Continuation { return [&done] { done = true; }; }, &context);
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    }

    // Command indexes in the order the agent received them, so a test can compare a whole sequence
    // at once.
    std::vector<int> Codes(size_t agent = 0) const {
        std::vector<int> out;
        for (const TUpsCommand& c : server.Commands(agent))
            out.push_back(c.CommandIndex);
        return out;
    }

    // The server is declared before host, so host is destroyed first and never outlives the agents
    // it talks to.
    FakeAgentServer server;
    std::unique_ptr<PageHost> host;
};

TEST_F(PagesTest, CommandsPanelSendsItsCodesAfterTheirConfirmations) {
    CommandsPage page(host.get());
    page.Button(kCmdSelfTest)->click();
    // Self-test goes out on a plain click with no question; the wait needs exactly this one code.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Codes() == std::vector<int>{kCmdSelfTest}; }, 10000));
    host->dialogs.yes = false;
    // With the answer set to no, factory reset asks once and sends nothing; the later count of two
    // codes, not three, shows that.
    page.Click(kCmdFactoryReset);
    EXPECT_EQ(host->dialogs.questions.size(), 1);
    host->dialogs.yes = true;
    page.Click(kCmdFactoryReset);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Codes().size() == 2u; }, 10000));
    EXPECT_EQ(Codes().back(), kCmdFactoryReset);

    // The description box follows the mouse.
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(page.Button(kCmdPanelTest), &enter);
    EXPECT_EQ(page.Description()->toPlainText(),
              "ИБП выполнит тест передней панели. Все индикаторы включаться, ИБП подаст звуковой сигнал.");

    // The battery date: shown with ".", sent with "/", all six digits needed; the pane follows.
    host->Slots().Slot(1)->UpsState.BatChDate.Store("05/21/19");
    // The date is stored with slashes; the dialog must show it with dots and send it back with
    // slashes.
    EXPECT_EQ(host->Slots().Slot(1)->UpsState.BatChDate.Load(), "05/21/19");
    QStringList panes;
    // Each pane text is recorded: first the progress text, then the result with the date.
    QObject::connect(&page, &CommandsPage::batteryDateShown, [&](const QString& text) { panes << text; });
    page.Click(kCmdSetBatteryDate);
    auto* dialog = page.findChild<BatteryDateDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->Field()->text(), "05.21.19");
    dialog->findChild<QPushButton*>("setButton")->click();
    // The third code at agent 0 is the battery-date command, carrying the date as its parameter.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Codes().size() == 3u; }, 10000));
    EXPECT_EQ(server.Commands(0).back().sParam.Load(), "05/21/19");
    ASSERT_TRUE(QTest::qWaitFor([&] { return panes.size() == 2; }, 10000));
    EXPECT_EQ(panes, (QStringList{"Обновление даты...", "Дата замены батарей: 05/21/19"}));

    // A command that does not reach its agent is said in the status bar, naming the agent.
    server.SetMode(0, FakeAgentServer::Mode::Garbage);
    // Cleared so that first() is the sending message of this command and last() its failure.
    host->statusMessages.clear();
    page.Send(kCmdPanelTest, {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return host->statusMessages.size() >= 2; }, 10000));
    EXPECT_TRUE(host->statusMessages.first().contains("отправляется агенту 127.0.0.1:"))
        << host->statusMessages.first().toStdString();
    // The failure names agent 0's own port, so the message points at the agent that did not
    // answer.
    EXPECT_TRUE(host->statusMessages.last().contains(
        "не доставлена агенту 127.0.0.1:" + QString::number(server.Ports()[0]) + ": "))
        << host->statusMessages.last().toStdString();
    // Nothing reaches agent 1, so a failed command is not passed on to the other UPS.
    EXPECT_TRUE(server.Commands(1).empty());
}

TEST_F(PagesTest, StepButtonShowsWaitingThenTheAgentsValue) {
    // The test later sees three commands at agent 0 and 250 on the display, so the agent's 250.2
    // arrives as a whole 250.
    server.SetCommandBehaviour(0, 2, 250.2);
    ParametersView view(host.get());
    // The view is bound to slot 1's state, which is the slot the answer must update.
    view.Show(&host->Slots().Slot(1)->UpsState);
    auto* step = view.findChild<QPushButton*>("ButtonHiFaulVoltage");
    auto* display = view.findChild<ValueDisplay*>("hiFaulVoltageDisplay");
    ASSERT_TRUE(step && display);
    step->click();
    // The step button is disabled from the click until the exchange ends, so a second click cannot
    // overlap it.
    EXPECT_FALSE(step->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return display->Text() == "Ждите..."; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return step->isEnabled(); }, 10000));
    EXPECT_EQ(server.Commands(0).size(), 3u); // the first send and two repeats
    // The executed value lands on the UPS where the click happened and in the view.
    EXPECT_EQ(host->Slots().Slot(1)->UpsState.HiFaulVoltage, 250);
    EXPECT_EQ(display->Text(), "250 V");

    // Another UPS became current meanwhile: the value still belongs to the first.
    step->click();
    // The current UPS changes while the step runs; the command and its answer stay with slot 1 and
    // agent 0.
    host->current = 2;
    ASSERT_TRUE(QTest::qWaitFor([&] { return step->isEnabled(); }, 10000));
    EXPECT_EQ(server.Commands(1).size(), 0u);
}

TEST_F(PagesTest, SettingsRoundTripRefusedValueAndNoSaveAfterAFailedFetch) {
    test::TempProgramFolder folder;
    std::string config = folder.Path() + "/config";
    // The page writes into a temporary config folder rather than the real one; the variable is
    // cleared again at the end.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    TUpsSetting stored{};
    stored.SpinEditOverHeatVal = 50;
    stored.SpinEditMinLoadEventFaul = 20;
    stored.EditRunBeforeShutDown.Store("/opt/before.sh");
    server.SetSetting(0, stored);
    SettingsPage page(host.get());
    page.Load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.Loaded(); }, 10000));
    EXPECT_TRUE(host->Slots().Slot(1)->UpsSetting.UpsSettingReady);
    auto* overheat = qobject_cast<QSpinBox*>(page.Control("SpinEditOverHeatVal"));
    auto* planner = qobject_cast<QLineEdit*>(page.Control("EditRunPrgPlanner"));
    auto* heatPath = qobject_cast<QLineEdit*>(page.Control("EditOverHeatProg"));
    ASSERT_TRUE(overheat && planner && heatPath);
    EXPECT_EQ(overheat->value(), 50);
    // The planner edit shows EditRunBeforeShutDown's value: one path is shared by three edits.
    EXPECT_EQ(planner->text(), "/opt/before.sh");
    // The overheat path edit is enabled only while its checkbox is checked.
    EXPECT_FALSE(heatPath->isEnabled());
    qobject_cast<QCheckBox*>(page.Control("CheckBoxOverHeatRunProg"))->setChecked(true);
    EXPECT_TRUE(heatPath->isEnabled());
    // Typing into one shared path edit changes the other two at once.
    heatPath->setFocus();
    heatPath->selectAll();
    // Typing replaces the selected text, and the planner edit follows as each key arrives.
    QTest::keyClicks(heatPath, "/opt/new.sh");
    EXPECT_EQ(planner->text(), "/opt/new.sh");
    overheat->setValue(70);
    page.findChild<QPushButton*>("BitBtnSaveSetting")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.Setting(0).SpinEditOverHeatVal == 70; }, 10000));
    EXPECT_EQ(server.Setting(0).EditRunBeforeShutDown.Load(), "/opt/new.sh");
    // Once the agent accepts the save, the slot's own copy of the settings is updated too.
    EXPECT_TRUE(QTest::qWaitFor([&] { return host->Slots().Slot(1)->UpsSetting.SpinEditOverHeatVal == 70; }, 10000));
    EXPECT_TRUE(host->dialogs.messages.isEmpty());

    // A refused value: the agent keeps its own and the console says so and reloads.
    server.SetRefuseSettings(0, true);
    overheat->setValue(90);
    page.findChild<QPushButton*>("BitBtnSaveSetting")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host->dialogs.messages.isEmpty(); }, 10000));
    EXPECT_TRUE(host->dialogs.messages.first().startsWith("Настройки не сохранены|Агент не принял значение поля"));
    // After the refusal the page reloads from the agent, so the spin box returns from 90 to 70.
    ASSERT_TRUE(QTest::qWaitFor([&] { return overheat->value() == 70; }, 10000));

    // A path the field cannot hold is refused by name; nothing is sent.
    host->dialogs.messages.clear();
    int before = server.Requests(0);
    // 101 characters, one more than the field holds.
    planner->setText(QString(101, 'p'));
    page.findChild<QPushButton*>("BitBtnSaveSetting")->click();
    // There is no wait here: the page refuses the value by itself before any request, so the
    // message is already there.
    ASSERT_EQ(host->dialogs.messages.size(), 1);
    EXPECT_TRUE(host->dialogs.messages.first().contains("длиннее 100 знаков"))
        << host->dialogs.messages.first().toStdString();
    EXPECT_EQ(server.Requests(0) - before, 0);

    // A failed fetch greys the pages, and "Применить" then sends nothing from them.
    planner->setText("/opt/other.sh");
    server.SetMode(0, FakeAgentServer::Mode::Garbage);
    // Cancel reloads the page. Agent 0 now answers with garbage, so the page is marked unloaded
    // and greyed at once, before the fetch ends.
    page.findChild<QPushButton*>("BitBtnCancel")->click();
    EXPECT_FALSE(page.Loaded());
    EXPECT_FALSE(page.Control("SpinEditOverHeatVal")->isEnabled());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !host->statusMessages.isEmpty() && host->statusMessages.last().contains("не получены"); }, 10000));
    // The agent answers normally again, so an unchanged request count means the page sent nothing,
    // not that a send failed.
    server.SetMode(0, FakeAgentServer::Mode::Answer);
    int now = server.Requests(0);
    page.findChild<QPushButton*>("BitBtnSaveSetting")->click();
    // Any save the click queued has run by now, so the two checks below see its effect.
    Drain();
    EXPECT_EQ(server.Requests(0), now);
    // The agent still holds the last accepted path, not /opt/other.sh.
    EXPECT_EQ(server.Setting(0).EditRunBeforeShutDown.Load(), "/opt/new.sh");
    unsetenv("XDG_CONFIG_HOME");
}

TEST_F(PagesTest, AFetchForAUpsThatIsNoLongerThereIsDropped) {
    TUpsSetting stored{};
    stored.SpinEditOverHeatVal = 61;
    server.SetSetting(0, stored);
    SettingsPage page(host.get());
    page.Load();
    // The list is read again before the answer lands: the slot may hold another UPS now.
    host->Rebuild();
    host->SetReady(1);
    Drain();
    // One request went out and was answered, yet the page stays unloaded and the slot never gets
    // 61.
    EXPECT_EQ(server.Requests(0), 1);
    EXPECT_FALSE(page.Loaded());
    EXPECT_NE(host->Slots().Slot(1)->UpsSetting.SpinEditOverHeatVal, 61);
}

TEST_F(PagesTest, MailRoundTripAndTestMessageAfterTheSave) {
    TUpsMessage mail{};
    mail.SMTPServerEdit.Store("smtp.example.org");
    mail.IpPortSMTPMail = 25;
    mail.EmailPasswordEdit.Store("old");
    server.SetMail(0, mail);
    MailPage page(host.get());
    page.Load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.Loaded(); }, 10000));
    auto* password = qobject_cast<QLineEdit*>(page.Control("EmailPasswordEdit"));
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(qobject_cast<QLineEdit*>(page.Control("SMTPServerEdit"))->text(), "smtp.example.org");
    password->setText("new");
    // The test-message button saves the page first; the agent holds the new password, and the last
    // command is the test message.
    page.findChild<QPushButton*>("EmailSendTestBtn")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host->dialogs.messages.isEmpty(); }, 10000));
    EXPECT_EQ(host->dialogs.messages.first(), "Zentrova|Попытка отправить тестовое сообщение выполнена.");
    EXPECT_EQ(server.Mail(0).EmailPasswordEdit.Load(), "new");
    ASSERT_FALSE(server.Commands(0).empty());
    EXPECT_EQ(server.Commands(0).back().CommandIndex, kCmdTestMessage);

    // Another UPS is current: nothing fetched for the first is sent to it.
    host->current = 2;
    int before = server.Requests(1);
    page.findChild<QPushButton*>("SaveSettingBtn2")->click();
    Drain();
    EXPECT_EQ(server.Requests(1), before);
    EXPECT_EQ(server.Mail(1).EmailPasswordEdit.Load(), "");
}

TEST_F(PagesTest, PlannerFetchesEditsAndSendsTheWholeSchedule) {
    std::vector<TUpsEvent> events;
    for (int i = 0; i < 13; ++i)
        events.push_back(TUpsEvent{46000.0 + 13 - i, static_cast<uint8_t>(i == 0 ? 7 : i % 3), {}});
    server.SetEvents(0, events);
    PlannerPage page(host.get(), {});
    page.Load();
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.Loaded(); }, 10000));
    // Reported progress starts at 0 and ends at -1.
    EXPECT_EQ(host->progress.first(), 0);
    EXPECT_EQ(host->progress.last(), -1);
    ASSERT_EQ(page.Rows().size(), 13u);
    // Sorted by date; the odd code is shown as itself and kept.
    EXPECT_LT(page.Rows().front().When, page.Rows().back().When);
    // The code-7 event has the latest date (46013), so it sorts last and keeps its code.
    EXPECT_EQ(page.Rows().back().Code, 7);

    // Rows 2 and 3 of the grid go; a Monday-to-Sunday series on Monday and Wednesday adds two.
    page.Grid()->selectRow(1);
    page.Grid()->selectionModel()->select(page.Grid()->model()->index(2, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Row 3 is taken before the deletion; removing two rows in front of it moves it to index 1.
    TDateTime third = page.Rows()[3].When;
    page.DeleteSelected();
    ASSERT_EQ(page.Rows().size(), 11u);
    EXPECT_EQ(page.Rows()[1].When, third);
    page.AddSeries();
    auto* series = page.findChild<SeriesDialog*>();
    ASSERT_TRUE(series);
    // 14 December 2026 is a Monday, so the seven days give exactly one Monday and one Wednesday.
    series->From()->setDate(QDate(2026, 12, 14));
    series->To()->setDate(QDate(2026, 12, 20));
    for (int d = 1; d <= 7; ++d)
        series->Day(d)->setChecked(d == 1 || d == 3);
    // A time past 23:59 keeps OK disabled.
    series->Time()->setText("25:00");
    EXPECT_FALSE(series->findChild<QPushButton*>("okButton")->isEnabled());
    series->Time()->setText("06:30");
    series->findChild<QPushButton*>("okButton")->click();
    // 11 rows left plus 2 from the series makes 13.
    ASSERT_EQ(page.Rows().size(), 13u);

    page.findChild<QPushButton*>("BtnSaveEvent")->click();
    auto seriesArrived = [&] {
        int at0630 = 0;
        for (const TUpsEvent& e : server.Events(0))
            at0630 += std::abs((e.EventDateTime - std::floor(e.EventDateTime)) * 1440 - 390) < 0.01 ? 1 : 0;
        return server.Events(0).size() == 13u && at0630 == 2;
    };
    ASSERT_TRUE(QTest::qWaitFor(seriesArrived, 10000));
    int odd = 0;
    for (const TUpsEvent& e : server.Events(0))
        odd += e.Event == 7 ? 1 : 0;
    // The odd code 7 reaches the agent once, unchanged.
    EXPECT_EQ(odd, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return host->progress.last() == -1; }, 10000));
    EXPECT_TRUE(host->dialogs.messages.isEmpty());
}

} // namespace
} // namespace zentrova::console
