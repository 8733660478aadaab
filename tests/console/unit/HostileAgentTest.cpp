// The window thread against an agent that answers the editors' requests with the most it can
// claim (a list of 2^31 - 1 lines, a log of as many rows, 9 999 events out of order, every text at
// its full length): the answers are read, checked and bounded on the worker, so the window stalls
// about as long as it does for a well-behaved agent in the same run.
#include "console/ui/ListEditorDialog.h"
#include "console/ui/LogView.h"
#include "console/ui/MailPage.h"
#include "console/ui/MainWindow.h"
#include "console/ui/PlannerPage.h"
#include "console/ui/SettingsPage.h"

#include "shared/Cp1251.h"

#include "tests/console/ConsoleSetup.h"
#include "tests/console/FakeAgentServer.h"
#include "tests/console/RecordingTray.h"
#include "tests/console/ScriptedDialogs.h"
#include "tests/console/StallWatch.h"
#include "tests/console/TestApplication.h"
#include "tests/support/TestSupport.h"

#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <limits>

#include <gtest/gtest.h>

namespace zentrova::console {
namespace {

using test::FakeAgentServer;

TEST(HostileAgent, TheWindowStallsNoLongerThanForAWellBehavedAgent) {
    test::TestApplication();
    FakeAgentServer server;
    ASSERT_TRUE(server.Start(2));
    std::vector<TUpsEvent> events;
    for (int i = 0; i < 13; ++i)
        events.push_back(TUpsEvent{46000.0 + i, static_cast<uint8_t>(i % 3), {}});
    server.SetEvents(0, events);
    TUpsListEntry line{};
    line.UPSName.Store("Стойка");
    line.UPSserverIP.Store("127.0.0.1");
    line.UDPport = 7050;
    line.ComPort.Store("COM1");
    server.SetLines({line, line});
    server.SetHostile(1);

    test::TempProgramFolder folder;
    std::string list = "[Main]\nReceiveTimeout=2000\n[UpsList]\nLineCount=2\n";
    for (int i = 0; i < 2; ++i)
        list +=
            "[Ups" + std::to_string(i + 1) + "]\nKey_ID=" + std::to_string(i + 1) +
            "\nParent_ID=0\nUPSserverIP=127.0.0.1\nUDPport=" + std::to_string(server.Ports()[static_cast<size_t>(i)]) +
            "\nUPSName=" + Utf8ToCp1251(i ? "чужой" : "свой") + "\n";
    folder.WriteData("Kivra.ini", list);
    auto dialogsPtr = std::make_unique<test::ScriptedDialogs>(true);
    test::ScriptedDialogs* dialogs = dialogsPtr.get();
    MainWindow w(test::PollingOptions(folder.DataPath("Kivra.ini"), 300, 300), std::make_unique<test::RecordingTray>(),
                 std::move(dialogsPtr));
    w.resize(1024, 768);
    w.show();
    auto* tabs = w.findChild<QTabWidget*>("detailsTabs");
    test::StallWatch stalls;

    // Every editor's load for one agent, and its list of lines from the list editor.
    auto loadAll = [&](int slot) -> qint64 {
        w.SelectRow(slot);
        EXPECT_TRUE(QTest::qWaitFor([&] { return tabs->isEnabled() && w.CurrentUps() == slot; }, 20000));
        stalls.Start();
        tabs->setCurrentIndex(MainWindow::kTabSettings);
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.findChild<SettingsPage*>()->Loaded(); }, 20000));
        tabs->setCurrentIndex(MainWindow::kTabMail);
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.findChild<MailPage*>()->Loaded(); }, 20000));
        tabs->setCurrentIndex(MainWindow::kTabPlanner);
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.findChild<PlannerPage*>()->Loaded(); }, 30000));
        tabs->setCurrentIndex(MainWindow::kTabLog);
        EXPECT_TRUE(QTest::qWaitFor([&] { return w.Log()->LoadedSlot() == slot && !w.Log()->Loading(); }, 30000));
        w.ActionEditUpsListExecute();
        auto* editor = w.findChild<ListEditorDialog*>();
        size_t before = editor->Table().Rows().size();
        editor->AddServerUps();
        QDialog* ask = nullptr;
        for (QDialog* d : editor->findChildren<QDialog*>())
            if (d->isVisible())
                ask = d;
        EXPECT_TRUE(ask);
        if (!ask)
            return -1;
        ask->findChild<QLineEdit*>("ipEdit")->setText("127.0.0.1");
        ask->findChild<QSpinBox*>("portEdit")->setValue(server.Ports()[static_cast<size_t>(slot - 1)]);
        ask->accept();
        EXPECT_TRUE(QTest::qWaitFor([&] { return editor->Table().Rows().size() > before; }, 60000));
        editor->reject();
        return stalls.WorstMs();
    };
    // Two rounds, and the shorter stall of each agent: what the answers cost the window, not a
    // moment the busy machine took the thread away.
    qint64 good = std::numeric_limits<qint64>::max(), hostile = good;
    for (int round = 0; round < 2; ++round) {
        good = std::min(good, loadAll(1));
        hostile = std::min(hostile, loadAll(2));
    }
    std::printf("[ figure ] longest window-thread stall loading every editor: well-behaved agent %lld ms, "
                "hostile agent %lld ms\n",
                static_cast<long long>(good), static_cast<long long>(hostile));
    EXPECT_EQ(w.findChild<PlannerPage*>()->Rows().size(), 9999u);
    EXPECT_EQ(w.Log()->Rows().size(), 500u);
    EXPECT_TRUE(dialogs->messages.isEmpty()) << dialogs->messages.join("\n").toStdString();
    // The hostile agent's answers are bounded and built for the window off its thread: its stall
    // stays within a small multiple of the well-behaved one, with a floor for a loaded machine.
    EXPECT_LE(hostile, std::max<qint64>(3 * good, 80));
}

} // namespace
} // namespace zentrova::console
