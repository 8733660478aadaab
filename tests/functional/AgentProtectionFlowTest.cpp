// The agent's protective job end to end: the simulated UPS loses the mains, overheats or is
// switched off by the planner, and the agent acts as configured. Shutdown, hibernation and the
// user's program are stand-ins that record their calls; nothing happens to this machine.
#include "shared/AcPassHash.h"
#include "shared/DateTime.h"
#include "shared/ExchangeClient.h"
#include "shared/ExchangePayloads.h"
#include "shared/Tini.h"

#include "tests/support/SimulatedUps.h"
#include "tests/support/TestSupport.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

namespace zentrova::test {
namespace {

using namespace std::chrono_literals;

class AgentProtectionFlowTest : public testing::Test {
protected:
    // The simulator must be up before StartAgent, because the configuration written there names
    // its link as the line's ComPort; on failure the simulator's stderr is printed.
    void SetUp() override { ASSERT_TRUE(ups.Start()) << ups.Process().Stderr(); }

    // harvolaKeys are placed at the end of the [Harvola] section and upsKeys at the end of [Ups1];
    // harvolaKeys is joined directly to the "[Ups1]" header, so a non-empty value must end with
    // its own newline.
    void StartAgent(const std::string& upsKeys, const std::string& harvolaKeys = "") {
        // The port is picked once per StartAgent; Launch reuses it, so a relaunched agent answers
        // on the same port and writes to the same log file that Rows reads.
        port = FreeTcpPort();
        // Both the shutdown/hibernate recorder and the user's program append to this one file, so
        // the order of its lines is the order in which the agent ran them.
        calls = folder.Path() + "/calls.txt";
        const std::string recorder =
            std::filesystem::path(ZENTROVA_TEST_TOOLS_DIR) / "record-call.sh";
        // The user's program: records that it ran, and in which folder.
        program = folder.Path() + "/programs/save-work.sh";
        std::filesystem::create_directories(folder.Path() + "/programs");
        // The script prints its working directory, which lets the first test check that the agent
        // runs the program from inside the programs folder.
        WriteFileBytes(program, "#!/bin/sh\necho \"program $(pwd)\" >>" + calls + "\n");
        // Without the execute bits the agent could not run the script directly.
        chmod(program.c_str(), 0755);
        // Each command runs the recorder with the calls file and one word, so Calls() shows
        // "shutdown" or "hibernate" once the agent has acted; the user's program goes in as
        // EditRunBeforeShutDown.
        folder.WriteData("Tessbar.ini",
                         "[Harvola]\nLineCount=1\nWrite_Wait_ReadInterval=30\nUpsStateUpdateInterval=1\n"
                         "ShutdownCommand=" + recorder + " " + calls + " shutdown\n"
                         "HibernateCommand=" + recorder + " " + calls + " hibernate\n" + harvolaKeys +
                             "[Ups1]\nComPort=" + ups.Link() + "\nUPSserverIP=127.0.0.1\nUDPport=" +
                             std::to_string(port) + "\nEditRunBeforeShutDown=" + program + "\n" + upsKeys);
        // Kept apart from StartAgent so a test can stop the agent, edit Tessbar.ini and start it
        // again on the same files.
        Launch();
    }
    void Launch() {
        // The agent counts as ready only once it reports DataInUpsStateIsReady over the exchange
        // port; until then a failing start prints its stderr and the log rows.
        ASSERT_TRUE(agent.Start("nodrik", {"start", "1"}, folder.Path()));
        ASSERT_TRUE(WaitFor([&] { return State().DataInUpsStateIsReady; }, 30s))
            << agent.Stderr() << ::testing::PrintToString(Rows());
    }
    template <typename Record>
    bool Exchange(int32_t code, Record& payload) {
        std::string error;
        return client.SrvExchange("127.0.0.1", port, "", error, code, sizeof payload, &payload);
    }
    TUpsState State() {
        // Value-initialised, so a failed exchange returns an all-zero record rather than leftover
        // data.
        TUpsState s{};
        Exchange(kCmdGetUpsState, s);
        return s;
    }
    void Answer(int answer) {
        TUpsCommand c{};
        // The console's answer travels in both CmdId and iParam; in these tests 2 holds the action
        // back and 1 starts it at once.
        c.CmdId = 777000 + answer;
        c.CommandIndex = 41;
        c.iParam = answer;
        // Retried for up to 20 s until the agent reports CmdExecuted; each try sends a fresh copy
        // of c, so a reply written into ask never changes the next request.
        ASSERT_TRUE(WaitFor([&] {
            TUpsCommand ask = c;
            return Exchange(kCmdExecuteCommand, ask) && ask.CmdExecuted;
        }, 20s));
    }
    // The log's rows without their date and time.
    std::vector<std::string> Rows() {
        // Rebuilds the log's file name from the link and port; e.g. link "/dev/pts/3" with port
        // 40000 gives "Ups_dev_pts_3_40000.log".
        std::string name = ups.Link() + "_" + std::to_string(port);
        for (char& c : name)
            if (c == '/' || c == ':')
                c = '_';
        Tini log(folder.DataPath("Ups" + name + ".log"));
        std::vector<std::string> rows;
        // A missing log or count gives 0 and an empty list.
        for (int i = 1, n = log.ReadInteger("ServiceLog", "LogRowCount", 0); i <= n; ++i) {
            std::string row = log.ReadString("ServiceLog", "Row" + std::to_string(i), "");
            // Keeps the level and ';' (first two characters) and drops the next 20, the date and
            // time; std::min stops substr from throwing on a row shorter than 22 characters.
            rows.push_back(row.substr(0, 2) + row.substr(std::min(row.size(), size_t{22})));
        }
        return rows;
    }
    // Prefixes match the stripped rows, so they include the level digit, e.g. "2;…".
    bool HasRow(const std::string& prefix) {
        for (const auto& r : Rows())
            if (r.starts_with(prefix))
                return true;
        return false;
    }
    // Positions of the rows starting with each prefix, in the order given; -1 for a missing one.
    std::vector<int> RowOrder(const std::vector<std::string>& prefixes) {
        auto rows = Rows();
        std::vector<int> at;
        for (const auto& p : prefixes) {
            // Only the first matching row counts, so a message repeated later is placed by its
            // earliest occurrence.
            auto it = std::find_if(rows.begin(), rows.end(), [&](auto& r) { return r.starts_with(p); });
            at.push_back(it == rows.end() ? -1 : static_cast<int>(it - rows.begin()));
        }
        return at;
    }
    std::string Calls() { return ReadFileBytes(calls); }

    // Declared before the simulator, so the folder exists when the simulator is built from its
    // path; members are destroyed in reverse order, the agent first and the folder last.
    TempProgramFolder folder;
    SimulatedUps ups{folder.Path()};
    ChildProcess agent;
    ExchangeClient client{10000ms}; // a margin for a busy machine: the agent answers from memory
    // Stays 0 until StartAgent picks a free port.
    int port = 0;
    std::string calls, program;
};

TEST_F(AgentProtectionFlowTest, AMainsFailureRunsTheWholeConfiguredSequence) {
    // PC shutdown, the user's program and the UPS switch-off with a 180 s pause are all enabled,
    // with a 60 s limit on battery.
    StartAgent("CheckBoxRunPrgFaulEventFaul=1\nCheckBoxWaitRunProgramFaul=1\nSpinEditWaitRunProgramFaul=1\n"
               "CheckBoxSutDownUPSFaul=1\nSpinEditPauseBeforeUPSTurnOff=180\nCheckBoxShutDownPCfaul=1\n"
               "MaxWrkTimeAtBatEdit=60\n");
    ASSERT_EQ(ups.Control("mains off"), "OK mains=off");
    ASSERT_TRUE(WaitFor([&] { return State().EventPowerFault; }, 20s));
    EXPECT_EQ(Calls(), ""); // full battery: nothing yet
    // 45% is below the 50% named in the log row below, and this is what sets the sequence off,
    // well before the 60 s limit.
    ASSERT_EQ(ups.Control("charge 45"), "OK charge=45.0");
    ASSERT_TRUE(WaitFor([&] { return Calls().find("shutdown") != std::string::npos; }, 60s)) << agent.Stderr();
    // The program's line comes before the recorder's "shutdown | " line, so the program ran, in
    // its own folder, and finished before the shutdown command.
    EXPECT_TRUE(Calls().starts_with("program " + folder.Path() + "/programs\nshutdown | ")) << Calls();
    // The log row can lag behind the recorder's call, hence the wait.
    ASSERT_TRUE(WaitFor([&] { return HasRow("2;- отправлена команда: Выключить ПК."); }, 10s));
    // The UPS's switch-off delay was stepped to 180 s (its list: 020, 180, …), then "S".
    std::string sent = ups.ReceivedText();
    // Searching for "p-" only before the last 'S' proves the delay steps were sent ahead of the
    // switch-off.
    size_t off = sent.rfind('S');
    ASSERT_NE(off, std::string::npos);
    EXPECT_NE(sent.substr(0, off).rfind("p-"), std::string::npos);
    // The five rows must follow one another: each expected index is the power-fault row's index
    // plus 0, 1, 2, 3 and 4.
    EXPECT_EQ(RowOrder({"2;Сбой питания. ", "2;- заряд ИБП составил менее 50%", "2;Запуск " + program,
                        "2;- отправлена команда: Отключить ИБП до появления напряжения в сети.",
                        "2;- отправлена команда: Выключить ПК."}),
              (std::vector<int>{RowOrder({"2;Сбой питания. "})[0], RowOrder({"2;Сбой питания. "})[0] + 1,
                                RowOrder({"2;Сбой питания. "})[0] + 2, RowOrder({"2;Сбой питания. "})[0] + 3,
                                RowOrder({"2;Сбой питания. "})[0] + 4}));
}

TEST_F(AgentProtectionFlowTest, TheMainsReturningBeforeTheLimitEndsTheEvent) {
    // Only the PC shutdown is enabled and the mains return well within the 60 s limit with the
    // battery still full, so nothing may be run.
    StartAgent("CheckBoxShutDownPCfaul=1\nMaxWrkTimeAtBatEdit=60\n");
    ASSERT_EQ(ups.Control("mains off"), "OK mains=off");
    ASSERT_TRUE(WaitFor([&] { return State().EventPowerFault; }, 20s));
    ASSERT_EQ(ups.Control("mains on"), "OK mains=on");
    ASSERT_TRUE(WaitFor([&] { return !State().EventPowerFault; }, 20s));
    EXPECT_TRUE(WaitFor([&] { return HasRow("2;Питание восстановлено."); }, 10s));
    EXPECT_EQ(Calls(), "");
}

TEST_F(AgentProtectionFlowTest, AConsolesAnswerActsAtOnceOrCancels) {
    StartAgent("CheckBoxShutDownPCfaul=1\nMaxWrkTimeAtBatEdit=0\n");
    ASSERT_EQ(ups.Control("mains off"), "OK mains=off");
    ASSERT_TRUE(WaitFor([&] { return Calls().find("shutdown") != std::string::npos; }, 30s)); // time limit 0
    ASSERT_EQ(ups.Control("mains on"), "OK mains=on");
    ASSERT_TRUE(WaitFor([&] { return !State().EventPowerFault; }, 20s));

    // With a longer limit the user's "act now" starts it, and "cancel" holds it back.
    Tini(folder.DataPath("Tessbar.ini")).WriteString("Ups1", "MaxWrkTimeAtBatEdit", "60");
    // The agent is stopped so that the new limit is read when it starts again; the test waits for
    // the process to exit first.
    agent.Signal(SIGTERM);
    ASSERT_TRUE(agent.Wait(10s).has_value());
    // The connection belonged to the stopped process.
    client.Close();
    // Empties the record so the shutdown from the first half cannot satisfy the checks below.
    WriteFileBytes(calls, "");
    Launch();
    ASSERT_EQ(ups.Control("mains off"), "OK mains=off");
    ASSERT_TRUE(WaitFor([&] { return State().EventPowerFault; }, 20s));
    // "Cancel": the answer is stored in the state and nothing is run.
    Answer(2);
    EXPECT_EQ(State().UserCommandToEventPowerFault, 2);
    EXPECT_EQ(Calls(), "");
    ASSERT_EQ(ups.Control("mains on"), "OK mains=on");
    ASSERT_TRUE(WaitFor([&] { return !State().EventPowerFault; }, 20s));
    ASSERT_EQ(ups.Control("mains off"), "OK mains=off");
    ASSERT_TRUE(WaitFor([&] { return State().EventPowerFault; }, 20s));
    EXPECT_EQ(State().UserCommandToEventPowerFault, 0); // a new event starts without an answer
    // "Act now": the 30 s wait is shorter than the 60 s limit and the battery is full, so a
    // shutdown within it can only come from the answer.
    Answer(1);
    EXPECT_TRUE(WaitFor([&] { return Calls().find("shutdown") != std::string::npos; }, 30s));
}

TEST_F(AgentProtectionFlowTest, OverheatIsRaisedActedOnAndCleared) {
    // Overheat action enabled, method 1, which the rows below show to be hibernation.
    StartAgent("CheckBoxOverHeatShutDownOrHibernate=1\nComboBoxOverHeatShutDownMethod=1\n");
    // 48 degrees raises the event without acting; 51 makes the agent act.
    ASSERT_EQ(ups.Control("temp 48"), "OK temp=48.0");
    ASSERT_TRUE(WaitFor([&] { return State().EventOwerHeat; }, 20s));
    EXPECT_EQ(Calls(), "");
    ASSERT_EQ(ups.Control("temp 51"), "OK temp=51.0");
    ASSERT_TRUE(WaitFor([&] { return Calls().find("hibernate") != std::string::npos; }, 20s));
    ASSERT_EQ(ups.Control("temp 40"), "OK temp=40.0");
    ASSERT_TRUE(WaitFor([&] { return !State().EventOwerHeat; }, 20s));
    EXPECT_TRUE(WaitFor([&] { return HasRow("2;Температура восстановлена."); }, 10s));
    auto order = RowOrder({"2;Перегрев ИБП!: ", "2;- температура ИБП составила: 51 гр.",
                           "2;Гибернация.", "1;Перезапуск планировщика.", "2;Температура восстановлена."});
    // Sorted order with the first index at least 0 means all five rows exist, because every later
    // index is at least as large as the first.
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()) && order[0] >= 0)
        << ::testing::PrintToString(order) << ::testing::PrintToString(Rows());
}

TEST_F(AgentProtectionFlowTest, APlannedSwitchOffKeepsTheUpsOffUntilTheNextSwitchOn) {
    // PlannerDialogDuration=0 goes into [Harvola]; the UPS switch-off pause is 20 s.
    StartAgent("CheckBoxShutDownUPSPlanner=1\nSpinEditPauseBeforeUPSTurnOff=20\nCheckBoxSutDownComputerPlanner=1\n",
               "PlannerDialogDuration=0\n");
    TUpsEventBlock block{};
    block.FirstIndex = 1;
    // Two events, stored from index 1.
    block.BlockCount = 2;
    const TDateTime now = Now();
    // TDateTime counts days, so 2.0 / 86400 is 2 seconds.
    block.Events[0].EventDateTime = now + 2.0 / 86400; // switch off in 2 s: due at the first minute tick
    block.Events[0].Event = 1;
    // Switch on 10 hours later; the few minutes more cover the wait for the planner's minute tick.
    block.Events[1].EventDateTime = now + 10.0 / 24 + 3.0 / 1440;
    block.Events[1].Event = 0;
    ASSERT_TRUE(Exchange(kCmdPutEvents, block));
    // 130 s covers the wait for the planner's minute tick, the 20 s pause and the shutdown.
    ASSERT_TRUE(WaitFor([&] { return Calls().find("shutdown") != std::string::npos; }, 130s)) << agent.Stderr();
    EXPECT_TRUE(HasRow("1;Cобытие планировщика - Выключить."));
    // Stay off for 100 tenths of an hour: "@", "1", "0", "0".
    EXPECT_NE(ups.ReceivedText().find("@100"), std::string::npos) << ::testing::PrintToString(ups.ReceivedText());
    EXPECT_TRUE(HasRow("1;- отправлена команда: Отключить ИБП"));
}

TEST_F(AgentProtectionFlowTest, TheScheduleAndTheHistorySurviveARestart) {
    StartAgent("");
    TUpsEventBlock block{};
    block.FirstIndex = 1;
    block.BlockCount = 3;
    for (int i = 0; i < 3; ++i) {
        // Events 0, 1 and 2 fall 1, 2 and 3 days ahead, far enough that none of them fires during
        // the test.
        block.Events[i].EventDateTime = Now() + 1 + i; // days ahead
        block.Events[i].Event = static_cast<uint8_t>(i);
    }
    ASSERT_TRUE(Exchange(kCmdPutEvents, block));
    // -1 on a failed exchange, so the wait keeps polling while the agent is not answering.
    auto historyCount = [&] {
        TUpsDiagramBlock h{};
        h.FirstIndex = 1;
        return Exchange(kCmdGetDiagramPoints, h) ? h.TotalCount : -1;
    };
    ASSERT_TRUE(WaitFor([&] { return historyCount() >= 10; }, 60s)); // the file follows every tenth sample
    agent.Signal(SIGTERM);
    ASSERT_TRUE(agent.Wait(10s).has_value());
    client.Close();
    // Same folder and port, so the relaunched agent must load the schedule and history from its
    // files.
    Launch();
    TUpsEventBlock back{};
    back.FirstIndex = 1;
    ASSERT_TRUE(Exchange(kCmdGetEvents, back));
    EXPECT_EQ(back.TotalCount, 3);
    EXPECT_EQ(back.BlockCount, 3);
    // The third event is still the one with Event 2, so the order survived as well as the count.
    EXPECT_EQ(back.Events[2].Event, 2);
    EXPECT_GE(historyCount(), 10);
}

} // namespace
} // namespace zentrova::test
