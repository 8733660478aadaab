// The real agent on SNMP lines, against a real snmpd on a loopback port whose pass_persist backend
// plays the UPS's network card (both families).
#include "shared/ExchangeClient.h"
#include "shared/ExchangePayloads.h"
#include "shared/Tini.h"

#include "tests/support/SnmpdUps.h"
#include "tests/support/TestSupport.h"

#include <signal.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

namespace zentrova::test {
namespace {

using namespace std::chrono_literals;

// snmpd starts in SetUp and its log is printed if it fails; the agent is pointed at it through an
// SNMP connect string used as ComPort.
class AgentSnmpUpsTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(snmpd.Start()) << snmpd.Process().Stderr() << snmpd.Log(); }

    std::string ConnectString(const std::string& family) const {
        return "SNMP:" + family + ":127.0.0.1:" + std::to_string(snmpd.Port());
    }
    void StartAgent(const std::string& family, const std::string& upsKeys = "", bool waitForData = true) {
        connect = ConnectString(family);
        calls = folder.Path() + "/calls.txt";
        // Adjacent literals concatenate, so the macro must expand to a string literal.
        const std::string recorder = ZENTROVA_TEST_TOOLS_DIR "/record-call.sh";
        folder.WriteData("Tessbar.ini", "[Harvola]\nLineCount=1\nUpsStateUpdateInterval=1\n"
                                        "ShutdownCommand=" +
                                            recorder + " " + calls +
                                            " shutdown\n"
                                            "[Ups1]\nComPort=" +
                                            connect + "\nUPSserverIP=127.0.0.1\nUDPport=" + std::to_string(port) +
                                            "\n" + upsKeys);
        ASSERT_TRUE(agent.Start("nodrik", {"start", "1"}, folder.Path()));
        // With waitForData false the caller must do its own wait for the first state.
        if (waitForData) {
            ASSERT_TRUE(WaitFor([&] { return State().DataInUpsStateIsReady; }, 60s))
                << agent.Stderr() << ::testing::PrintToString(Rows());
        }
    }
    TUpsState State() {
        TUpsState s{};
        std::string error;
        // The result is ignored; a failed exchange leaves the record value-initialised.
        client.SrvExchange("127.0.0.1", port, "", error, kCmdGetUpsState, sizeof s, &s);
        return s;
    }
    std::vector<std::string> Rows() {
        std::string name = connect + "_" + std::to_string(port);
        std::replace(name.begin(), name.end(), ':', '_');
        Tini log(folder.DataPath("Ups" + name + ".log"));
        std::vector<std::string> rows;
        for (int i = 1, n = log.ReadInteger("ServiceLog", "LogRowCount", 0); i <= n; ++i) {
            std::string row = log.ReadString("ServiceLog", "Row" + std::to_string(i), "");
            rows.push_back(row.substr(0, 2) + row.substr(std::min(row.size(), size_t{22})));
        }
        return rows;
    }
    int CountRows(const std::string& prefix) {
        auto rows = Rows();
        return static_cast<int>(
            std::count_if(rows.begin(), rows.end(), [&](auto& r) { return r.starts_with(prefix); }));
    }
    void StopAgent() {
        agent.Signal(SIGTERM);
        // The tests read files the agent writes, so they wait up to 20 s for it to exit.
        ASSERT_TRUE(agent.Wait(20s).has_value());
    }

    TempProgramFolder folder;
    SnmpdUps snmpd{folder.Path()};
    ChildProcess agent;
    ExchangeClient client{10000ms}; // a margin for a busy machine: the agent answers from memory
    // Chosen when the fixture is built, before StartAgent uses it.
    int port = FreeTcpPort();
    std::string connect, calls;
};

// What one family must report: its connection row (without the "1;" level), model, serial and
// family-specific state values.
struct FamilyCase {
    const char* family;
    const char* connectedRow;
    const char* model;
    const char* serial;
    uint16_t frequency, batteryVoltage, maxTimeWork;
    uint8_t faulInfo;
};

class AgentSnmpFamilyTest : public AgentSnmpUpsTest, public testing::WithParamInterface<FamilyCase> {};

TEST_P(AgentSnmpFamilyTest, IdentifiesTheUpsAndItsStateFollowsThePeer) {
    const FamilyCase& c = GetParam();
    StartAgent(c.family);
    auto rows = Rows();
    // On SNMP lines the connection row comes before the start row, unlike on the smart line.
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows[0], std::string("1;") + c.connectedRow);
    EXPECT_EQ(rows[1], "1;Zentrova v" ZENTROVA_VERSION " на " + connect + " запущено.");
    TUpsState s = State();
    EXPECT_TRUE(s.UPSReady);
    EXPECT_EQ(s.UpsConnectType, 3);
    // These state fields are in hundredths: the temperature of 41 set below is read as 4100.
    EXPECT_EQ(s.InVoltage_, 22900);
    EXPECT_EQ(s.OutVoltage_, 23000);
    EXPECT_EQ(s.Loading_, 3100);
    EXPECT_EQ(s.Temperature_, 2700);
    EXPECT_EQ(s.BatteryCharge, 100);
    EXPECT_EQ(s.Frequency, c.frequency);
    EXPECT_EQ(s.BatteryVoltage, c.batteryVoltage);
    EXPECT_EQ(s.MaxTimeWork, c.maxTimeWork);
    EXPECT_EQ(s.FaulInfo, c.faulInfo);
    EXPECT_TRUE(s.LedPowerOk);
    EXPECT_EQ(s.UpsModel.Load(), c.model);
    EXPECT_EQ(s.SerialUPS.Load(), c.serial);

    snmpd.Set("temp", "41");
    snmpd.Set("charge", "20");
    // The 20% charge must also raise LedLoBattery, not just change the charge value.
    EXPECT_TRUE(WaitFor(
        [&] {
            TUpsState t = State();
            return t.Temperature_ == 4100 && t.BatteryCharge == 20 && t.LedLoBattery;
        },
        30s));
}

INSTANTIATE_TEST_SUITE_P(Families, AgentSnmpFamilyTest,
                         testing::Values(FamilyCase{"APC", "ИБП Vestra-XR 1500 SIM успешно подключен",
                                                    "Vestra-XR 1500 SIM", "VX1234567890", 50, 0, 96, 5},
                                         FamilyCase{"eaton", "ИБП Korvo K9X 2000 SIM успешно подключен",
                                                    "Korvo K9X 2000 SIM", "KO0001234", 50, 2730, 96, 0}),
                         [](const auto& info) { return std::string(info.param.family); });

TEST_F(AgentSnmpUpsTest, AMainsFailureOpensThePowerFaultRunsTheSequenceAndTheMainsCloseIt) {
    // A 0 s limit on battery makes the agent act as soon as the fault opens.
    StartAgent("EATON", "CheckBoxSutDownUPSFaul=1\nSpinEditPauseBeforeUPSTurnOff=180\nCheckBoxShutDownPCfaul=1\n"
                        "MaxWrkTimeAtBatEdit=0\n");
    snmpd.Set("mains", "off");
    ASSERT_TRUE(WaitFor([&] { return ReadFileBytes(calls).find("shutdown") != std::string::npos; }, 60s))
        << ::testing::PrintToString(Rows());
    // Exactly one fault row and one UPS switch-off command, however many cycles have passed.
    EXPECT_EQ(CountRows("2;Сбой питания. "), 1);
    EXPECT_EQ(CountRows("2;- отправлена команда: Отключить ИБП до появления напряжения в сети."), 1);
    EXPECT_TRUE(State().LedOnBattery);
    EXPECT_TRUE(State().EventPowerFault);
    snmpd.Set("mains", "on");
    ASSERT_TRUE(WaitFor([&] { return !State().EventPowerFault; }, 30s));
    // The event closes at once; its row is written when the cycle thread has refreshed the state.
    EXPECT_TRUE(WaitFor([&] { return CountRows("2;Питание восстановлено.") == 1; }, 30s))
        << ::testing::PrintToString(Rows());
}

TEST_F(AgentSnmpUpsTest, AUpsThatStopsAnsweringIsReportedOnceAndFoundAgain) {
    StartAgent("APC");
    // Every request gets an error answer: each query fails after its three attempts, and every
    // reconnection attempt fails the same way; its line is logged once.
    snmpd.Set("absent", "1");
    // The state flips once every query has failed its attempts.
    ASSERT_TRUE(WaitFor([&] { return !State().UPSReady; }, 40s));
    ASSERT_TRUE(WaitFor([&] { return CountRows("2;Не удалось подключиться к ИБП " + connect) == 1; }, 40s))
        << ::testing::PrintToString(Rows());
    snmpd.Set("absent", "0");
    ASSERT_TRUE(WaitFor([&] { return State().UPSReady; }, 60s));
    // Recovery adds no second failure row.
    EXPECT_EQ(CountRows("2;Не удалось подключиться к ИБП " + connect), 1);
}

TEST_F(AgentSnmpUpsTest, AMissingTableRowIsAppendedAndTheValueIsZero) {
    std::string table = ReadFileBytes(ZENTROVA_BIN_DIR "/upssnmp.ini");
    // The table row ends in CRLF; only this one row is removed.
    const std::string row = "APCupsAdvOutputLoadOID,1.3.6.1.4.1.318.1.1.1.4.2.3.0\r\n";
    ASSERT_NE(table.find(row), std::string::npos);
    table.erase(table.find(row), row.size());
    // The trimmed table goes into the data folder, where the agent reads it in place of the
    // shipped one.
    folder.WriteData("upssnmp.ini", table);
    StartAgent("APC");
    // With the OID missing the load reads 0, while the other values are still read.
    EXPECT_EQ(State().Loading_, 0);
    EXPECT_EQ(State().InVoltage_, 22900);
    StopAgent();
    const std::string written = folder.ReadData("upssnmp.ini");
    // After exiting, the agent has added the missing key at the end with an empty OID and CRLF,
    // leaving the rest unchanged.
    EXPECT_EQ(written, table + "APCupsAdvOutputLoadOID,\r\n");
}

TEST_F(AgentSnmpUpsTest, AMissingTableIsCreatedFromTheShippedOne) {
    ASSERT_FALSE(folder.DataExists("upssnmp.ini"));
    StartAgent("EATON");
    EXPECT_EQ(State().Loading_, 3100);
    StopAgent();
    // The created table must match the shipped file byte for byte.
    EXPECT_EQ(folder.ReadData("upssnmp.ini"), ReadFileBytes(ZENTROVA_BIN_DIR "/upssnmp.ini"));
}

} // namespace
} // namespace zentrova::test
