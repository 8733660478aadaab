// The utility's ModBus read on the shared frame and its SNMP question through the OID table, each
// against a scripted peer: what is sent, which answers count, and when nothing may be sent at all.
#include "configurator/core/SerialModbusProber.h"
#include "configurator/core/TableSnmpProber.h"
#include "shared/ModbusFrame.h"

#include "tests/configurator/unit/SearchFakes.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace zentrova::tessbar {
namespace {

using namespace test;
using namespace std::string_literals;
using zentrova::test::FakeSleeper;
using zentrova::test::TempProgramFolder;

// A frame from its bytes before the CRC, sealed with the CRC (or a wrong one).
std::string Frame(std::string bytes, bool rightCrc = true) {
    TBytes buf{};
    std::copy(bytes.begin(), bytes.end(), buf.begin());
    TCRC crc = ModbusFrame::GenCRC(buf, static_cast<uint16_t>(bytes.size()));
    bytes += static_cast<char>(crc[0] ^ (rightCrc ? 0 : 0x55));
    bytes += static_cast<char>(crc[1]);
    return bytes;
}

// A read answer of 16 registers holding text (padded with zero bytes).
std::string TextAnswer(const std::string& text, uint8_t function = 3) {
    std::string data = text;
    data.resize(32, '\0');
    return Frame(std::string{'\x01', static_cast<char>(function), '\x20'} + data);
}

struct ModbusCase {
    const char* what;
    std::string answer;
    bool timesOut;
    ModbusText expected;
};
void PrintTo(const ModbusCase& c, std::ostream* os) {
    *os << c.what;
}

class SerialModbusProberTest : public testing::TestWithParam<ModbusCase> {};

TEST_P(SerialModbusProberTest, ReadsSixteenRegistersAsText) {
    FakeSleeper sleeper;
    FakeLines lines(sleeper);
    std::string request;
    lines.Add("/fake/1", [&](const std::string& r) {
        request = r;
        return GetParam().answer;
    });
    if (GetParam().timesOut)
        lines.TimeOut("/fake/1");
    ASSERT_TRUE(lines.Open("/fake/1", 9600));

    ModbusText t = SerialModbusProber().ReadRegistersText(lines, 0x0214, 16);
    EXPECT_EQ(t.ok, GetParam().expected.ok);
    EXPECT_EQ(t.portTimedOut, GetParam().expected.portTimedOut);
    EXPECT_EQ(t.text, GetParam().expected.text);
    // One exchange with the fixed answer pause and no pause of its own (the search pauses before).
    EXPECT_EQ(sleeper.Pauses(), std::vector<int>{250});
    if (!GetParam().timesOut) {
        EXPECT_EQ(request, Frame("\x01\x03\x02\x14\x00\x10"s));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SerialModbusProberTest,
    testing::Values(
        ModbusCase{"model", TextAnswer("Vestra-XR 1500"), false, {true, false, "Vestra-XR 1500"}},
        ModbusCase{"emptyRegisters", TextAnswer(""), false, {true, false, ""}},
        ModbusCase{"otherFunctionCode", TextAnswer("VXR1500", 4), false, {true, false, "VXR1500"}},
        ModbusCase{"wrongCrc", Frame("\x01\x03\x02\x41\x42"s, false), false, {false, false, ""}},
        ModbusCase{"twoBytes", "\x01\x03"s, false, {false, false, ""}},
        ModbusCase{"garbage", "SM\r\n", false, {false, false, ""}},
        // A loopback plug or a two-wire adapter: the request itself, CRC and all.
        ModbusCase{"echo", Frame("\x01\x03\x02\x14\x00\x10"s), false, {false, false, ""}},
        ModbusCase{"wrongByteCount", Frame("\x01\x03\x10" + std::string(32, 'A')), false, {false, false, ""}},
        ModbusCase{"registerShort", Frame("\x01\x03\x20" + std::string(30, 'A')), false, {false, false, ""}},
        ModbusCase{"exception", Frame("\x01\x83\x02"s), false, {false, false, ""}},
        ModbusCase{"timedOut", "", true, {false, true, ""}}),
    [](const auto& info) { return std::string(info.param.what); });

class RecordingGetter : public SnmpGetter {
public:
    std::optional<std::string> Get(const SnmpTarget& target, const std::string& oid) override {
        asked.push_back(target.host + ":" + std::to_string(target.port) + " " + target.community + " " + oid + " " +
                        std::to_string(target.timeoutMs) + "x" + std::to_string(target.attempts));
        return answer;
    }
    std::optional<std::string> answer = "Vestra-XR 1500";
    std::vector<std::string> asked;
};

class TableSnmpProberTest : public testing::Test {
protected:
    void SetUp() override {
        shipped = folder.Path() + "/upssnmp-shipped.ini";
        zentrova::test::WriteFileBytes(shipped, "OIDNAME,OIDVALUE\r\nAPCGetModelOID,1.3.6.1.4.1.318.1.1.1.1.1.1.0\r\n");
    }
    SnmpAnswer Ask(const std::string& connect, const std::string& function = "GetModel") {
        return prober.ExecFuncSnmp(connect, function, "secret");
    }
    TempProgramFolder folder;
    std::string shipped;
    RecordingGetter getter;
    TableSnmpProber prober{getter, folder.DataPath("upssnmp.ini"), folder.Path() + "/upssnmp-shipped.ini"};
};

TEST_F(TableSnmpProberTest, AsksTheTablesObjectWithTheCommunityAndTheOptionalPort) {
    SnmpAnswer a = Ask("SNMP:apc:192.168.1.20");
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.value, "Vestra-XR 1500");
    Ask("SNMP:APC: 127.0.0.1 :1161");
    EXPECT_EQ(getter.asked, (std::vector<std::string>{
                                "192.168.1.20:161 secret 1.3.6.1.4.1.318.1.1.1.1.1.1.0 5000x3",
                                "127.0.0.1:1161 secret 1.3.6.1.4.1.318.1.1.1.1.1.1.0 5000x3",
                            }));
    // The shipped table was provided and, as nothing was missing, left as it came.
    EXPECT_EQ(folder.ReadData("upssnmp.ini"), zentrova::test::ReadFileBytes(shipped));

    getter.answer.reset();
    EXPECT_FALSE(Ask("SNMP:APC:192.168.1.20").ok);
}

TEST_F(TableSnmpProberTest, NothingIsSentWithoutModelAddressObjectOrAValidPort) {
    for (const char* connect : {"", "SNMP", "SNMP:APC", "SNMP::10.0.0.1", "SNMP:APC: ", "SNMP:APC:10.0.0.1:0",
                                "SNMP:APC:10.0.0.1:70000", "SNMP:APC:10.0.0.1:x"})
        EXPECT_FALSE(Ask(connect).ok) << connect;
    EXPECT_FALSE(Ask("SNMP:EATON:10.0.0.1").ok); // the table has no EATON rows
    EXPECT_TRUE(getter.asked.empty());
    // The missing row was appended with an empty value, ready to be filled in.
    EXPECT_NE(folder.ReadData("upssnmp.ini").find("EATONGetModelOID,"), std::string::npos);
}

} // namespace
} // namespace zentrova::tessbar
