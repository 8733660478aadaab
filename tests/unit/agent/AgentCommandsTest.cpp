/*
 * Drives an Agent in-process against a ScriptedUps, with no cycle thread, no server and no real
 * sleeps. Tests feed TExchData packets to Dispatch and call the timer methods by hand. Each test
 * starts the agent over a given Tessbar.ini, then checks the answers written back into the
 * packets, the agent's copied settings and state, the ini file and the log. Together the tests pin
 * how settings are read, checked and stored, how the UPS list answers by line number, and how
 * commands and answers to events are carried out on the cycle.
 */
#include "agent/Agent.h"
#include "shared/Cp1251.h"
#include "shared/ExchangePayloads.h"
#include "shared/Tini.h"
#include "shared/UpsSettingFields.h"

#include "tests/support/ScriptedUps.h"
#include "tests/support/TestSupport.h"

#include <climits>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

namespace zentrova {
namespace {

using test::NoSleep;
using test::ScriptedUps;
using test::TempProgramFolder;

class AgentCommandsTest : public testing::Test {
protected:
    // The ini is written first so the agent finds it when it starts. ups keeps a raw pointer to
    // the device whose ownership moves into the agent, so the pointer is valid only while agent
    // lives.
    void Start(const std::string& ini = "[Harvola]\nLineCount=2\n[Ups1]\nComPort=COM1\n") {
        folder.WriteData("Tessbar.ini", ini);
        auto device = std::make_unique<ScriptedUps>();
        ups = device.get();
        Agent::Options options;
        options.programFolder = folder.Path();
        options.device = std::move(device);
        options.runCycleThread = false;
        options.runServer = false;
        options.sleeper = &noSleep;
        agent = std::make_unique<Agent>(std::move(options));
        agent->RunUpsControlProcess(1);
    }

    // Copies the whole record into Data, while SizeData carries size. A test can set size to a
    // value the agent refuses.
    template <typename Record>
    TExchData Packet(int32_t command, const Record& payload, int32_t size = sizeof(Record)) {
        TExchData p{};
        p.Command = command;
        p.SizeData = size;
        std::memcpy(p.Data, &payload, sizeof payload);
        return p;
    }
    template <typename Record>
    Record Answer(const TExchData& p) {
        Record r;
        std::memcpy(&r, p.Data, sizeof r);
        return r;
    }
    // Sends a command as a console does and runs one tick of the cycle.
    TUpsCommand Run(int32_t index, int32_t iParam = 0, const std::string& sParam = "", double rParam = 0) {
        // Each call gets its own CmdId. The packet is dispatched, one cycle tick runs the queued
        // command, and the same packet is dispatched again so the answer read from it reflects the
        // result.
        TUpsCommand c{};
        c.CmdId = ++nextId;
        c.CommandIndex = index;
        c.iParam = iParam;
        c.rParam = rParam;
        c.sParam.Store(sParam);
        TExchData p = Packet(3, c);
        agent->Dispatch(p);
        agent->UpsStateAndCmdTimerTimer();
        agent->Dispatch(p);
        return Answer<TUpsCommand>(p);
    }
    std::string Ini(const std::string& section, const std::string& key) {
        // <missing> marks a key absent from the file, as distinct from an empty value.
        return Tini(folder.DataPath("Tessbar.ini")).ReadString(section, key, "<missing>");
    }
    std::string Log() { return Cp1251ToUtf8(test::ReadFileBytes(agent->LogFileName())); }

    TempProgramFolder folder;
    NoSleep noSleep;
    ScriptedUps* ups = nullptr;
    std::unique_ptr<Agent> agent;
    int32_t nextId = 1000;
};

TEST_F(AgentCommandsTest, TheFirstStartWritesEverySettingWithItsDefault) {
    Start();
    std::string file = test::ReadFileBytes(folder.DataPath("Tessbar.ini"));
    size_t last = 0;
    // Each setting must appear with its default and after the previous one, so the file follows
    // the order of kUpsSettingFields.
    for (const auto& f : kUpsSettingFields) {
        size_t at = file.find(std::string(f.key) + "=" + f.defaultValue + "\n");
        ASSERT_NE(at, std::string::npos) << f.key;
        EXPECT_GT(at, last) << f.key << " out of order";
        last = at;
    }
    TUpsSetting s = agent->CopyUpsSetting();
    EXPECT_TRUE(s.UpsSettingReady);
    EXPECT_EQ(s.SpinEditMinLoadEventFaul, 50);
    EXPECT_EQ(s.SpinEditPauseBeforeUPSTurnOff, 180);
    EXPECT_EQ(s.SpinEditOverHeatWait, 20);
}

TEST_F(AgentCommandsTest, StoredValuesAreReadNarrowedAndBooleansOnlyWhenOne) {
    // Four bad stored values: a boolean of 2, a number too wide for 16 bits, a non-number, and a
    // 150-character text.
    Start("[Ups1]\nComPort=COM1\nCheckBoxShutDownPCfaul=2\nSpinEditOverHeatVal=65581\nSpinEditMinLoadEventFaul=abc\n"
          "EditRunBeforeShutDown=" +
          std::string(150, 'x') + "\n");
    TUpsSetting s = agent->CopyUpsSetting();
    EXPECT_FALSE(s.CheckBoxShutDownPCfaul);
    EXPECT_EQ(s.SpinEditOverHeatVal, 45); // 65581 keeps its low 16 bits
    // abc is not a number, so the default 50 is used.
    EXPECT_EQ(s.SpinEditMinLoadEventFaul, 50);
    // The 150 characters are cut to the 100 the field holds.
    EXPECT_EQ(s.EditRunBeforeShutDown.Load(), std::string(100, 'x'));
    EXPECT_EQ(Ini("Ups1", "CheckBoxShutDownPCfaul"), "2"); // left as it is
    EXPECT_EQ(Ini("Ups1", "SpinEditMinLoadEventFaul"), "abc");
}

TEST_F(AgentCommandsTest, AClientReadsAndReplacesTheSettings) {
    Start();
    TUpsSetting s = agent->CopyUpsSetting();
    s.UpsSettingReady = false;
    s.CheckBoxShutDownPCfaul = true;
    s.SpinEditOverHeatVal = 55;
    // A line break in a text is refused whole: the stored record answers and nothing is written.
    const TUpsSetting stored = agent->CopyUpsSetting();
    s.EditRunBeforeShutDown.Store("/usr/local/bin/save-work\r\n[Harvola]\nLineCount=99");
    TExchData refused = Packet(5, s);
    agent->Dispatch(refused);
    // The refused packet comes back holding the stored record byte for byte. Neither the boolean
    // nor LineCount changed in the file.
    EXPECT_EQ(std::memcmp(refused.Data, &stored, sizeof stored), 0);
    EXPECT_EQ(Ini("Ups1", "CheckBoxShutDownPCfaul"), "0");
    EXPECT_EQ(Ini("Harvola", "LineCount"), "2");

    s.EditRunBeforeShutDown.Store("/usr/local/bin/save-work");
    TExchData p = Packet(5, s);
    agent->Dispatch(p);
    auto answer = Answer<TUpsSetting>(p);
    // The answer has UpsSettingReady set, although the request cleared it.
    EXPECT_TRUE(answer.UpsSettingReady);
    EXPECT_EQ(Ini("Ups1", "CheckBoxShutDownPCfaul"), "1");
    EXPECT_EQ(Ini("Ups1", "SpinEditOverHeatVal"), "55");
    EXPECT_EQ(Ini("Ups1", "EditRunBeforeShutDown"), "/usr/local/bin/save-work");

    TExchData get = Packet(4, TUpsSetting{});
    agent->Dispatch(get);
    EXPECT_EQ(Answer<TUpsSetting>(get).SpinEditOverHeatVal, 55);

    TExchData wrong = Packet(5, s, 359);
    agent->Dispatch(wrong);
    EXPECT_EQ(std::memcmp(wrong.Data, &s, sizeof s), 0); // unchanged
}

TEST_F(AgentCommandsTest, TheUpsListAnswersTheCountAndOneLine) {
    // The name is stored in Windows-1251 and must come back as UTF-8 in the answer.
    Start("[Harvola]\nLineCount=2\n[Ups1]\nComPort=COM1\nUPSName=" + Utf8ToCp1251("Серверная") + "\nUDPport=7051\n");
    TUpsListEntry e{};
    e.LineNo = 0;
    e.UDPport = 1234;
    TExchData p = Packet(1, e);
    agent->Dispatch(p);
    EXPECT_EQ(Answer<TUpsListEntry>(p).LineCount, 2);
    EXPECT_EQ(Answer<TUpsListEntry>(p).UDPport, 1234); // only the count for line 0

    e.LineNo = 1;
    p = Packet(1, e);
    agent->Dispatch(p);
    auto line = Answer<TUpsListEntry>(p);
    EXPECT_EQ(line.UDPport, 7051);
    EXPECT_EQ(line.ComPort.Load(), "COM1");
    EXPECT_EQ(line.UPSName.Load(), "Серверная");

    e.LineNo = 2; // a line within the count but without keys: read with defaults written back
    p = Packet(1, e);
    agent->Dispatch(p);
    EXPECT_EQ(Answer<TUpsListEntry>(p).UDPport, 7050);
    EXPECT_EQ(Ini("Ups2", "UDPport"), "7050");

    // Above the count: the same empty answer, and nothing is written.
    const std::string before = test::ReadFileBytes(folder.DataPath("Tessbar.ini"));
    for (int32_t lineNo : {3, 948273446, INT32_MAX}) {
        e.LineNo = lineNo;
        p = Packet(1, e);
        agent->Dispatch(p);
        auto above = Answer<TUpsListEntry>(p);
        EXPECT_EQ(above.LineCount, 2) << lineNo;
        EXPECT_EQ(above.UDPport, 7050) << lineNo;
        EXPECT_EQ(above.ComPort.Load(), "") << lineNo;
        EXPECT_EQ(above.UPSName.Load(), "") << lineNo;
    }
    EXPECT_EQ(test::ReadFileBytes(folder.DataPath("Tessbar.ini")), before);
}

// Each value just outside what the editor allows: the request changes nothing and is answered
// with the stored record.
TEST_F(AgentCommandsTest, ASettingOutsideTheEditorsRangeChangesNothing) {
    Start();
    const TUpsSetting stored = agent->CopyUpsSetting();
    const std::string before = test::ReadFileBytes(folder.DataPath("Tessbar.ini"));
    struct Case {
        const char* name;
        std::function<void(TUpsSetting&)> edit;
    };
    // TextTooLong writes 101 straight into byte 0 of the stored text, one more than the 100
    // characters the field holds.
    const Case cases[] = {
        {"MinLoadBelow", [](TUpsSetting& s) { s.SpinEditMinLoadEventFaul = 9; }},
        {"MinLoadAbove", [](TUpsSetting& s) { s.SpinEditMinLoadEventFaul = 101; }},
        {"TimeOnBatteryZero", [](TUpsSetting& s) { s.MaxWrkTimeAtBatEdit = 0; }},
        {"WaitHuge", [](TUpsSetting& s) { s.SpinEditWaitRunProgramFaul = 2000000000; }},
        {"OverHeatNegative", [](TUpsSetting& s) { s.SpinEditOverHeatVal = -1; }},
        {"MethodTwo", [](TUpsSetting& s) { s.ComboBoxMethodShutDownPCfaul = 2; }},
        {"TextTooLong", [](TUpsSetting& s) { reinterpret_cast<uint8_t*>(&s.EditRunBeforeShutDown)[0] = 101; }},
    };
    for (const Case& c : cases) {
        TUpsSetting s = stored;
        // A valid change sits alongside each bad value, so the checks show the whole request is
        // refused, not just the bad field.
        s.CheckBoxShutDownPCfaul = true; // an acceptable change beside the bad one
        c.edit(s);
        TExchData p = Packet(5, s);
        agent->Dispatch(p);
        EXPECT_EQ(std::memcmp(p.Data, &stored, sizeof stored), 0) << c.name;
        EXPECT_EQ(test::ReadFileBytes(folder.DataPath("Tessbar.ini")), before) << c.name;
        EXPECT_FALSE(agent->CopyUpsSetting().CheckBoxShutDownPCfaul) << c.name;
    }
    // The edges themselves are accepted.
    TUpsSetting s = stored;
    // 10 sits just above the refused 9, and 1000 is accepted where 2000000000 was refused.
    s.SpinEditMinLoadEventFaul = 10;
    s.SpinEditWaitRunProgramFaul = 1000;
    TExchData p = Packet(5, s);
    agent->Dispatch(p);
    EXPECT_EQ(Ini("Ups1", "SpinEditMinLoadEventFaul"), "10");
    EXPECT_EQ(Ini("Ups1", "SpinEditWaitRunProgramFaul"), "1000");
}

TEST_F(AgentCommandsTest, StateAndUnknownRequests) {
    Start();
    // A state tick runs first, so the state answer holds values read from the scripted UPS.
    agent->UpsStateTimerTimer();
    TExchData p = Packet(2, TUpsState{});
    agent->Dispatch(p);
    EXPECT_EQ(Answer<TUpsState>(p).InVoltage_, 23000);
    TExchData other = Packet(13, TUpsState{});
    // A marker byte: an unknown command must leave the packet's data untouched.
    other.Data[3] = 0x5A;
    agent->Dispatch(other);
    EXPECT_EQ(other.Data[3], 0x5A);
}

TEST_F(AgentCommandsTest, CommandsRunOnTheCycleAndReportTheirResults) {
    Start();
    TUpsCommand c = Run(20);
    EXPECT_TRUE(c.CmdExecuted);
    // The value read from the UPS comes back both in rParam and in the agent's state.
    EXPECT_EQ(c.rParam, 264);
    EXPECT_EQ(agent->CopyUpsState().HiFaulVoltage, 264);
    EXPECT_EQ(ups->calls["minus"], 1);

    c = Run(6);
    EXPECT_TRUE(c.CmdExecuted);
    EXPECT_EQ(ups->calls["powerOffImmediately"], 1);
    EXPECT_NE(Log().find("2;"), std::string::npos);
    EXPECT_NE(Log().find(" Отправлена команда отключения ИБП. \n"), std::string::npos);

    c = Run(7);
    EXPECT_NE(Log().find(" - отправлена команда: Отменить отключение ИБП. \n"), std::string::npos);
    EXPECT_NE(Log().find(" Функция не поддерживается. \n"), std::string::npos);

    c = Run(12); // no handler: executed, nothing happens
    EXPECT_TRUE(c.CmdExecuted);

    c = Run(30);
    EXPECT_EQ(c.rParam, 20); // the UPS's own delay, read again after the step
    EXPECT_EQ(ups->calls["offDelay"], 2);
}

TEST_F(AgentCommandsTest, AnAnswerGoesToEveryOpenEvent) {
    Start();
    Run(41, 1);
    EXPECT_EQ(agent->CopyUpsState().UserCommandToEventPowerFault, 0); // no event open: dropped
    ups->temperature = 49;
    agent->UpsStateTimerTimer(); // opens an overheat event
    // PowerFault opens a second event, so the one answer must reach both.
    agent->PowerFault();
    // 258 is 0x0102, so the recorded answer is 2.
    Run(41, 258); // only the low byte counts
    TUpsState s = agent->CopyUpsState();
    EXPECT_EQ(s.UserCommandToEventPowerFault, 2);
    EXPECT_EQ(s.UserCommandToEventOverHeat, 2);
    EXPECT_EQ(s.UserCommandToEventPlanner, 0); // no planner event open
}

TEST_F(AgentCommandsTest, OnAModbusLineTheSwitchOffPauseGoesRoundInMemory) {
    Start("[Ups1]\nComPort=MODBUS:COM3\nSpinEditPauseBeforeUPSTurnOff=540\n");
    // Each call returns a pause 60 higher than the last while the ini keeps 540, so the value
    // changes only in memory.
    EXPECT_EQ(Run(30).rParam, 60);
    EXPECT_EQ(Run(30).rParam, 120);
    EXPECT_EQ(Ini("Ups1", "SpinEditPauseBeforeUPSTurnOff"), "540");
}

TEST_F(AgentCommandsTest, OnAnSnmpLineTheSwitchOffPauseIsLeftAlone) {
    Start("[Ups1]\nComPort=SNMP:APC:10.0.0.7\n");
    // On an SNMP line the rParam sent, 77, comes back unchanged.
    EXPECT_EQ(Run(30, 0, "", 77).rParam, 77);
}

} // namespace
} // namespace zentrova
