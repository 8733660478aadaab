#include "agent/Agent.h"
#include "shared/Cp1251.h"
#include "shared/Tini.h"

#include "tests/support/ScriptedUps.h"
#include "tests/support/TestSupport.h"

#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

namespace zentrova {
namespace {

using test::ScriptedUps;
using test::TempProgramFolder;

class RecordingSleeper : public Sleeper {
public:
    void SleepMs(int ms) override { slept.push_back(ms); }
    std::vector<int> slept;
};

// Shutdown, hibernation and the user's programs all run the recording stand-in.
class AgentProtectionTest : public testing::Test {
protected:
    static std::string RecorderPath() { return std::filesystem::path(ZENTROVA_TEST_TOOLS_DIR) / "record-call.sh"; }
    void Start(const std::string& upsKeys) {
        recorder = RecorderPath();
        calls = folder.Path() + "/calls.txt";
        folder.WriteData("Tessbar.ini", "[Harvola]\nSoundShutDownEvent=0\nShutdownCommand=" + recorder + " " + calls +
                                            " shutdown\nHibernateCommand=" + recorder + " " + calls +
                                            " hibernate\n[Ups1]\nComPort=COM1\n" + upsKeys);
        auto device = std::make_unique<ScriptedUps>();
        ups = device.get();
        ups->status.L[3] = true;
        Agent::Options options;
        options.programFolder = folder.Path();
        options.device = std::move(device);
        options.runCycleThread = false;
        options.runServer = false;
        options.sleeper = &sleeper;
        agent = std::make_unique<Agent>(std::move(options));
        agent->RunUpsControlProcess(1);
    }
    // A UPS on battery: the cycle reads it so from now on.
    void MainsFails() {
        ups->status.L[3] = false;
        ups->status.L[4] = true;
        agent->PowerFault();
    }
    std::vector<std::string> Rows() {
        Tini log(agent->LogFileName());
        std::vector<std::string> rows;
        for (int i = 1, n = log.ReadInteger("ServiceLog", "LogRowCount", 0); i <= n; ++i) {
            std::string row = log.ReadString("ServiceLog", "Row" + std::to_string(i), "");
            rows.push_back(row.substr(0, 2) + row.substr(std::min(row.size(), size_t{22})));
        }
        return rows;
    }
    std::vector<std::string> RowsAfter(const std::string& first) {
        auto rows = Rows();
        auto it = std::find(rows.begin(), rows.end(), first);
        return it == rows.end() ? std::vector<std::string>{} : std::vector<std::string>(it, rows.end());
    }
    std::string Calls() { return test::ReadFileBytes(calls); }
    long CallCount() {
        std::string c = Calls();
        return std::count(c.begin(), c.end(), '\n');
    }
    void Answer(int answer) {
        TUpsCommand c{};
        c.CmdId = ++nextId;
        c.CommandIndex = 41;
        c.iParam = answer;
        agent->ExecCmd(c);
    }

    TempProgramFolder folder;
    RecordingSleeper sleeper;
    ScriptedUps* ups = nullptr;
    std::unique_ptr<Agent> agent;
    std::string recorder, calls;
    int nextId = 0;
};

TEST_F(AgentProtectionTest, TheChargeLimitRunsTheWholeSequenceOnce) {
    Start("CheckBoxRunPrgFaulEventFaul=1\nCheckBoxWaitRunProgramFaul=1\nSpinEditWaitRunProgramFaul=7\n"
          "CheckBoxSutDownUPSFaul=1\nSpinEditPauseBeforeUPSTurnOff=120\nCheckBoxShutDownPCfaul=1\n"
          "EditRunBeforeShutDown=" +
          RecorderPath() + "\n");
    ups->charge = 50; // exactly the default limit
    MainsFails();
    EXPECT_TRUE(agent->CopyUpsState().EventPowerFault);
    agent->UpsStateTimerTimer();
    agent->UpsStateTimerTimer(); // the latch keeps a second pass from acting again
    EXPECT_EQ(RowsAfter("2;Сбой питания. Небыло перехода на батарею.: Небыло перехода на батарею."),
              (std::vector<std::string>{"2;Сбой питания. Небыло перехода на батарею.: Небыло перехода на батарею.",
                                        "2;- заряд ИБП составил менее 50%",
                                        "2;Запуск " + recorder + "  :33:  Результат: 33"}));
    EXPECT_EQ(ups->calls["setOffTime=120"], 1);
    EXPECT_EQ(ups->calls["offUntilMains"], 1);
    EXPECT_NE(std::find(sleeper.slept.begin(), sleeper.slept.end(), 7000), sleeper.slept.end());
    EXPECT_TRUE(test::WaitFor([&] { return Calls().find("shutdown") != std::string::npos; }));
    EXPECT_EQ(CallCount(), 1); // one shutdown (the program, started without arguments, records nothing)
}

// A signal character seen inside a transaction opens the event at once; its refresh and row come
// from the cycle, before the sequence acts on it.
TEST_F(AgentProtectionTest, AnEventASignalOpenedIsLoggedBeforeItsSequenceActs) {
    Start("CheckBoxSutDownUPSFaul=1\nSpinEditPauseBeforeUPSTurnOff=120\n");
    ups->charge = 50;
    ups->status.L[3] = false;
    ups->status.L[4] = true;
    const int before = ups->calls["status"];
    agent->PowerSignal(true);
    EXPECT_TRUE(agent->CopyUpsState().EventPowerFault);
    EXPECT_EQ(ups->calls["status"], before); // no request from the signal itself
    agent->UpsStateTimerTimer();
    EXPECT_EQ(RowsAfter("2;Сбой питания. Небыло перехода на батарею.: Небыло перехода на батарею."),
              (std::vector<std::string>{"2;Сбой питания. Небыло перехода на батарею.: Небыло перехода на батарею.",
                                        "2;- заряд ИБП составил менее 50%"}));
    EXPECT_EQ(ups->calls["setOffTime=120"], 1);
}

TEST_F(AgentProtectionTest, AboveTheLimitWithinTheTimeNothingActs) {
    Start("MaxWrkTimeAtBatEdit=5\n");
    ups->charge = 51;
    MainsFails();
    agent->UpsStateTimerTimer();
    EXPECT_EQ(RowsAfter("2;- заряд ИБП составил менее 50%").size(), 0u);
    EXPECT_TRUE(agent->CopyUpsState().EventPowerFault);
}

// A charge read that got no answer during a mains failure reads as 0 from the device; the charge
// rule must not take it for an empty battery.
TEST_F(AgentProtectionTest, AFailedChargeReadStartsNoSequence) {
    Start("CheckBoxSutDownUPSFaul=1\nCheckBoxShutDownPCfaul=1\nMaxWrkTimeAtBatEdit=60\n");
    ups->charge = 99.9;
    agent->UpsStateTimerTimer();
    MainsFails();
    agent->UpsStateTimerTimer();
    ups->charge = 0;
    ups->failing = {"charge"};
    agent->UpsStateTimerTimer();
    EXPECT_EQ(agent->CopyUpsState().BatteryCharge, 100);
    EXPECT_TRUE(agent->CopyUpsState().UPSReady); // one lost answer is no lost link
    ups->charge = 99.8;
    ups->failing.clear();
    agent->UpsStateTimerTimer();
    EXPECT_TRUE(agent->CopyUpsState().EventPowerFault);
    EXPECT_EQ(agent->CopyUpsState().BatteryCharge, 100);
    EXPECT_EQ(RowsAfter("2;- заряд ИБП составил менее 50%").size(), 0u);
    EXPECT_EQ(ups->calls["offUntilMains"], 0);
    EXPECT_EQ(CallCount(), 0);
    // The link's short absence was never reported, so its return is not either: the start-up row only.
    auto rows = Rows();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "1;Связь с ИБП на порте COM1 установлена"), 1);
}

// One answer of each kind lost, on battery: the line stays ready, no "link lost" row, the charge
// rule waits for a charge really read (never the neutral 0), and the time-on-battery rule, which
// needs no charge, still acts.
TEST_F(AgentProtectionTest, OnBatteryALostAnswerHoldsBackOnlyTheRuleOnThatValue) {
    const char* reads[] = {"voltage", "loading", "runtime", "charge", "batteryVoltage", "temperature", "outVoltage"};
    for (const char* read : reads) {
        Start("CheckBoxShutDownPCfaul=1\nMaxWrkTimeAtBatEdit=600\nSpinEditMinLoadEventFaul=50\n");
        std::filesystem::remove(calls);
        ups->failing = {read}; // from the first pass: this value was never read
        ups->charge = 0;       // what a failed charge read gives
        MainsFails();
        for (int pass = 0; pass < 3; ++pass) {
            agent->UpsStateTimerTimer();
            EXPECT_TRUE(agent->CopyUpsState().UPSReady) << read;
        }
        for (const auto& row : Rows())
            EXPECT_EQ(row.find("Потеряна связь"), std::string::npos) << read << ": " << row;
        // With the charge read (as 0), the charge rule acts; without it, it waits.
        EXPECT_EQ(CallCount(), std::string(read) == "charge" ? 0 : 1) << read << Calls();
        ups->failing.clear();
        agent->UpsStateTimerTimer();
        EXPECT_EQ(CallCount(), 1) << read << Calls(); // read at last: 0 % is under the limit
    }
}

TEST_F(AgentProtectionTest, TheTimeOnBatteryActsWhileTheChargeCannotBeRead) {
    Start("CheckBoxShutDownPCfaul=1\nMaxWrkTimeAtBatEdit=0\n");
    ups->failing = {"charge"};
    ups->charge = 0;
    MainsFails();
    agent->UpsStateTimerTimer();
    EXPECT_EQ(CallCount(), 1) << Calls();
    EXPECT_EQ(RowsAfter("2;- заряд ИБП составил менее 50%").size(), 0u);
}

TEST_F(AgentProtectionTest, AnAnswerOfOneActsAtOnceAndACancelHoldsBackAllButTheChargeLimit) {
    Start("MaxWrkTimeAtBatEdit=0\nCheckBoxShutDownPCfaul=1\n");
    ups->charge = 90;
    MainsFails();
    Answer(2); // cancel: the time on battery (already over) no longer starts the sequence
    agent->UpsStateTimerTimer();
    EXPECT_EQ(Calls(), "");
    ups->charge = 40; // but the battery running out still does
    agent->UpsStateTimerTimer();
    EXPECT_TRUE(test::WaitFor([&] { return Calls().find("shutdown") != std::string::npos; }));

    // Mains back and lost again: a new event starts without an answer, and 1 acts at once.
    agent->PowerRestore();
    ups->charge = 90;
    Tini(folder.DataPath("Tessbar.ini")).WriteString("Ups1", "MaxWrkTimeAtBatEdit", "60");
    MainsFails();
    EXPECT_EQ(agent->CopyUpsState().UserCommandToEventPowerFault, 0);
}

TEST_F(AgentProtectionTest, HibernationIsLoggedAroundTheSleep) {
    Start("CheckBoxShutDownPCfaul=1\nComboBoxMethodShutDownPCfaul=1\n");
    ups->charge = 10;
    MainsFails();
    agent->UpsStateTimerTimer();
    auto rows = Rows();
    auto hib = std::find(rows.begin(), rows.end(), "2;Гибернация.");
    ASSERT_NE(hib, rows.end());
    EXPECT_EQ(*(hib + 1), "1;Перезапуск планировщика.");
    EXPECT_NE(Calls().find("hibernate"), std::string::npos);
    // Woken on battery with the charge still low: no second hibernation without a new event.
    agent->UpsStateTimerTimer();
    EXPECT_EQ(CallCount(), 1);
}

TEST_F(AgentProtectionTest, ProgramsAreStartedWithoutAShellAndMissingOnesLogged) {
    Start("CheckBoxRunPrgImmediateFaul=1\nEditRunPrgImmediateFaul=/nonexistent/save.sh\n"
          "CheckBoxRunPrgRestoreFaul=1\nEditRunPrgRestoreFaul=   \n");
    MainsFails();
    agent->PowerRestore();
    auto rows = Rows();
    EXPECT_NE(std::find(rows.begin(), rows.end(), "2;Запуск /nonexistent/save.sh  :2:  Результат: 2"), rows.end());
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](auto& r) { return r.find("Запуск") != std::string::npos; }),
              1); // a blank restore program is not started
    EXPECT_NE(std::find(rows.begin(), rows.end(), "2;Питание восстановлено."), rows.end());
}

TEST_F(AgentProtectionTest, AProgramOthersCouldChangeIsRefusedAndAnAcceptedOneRuns) {
    const std::string ran = folder.Path() + "/ran.txt";
    const std::string good = folder.Path() + "/on-fault.sh";
    test::WriteFileBytes(good, "#!/bin/sh\necho ran >>" + ran + "\n");
    ::chmod(good.c_str(), 0755);
    const std::string writable = folder.Path() + "/on-restore.sh";
    test::WriteFileBytes(writable, "#!/bin/sh\necho ran >>" + ran + "\n");
    ::chmod(writable.c_str(), 0777);
    Start("CheckBoxRunPrgImmediateFaul=1\nEditRunPrgImmediateFaul=on-fault.sh\n"
          "CheckBoxRunPrgRestoreFaul=1\nEditRunPrgRestoreFaul=" +
          writable + "\n");
    MainsFails();
    agent->PowerRestore();
    auto rows = Rows();
    EXPECT_NE(std::find(rows.begin(), rows.end(), "2;Запуск on-fault.sh  :33:  Результат: 33"), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), "2;Запуск " + writable + "  :13:  Результат: 13"), rows.end());
    EXPECT_TRUE(test::WaitFor([&] { return test::ReadFileBytes(ran) == "ran\n"; }));
}

TEST_F(AgentProtectionTest, NoEventDuringACalibration) {
    Start("");
    ups->status.L[0] = true;
    agent->UpsStateTimerTimer(); // the UPS reports its calibration
    agent->PowerFault();
    EXPECT_FALSE(agent->CopyUpsState().EventPowerFault);
}

TEST_F(AgentProtectionTest, OverheatOpensActsAndCloses) {
    Start("CheckBoxOverHeatShutDownOrHibernate=1\n");
    ups->temperature = 48.0;
    agent->UpsStateTimerTimer();
    EXPECT_TRUE(agent->CopyUpsState().EventOwerHeat);
    EXPECT_EQ(Calls(), "");
    ups->temperature = 51.0;
    agent->UpsStateTimerTimer();
    EXPECT_TRUE(test::WaitFor([&] { return Calls().find("shutdown") != std::string::npos; }));
    ups->temperature = 45.0;
    agent->UpsStateTimerTimer();
    EXPECT_FALSE(agent->CopyUpsState().EventOwerHeat);
    EXPECT_EQ(RowsAfter("2;Перегрев ИБП!: 48: Температура ИБП составила: 48"),
              (std::vector<std::string>{"2;Перегрев ИБП!: 48: Температура ИБП составила: 48",
                                        "2;- температура ИБП составила: 51 гр.", "2;Температура восстановлена."}));
}

TEST_F(AgentProtectionTest, ANormalTemperatureDoesNotFreeThePowerFaultLatch) {
    Start("CheckBoxShutDownPCfaul=1\n");
    ups->charge = 10;
    ups->temperature = 30.0; // below the limit minus 4 at every pass
    MainsFails();
    for (int i = 0; i < 3; ++i)
        agent->UpsStateTimerTimer();
    EXPECT_EQ(CallCount(), 1);
}

} // namespace
} // namespace zentrova
