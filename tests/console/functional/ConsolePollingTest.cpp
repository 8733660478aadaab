// The console's polling and list display against real agents on simulated UPSes, over the real
// protocol, plus one agent that does not answer until it is told to.
#include "console/ui/MainWindow.h"
#include "console/ui/Tray.h"
#include "console/ui/UserDialogs.h"

#include "shared/Cp1251.h"
#include "shared/ExchangeClient.h"

#include "tests/console/ConsoleSetup.h"
#include "tests/console/FakeAgentServer.h"
#include "tests/console/FullBacklogListener.h"
#include "tests/console/RecordingTray.h"
#include "tests/console/ScriptedDialogs.h"
#include "tests/console/TestApplication.h"
#include "tests/support/SimulatedUps.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>

#include <gtest/gtest.h>

namespace zentrova::console {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::FakeAgentServer;
using test::RecordingTray;
using test::ScriptedDialogs;
using test::SimulatedUps;
using test::TempProgramFolder;

// Every test uses the one shared QApplication.
QApplication& App() {
    return test::TestApplication();
}

// Each test gets two simulated UPSes with real agents started as 1 and 2, plus one fake agent that
// stays silent. Kivra.ini puts "one" and "two" under the group row "Серверная", which has no
// address, and "silent" at top level as row 4.
class ConsolePollingTest : public testing::Test {
protected:
    void SetUp() override {
        App();
        std::filesystem::create_directories(folder.Path() + "/ups1");
        std::filesystem::create_directories(folder.Path() + "/ups2");
        ASSERT_TRUE(ups1.Start()) << ups1.Process().Stderr();
        ASSERT_TRUE(ups2.Start()) << ups2.Process().Stderr();
        port1 = test::FreeTcpPort();
        port2 = test::FreeTcpPort();
        // One settings file covers both UPSes, and each agent is started with its own index.
        folder.WriteData("Tessbar.ini", test::TessbarIni({{ups1.Link(), port1}, {ups2.Link(), port2}}, 1));
        ASSERT_TRUE(agent1.Start("nodrik", {"start", "1"}, folder.Path()));
        ASSERT_TRUE(agent2.Start("nodrik", {"start", "2"}, folder.Path()));
        ASSERT_TRUE(silent.Start(1));
        // Index 0 of the fake server accepts a connection but gives no answer until it is switched
        // to Answer.
        silent.SetMode(0, FakeAgentServer::Mode::Silent);
        // With a 300 ms receive timeout, each ask of the silent agent costs at most about that
        // long. The group name is written in CP1251.
        folder.WriteData("Kivra.ini", "[Main]\nReceiveTimeout=300\n[UpsList]\nLineCount=4\n"
                                      "[Ups1]\nKey_ID=1\nParent_ID=0\nisGroup=1\nUPSName=" +
                                          Utf8ToCp1251("Серверная") +
                                          "\n[Ups2]\nKey_ID=2\nParent_ID=1\nUPSserverIP=127.0.0.1\nUDPport=" +
                                          std::to_string(port1) +
                                          "\nUPSName=one\n"
                                          "[Ups3]\nKey_ID=3\nParent_ID=1\nUPSserverIP=127.0.0.1\nUDPport=" +
                                          std::to_string(port2) +
                                          "\nUPSName=two\n"
                                          "[Ups4]\nKey_ID=4\nParent_ID=0\nUPSserverIP=127.0.0.1\nUDPport=" +
                                          std::to_string(silent.Ports()[0]) + "\nUPSName=silent\n");
    }

    // Returns a window that polls every pollMs and redraws every displayMs. It also hands the
    // window Tessbar.ini, and its dialogs answer no. The tray pointer stays valid only while the
    // returned window lives.
    std::unique_ptr<MainWindow> Open(int pollMs, int displayMs) {
        MainWindowOptions o = test::PollingOptions(folder.DataPath("Kivra.ini"), pollMs, displayMs);
        o.tessbarFile = folder.DataPath("Tessbar.ini");
        auto t = std::make_unique<RecordingTray>();
        tray = t.get();
        return std::make_unique<MainWindow>(o, std::move(t), std::make_unique<ScriptedDialogs>(false));
    }

    // Searches every depth of the tree for an exact match in column 0, and returns nullptr when
    // nothing matches.
    static QTreeWidgetItem* Item(MainWindow& w, const QString& name) {
        auto found = w.findChild<QTreeWidget*>("upsTree")->findItems(name, Qt::MatchExactly | Qt::MatchRecursive, 0);
        return found.isEmpty() ? nullptr : found.first();
    }
    // Column 1 of a row holds its state text.
    static QString StateOf(MainWindow& w, const QString& name) { return Item(w, name)->text(1); }

    TempProgramFolder folder;
    SimulatedUps ups1{folder.Path() + "/ups1"}, ups2{folder.Path() + "/ups2"};
    ChildProcess agent1, agent2;
    FakeAgentServer silent;
    int port1 = 0, port2 = 0;
    RecordingTray* tray = nullptr;
};

TEST_F(ConsolePollingTest, TextsIconsAndADeadAgentAskedEveryFourthPass) {
    auto w = Open(200, 200);
    int passes = 0;
    std::vector<int> silentAskedBy; // silent agent's request count after each pass
    // After each pass, silentAskedBy stores the silent agent's running request count, so the
    // difference between neighbouring entries gives the asks made in one pass.
    QObject::connect(w.get(), &MainWindow::pollPassDone, [&](int, qint64) {
        ++passes;
        silentAskedBy.push_back(silent.Requests(0));
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return StateOf(*w, "one") == "Ok" && StateOf(*w, "two") == "Ok"; }, 60000))
        << agent1.Stderr();
    // The decimal comma comes from the Russian locale that TestApplication sets.
    EXPECT_EQ(Item(*w, "one")->text(2), "229,4V");
    EXPECT_EQ(StateOf(*w, "silent"), ExchangeClient::kBadAnswerText);
    EXPECT_EQ(Item(*w, "silent")->text(3), "N/A");
    // The tray shows icon 1 here, with both live UPSes Ok and the silent agent failing.
    EXPECT_EQ(tray->StateIcon(), 1);

    // Twelve passes: the silent agent is asked on passes 1, 5, 9 of every run of four.
    int from = passes;
    ASSERT_TRUE(QTest::qWaitFor([&] { return passes >= from + 12; }, 60000));
    std::vector<int> asked;
    // asked holds the eleven per-pass differences for entries from+1 to from+11. Asking once every
    // fourth pass gives 2 or 3 asks over eleven passes, depending on where the cycle starts: asks
    // on positions 1, 5 and 9 make 3, and asks on 4 and 8 make 2.
    for (int p = from + 1; p < from + 12; ++p)
        asked.push_back(silentAskedBy[static_cast<size_t>(p)] - silentAskedBy[static_cast<size_t>(p - 1)]);
    int total = 0;
    for (int a : asked)
        total += a;
    EXPECT_LE(total, 3);
    EXPECT_GE(total, 2);
    // Neighbouring nonzero entries would mean the dead agent was asked on two passes in a row.
    for (size_t i = 0; i + 1 < asked.size(); ++i)
        EXPECT_FALSE(asked[i] && asked[i + 1]) << "asked on two passes running";

    // It comes back: picked up within four passes and asked on every pass from then on.
    silent.SetMode(0, FakeAgentServer::Mode::Answer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return StateOf(*w, "silent") == "Ok"; }, 30000));
    // back is the count once the agent shows Ok. At least three of the next four passes must ask
    // it.
    int back = silent.Requests(0);
    from = passes;
    ASSERT_TRUE(QTest::qWaitFor([&] { return passes >= from + 4; }, 30000));
    EXPECT_GE(silent.Requests(0) - back, 3);
}

TEST_F(ConsolePollingTest, MainsOffTurnsTheRowAndTheTrayToThePowerFaultIconWithinTwoDisplayPasses) {
    // The window polls at PollWorker's own pass interval and redraws every 2000 ms, so two display
    // passes set a bound of about 4 s.
    auto w = Open(PollWorker::kPassIntervalMs, 2000);
    w->SelectRow(1); // a group row: the list and the tray follow anyway
    ASSERT_TRUE(QTest::qWaitFor([&] { return StateOf(*w, "two") == "Ok"; }, 60000)) << agent2.Stderr();
    ASSERT_EQ(ups2.Control("mains off"), "OK mains=off");
    // Wait until the agent itself reports the failure, then count the console's display passes.
    ExchangeClient probe;
    // Counting starts only once the agent itself reports LedOnBattery, so the agent's own
    // detection time is not charged to the console.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            TUpsState s{};
            std::string err;
            return probe.SrvExchange("127.0.0.1", port2, "", err, kCmdGetUpsState, sizeof s, &s) && s.LedOnBattery;
        },
        30000));
    int displayPasses = 0;
    QObject::connect(w.get(), &MainWindow::displayPassDone, [&](qint64) { ++displayPasses; });
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return StateOf(*w, "two") == "Сбой эл.питания" && tray->StateIcon() == 2; }, 30000));
    EXPECT_LE(displayPasses, 2);
    EXPECT_EQ(Item(*w, "two")->data(0, Qt::UserRole + 2).toInt(), 3); // icon 2, stored + 1
    // The group row carries the same stored value 3 as its faulted child.
    EXPECT_EQ(Item(*w, "Серверная")->data(0, Qt::UserRole + 2).toInt(), 3);
    // The other UPS in the same group is unaffected.
    EXPECT_EQ(StateOf(*w, "one"), "Ok");
}

TEST_F(ConsolePollingTest, AnAgentThatStopsShowsWhyAndIsPickedUpWhenItReturns) {
    auto w = Open(200, 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return StateOf(*w, "one") == "Ok"; }, 60000));
    // SIGTERM followed by a wait for exit closes the port before the state is checked.
    agent1.Signal(SIGTERM);
    ASSERT_TRUE(agent1.Wait(20s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return StateOf(*w, "one") == ExchangeClient::kNoAgentText; }, 30000));
    EXPECT_EQ(Item(*w, "one")->data(0, Qt::UserRole + 2).toInt(), 1); // icon 0
    // A new process starts with the same settings and port. The already open window must notice it
    // without being reopened.
    ChildProcess again;
    ASSERT_TRUE(again.Start("nodrik", {"start", "1"}, folder.Path()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return StateOf(*w, "one") == "Ok"; }, 60000)) << again.Stderr();
}

TEST_F(ConsolePollingTest, HungAndUnreachableAgentsHoldUpNeitherTheLiveUpsNorTheirOwnFourthPass) {
    // The real agent first, then 40 agents that take the connection and never answer, then two
    // hosts that never take it. One by one they would cost 40 x 300 ms on every fourth pass.
    constexpr int kSilent = 40;
    FakeAgentServer hung;
    ASSERT_TRUE(hung.Start(kSilent));
    // These listeners never accept a connection, which gives the no-agent state to the last two
    // rows.
    test::FullBacklogListener unreachable[2];
    // LineCount is kSilent + 3 = 43: the live row, 40 hung rows and 2 unreachable rows.
    std::string list = "[Main]\nReceiveTimeout=300\n[UpsList]\nLineCount=" + std::to_string(kSilent + 3) +
                       "\n[Ups1]\nKey_ID=1\nParent_ID=0\nUPSserverIP=127.0.0.1\nUDPport=" + std::to_string(port1) +
                       "\nUPSName=live\n";
    for (int i = 0; i < kSilent + 2; ++i) {
        int port = 0;
        if (i < kSilent) {
            hung.SetMode(static_cast<size_t>(i), FakeAgentServer::Mode::Silent);
            port = hung.Ports()[static_cast<size_t>(i)];
        } else {
            ASSERT_TRUE(unreachable[i - kSilent].Start());
            port = unreachable[i - kSilent].Port();
        }
        // Row n is i + 2, so the hung agents are rows 2 to 41 and the unreachable hosts are rows
        // 42 and 43, each named "hung n".
        std::string n = std::to_string(i + 2);
        list += "[Ups" + n + "]\nKey_ID=" + n +
                "\nParent_ID=0\nUPSserverIP=127.0.0.1\nUDPport=" + std::to_string(port) + "\nUPSName=hung " + n + "\n";
    }
    folder.WriteData("Kivra.ini", list);
    auto w = Open(300, 300);
    std::vector<std::chrono::steady_clock::time_point> liveAnswers;
    std::vector<std::vector<int>> askedByPass; // requests of every hung agent after each pass
    bool counting = false;
    // With w as context, each batch of results arrives on the window's thread. While counting, an
    // Ok result for slot 1 records its arrival time for the gap check at the end.
    QObject::connect(&w->Poller(), &PollWorker::slotsPolled, w.get(),
                     [&](quint64, const std::vector<PollResult>& results) {
                         for (const PollResult& r : results)
                             if (counting && r.Slot == 1 && r.Ok)
                                 liveAnswers.push_back(std::chrono::steady_clock::now());
                     });
    // counts holds every hung agent's running request count after this pass.
    QObject::connect(w.get(), &MainWindow::pollPassDone, [&](int, qint64) {
        std::vector<int> counts;
        for (int i = 0; i < kSilent; ++i)
            counts.push_back(hung.Requests(static_cast<size_t>(i)));
        if (counting)
            askedByPass.push_back(counts);
        // Counted from the pass after the agent has its UPS's data (until then it is asked as
        // one that does not answer).
        counting |= StateOf(*w, "live") == "Ok";
        // The pass on which the live row first shows Ok pushes its counts as a baseline. Every
        // later entry is then compared with the one before it.
        if (askedByPass.empty() && counting)
            askedByPass.push_back(counts);
    });
    // Ten entries are one baseline plus the nine counted passes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return askedByPass.size() >= 10; }, 90000)) << agent1.Stderr();
    EXPECT_EQ(StateOf(*w, "live"), "Ok");
    EXPECT_EQ(StateOf(*w, "hung 2"), ExchangeClient::kBadAnswerText);
    // Row kSilent + 3 is the last row, one of the unreachable hosts.
    EXPECT_EQ(StateOf(*w, QString("hung %1").arg(kSilent + 3)), ExchangeClient::kNoAgentText);
    // Every hung agent was asked on every fourth of the nine passes counted, and on no other.
    for (int i = 0; i < kSilent; ++i) {
        std::vector<int> askedOn;
        // askedOn lists the counted passes on which agent i's count changed. Neighbours must be
        // exactly 4 apart, as in 2 and 6, or 1, 5 and 9.
        for (size_t p = 1; p < askedByPass.size(); ++p)
            if (askedByPass[p][static_cast<size_t>(i)] != askedByPass[p - 1][static_cast<size_t>(i)])
                askedOn.push_back(static_cast<int>(p));
        ASSERT_GE(askedOn.size(), 2u) << "hung agent " << i;
        for (size_t k = 1; k < askedOn.size(); ++k)
            EXPECT_EQ(askedOn[k] - askedOn[k - 1], 4) << "hung agent " << i;
    }
    // The live UPS answered on every pass, never more than one time-out plus a pause apart.
    ASSERT_GE(liveAnswers.size(), 9u);
    // On the pass that asks the 42 dead rows, asking them one after another at 300 ms each would
    // break this 1500 ms bound many times over.
    for (size_t i = 1; i < liveAnswers.size(); ++i)
        EXPECT_LT(liveAnswers[i] - liveAnswers[i - 1], 1500ms) << i;
    // Every hung agent's MostOpen must be 1, alongside the per-pass ask pattern checked above.
    for (int i = 0; i < kSilent; ++i)
        EXPECT_EQ(hung.MostOpen(static_cast<size_t>(i)), 1);
}

} // namespace
} // namespace zentrova::console
