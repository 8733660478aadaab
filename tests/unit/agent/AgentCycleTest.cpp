#include "agent/Agent.h"
#include "shared/Cp1251.h"
#include "shared/IniDocument.h"
#include "shared/Tini.h"

#include "tests/support/ScriptedUps.h"
#include "tests/support/TestSupport.h"

#include <map>

#include <gtest/gtest.h>

namespace zentrova {
namespace {

using test::NoSleep;
using test::ScriptedUps;
using test::TempProgramFolder;

class AgentCycleTest : public testing::Test {
protected:
    void Start(const std::string& ini = "[Ups1]\nComPort=COM1\n") {
        folder.WriteData("Tessbar.ini", ini);
        auto device = std::make_unique<ScriptedUps>();
        ups = device.get();
        ups->connects = connects;
        Agent::Options options;
        options.programFolder = folder.Path();
        options.device = std::move(device);
        options.runCycleThread = false;
        options.runServer = false;
        options.sleeper = &noSleep;
        agent = std::make_unique<Agent>(std::move(options));
        agent->RunUpsControlProcess(1);
    }
    std::string Snapshot(const std::string& key) {
        return Tini(folder.DataPath("OnlineUps1.ini")).ReadString("Software\\Quillat\\Zentrova\\Ups1", key, "<none>");
    }

    // Members are destroyed in reverse order, so the Agent goes before the temporary folder it
    // writes into.
    TempProgramFolder folder;
    NoSleep noSleep;
    bool connects = true;
    // Not owning: the Agent owns the device, so this pointer is only valid while `agent` lives.
    ScriptedUps* ups = nullptr;
    std::unique_ptr<Agent> agent;
};

// The state holds hundredths while the snapshot holds whole units: 23000 is written as 230, 1212
// as 12 and 2736 as 27. SendDateTime depends on the clock, so only its length is pinned.
TEST_F(AgentCycleTest, AFullCycleFillsTheStateRoundedHalfToEven) {
    Start();
    ups->status.L[3] = true; // on line
    ups->status.L[7] = true; // replace battery
    agent->UpsStateTimerTimer();
    TUpsState s = agent->CopyUpsState();
    EXPECT_TRUE(s.DataInUpsStateIsReady);
    EXPECT_TRUE(s.LedPowerOk);
    EXPECT_TRUE(s.LedReplaceBattery);
    EXPECT_FALSE(s.LedOnBattery);
    EXPECT_EQ(s.InVoltage_, 23000);    // 229.996
    EXPECT_EQ(s.Loading_, 1212);       // 1212.5 goes to the even neighbour
    EXPECT_EQ(s.MaxTimeWork, 42);      // 41.5 -> 42
    EXPECT_EQ(s.BatteryCharge, 100);   // 99.5 -> 100
    EXPECT_EQ(s.BatteryVoltage, 2736); // 2735.5 -> 2736
    EXPECT_EQ(s.Temperature_, 3120);
    EXPECT_EQ(s.OutVoltage_, 23000);
    EXPECT_EQ(s.FaulInfo, 5);
    EXPECT_EQ(s.Frequency, 50);
    EXPECT_EQ(s.HiFaulVoltage, 253);
    EXPECT_EQ(s.SelfTest, 4);
    EXPECT_EQ(s.FullDischargeAlarm, 2);
    EXPECT_EQ(s.CrDate.Load(), "05/03/21");
    EXPECT_EQ(s.BatChDate.Load(), "01/02/24");
    EXPECT_EQ(s.SerialUPS.Load(), "VX1234567890");
    EXPECT_EQ(s.BatteryHealth, 0xFE);
    EXPECT_EQ(s.UpsModel.Load(), "Vestra-XR 1500"); // first line, without blanks

    EXPECT_EQ(Snapshot("SendToSendaroCounter"), "1");
    EXPECT_EQ(Snapshot("InVoltage"), "230");
    EXPECT_EQ(Snapshot("Loading"), "12");
    EXPECT_EQ(Snapshot("BatteryVoltage"), "27");
    EXPECT_EQ(Snapshot("LedOnBattery"), "0");
    EXPECT_EQ(Snapshot("UpsModel"), "Vestra-XR 1500");
    EXPECT_EQ(Snapshot("SendDateTime").size(), 16u);
}

// Status and voltage are read on every one of the 17 passes. The slow block runs on passes n where
// (n-1) is a multiple of 8, which gives passes 1, 9 and 17. The model count also includes the one
// read made at start-up.
TEST_F(AgentCycleTest, TheSlowBlockRunsInTheFirstAndEveryEighthCycle) {
    Start();
    for (int i = 0; i < 17; ++i)
        agent->UpsStateTimerTimer();
    EXPECT_EQ(ups->calls["status"], 17);
    EXPECT_EQ(ups->calls["voltage"], 17);
    EXPECT_EQ(ups->calls["frequency"], 3); // cycles 1, 9 and 17
    EXPECT_EQ(ups->calls["model"], 4);     // 3 + the start-up identification
    EXPECT_EQ(Snapshot("SendToSendaroCounter"), "17");
}

// The start-up connect fails, and each pass then retries the connect instead of reading, so no
// status request is made and no snapshot file appears.
TEST_F(AgentCycleTest, ANotReadyUpsIsRetriedAndNothingIsRefreshed) {
    connects = false;
    Start();
    agent->UpsStateTimerTimer();
    agent->UpsStateTimerTimer();
    EXPECT_EQ(ups->calls["connect"], 3); // start-up and each cycle
    EXPECT_EQ(ups->calls["status"], 0);
    EXPECT_FALSE(agent->CopyUpsState().DataInUpsStateIsReady);
    EXPECT_FALSE(folder.DataExists("OnlineUps1.ini"));
    ups->connects = true;
    agent->UpsStateTimerTimer();
    agent->UpsStateTimerTimer();
    EXPECT_TRUE(agent->UpsReady());
    EXPECT_TRUE(agent->CopyUpsState().DataInUpsStateIsReady);
    // The first connection after the failed ones is logged, once.
    Tini log(agent->LogFileName());
    // LogRowCount is read once; rows are numbered from 1 to that count.
    int found = 0;
    for (int i = 1, n = log.ReadInteger("ServiceLog", "LogRowCount", 0); i <= n; ++i)
        found += log.ReadString("ServiceLog", "Row" + std::to_string(i), "")
                     .ends_with(" Связь с ИБП на порте COM1 установлена");
    EXPECT_EQ(found, 1);
}

// Pairs a ScriptedUps read name with an accessor that widens its TUpsState field to int, so one
// loop can check every field.
struct FailedReadCase {
    const char* read;
    int (*field)(const TUpsState&);
};

// A read that got no answer is no reading: its field keeps the last good value, while the other
// reads of the pass go on; the next pass reads it anew. One lost answer is no lost link: the line
// stays ready and nothing says the link was lost.
TEST_F(AgentCycleTest, AFailedReadKeepsTheLastGoodValueAndTheLineReady) {
    const FailedReadCase cases[] = {
        {"voltage", [](const TUpsState& s) { return int{s.InVoltage_}; }},
        {"loading", [](const TUpsState& s) { return int{s.Loading_}; }},
        {"runtime", [](const TUpsState& s) { return int{s.MaxTimeWork}; }},
        {"charge", [](const TUpsState& s) { return int{s.BatteryCharge}; }},
        {"batteryVoltage", [](const TUpsState& s) { return int{s.BatteryVoltage}; }},
        {"temperature", [](const TUpsState& s) { return int{s.Temperature_}; }},
        {"outVoltage", [](const TUpsState& s) { return int{s.OutVoltage_}; }},
    };
    // After the first pass every scripted value is zeroed. From then on a field of 0 means it was
    // read in that pass, while the earlier nonzero value means it was kept.
    for (const FailedReadCase& c : cases) {
        Start();
        agent->UpsStateTimerTimer();
        const int good = c.field(agent->CopyUpsState());
        ups->voltage = ups->outVoltage = 0;
        ups->loading = ups->runtime = ups->charge = ups->batteryVoltage = ups->temperature = 0;
        ups->failing = {c.read};
        agent->UpsStateTimerTimer();
        TUpsState s = agent->CopyUpsState();
        EXPECT_EQ(c.field(s), good) << c.read;
        EXPECT_TRUE(s.UPSReady) << c.read;
        EXPECT_TRUE(agent->UpsReady()) << c.read;
        // OutVoltage_ drops to 0 exactly when outVoltage was not the failed read, which shows the
        // rest of the pass went on.
        EXPECT_EQ(s.OutVoltage_ == 0, std::string(c.read) != "outVoltage") << c.read; // the others are read
        ups->failing.clear();
        agent->UpsStateTimerTimer();
        EXPECT_EQ(c.field(agent->CopyUpsState()), 0) << c.read;
    }
}

// The empty port is skipped at start-up as well as in the pass, so the count stays 0.
TEST_F(AgentCycleTest, AnEmptyConnectStringIsNeverTried) {
    Start("[Ups1]\nComPort=\n");
    agent->UpsStateTimerTimer();
    EXPECT_EQ(ups->calls["connect"], 0);
}

// The hook requests the close while loading is being read. Runtime and the slow-block frequency
// are then never asked for, and the unfinished pass leaves the state not ready.
TEST_F(AgentCycleTest, TheCloseRequestSkipsTheRemainingReads) {
    Start();
    ups->onCall = [&](const std::string& what) {
        if (what == "loading")
            agent->FormCloseQuery();
    };
    agent->UpsStateTimerTimer();
    EXPECT_EQ(ups->calls["loading"], 1);
    EXPECT_EQ(ups->calls["runtime"], 0);
    EXPECT_EQ(ups->calls["frequency"], 0);
    EXPECT_FALSE(agent->CopyUpsState().DataInUpsStateIsReady);
}

// The pass that sees the calibration flag cleared makes one extra health read and logs a row of
// importance 2. The log is stored in CP1251, so it is converted to UTF-8 before searching.
TEST_F(AgentCycleTest, TheEndOfACalibrationIsLoggedAndTheHealthReadAgain) {
    Start();
    ups->status.L[0] = true;
    agent->UpsStateTimerTimer();
    EXPECT_TRUE(agent->CopyUpsState().LedCalibration);
    int healthReads = ups->calls["health"];
    ups->status.L[0] = false;
    agent->UpsStateTimerTimer();
    EXPECT_EQ(ups->calls["health"], healthReads + 1);
    std::string log = Cp1251ToUtf8(test::ReadFileBytes(agent->LogFileName()));
    EXPECT_NE(log.find("2;"), std::string::npos);
    EXPECT_NE(log.find(" Процесс калибровки завершен "), std::string::npos);
}

// A counter seeded at 10000 is written as 0 by the next pass and as 1 by the pass after.
TEST_F(AgentCycleTest, TheSnapshotCounterWrapsAfterTenThousand) {
    Start();
    folder.WriteData("OnlineUps1.ini", "[Software\\Quillat\\Zentrova\\Ups1]\nSendToSendaroCounter=10000\n");
    agent->UpsStateTimerTimer();
    EXPECT_EQ(Snapshot("SendToSendaroCounter"), "0");
    agent->UpsStateTimerTimer();
    EXPECT_EQ(Snapshot("SendToSendaroCounter"), "1");
}

// With a limit of 50 and temperatures in hundredths, 4800 (48.00) and above raises, while only
// values under 4600 clear. 4600 and 4799 do neither, so the state holds between the two
// thresholds.
TEST(OverheatRuleTest, RaisesTwoDegreesBelowTheLimitAndClearsFourBelow) {
    struct Case {
        uint16_t temperature;
        bool raises, clears;
    };
    for (Case c : {Case{4800, true, false}, Case{4799, false, false}, Case{4599, false, true}, Case{4600, false, false},
                   Case{0, false, true}, Case{9900, true, false}}) {
        EXPECT_EQ(Agent::OverheatRaises(c.temperature, 50), c.raises) << c.temperature;
        EXPECT_EQ(Agent::OverheatClears(c.temperature, 50), c.clears) << c.temperature;
    }
}

} // namespace
} // namespace zentrova
