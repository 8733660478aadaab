// One answer of each kind lost on a real line (the smart UPS simulator on a pty, the ModBus RTU
// simulator), on mains and on battery, with the real agent and the real NUT bridge: the line stays
// ready for consoles (request 2) and for NUT clients (no stale window), the log holds no "link
// lost" row, and a charge that was not read starts no shutdown.
#include "shared/ExchangeClient.h"
#include "shared/ExchangePayloads.h"
#include "shared/Tini.h"

#include "tests/support/LineClient.h"
#include "tests/support/SimulatedModbusUps.h"
#include "tests/support/SimulatedUps.h"
#include "tests/support/TestSupport.h"

#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

namespace zentrova::test {
namespace {

using namespace std::chrono_literals;

// One value the state cycle reads: its command byte on a smart line, its register on ModBus.
struct ReadKind {
    const char* name;
    char smartByte;
    uint16_t modbusRegister;
};

const ReadKind kKinds[] = {
    {"voltage", 'L', 0x0097},   {"loading", 'P', 0x0088},        {"runtime", 'j', 0x0080},
    {"charge", 'f', 0x0082},    {"batteryVoltage", 'B', 0x0083}, {"temperature", 'C', 0x0087},
    {"faultInfo", 'G', 0x0002}, {"outVoltage", 'O', 0x008E},
};

struct LineCase {
    const char* name;
    bool modbus;
    bool onBattery;
};

class FailedReadTest : public testing::TestWithParam<LineCase> {
protected:
    void SetUp() override {
        const LineCase& c = GetParam();
        if (c.modbus)
            ASSERT_TRUE(modbus->Start({"--log-reads"})) << modbus->Process().Stderr();
        else
            ASSERT_TRUE(smart->Start()) << smart->Process().Stderr();
        calls = folder.Path() + "/calls.txt";
        const std::string recorder = ZENTROVA_TEST_TOOLS_DIR "/record-call.sh";
        // The charge rule at 50 % would act at once on the neutral 0 of a lost charge answer; the
        // time on battery is far away, so any shutdown in this test is a wrong one.
        const std::string line = c.modbus ? "ComPort=MODBUS:COM7\n" : "ComPort=" + smart->Link() + "\n";
        folder.WriteData("Tessbar.ini",
                         "[Harvola]\nLineCount=1\nUpsStateUpdateInterval=1\nShutdownCommand=" + recorder + " " + calls +
                             " shutdown\n" + (c.modbus ? "[ComPorts]\nCOM7=" + modbus->Link() + "\n" : "") +
                             "[Ups1]\n" + line + "UPSserverIP=127.0.0.1\nUDPport=" + std::to_string(agentPort) +
                             "\nCheckBoxShutDownPCfaul=1\nSpinEditMinLoadEventFaul=50\nMaxWrkTimeAtBatEdit=600\n"
                             "[Nut]\nListen=127.0.0.1:" +
                             std::to_string(nutPort) + "\n");
        ASSERT_TRUE(agent.Start("nodrik", {"start", "1"}, folder.Path()));
        ASSERT_TRUE(bridge.Start("zentrova-nutd", {}, folder.Path()));
        ASSERT_TRUE(WaitFor([&] { return NutStatus() == "OL"; }, 60s)) << agent.Stderr() << bridge.Stderr();
        if (c.onBattery) {
            ASSERT_TRUE(Control("mains off").starts_with("OK"));
            ASSERT_TRUE(WaitFor([&] { return NutStatus().starts_with("OB") && State().LedOnBattery; }, 60s))
                << agent.Stderr();
        }
    }

    std::string Control(const std::string& command) {
        return GetParam().modbus ? modbus->Control(command) : smart->Control(command);
    }
    TUpsState State() {
        TUpsState s{};
        std::string error;
        client.SrvExchange("127.0.0.1", agentPort, "", error, kCmdGetUpsState, sizeof s, &s);
        return s;
    }
    // ups.status as the bridge answers it; the whole answer line when it is not a value.
    std::string NutStatus() {
        if (!nut || !nut->Connected())
            nut = std::make_unique<LineClient>(nutPort);
        std::optional<std::string> line = nut->Ask("GET VAR ups1 ups.status");
        if (!line) {
            nut.reset();
            return "(no answer)";
        }
        const std::string head = "VAR ups1 ups.status \"";
        return line->starts_with(head) ? line->substr(head.size(), line->size() - head.size() - 1) : *line;
    }
    // Answers of the kind's read so far: bytes the smart UPS heard, reads the ModBus UPS answered.
    int ReadsOf(const ReadKind& kind) {
        return GetParam().modbus ? modbus->Reads(kind.modbusRegister)
                                 : smart->CountReceived(static_cast<uint8_t>(kind.smartByte));
    }
    long long Dropped() {
        const std::string reply = Control(GetParam().modbus ? "counters" : "status");
        const size_t at = reply.find("dropped=");
        return at == std::string::npos ? -1 : std::stoll(reply.substr(at + 8));
    }
    std::vector<std::string> Rows() {
        const std::string name = GetParam().modbus ? "COM7" : Flat(smart->Link());
        Tini log(folder.DataPath("Ups" + name + "_" + std::to_string(agentPort) + ".log"));
        std::vector<std::string> rows;
        for (int i = 1, n = log.ReadInteger("ServiceLog", "LogRowCount", 0); i <= n; ++i)
            rows.push_back(log.ReadString("ServiceLog", "Row" + std::to_string(i), ""));
        return rows;
    }
    static std::string Flat(std::string s) {
        for (char& c : s)
            if (c == '/' || c == ':')
                c = '_';
        return s;
    }

    TempProgramFolder folder;
    std::unique_ptr<SimulatedUps> smart = std::make_unique<SimulatedUps>(folder.Path());
    std::unique_ptr<SimulatedModbusUps> modbus = std::make_unique<SimulatedModbusUps>(folder.Path());
    ChildProcess agent, bridge;
    ExchangeClient client{10000ms}; // a margin for a busy machine: the agent answers from memory
    std::unique_ptr<LineClient> nut;
    int agentPort = FreeTcpPort(), nutPort = FreeTcpPort();
    std::string calls;
};

// Each kind is tried up to three times: on a loaded two-core machine a status answer may come late
// by itself, and a lost status read is a lost link by the line's own rules. A dropped value read
// that took the line down would do so on every try.
TEST_P(FailedReadTest, OneLostAnswerOfEachKindIsNoLostLinkAndNoActionOnAnUnreadCharge) {
    const std::string status = GetParam().onBattery ? "OB" : "OL";
    auto linkLostRows = [&] {
        int n = 0;
        for (const std::string& row : Rows())
            n += row.find("Потеряна связь") != std::string::npos;
        return n;
    };
    // What went wrong while one answer of the kind was lost; empty when nothing did.
    auto lose = [&](const ReadKind& kind) -> std::string {
        const int lostBefore = linkLostRows();
        const long long droppedBefore = Dropped();
        const int readsBefore = ReadsOf(kind);
        char drop[32];
        if (GetParam().modbus)
            std::snprintf(drop, sizeof drop, "drop-read %x 1", kind.modbusRegister);
        else
            std::snprintf(drop, sizeof drop, "drop %c", kind.smartByte);
        if (!Control(drop).starts_with("OK"))
            return std::string("the simulator refused ") + drop;
        // Watched until the lost answer and the next read of the same value, so a whole state pass
        // (its status read included) lies inside the watch. A stale window lasts at least one
        // read, so a look every 50 ms finds it; the simulator is asked less often, so its control
        // socket never delays its line.
        int notReady = 0;
        std::string notServed;
        auto asked = std::chrono::steady_clock::now();
        const bool done = WaitFor(
            [&] {
                if (!State().UPSReady)
                    ++notReady;
                if (const std::string s = NutStatus(); !s.starts_with(status))
                    notServed = s;
                if (std::chrono::steady_clock::now() - asked < 250ms) {
                    std::this_thread::sleep_for(40ms); // the pace of the look, not a wait for an event
                    return false;
                }
                asked = std::chrono::steady_clock::now();
                const int after = GetParam().modbus ? 1 : 2; // the ModBus log counts answered reads only
                return Dropped() > droppedBefore && ReadsOf(kind) >= readsBefore + after;
            },
            60s);
        std::string problem;
        if (!done)
            problem += " the lost answer and the next read did not come;";
        if (notReady)
            problem += " request 2 answered UPSReady 0 " + std::to_string(notReady) + " times;";
        if (!notServed.empty())
            problem += " the bridge answered \"" + notServed + "\";";
        if (linkLostRows() != lostBefore)
            problem += " \"Потеряна связь\" was logged;";
        return problem;
    };
    for (const ReadKind& kind : kKinds) {
        std::string problem;
        for (int attempt = 0; attempt < 3; ++attempt) {
            problem = lose(kind);
            if (problem.empty())
                break;
            std::printf("[ note ] %s, try %d:%s\n", kind.name, attempt + 1, problem.c_str());
        }
        EXPECT_EQ(problem, "") << kind.name;
    }
    EXPECT_FALSE(std::filesystem::exists(calls)) << ReadFileBytes(calls);
    agent.Signal(SIGTERM);
    bridge.Signal(SIGTERM);
    EXPECT_TRUE(agent.Wait(20s).has_value());
    EXPECT_TRUE(bridge.Wait(20s).has_value());
}

INSTANTIATE_TEST_SUITE_P(Lines, FailedReadTest,
                         testing::Values(LineCase{"SmartOnMains", false, false},
                                         LineCase{"SmartOnBattery", false, true},
                                         LineCase{"ModbusOnMains", true, false},
                                         LineCase{"ModbusOnBattery", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace zentrova::test
