// The SNMP driver with a scripted SNMP client, and the OID table it reads.
#include "agent/ups/snmp/SnmpDriver.h"
#include "shared/OidTable.h"
#include "shared/ProgramFolder.h"
#include "shared/SnmpClient.h"

#include "tests/support/FakeSleeper.h"
#include "tests/support/TestSupport.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zentrova {
namespace {

// Answers by object identifier; records every request.
class FakeSnmp : public SnmpGetter {
public:
    // Get returns the mapped text for an oid; an oid absent here gets nullopt, which the tests use
    // to model a card that stays silent.
    std::map<std::string, std::string> values; // oid -> text; a missing oid gets no answer
    // GetAnswered reports these oids as answered but still returns no value, so the driver can
    // tell an object the card lacks apart from silence; an oid listed both here and in values
    // returns its value.
    std::set<std::string> lacking;             // oids answered with an error: the card lacks them
    // Every oid passed to Get, in order, including those that come through GetAnswered; tests
    // expect it empty to show that no request was sent.
    std::vector<std::string> asked;
    // Target of the most recent Get, used to check the host, port, community, timeout and attempts
    // the driver builds from the connect string.
    SnmpTarget lastTarget;

    // Delegates to Get, so this request is recorded too; answered is true when a value came back
    // or the oid is in lacking, otherwise false.
    std::optional<std::string> GetAnswered(const SnmpTarget& target, const std::string& oid, bool& answered) override {
        std::optional<std::string> v = Get(target, oid);
        answered = v.has_value() || lacking.count(oid) > 0;
        return v;
    }

    std::optional<std::string> Get(const SnmpTarget& target, const std::string& oid) override {
        asked.push_back(oid);
        lastTarget = target;
        auto it = values.find(oid);
        if (it == values.end())
            return std::nullopt;
        return it->second;
    }
};

// Written as upssnmp.ini before each test. Each row's name is the family prefix joined to a key,
// e.g. APC + GetModelOID. The 1.x values on APC rows and the 2.x values on EATON rows are the keys
// FakeSnmp's maps use. Every row ends in CRLF, and AMissingRowIsAppendedAndWrittenBackAtClose
// compares the rewritten file byte for byte.
constexpr const char* kTable = "OIDNAME,OIDVALUE\r\n"
                               "APCGetModelOID,1.1\r\n"
                               "APCupsAdvBatteryRunTimeRemainingOID,1.2\r\n"
                               "APCupsAdvInputLineFailCauseOID,1.3\r\n"
                               "APCupsBasicBatteryStatusOID,1.4\r\n"
                               "APCupsAdvBatteryReplaceIndicatorOID,1.5\r\n"
                               "APCupsBasicOutputStatusOID,1.6\r\n"
                               "APCupsAdvInputLineVoltageOID,1.7\r\n"
                               "EATONGetManufacturerOID,2.1\r\n"
                               "EATONGetModelOID,2.2\r\n"
                               "EATONGetStatusOID,2.3\r\n"
                               "EATONupsSecondsOnBatteryOID,2.4\r\n"
                               "EATONxupsOutputSourceOID,2.5\r\n"
                               "EATONupsInputFrequencyOID,2.6\r\n"
                               "EATONupsBatteryVoltageOID,2.7\r\n";

class SnmpDriverTest : public testing::Test {
protected:
    SnmpDriverTest() { folder.WriteData("upssnmp.ini", kTable); }

    // Each call replaces driver and snmp, and destroys the previous driver together with the
    // FakeSnmp it owns. A reference from an earlier Make must therefore not be used after the next
    // call. The FakeSnmp is moved into the driver while snmp keeps a raw pointer to it, valid as
    // long as driver lives.
    SnmpDriver& Make(const std::string& connect) {
        DriverContext ctx;
        ctx.connectType = 3;
        ctx.portName = connect;
        ctx.settingFile = folder.DataPath("Tessbar.ini");
        ctx.upsReady = &ready;
        ctx.calibrateState = &calibrate;
        ctx.sleeper = &sleeper;
        // Rows read "level;text", plus ": detail" when the detail is not empty; level 1 with text
        // "X" and no detail gives "1;X".
        ctx.log = [this](const std::string& s, const std::string& d, int i) {
            rows.push_back(std::to_string(i) + ";" + s + (d.empty() ? "" : ": " + d));
        };
        // The edit is applied straight to the fixture's state, so tests can read state.UPSReady
        // after GetStatus.
        ctx.editState = [this](const std::function<void(TUpsState&)>& edit) { edit(state); };
        // Besides counting, the callback sets EventPowerFault so the state matches the fault the
        // driver reported; powerRestore clears it the same way.
        ctx.powerFault = [this] {
            ++powerFaults;
            state.EventPowerFault = true;
        };
        ctx.powerRestore = [this] {
            ++powerRestores;
            state.EventPowerFault = false;
        };
        ctx.connected = [] {};
        SnmpLine line;
        line.connectString = connect;
        // TheFamilyInSmallLettersIsTheFamily expects this community in the target the driver
        // sends.
        line.community = "secret";
        line.oidTableFile = folder.DataPath("upssnmp.ini");
        auto owned = std::make_unique<FakeSnmp>();
        snmp = owned.get();
        driver = std::make_unique<SnmpDriver>(std::move(ctx), line, std::move(owned));
        return *driver;
    }

    test::TempProgramFolder folder;
    test::FakeSleeper sleeper;
    std::atomic<bool> ready{false};
    std::atomic<bool> calibrate{false};
    TUpsState state{};
    std::vector<std::string> rows;
    int powerFaults = 0, powerRestores = 0;
    FakeSnmp* snmp = nullptr;
    std::unique_ptr<SnmpDriver> driver;
};

// The family is matched without regard to case. Without a fourth part the port is 161, and every
// target gets a 5000 ms timeout and 3 attempts.
TEST_F(SnmpDriverTest, TheFamilyInSmallLettersIsTheFamily) {
    SnmpDriver& d = Make("snmp:apc:10.0.0.7");
    snmp->values["1.1"] = "Vestra-XR 1500";
    EXPECT_TRUE(d.ConnectToUPS());
    EXPECT_EQ(rows, std::vector<std::string>{"1;ИБП Vestra-XR 1500 успешно подключен"});
    EXPECT_EQ(snmp->lastTarget.host, "10.0.0.7");
    EXPECT_EQ(snmp->lastTarget.port, 161);
    EXPECT_EQ(snmp->lastTarget.community, "secret");
    EXPECT_EQ(snmp->lastTarget.timeoutMs, 5000);
    EXPECT_EQ(snmp->lastTarget.attempts, 3);
}

TEST_F(SnmpDriverTest, ConnectStringsThatNameNoUpsSendNothing) {
    // The cases are an empty family, no host, a blank host, a non-numeric port and port 0. Each
    // must fail before any request reaches the client.
    for (const char* connect : {"SNMP::10.0.0.7", "SNMP:APC", "SNMP:APC: ", "SNMP:APC:10.0.0.7:port", "SNMP:APC:h:0"}) {
        SnmpDriver& d = Make(connect);
        std::string text;
        EXPECT_FALSE(d.ExecFuncSnmp(connect, "GetModel", text)) << connect;
        EXPECT_TRUE(snmp->asked.empty()) << connect;
    }
    // An unknown family fails quietly: no log row, a zero reading and no request.
    SnmpDriver& other = Make("SNMP:OTHER:10.0.0.7");
    EXPECT_FALSE(other.ConnectToUPS());
    EXPECT_EQ(other.GetVoltage(), 0);
    EXPECT_TRUE(snmp->asked.empty());
    EXPECT_TRUE(rows.empty());
    // A numeric fourth part becomes the port of the target.
    SnmpDriver& ported = Make("SNMP:APC:127.0.0.1:16161");
    std::string text;
    ported.ExecFuncSnmp("SNMP:APC:127.0.0.1:16161", "GetModel", text);
    EXPECT_EQ(snmp->lastTarget.port, 16161);
}

// EATON connects only when both the manufacturer (2.1) and the model (2.2) answer. With the model
// silent, the driver logs a level 2 row naming the connect string. Once both answer, GetModel
// joins them with a space.
TEST_F(SnmpDriverTest, EatonConnectsWithManufacturerAndModel) {
    SnmpDriver& d = Make("SNMP:EATON:ups1");
    snmp->values["2.1"] = "Korvo";
    EXPECT_FALSE(d.ConnectToUPS());
    EXPECT_EQ(rows, std::vector<std::string>{"2;Не удалось подключиться к ИБП SNMP:EATON:ups1"});
    snmp->values["2.2"] = "K9X";
    EXPECT_TRUE(d.ConnectToUPS());
    EXPECT_EQ(rows.back(), "1;ИБП Korvo K9X успешно подключен");
    EXPECT_EQ(d.GetModel(), "Korvo K9X");
}

// Only silence is a failed read: a value the family does not offer, or an object the card answers it
// lacks (a sensor not fitted), reads 0 as it always did.
TEST_F(SnmpDriverTest, OnlyAReadTheCardLeftUnansweredFails) {
    // FailedReads counts only silence. A value this family has no oid for (battery voltage on APC)
    // and an object the card reports lacking (1.2) both read 0 and leave the counter alone.
    // Clearing values makes 1.7 unanswered, which adds exactly one.
    SnmpDriver& apc = Make("SNMP:APC:ups");
    snmp->values = {{"1.7", "229.5"}};
    const unsigned before = apc.FailedReads();
    EXPECT_DOUBLE_EQ(apc.GetVoltage(), 229.5);
    EXPECT_DOUBLE_EQ(apc.GetBatteryVoltage(), 0); // not offered for this family
    snmp->lacking = {"1.2"};
    EXPECT_DOUBLE_EQ(apc.GetMaxTimeWork(), 0);
    EXPECT_EQ(apc.FailedReads(), before);
    snmp->values.clear();
    EXPECT_DOUBLE_EQ(apc.GetVoltage(), 0);
    EXPECT_EQ(apc.FailedReads(), before + 1);
}

TEST_F(SnmpDriverTest, ValuesAndConversions) {
    SnmpDriver& apc = Make("SNMP:APC:ups");
    snmp->values = {{"1.2", "360000"}, {"1.3", "4"}, {"1.7", "229.5"}};
    // 360000 reads as 60, i.e. it is divided by 6000.
    EXPECT_DOUBLE_EQ(apc.GetMaxTimeWork(), 60);
    EXPECT_EQ(apc.GetFaulInfo(), 0);
    EXPECT_DOUBLE_EQ(apc.GetVoltage(), 229.5);
    EXPECT_DOUBLE_EQ(apc.GetBatteryVoltage(), 0); // no such value for this family
    // The text "NA" reads as -1, and an empty text as 0.
    snmp->values["1.7"] = "NA";
    EXPECT_DOUBLE_EQ(apc.GetVoltage(), -1);
    snmp->values["1.7"] = "";
    EXPECT_DOUBLE_EQ(apc.GetVoltage(), 0);
    // Each fail-cause text maps to a code. "10", which has no mapping, and the non-numeric "x"
    // both give 0, as does the earlier "4".
    const std::pair<const char*, uint8_t> causes[] = {{"1", 5}, {"2", 2}, {"3", 3},  {"5", 4},
                                                      {"8", 4}, {"9", 6}, {"10", 0}, {"x", 0}};
    for (const auto& [text, code] : causes) {
        snmp->values["1.3"] = text;
        EXPECT_EQ(apc.GetFaulInfo(), code) << text;
    }
    SnmpDriver& eaton = Make("SNMP:EATON:ups");
    // EATON frequency and battery voltage come in tenths: 499 gives 49.9 and 546 gives 54.6.
    // GetFaulInfo is 0 because this family has no cause row.
    snmp->values = {{"2.6", "499"}, {"2.7", "546"}};
    EXPECT_DOUBLE_EQ(eaton.GetFrequency(), 49.9);
    EXPECT_DOUBLE_EQ(eaton.GetBatteryVoltage(), 54.6);
    EXPECT_EQ(eaton.GetFaulInfo(), 0);
}

// Status 3 with 120 s on battery and source 6 sets L6, L4 and L2, leaves L3 clear, marks the UPS
// ready and raises exactly one power fault. Status 4 with 0 s and source 7 sets L7, L3 and L1 and
// raises one restore. When nothing answers, ready is cleared and every flag stays false.
TEST_F(SnmpDriverTest, EatonStatusAndThePowerFaultDecision) {
    SnmpDriver& d = Make("SNMP:EATON:ups");
    snmp->values = {{"2.3", "3"}, {"2.4", "120"}, {"2.5", "6"}};
    TStatus st = d.GetStatus();
    EXPECT_TRUE(st.L[6]);
    EXPECT_TRUE(st.L[4]);
    EXPECT_FALSE(st.L[3]);
    EXPECT_TRUE(st.L[2]);
    EXPECT_TRUE(ready);
    EXPECT_TRUE(state.UPSReady);
    EXPECT_EQ(powerFaults, 1);
    snmp->values = {{"2.3", "4"}, {"2.4", "0"}, {"2.5", "7"}};
    st = d.GetStatus();
    EXPECT_TRUE(st.L[7]);
    EXPECT_TRUE(st.L[3]);
    EXPECT_TRUE(st.L[1]);
    EXPECT_EQ(powerRestores, 1);
    snmp->values.clear();
    st = d.GetStatus();
    EXPECT_FALSE(ready);
    EXPECT_FALSE(state.UPSReady);
    for (bool flag : st.L)
        EXPECT_FALSE(flag);
}

TEST_F(SnmpDriverTest, ApcStatus) {
    SnmpDriver& d = Make("SNMP:APC:ups");
    // Each output code sets just one bit: 2 sets L3, 3 sets L4, 4 sets L2 and 12 sets L1. Code 1
    // is paired with -1, which matches no index, so all eight bits must be clear. 1.4 = 2 and 1.5
    // = 1 set nothing themselves.
    const std::pair<const char*, int> outputs[] = {{"2", 3}, {"3", 4}, {"4", 2}, {"12", 1}, {"1", -1}};
    for (const auto& [text, bit] : outputs) {
        snmp->values = {{"1.4", "2"}, {"1.5", "1"}, {"1.6", text}};
        TStatus st = d.GetStatus();
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(st.L[i], i == bit) << text << " L" << i;
    }
    // 1.4 = 3 and 1.5 = 2 set L6 and L7, with 1.6 silent.
    snmp->values = {{"1.4", "3"}, {"1.5", "2"}};
    TStatus st = d.GetStatus();
    EXPECT_TRUE(st.L[6]);
    EXPECT_TRUE(st.L[7]);
}

// The table has no APCupsAdvOutputLoadOID row, so GetLoading reads 0 without asking the card. It
// appends the name with an empty value only once, however often it is asked. Close writes the
// table back with that row added in CRLF form.
TEST_F(SnmpDriverTest, AMissingRowIsAppendedAndWrittenBackAtClose) {
    SnmpDriver& d = Make("SNMP:APC:ups");
    EXPECT_EQ(d.GetLoading(), 0);
    EXPECT_TRUE(snmp->asked.empty());
    EXPECT_EQ(d.GetLoading(), 0); // appended once
    d.Close();
    EXPECT_EQ(folder.ReadData("upssnmp.ini"), std::string(kTable) + "APCupsAdvOutputLoadOID,\r\n");
}

TEST(OidTableTest, DamagedLinesAreKeptAndAMissingFileIsCreated) {
    test::TempProgramFolder folder;
    const std::string path = folder.DataPath("upssnmp.ini");
    // The input holds LF line ends, an unparseable line, a quoted name, a quoted value containing
    // a comma, a name with a control byte and a 200-character name.
    folder.WriteData("upssnmp.ini", std::string("OIDNAME,OIDVALUE\nbroken line\n\"APCGetModelOID\",\"1.2,3\"\n"
                                                "X\x01Y,1\n") +
                                        std::string(200, 'L') + ",1\n");
    {
        OidTable t(path);
        // The quotes are removed on reading, so the comma stays inside the value.
        EXPECT_EQ(t.GetOIDValue("APC", "GetModelOID"), "1.2,3");
        EXPECT_EQ(t.GetOIDValue("EATON", "GetModelOID"), "");
    }
    // Written back when t goes out of scope, with no Close call. Every line ends in CRLF and
    // damaged lines are kept verbatim. The name loses its quotes but the comma value stays quoted,
    // and the EATON row that was looked up is appended empty.
    EXPECT_EQ(folder.ReadData("upssnmp.ini"),
              "OIDNAME,OIDVALUE\r\nbroken line\r\nAPCGetModelOID,\"1.2,3\"\r\nX\x01Y,1\r\n" + std::string(200, 'L') +
                  ",1\r\nEATONGetModelOID,\r\n");

    const std::string fresh = folder.DataPath("new.ini");
    {
        // The file does not exist yet. Close creates it with the header and the looked-up row, and
        // returns true.
        OidTable t(fresh);
        EXPECT_EQ(t.GetOIDValue("APC", "GetModelOID"), "");
        EXPECT_TRUE(t.Close());
    }
    EXPECT_EQ(folder.ReadData("new.ini"), "OIDNAME,OIDVALUE\r\nAPCGetModelOID,\r\n");
    // Created like every other file of Data/: readable by the group, by nobody else.
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    test::WriteFileBytes(folder.Path() + "/shipped.ini", "OIDNAME,OIDVALUE\r\n");
    // A copy made from a shipped table gets the same 0640 mode as a table created from scratch.
    OidTable::ProvideShipped(folder.DataPath("copied.ini"), folder.Path() + "/shipped.ini");
    ASSERT_EQ(::stat(folder.DataPath("copied.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(OidTableTest, AReadOnlyOrUnreadableTableIsNotReplaced) {
    test::TempProgramFolder folder;
    const std::string path = folder.DataPath("upssnmp.ini");
    folder.WriteData("upssnmp.ini", "OIDNAME,OIDVALUE\r\nAPCGetModelOID,1.1\r\n");
    // With the file read-only, Close reports failure and the file keeps its bytes, although the
    // lookup of Other added a row in memory.
    chmod(path.c_str(), 0444);
    {
        OidTable t(path);
        EXPECT_EQ(t.GetOIDValue("APC", "Other"), "");
        EXPECT_FALSE(t.Close());
    }
    EXPECT_EQ(folder.ReadData("upssnmp.ini"), "OIDNAME,OIDVALUE\r\nAPCGetModelOID,1.1\r\n");
    // A table that cannot be read (here: a folder in its place) is used as empty and never replaced.
    const std::string odd = folder.DataPath("odd.ini");
    std::filesystem::create_directory(odd);
    {
        OidTable t(odd);
        EXPECT_EQ(t.GetOIDValue("APC", "GetModel"), "");
        EXPECT_FALSE(t.Close());
    }
    EXPECT_TRUE(std::filesystem::is_directory(odd));
}

// ValueText turns the raw bytes of an answer into text by ASN type. Integers and timeticks become
// decimal. An octet string becomes UTF-8, so the single non-ASCII byte turns into a two-byte
// character.
TEST(SnmpClientTest, AnswerValuesAsText) {
    long integer = -42;
    unsigned long ticks = 360000;
    const char text[] = "Smart\xC6";
    oid objectId[] = {1, 3, 6, 1};
    const uint8_t address[] = {10, 0, 0, 7};
    // net-snmp's counter64 is {high, low}, so {1, 2} is 1 × 4294967296 + 2 = 4294967298.
    counter64 big{1, 2};
    EXPECT_EQ(SnmpClient::ValueText(ASN_INTEGER, reinterpret_cast<uint8_t*>(&integer), sizeof integer), "-42");
    EXPECT_EQ(SnmpClient::ValueText(ASN_TIMETICKS, reinterpret_cast<uint8_t*>(&ticks), sizeof ticks), "360000");
    EXPECT_EQ(SnmpClient::ValueText(ASN_OCTET_STR, reinterpret_cast<const uint8_t*>(text), 6), "SmartЖ");
    EXPECT_EQ(SnmpClient::ValueText(ASN_OCTET_STR, nullptr, 0), "");
    EXPECT_EQ(SnmpClient::ValueText(ASN_OBJECT_ID, reinterpret_cast<uint8_t*>(objectId), sizeof objectId), "1.3.6.1");
    EXPECT_EQ(SnmpClient::ValueText(ASN_IPADDRESS, address, 4), "10.0.0.7");
    EXPECT_EQ(SnmpClient::ValueText(ASN_COUNTER64, reinterpret_cast<uint8_t*>(&big), sizeof big), "4294967298");
    // NULL and noSuchObject answers give no text. So does an integer whose length, 2, is shorter
    // than a long.
    EXPECT_EQ(SnmpClient::ValueText(ASN_NULL, nullptr, 0), std::nullopt);
    EXPECT_EQ(SnmpClient::ValueText(SNMP_NOSUCHOBJECT, nullptr, 0), std::nullopt);
    EXPECT_EQ(SnmpClient::ValueText(ASN_INTEGER, reinterpret_cast<uint8_t*>(&integer), 2), std::nullopt);
    const std::string longText(1000, 'a');
    // Long octet strings are cut to kMaxText characters.
    EXPECT_EQ(SnmpClient::ValueText(ASN_OCTET_STR, reinterpret_cast<const uint8_t*>(longText.data()), 1000)->size(),
              SnmpClient::kMaxText);
    // A leading dot is accepted. An empty part, a trailing dot, a non-numeric part and a single
    // component are rejected.
    EXPECT_EQ(SnmpClient::ParseOid(".1.3.6.1.0"), (std::vector<unsigned long>{1, 3, 6, 1, 0}));
    EXPECT_EQ(SnmpClient::ParseOid("1..3"), std::nullopt);
    EXPECT_EQ(SnmpClient::ParseOid("1.3."), std::nullopt);
    EXPECT_EQ(SnmpClient::ParseOid("iso.3"), std::nullopt);
    EXPECT_EQ(SnmpClient::ParseOid("1"), std::nullopt);
}

TEST(SnmpClientTest, NoAnswerOrNoObjectIdentifierGivesNothing) {
    // A loopback port nothing listens on: every attempt runs out (attempts kept short here).
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Port 0 lets the system pick a free loopback port, and getsockname reads it back. The socket
    // is never read until after the Get, so every request the client sends stays queued.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    SnmpClient client;
    // A 30 ms timeout with 3 attempts keeps the test short, and should leave exactly three
    // datagrams queued.
    SnmpTarget target{"127.0.0.1", ntohs(addr.sin_port), "public", 30, 3};
    EXPECT_EQ(client.Get(target, "1.3.6.1.2.1.1.1.0"), std::nullopt);
    char datagram[512];
    int requests = 0;
    // MSG_DONTWAIT makes recv return -1 once the queue is empty instead of blocking.
    while (recv(fd, datagram, sizeof datagram, MSG_DONTWAIT) > 0)
        ++requests;
    EXPECT_EQ(requests, 3);
    // An oid that does not parse is refused before anything is sent.
    EXPECT_EQ(client.Get(target, "not an oid"), std::nullopt);
    EXPECT_EQ(recv(fd, datagram, sizeof datagram, MSG_DONTWAIT), -1); // nothing was sent
    close(fd);
}

} // namespace
} // namespace zentrova
