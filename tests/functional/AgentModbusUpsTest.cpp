// The real agent on a ModBus RTU line, against the libmodbus-served simulated UPS on a pty.
#include "shared/ExchangeClient.h"
#include "shared/ExchangePayloads.h"
#include "shared/Tini.h"

#include "tests/support/SimulatedModbusUps.h"
#include "tests/support/TestSupport.h"

#include <signal.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

namespace zentrova::test {
namespace {

using namespace std::chrono_literals;

class AgentModbusUpsTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ups.Start({"--log-reads"})) << ups.Process().Stderr(); }

    void StartAgent(const std::string& upsKeys = "", bool waitForData = true) {
        calls = folder.Path() + "/calls.txt";
        const std::string recorder = ZENTROVA_TEST_TOOLS_DIR "/record-call.sh";
        folder.WriteData("Tessbar.ini", "[Harvola]\nLineCount=1\nUpsStateUpdateInterval=1\n"
                                        "ShutdownCommand=" +
                                            recorder + " " + calls +
                                            " shutdown\n"
                                            "[ComPorts]\nCOM7=" +
                                            ups.Link() +
                                            "\n"
                                            "[Ups1]\nComPort=MODBUS:COM7\nUPSserverIP=127.0.0.1\nUDPport=" +
                                            std::to_string(port) + "\n" + upsKeys);
        ASSERT_TRUE(agent.Start("nodrik", {"start", "1"}, folder.Path()));
        if (waitForData)
            ASSERT_TRUE(WaitFor([&] { return State().DataInUpsStateIsReady; }, 60s)) << agent.Stderr();
    }
    TUpsState State() {
        TUpsState s{};
        std::string error;
        client.SrvExchange("127.0.0.1", port, "", error, kCmdGetUpsState, sizeof s, &s);
        return s;
    }
    std::vector<std::string> Rows() {
        Tini log(folder.DataPath("UpsCOM7_" + std::to_string(port) + ".log"));
        std::vector<std::string> rows;
        for (int i = 1, n = log.ReadInteger("ServiceLog", "LogRowCount", 0); i <= n; ++i) {
            std::string row = log.ReadString("ServiceLog", "Row" + std::to_string(i), "");
            rows.push_back(row.substr(0, 2) + row.substr(std::min(row.size(), size_t{22})));
        }
        return rows;
    }
    long long Counter(const std::string& name) {
        const std::string reply = ups.Control("counters");
        const size_t at = reply.find(name + "=");
        return at == std::string::npos ? -1 : std::stoll(reply.substr(at + name.size() + 1));
    }
    // A program run on a mains failure (its "Запуск" row), the shutdown (the calls file) and the
    // switch-off (the simulator's writes) all leave a trace.
    std::string ProtectiveKeys() {
        const std::string recorder = ZENTROVA_TEST_TOOLS_DIR "/record-call.sh";
        return "CheckBoxRunPrgImmediateFaul=1\nEditRunPrgImmediateFaul=" + recorder +
               "\nCheckBoxSutDownUPSFaul=1\nCheckBoxShutDownPCfaul=1\n";
    }
    int CountRows(const std::string& prefix) {
        auto rows = Rows();
        return static_cast<int>(
            std::count_if(rows.begin(), rows.end(), [&](auto& r) { return r.starts_with(prefix); }));
    }

    TempProgramFolder folder;
    SimulatedModbusUps ups{folder.Path()};
    ChildProcess agent;
    ExchangeClient client{10000ms}; // a margin for a busy machine: the agent answers from memory
    int port = FreeTcpPort();
    std::string calls;
};

TEST_F(AgentModbusUpsTest, IdentifiesTheUpsAndItsStateFollowsThePeer) {
    StartAgent();
    auto rows = Rows();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], "1;Zentrova v" ZENTROVA_VERSION " на COM7 запущено.");
    EXPECT_EQ(rows[1], "1;Связь с ИБП на порте COM7 установлена");
    EXPECT_EQ(rows[2], "1;ИБП: Simulated ModBus UPS 3000 SN: MBS0001234  12/03/21");

    TUpsState s = State();
    EXPECT_TRUE(s.UPSReady);
    EXPECT_EQ(s.UpsConnectType, 4);
    EXPECT_EQ(s.InVoltage_, 22950);
    EXPECT_EQ(s.OutVoltage_, 23000);
    EXPECT_EQ(s.Loading_, 3150);
    EXPECT_EQ(s.Temperature_, 2750);
    EXPECT_EQ(s.BatteryCharge, 100);
    EXPECT_EQ(s.Frequency, 50);
    EXPECT_EQ(s.HiFaulVoltage, 260);
    EXPECT_EQ(s.LoFaulVoltage, 196);
    EXPECT_EQ(s.FaulInfo, 5); // no transfer to battery yet
    EXPECT_EQ(s.UPSStatus_BF, 0x0002);
    EXPECT_TRUE(s.LedPowerOk);
    EXPECT_FALSE(s.LedOnBattery);
    EXPECT_EQ(s.UpsModel.Load(), "Simulated ModBus UPS 3000");
    EXPECT_EQ(s.SerialUPS.Load(), "MBS0001234");
    EXPECT_EQ(s.BatChDate.Load(), "12/03/21");

    ASSERT_EQ(ups.Control("temp -1.5"), "OK");
    ASSERT_EQ(ups.Control("charge 20"), "OK");
    EXPECT_TRUE(WaitFor(
        [&] {
            TUpsState t = State();
            return t.Temperature_ == 0 && t.BatteryCharge == 20 && t.LedLoBattery && t.BatterySystemError_BF == 1;
        },
        30s))
        << ::testing::PrintToString(Rows());
    agent.Signal(SIGTERM);
    EXPECT_TRUE(agent.Wait(10s).has_value());
}

TEST_F(AgentModbusUpsTest, AMainsFailureSwitchesEveryPresentGroupOffAndShutsDown) {
    StartAgent("CheckBoxSutDownUPSFaul=1\nSpinEditPauseBeforeUPSTurnOff=180\nCheckBoxShutDownPCfaul=1\n"
               "MaxWrkTimeAtBatEdit=0\n");
    ASSERT_EQ(ups.Control("mains off"), "OK mains off");
    ASSERT_TRUE(WaitFor([&] { return ReadFileBytes(calls).find("shutdown") != std::string::npos; }, 60s))
        << agent.Stderr() << ::testing::PrintToString(Rows());
    EXPECT_EQ(CountRows("2;Сбой питания. "), 1);
    EXPECT_EQ(CountRows("1;- отправлена команда: Отключить ИБП"), 1);
    // Groups 0, 1 and 2 are present (0x07): the turn-off delays from the highest group down, the
    // first written getting the pause and the others 5 s; the stay-off delays; the turn-on delays
    // from group 0 up; then the outlet command for those groups.
    const std::vector<std::string> expected = {
        "turn-off-delay group=2 seconds=180", "turn-off-delay group=1 seconds=5",
        "turn-off-delay group=0 seconds=5",   "stay-off-delay group=0 seconds=10",
        "stay-off-delay group=1 seconds=10",  "stay-off-delay group=2 seconds=10",
        "turn-on-delay group=0 seconds=30",   "turn-on-delay group=1 seconds=5",
        "turn-on-delay group=2 seconds=5",    "outlet-command first=0x47 command=0xD0",
    };
    EXPECT_EQ(ups.Writes(), expected);
    EXPECT_TRUE(WaitFor([&] { return State().LedOnBattery; }, 20s));
    EXPECT_EQ(State().FaulInfo, 4); // a mains outage
}

TEST_F(AgentModbusUpsTest, ASilentUpsIsReportedOnceAndFoundAgain) {
    StartAgent();
    ASSERT_EQ(ups.Control("silent"), "OK silent");
    ASSERT_TRUE(WaitFor([&] { return !State().UPSReady; }, 30s));
    const std::string notFound = "3;ИБП на порте COM7 (MODBUS) не обнаружен: Проверьте модель, подключение и состояние "
                                 "вашего ИБП";
    // Several connection attempts later each row is still there once.
    ASSERT_TRUE(WaitFor([&] { return CountRows(notFound) == 1; }, 30s));
    const long long unheard = Counter("unheard");
    ASSERT_TRUE(WaitFor([&] { return Counter("unheard") >= unheard + 4; }, 30s));
    ASSERT_EQ(ups.Control("resume"), "OK resume");
    ASSERT_TRUE(WaitFor([&] { return State().UPSReady; }, 30s));
    // Once found again, a new loss is a new message.
    ASSERT_EQ(ups.Control("silent"), "OK silent");
    ASSERT_TRUE(WaitFor([&] { return CountRows(notFound) == 2; }, 30s)) << ::testing::PrintToString(Rows());
    ASSERT_EQ(ups.Control("resume"), "OK resume");
    ASSERT_TRUE(WaitFor([&] { return CountRows("1;Связь с ИБП на порте COM7 установлена") == 3; }, 30s))
        << ::testing::PrintToString(Rows());
    EXPECT_EQ(CountRows("3;Потеряна связь с ИБП: Возможно проблема в соединении ИБП с компьютером"), 2);
    EXPECT_EQ(CountRows("3;: MODBUS: Не удалось получить конфигурацию реле нагрузки..."), 2);
    EXPECT_EQ(CountRows(notFound), 2);
}

// A loopback plug or a two-wire adapter hands every request back with a right CRC: no UPS, on
// battery or otherwise, whether the line echoes from the start or begins to midway.
TEST_F(AgentModbusUpsTest, AnEchoingLineIsNoUpsAndNothingActs) {
    ASSERT_EQ(ups.Control("echo on"), "OK echo on");
    StartAgent(ProtectiveKeys() + "MaxWrkTimeAtBatEdit=0\n", false);
    ASSERT_TRUE(WaitFor([&] { return Counter("echoed") >= 12; }, 60s)) << agent.Stderr();
    TUpsState s = State();
    EXPECT_FALSE(s.UPSReady);
    EXPECT_FALSE(s.EventPowerFault);
    EXPECT_FALSE(s.LedOnBattery);
    EXPECT_EQ(CountRows("1;ИБП не готов."), 1);

    ASSERT_EQ(ups.Control("echo off"), "OK echo off");
    ASSERT_TRUE(WaitFor([&] { return State().DataInUpsStateIsReady; }, 30s)) << ::testing::PrintToString(Rows());
    EXPECT_EQ(CountRows("1;Связь с ИБП на порте COM7 установлена"), 1);

    ASSERT_EQ(ups.Control("echo on"), "OK echo on");
    ASSERT_TRUE(WaitFor([&] { return !State().UPSReady; }, 30s));
    const long long echoed = Counter("echoed");
    ASSERT_TRUE(WaitFor([&] { return Counter("echoed") >= echoed + 12; }, 60s));
    s = State();
    EXPECT_FALSE(s.UPSReady);
    EXPECT_FALSE(s.EventPowerFault);
    EXPECT_FALSE(s.LedOnBattery);
    EXPECT_EQ(CountRows("2;Сбой питания."), 0) << ::testing::PrintToString(Rows());
    EXPECT_EQ(CountRows("2;Запуск "), 0);
    EXPECT_FALSE(std::filesystem::exists(calls)) << ReadFileBytes(calls);
    EXPECT_TRUE(ups.Writes().empty()); // nor a switch-off
}

// Noise fills the port's input; once it stops, leftover bytes never pass for answers.
TEST_F(AgentModbusUpsTest, AfterNoiseTheUpsIsBackWithinTwoCleanCycles) {
    StartAgent();
    const int rowsBefore = static_cast<int>(Rows().size());
    ASSERT_EQ(ups.Control("noise on"), "OK noise on");
    ASSERT_TRUE(WaitFor([&] { return !State().UPSReady; }, 30s));
    const int attempts = ups.Reads(0x024E);
    // The noise lasts over several connection attempts (each fails, its answer drowned).
    ASSERT_TRUE(WaitFor([&] { return CountRows("3;ИБП на порте COM7 (MODBUS) не обнаружен") == 1; }, 30s));
    ASSERT_TRUE(WaitFor([&] { return ups.Reads(0x024E) >= attempts + 3; }, 30s));
    ASSERT_EQ(ups.Control("noise off"), "OK noise off");
    const int statusReads = ups.Reads(0x0000);
    ASSERT_TRUE(WaitFor([&] { return State().UPSReady; }, 30s)) << ::testing::PrintToString(Rows());
    // The first connection after the noise finds the UPS, and its status read is the next one.
    EXPECT_LE(ups.Reads(0x0000) - statusReads, 2);
    ASSERT_TRUE(WaitFor([&] { return CountRows("1;Связь с ИБП на порте COM7 установлена") == 2; }, 10s));
    auto rows = Rows();
    const auto critical =
        std::count_if(rows.begin() + rowsBefore, rows.end(), [](const std::string& r) { return r.starts_with("3;"); });
    EXPECT_LE(critical, 3) << ::testing::PrintToString(rows); // the loss, the relay read, not found
    EXPECT_EQ(CountRows("3;: MODBUS: Не удалось получить конфигурацию реле нагрузки..."), 1);
}

// A charge read that gets no answer during a mains failure is no reading of 0 %.
TEST_F(AgentModbusUpsTest, AFailedChargeReadDuringAMainsFailureStartsNoSequence) {
    StartAgent(ProtectiveKeys() + "MaxWrkTimeAtBatEdit=60\n");
    ASSERT_EQ(ups.Control("mains off"), "OK mains off");
    ASSERT_TRUE(WaitFor([&] { return CountRows("2;Сбой питания. ") == 1; }, 30s)) << ::testing::PrintToString(Rows());
    ASSERT_TRUE(WaitFor([&] { return CountRows("2;Запуск ") == 1; }, 10s)); // the program on the failure
    ASSERT_EQ(ups.Control("drop-read 0082 1"), "OK drop-read");
    ASSERT_TRUE(WaitFor([&] { return Counter("dropped") == 1; }, 30s));
    const int chargeReads = ups.Reads(0x0082);
    ASSERT_TRUE(WaitFor([&] { return ups.Reads(0x0082) >= chargeReads + 2; }, 30s));
    TUpsState s = State();
    EXPECT_TRUE(s.EventPowerFault);
    EXPECT_GT(s.BatteryCharge, 90);
    EXPECT_EQ(CountRows("2;- заряд ИБП составил менее"), 0) << ::testing::PrintToString(Rows());
    EXPECT_EQ(CountRows("2;Запуск "), 1);
    EXPECT_FALSE(std::filesystem::exists(calls)) << ReadFileBytes(calls); // no shutdown
    EXPECT_TRUE(ups.Writes().empty());                                    // no switch-off
}

TEST_F(AgentModbusUpsTest, AVanishedPortIsALostLinkLoggedOnceAndTheUpsReturns) {
    StartAgent();
    ups.Stop();
    ASSERT_TRUE(WaitFor([&] { return CountRows("3;Потеряна связь с ИБП: Возможно проблема в соединении") == 1; }, 30s))
        << ::testing::PrintToString(Rows()) << agent.Stderr();
    ASSERT_TRUE(WaitFor([&] { return CountRows("3;Не удалось открыть порт COM7") == 1; }, 30s));
    SimulatedModbusUps again(folder.Path());
    ASSERT_TRUE(again.Start());
    EXPECT_TRUE(WaitFor([&] { return State().UPSReady; }, 30s));
    EXPECT_EQ(CountRows("3;Потеряна связь с ИБП"), 1);
}

} // namespace
} // namespace zentrova::test
