/*
 * Checks the agent's start-up side: command-line parsing, connect-string classification and log
 * file naming. It then runs RunUpsControlProcess with a FakeDevice whose connect result is fixed
 * and whose identity strings are constant. The checks cover the defaults completed in Tessbar.ini,
 * the log rows, the returned RunState, how timer ticks are counted into state cycles, and how a
 * close request stops the timer.
 */
#include "agent/Agent.h"
#include "agent/AgentCommandLine.h"
#include "shared/Cp1251.h"
#include "shared/Tini.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace zentrova {
namespace {

using test::TempProgramFolder;

// The arguments, followed by the expected start flag and line number.
struct CommandLineCase {
    std::vector<std::string> args;
    bool start;
    int line;
};

class AgentCommandLineTest : public testing::TestWithParam<CommandLineCase> {};

TEST_P(AgentCommandLineTest, Parses) {
    const auto& c = GetParam();
    AgentCommandLine cmd = ParseAgentCommandLine(c.args);
    EXPECT_EQ(cmd.start, c.start);
    EXPECT_EQ(cmd.lineNumber, c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AgentCommandLineTest,
    testing::Values(CommandLineCase{{}, false, 0}, CommandLineCase{{"-start"}, true, 0},
                    CommandLineCase{{"/START", "2"}, true, 2}, CommandLineCase{{"start", "1"}, true, 1},
                    CommandLineCase{{"StArT", "12"}, true, 12}, CommandLineCase{{"run", "1"}, false, 1},
                    CommandLineCase{{"start", "x"}, true, 0}, CommandLineCase{{"start", "-4"}, true, 0},
                    CommandLineCase{{"start", "99999999999"}, true, 0}, CommandLineCase{{"--start", "1"}, false, 1}));

struct ConnectCase {
    std::string connect;
    int type;
    std::string port;
    std::string model;
    bool inert;
};

class ConnectStringTest : public testing::TestWithParam<ConnectCase> {};

TEST_P(ConnectStringTest, RecognisesTheConnectionType) {
    const auto& c = GetParam();
    ConnectTarget t = ParseConnectString(c.connect);
    EXPECT_EQ(t.connectType, c.type);
    EXPECT_EQ(t.comPortOrIP, c.port);
    EXPECT_EQ(t.snmpModel, c.model);
    EXPECT_EQ(t.inert, c.inert);
}

// An SNMP prefix matches in any case, and its second field becomes the upper-cased model; an empty
// model leaves the line inert. MODBUS drops its prefix from the port. LR applies only when the
// first colon field is exactly "LR". Everything else, including the empty string, is Smart with
// the whole string as the port.
INSTANTIATE_TEST_SUITE_P(Cases, ConnectStringTest,
                         testing::Values(ConnectCase{"COM2", kConnectSmart, "COM2", "", false},
                                         ConnectCase{"SNMP:APC:10.0.0.7", kConnectSnmp, "SNMP:APC:10.0.0.7", "APC",
                                                     false},
                                         ConnectCase{"snmp:apc:host", kConnectSnmp, "snmp:apc:host", "APC", false},
                                         ConnectCase{"SNMP::host", kConnectSnmp, "SNMP::host", "", true},
                                         ConnectCase{"MODBUS:COM3", kConnectModbus, "COM3", "", false},
                                         ConnectCase{"LR2:10.0.0.1:5000", kConnectSmart, "LR2:10.0.0.1:5000", "",
                                                     false}, // first field is not "LR"
                                         ConnectCase{"LR:x", kConnectLr, "LR:x", "", false},
                                         ConnectCase{"/dev/ttyUSB0", kConnectSmart, "/dev/ttyUSB0", "", false},
                                         ConnectCase{"", kConnectSmart, "", "", false}));

// The name is "Ups", then the connect string with ':' and '/' turned into '_', then '_' and the
// UDP port, then ".log".
TEST(LogFileNameTest, ReplacesColonsAndSlashes) {
    EXPECT_EQ(LogFileNameFor("COM2", 7050), "UpsCOM2_7050.log");
    EXPECT_EQ(LogFileNameFor("SNMP:APC:10.0.0.7", 7051), "UpsSNMP_APC_10.0.0.7_7051.log");
    EXPECT_EQ(LogFileNameFor("/dev/ttyUSB0", 7050), "Ups_dev_ttyUSB0_7050.log");
}

class FakeDevice : public UpsDevice {
public:
    explicit FakeDevice(bool connects) : m_connects(connects) {}
    bool ConnectToUPS() override { return m_connects; }
    std::string GetModel() override { return "Vestra-XR 1500"; }
    std::string GetUPSSerial() override { return "VX1234567890"; }
    std::string GetUPSDateP() override { return "05/03/21"; }

private:
    bool m_connects;
};

// Start returns the Agent and keeps the RunState it reported in `state`.
class AgentStartupTest : public testing::Test {
protected:
    std::unique_ptr<Agent> Start(int line, bool connects) {
        Agent::Options options;
        options.programFolder = folder.Path();
        options.device = std::make_unique<FakeDevice>(connects);
        options.runCycleThread = false;
        options.runServer = false;
        auto agent = std::make_unique<Agent>(std::move(options));
        state = agent->RunUpsControlProcess(line);
        return agent;
    }
    std::string Ini(const std::string& section, const std::string& key) {
        return Tini(folder.DataPath("Tessbar.ini")).ReadString(section, key, "<missing>");
    }
    // Each row is the importance digit and ';', then the 20-character "dd.MM.yyyy HH:mm:ss "
    // stamp, then the text. Keeping characters 0-1 and skipping to 22 drops the clock. std::min
    // stops substr from throwing on a short row.
    std::vector<std::string> LogRows(const std::string& name) {
        Tini log(folder.DataPath(name));
        std::vector<std::string> rows;
        int n = log.ReadInteger("ServiceLog", "LogRowCount", 0);
        for (int i = 1; i <= n; ++i) {
            std::string row = log.ReadString("ServiceLog", "Row" + std::to_string(i), "");
            // importance;dd.MM.yyyy HH:mm:ss text
            rows.push_back(row.substr(0, 2) + row.substr(std::min(row.size(), size_t{22})));
        }
        return rows;
    }

    TempProgramFolder folder;
    Agent::RunState state = Agent::RunState::Ended;
};

// The ini uses CRLF line ends. The log name comes from COM9 and the completed default port 7050.
TEST_F(AgentStartupTest, ANewLineCompletesItsKeysAndLogsThatTheUpsIsNotReady) {
    folder.WriteData("Tessbar.ini", "[Ups1]\r\nComPort=COM9\r\n");
    auto agent = Start(1, false);
    EXPECT_EQ(state, Agent::RunState::Running);
    EXPECT_EQ(Ini("Ups1", "UPSserverIP"), "");
    EXPECT_EQ(Ini("Ups1", "UDPport"), "7050");
    EXPECT_EQ(Ini("Ups1", "AcPass"), "");
    EXPECT_EQ(Ini("Harvola", "Community"), "public");
    EXPECT_EQ(Ini("Harvola", "Write_Wait_ReadInterval"), "250");
    EXPECT_EQ(Ini("Harvola", "UpsStateUpdateInterval"), "8");
    EXPECT_EQ(LogRows("UpsCOM9_7050.log"), std::vector<std::string>{"1;ИБП не готов."});
    EXPECT_EQ(agent->UpsNum, "Ups1");
    EXPECT_EQ(agent->CopyUpsState().UpsConnectType, kConnectSmart);
}

// UDPport 7055 sets both IPPort and the log name, and Community is taken from the [Harvola]
// section.
TEST_F(AgentStartupTest, AReachableUpsIsIdentifiedInTheLog) {
    folder.WriteData("Tessbar.ini", "[Ups2]\nComPort=COM2\nUDPport=7055\n[Harvola]\nCommunity=private\n");
    auto agent = Start(2, true);
    EXPECT_EQ(LogRows("UpsCOM2_7055.log"),
              (std::vector<std::string>{"1;Zentrova v" ZENTROVA_VERSION " на COM2 запущено.",
                                        "1;Связь с ИБП на порте COM2 установлена",
                                        "1;ИБП: Vestra-XR 1500 SN: VX1234567890  05/03/21"}));
    EXPECT_TRUE(agent->CopyUpsState().UPSReady);
    EXPECT_EQ(agent->Community, "private");
    EXPECT_EQ(agent->IPPort, 7055);
}

// An empty connect string yields "Ups" + "" + "_7050.log".
TEST_F(AgentStartupTest, AnEmptyConnectStringIsNeverConnected) {
    folder.WriteData("Tessbar.ini", "[Ups1]\nComPort=\n");
    auto agent = Start(1, true);
    EXPECT_EQ(LogRows("Ups_7050.log"), std::vector<std::string>{"1;ИБП не готов."});
}

TEST_F(AgentStartupTest, LineZeroTouchesNoFile) {
    auto agent = Start(0, true);
    EXPECT_EQ(state, Agent::RunState::Ended);
    EXPECT_FALSE(folder.DataExists("Tessbar.ini"));
}

// An inert line writes none of the defaults and leaves the timers disabled.
TEST_F(AgentStartupTest, AnSnmpLineWithoutModelStaysInert) {
    folder.WriteData("Tessbar.ini", "[Ups1]\nComPort=SNMP::10.0.0.7\n");
    auto agent = Start(1, true);
    EXPECT_EQ(state, Agent::RunState::Inert);
    EXPECT_EQ(Ini("Ups1", "AcPass"), "<missing>");
    EXPECT_EQ(Ini("Harvola", "Community"), "<missing>");
    EXPECT_FALSE(agent->TimersEnable());
}

TEST_F(AgentStartupTest, TheStateCycleRunsEveryIntervalTicks) {
    struct Case {
        const char* interval;
        int ticks;
        int cycles;
    };
    // A cycle runs on every interval-th tick, so 16 ticks at interval 8 give 2 cycles and 15 ticks
    // give 1. Intervals of 1, 0 and -3 all run one cycle per tick.
    for (Case c : {Case{"8", 16, 2}, Case{"8", 15, 1}, Case{"1", 5, 5}, Case{"0", 5, 5}, Case{"-3", 4, 4}}) {
        folder.WriteData("Tessbar.ini",
                         std::string("[Ups1]\nComPort=\n[Harvola]\nUpsStateUpdateInterval=") + c.interval + "\n");
        auto agent = Start(1, false);
        for (int i = 0; i < c.ticks; ++i)
            EXPECT_TRUE(agent->UpsStateAndCmdTimerTimer());
        EXPECT_EQ(agent->StateCyclesRun(), c.cycles) << "interval " << c.interval;
    }
}

// The tick's return value says whether the timer rearms; after FormCloseQuery it returns false.
TEST_F(AgentStartupTest, AfterTheCloseRequestTheTimerStopsRearming) {
    folder.WriteData("Tessbar.ini", "[Ups1]\nComPort=\n");
    auto agent = Start(1, false);
    EXPECT_TRUE(agent->UpsStateAndCmdTimerTimer());
    agent->FormCloseQuery();
    EXPECT_FALSE(agent->TimersEnable());
    EXPECT_FALSE(agent->UpsStateAndCmdTimerTimer());
}

} // namespace
} // namespace zentrova
