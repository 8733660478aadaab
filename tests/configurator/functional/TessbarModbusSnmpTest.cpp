// The real tessbar's ModBus search against libmodbus's RTU server (modbussim) on a pseudo-terminal
// mapped through [ComPorts], and its SNMP probe against a real snmpd playing the UPS's network
// card; a recording systemctl stand-in takes the service calls.
#include "shared/IniDocument.h"
#include "shared/ProcessRunner.h"
#include "shared/Tini.h"

#include "tests/support/SimulatedModbusUps.h"
#include "tests/support/SnmpdUps.h"
#include "tests/support/TestSupport.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

namespace zentrova::test {
namespace {

using namespace std::chrono_literals;

class TessbarProbeTest : public testing::Test {
protected:
    struct Result {
        int exitCode = -1;
        std::string out, err;
    };
    Result Tessbar(std::vector<std::string> args) {
        std::string outPath = folder.Path() + "/tessbar-out.txt";
        std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" >\"$TB_OUT\"", ProgramPath("tessbar")};
        shell.insert(shell.end(), args.begin(), args.end());
        std::vector<std::string> env{"ZENTROVA_SYSTEMCTL=" + std::string(ZENTROVA_TEST_TOOLS_DIR) +
                                         "/fake-systemctl.sh",
                                     "FAKE_SYSTEMCTL_LOG=" + folder.Path() + "/systemctl.log",
                                     "ZENTROVA_SERIAL_BY_ID=" + folder.Path() + "/no-by-id",
                                     "ZENTROVA_DEV_FOLDER=" + folder.Path() + "/no-dev", "TB_OUT=" + outPath};
        ChildProcess p;
        Result r;
        if (!p.Start("/bin/sh", shell, folder.Path(), env))
            return r;
        auto status = p.Wait(90s);
        if (status && WIFEXITED(*status))
            r.exitCode = WEXITSTATUS(*status);
        r.out = ReadFileBytes(outPath);
        r.err = p.Stderr();
        return r;
    }
    std::string Key(const std::string& section, const std::string& key) const {
        return IniDocument(folder.ReadData("Tessbar.ini")).Get(section, key).value_or("<missing>");
    }

    TempProgramFolder folder;
};

TEST_F(TessbarProbeTest, ModbusSearchFindsTheUpsOnTheSecondPortAndItsAgentAnswers) {
    SimulatedModbusUps ups(folder.Path());
    ASSERT_TRUE(ups.Start({"--model", "Vestra-XR 1500", "--sku", "VXR1500RMI2U"})) << ups.Process().Stderr();
    folder.WriteData("Tessbar.ini", "[ComPorts]\nCOM1=" + folder.Path() + "/missing1\nCOM2=" + ups.Link() + "\n");
    Result r = Tessbar({"--scan", "--add", "--json", "--ports", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The smart scan hears nothing from a ModBus UPS; the ModBus scan finds it on COM2.
    EXPECT_EQ(r.err, "Поиск ИБП...\nПоиск ИБП завершен...\nПоиск ИБП (MODBUS)...\nCOM2...ok\nПоиск ИБП завершен...\n");
    EXPECT_EQ(r.out, "{\"found\":[{\"connect\":\"MODBUS:COM2\",\"name\":\"Vestra-XR 1500 VXR1500RMI2U\",\"line\":1,"
                     "\"address\":\"127.0.0.1\",\"port\":7051}],\"saved\":true}\n");
    EXPECT_EQ(Key("Harvola", "LineCount"), "1");
    EXPECT_EQ(Key("Ups1", "ComPort"), "MODBUS:COM2");
    EXPECT_EQ(Key("Ups1", "UPSName"), "Vestra-XR 1500 VXR1500RMI2U");
    EXPECT_EQ(Key("Ups1", "UDPport"), "7051");

    // The agent of the new line reaches the UPS through the same [ComPorts] entry.
    int port = FreeTcpPort();
    ASSERT_TRUE(Tini(folder.DataPath("Tessbar.ini")).WriteInteger("Ups1", "UDPport", port));
    ASSERT_TRUE(Tini(folder.DataPath("Tessbar.ini")).WriteInteger("Harvola", "UpsStateUpdateInterval", 1));
    ChildProcess agent;
    ASSERT_TRUE(agent.Start("nodrik", {"start", "1"}, folder.Path()));
    EXPECT_TRUE(WaitFor(
        [&] {
            RunResult ctl = RunAndWait({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>/dev/null", ProgramPath("zentrovactl"),
                                        "--agent", "127.0.0.1:" + std::to_string(port), "state", "--raw"},
                                       10s, true);
            return ctl.exited && ctl.exitCode == 0 && ctl.output.find("Данные готовы: да") != std::string::npos;
        },
        60s))
        << agent.Stderr();
}

// A loopback plug hands the read back with a right CRC: no UPS there.
TEST_F(TessbarProbeTest, AnEchoingPortIsNoModbusUps) {
    SimulatedModbusUps ups(folder.Path());
    ASSERT_TRUE(ups.Start()) << ups.Process().Stderr();
    ASSERT_EQ(ups.Control("echo on"), "OK echo on");
    folder.WriteData("Tessbar.ini", "[ComPorts]\nCOM1=" + ups.Link() + "\n");
    Result r = Tessbar({"--scan", "--add", "--json", "--ports", "1"});
    EXPECT_EQ(r.err.find("COM1...ok"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("MODBUS:COM1"), std::string::npos) << r.out;
    EXPECT_EQ(Key("Ups1", "ComPort"), "<missing>");
    EXPECT_EQ(ups.Control("counters").find("echoed=0 "), std::string::npos); // it was asked
}

struct SnmpCase {
    std::string family, name;
};
void PrintTo(const SnmpCase& c, std::ostream* os) {
    *os << c.family;
}

class TessbarSnmpProbeTest : public TessbarProbeTest, public testing::WithParamInterface<SnmpCase> {};

TEST_P(TessbarSnmpProbeTest, ProbeAddsTheLineWithTheModelTheUpsNames) {
    SnmpdUps snmpd(folder.Path());
    ASSERT_TRUE(snmpd.Start()) << snmpd.Process().Stderr() << snmpd.Log();
    folder.WriteData("Tessbar.ini", "[Harvola]\nLineCount=0\n");
    const std::string connect = "SNMP:" + GetParam().family + ":127.0.0.1:" + std::to_string(snmpd.Port());
    Result r = Tessbar({"--scan", "--add", "--snmp", connect});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "Подключение к " + connect + "\nМодель ИБП успешно определена: " + GetParam().name + "\n");
    EXPECT_EQ(Key("Ups1", "ComPort"), connect);
    EXPECT_EQ(Key("Ups1", "UPSName"), GetParam().name);
    EXPECT_EQ(Key("Ups1", "UDPport"), "7051");
    EXPECT_EQ(Key("Harvola", "Community"), "public"); // written back with its default
    // The table the agents need was provided from the shipped one, not started empty.
    EXPECT_EQ(folder.ReadData("upssnmp.ini"), ReadFileBytes(ZENTROVA_BIN_DIR "/upssnmp.ini"));
}

INSTANTIATE_TEST_SUITE_P(Families, TessbarSnmpProbeTest,
                         testing::Values(SnmpCase{"APC", "Vestra-XR 1500 SIM"},
                                         SnmpCase{"EATON", "Korvo K9X 2000 SIM"}),
                         [](const auto& info) { return info.param.family; });

TEST_F(TessbarProbeTest, ProbeWithoutAModelSendsNothingAndAddsNothing) {
    folder.WriteData("Tessbar.ini", "[Harvola]\nLineCount=0\n");
    Result r = Tessbar({"--scan", "--add", "--snmp", "SNMP::127.0.0.1:161"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err, "Модель ИБП при SNMP подключении обязательно должна быть указана\n");
    EXPECT_EQ(Key("Harvola", "LineCount"), "0");
}

TEST_F(TessbarProbeTest, UnreachableSnmpAddressIsReportedAndNothingAdded) {
    // Nothing listens on the port: three unanswered attempts of 5 s, then the failure line.
    folder.WriteData("Tessbar.ini", "[Harvola]\nLineCount=0\n");
    const std::string connect = "SNMP:APC:127.0.0.1:" + std::to_string(FreeUdpPort());
    Result r = Tessbar({"--scan", "--add", "--json", "--snmp", connect});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err, "Подключение к " + connect + "\nНе удалось подключиться к ИБП с параметрами " + connect + "\n");
    EXPECT_EQ(r.out, "{\"found\":[],\"saved\":false}\n");
    EXPECT_EQ(Key("Harvola", "LineCount"), "0");
}

} // namespace
} // namespace zentrova::test
