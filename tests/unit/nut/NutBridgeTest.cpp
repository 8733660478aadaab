// The NUT bridge without a network: the request words, the protocol session against a table of
// UPSes, ups.status from the agent's state and settings, the users file and the listen addresses.
#include "shared/LineCache.h"
#include "nut/NutConfig.h"
#include "nut/NutSession.h"
#include "shared/NutStatus.h"
#include "shared/NutUsersFile.h"
#include "tools/zentrovactl/StateFormat.h"

#include "tests/support/TestSupport.h"

#include <crypt.h>
#include <sys/stat.h>

#include <map>

#include <gtest/gtest.h>

namespace zentrova::nut {
namespace {

// ---- Request words ------------------------------------------------------------------------------

struct SplitCase {
    const char* name;
    std::string line;
    // nullopt means the line must be rejected as a whole.
    std::optional<std::vector<std::string>> words;
};

class SplitRequestTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitRequestTest, Splits) {
    EXPECT_EQ(SplitRequest(GetParam().line), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitRequestTest,
    testing::Values(SplitCase{"Plain", "GET VAR ups1 ups.status", {{"GET", "VAR", "ups1", "ups.status"}}},
                    SplitCase{"ExtraBlanksAndCr", "  LIST   UPS \r", {{"LIST", "UPS"}}},
                    SplitCase{"QuotedWithEscapes", R"(PASSWORD "a \"b\" \\c")", {{"PASSWORD", R"(a "b" \c)"}}},
                    SplitCase{"EmptyQuoted", R"(USERNAME "")", {{"USERNAME", ""}}},
                    SplitCase{"UnterminatedQuote", R"(SET VAR ups1 x "abc)", std::nullopt},
                    SplitCase{"EscapedClosingQuote", R"(PASSWORD "abc\")", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(QuoteValueTest, EscapesQuotesBackslashesAndLineBreaks) {
    EXPECT_EQ(QuoteValue(R"(a"b\c)"), R"("a\"b\\c")");
    EXPECT_EQ(QuoteValue("two\nlines"), "\"two lines\"");
}

// ---- Session ------------------------------------------------------------------------------------

class TableBackend : public NutBackend {
public:
    // The first description contains quotes so that LIST UPS has to escape them.
    std::vector<std::pair<std::string, std::string>> Upses() const override {
        return {{"ups1", "Server \"room\""}, {"ups2", "Unavailable"}};
    }
    // ups1 is live with three variables in a fixed order, which LIST VAR must keep. ups2 gets a
    // default snapshot, which the session answers with DATA-STALE. Any other name gets nullptr,
    // which gives UNKNOWN-UPS.
    std::shared_ptr<const LineSnapshot> Snapshot(const std::string& ups) const override {
        if (ups == "ups1")
            return std::make_shared<LineSnapshot>(
                LineSnapshot{true, {{"ups.status", "OL"}, {"battery.charge", "100"}, {"ups.model", "Sim 1500"}}});
        if (ups == "ups2")
            return std::make_shared<LineSnapshot>();
        return nullptr;
    }
    // Calls are counted so that NutSessionLifeTest can show the password is checked only once per
    // session. Only the user mon with the password "pass word" passes.
    bool CheckUser(const std::string& name, const std::string& password) const override {
        ++checks;
        return name == "mon" && password == "pass word";
    }
    bool AnonymousRead() const override { return anonymous; }
    bool TlsConfigured() const override { return false; }
    std::vector<std::string> Logins(const std::string& ups) const override {
        std::vector<std::string> out;
        for (const auto& [u, p] : logins)
            if (u == ups)
                out.push_back(p);
        return out;
    }
    // A multimap, so the same peer may be logged into a UPS more than once; RemoveLogin erases
    // only the first matching entry.
    void AddLogin(const std::string& ups, const std::string& peer) override { logins.emplace(ups, peer); }
    void RemoveLogin(const std::string& ups, const std::string& peer) override {
        for (auto it = logins.begin(); it != logins.end(); ++it)
            if (it->first == ups && it->second == peer) {
                logins.erase(it);
                return;
            }
    }

    bool anonymous = true;
    mutable int checks = 0;
    std::multimap<std::string, std::string> logins;
};

struct SessionCase {
    const char* name;
    bool anonymous;
    // Only the answer to the last request is compared; the earlier ones just build up the
    // session's state.
    std::vector<std::string> requests; // all but the last answered before
    std::string answer;                // of the last request
};

class NutSessionTest : public testing::TestWithParam<SessionCase> {};

TEST_P(NutSessionTest, Answers) {
    TableBackend backend;
    backend.anonymous = GetParam().anonymous;
    // The peer address given here is what LIST CLIENT reports.
    NutSession session(backend, "192.0.2.7");
    std::string last;
    for (const auto& r : GetParam().requests)
        last = session.Handle(r).text;
    EXPECT_EQ(last, GetParam().answer);
}

const std::string kLogin = "USERNAME mon\n";

// Request words are matched without regard to case. TYPE reports a number as NUMBER and a text as
// STRING with its length ("Sim 1500" has 8 characters). An unknown variable name gets the
// description "Unavailable". The session speaks NETVER 1.2, and refuses STARTTLS because the
// backend has no TLS configured.
INSTANTIATE_TEST_SUITE_P(
    Reading, NutSessionTest,
    testing::Values(
        SessionCase{"GetVar", true, {"GET VAR ups1 ups.status"}, "VAR ups1 ups.status \"OL\"\n"},
        SessionCase{"LowerCaseWords", true, {"get var ups1 battery.charge"}, "VAR ups1 battery.charge \"100\"\n"},
        SessionCase{"UnknownUps", true, {"GET VAR ups9 ups.status"}, "ERR UNKNOWN-UPS\n"},
        SessionCase{"UnknownVariable", true, {"GET VAR ups1 ups.id"}, "ERR VAR-NOT-SUPPORTED\n"},
        SessionCase{"DeadLineIsStale", true, {"GET VAR ups2 ups.status"}, "ERR DATA-STALE\n"},
        SessionCase{"DeadLineListIsStale", true, {"LIST VAR ups2"}, "ERR DATA-STALE\n"},
        SessionCase{"ListUps",
                    true,
                    {"LIST UPS"},
                    "BEGIN LIST UPS\nUPS ups1 \"Server \\\"room\\\"\"\nUPS ups2 \"Unavailable\"\nEND LIST UPS\n"},
        SessionCase{"ListVar",
                    true,
                    {"LIST VAR ups1"},
                    "BEGIN LIST VAR ups1\nVAR ups1 ups.status \"OL\"\nVAR ups1 battery.charge \"100\"\n"
                    "VAR ups1 ups.model \"Sim 1500\"\nEND LIST VAR ups1\n"},
        SessionCase{"ListCmdIsEmpty", true, {"LIST CMD ups1"}, "BEGIN LIST CMD ups1\nEND LIST CMD ups1\n"},
        SessionCase{"ListRwIsEmpty", true, {"LIST RW ups1"}, "BEGIN LIST RW ups1\nEND LIST RW ups1\n"},
        SessionCase{"ListEnumOfAKnownVariableIsEmpty",
                    true,
                    {"LIST ENUM ups1 battery.charge"},
                    "BEGIN LIST ENUM ups1 battery.charge\nEND LIST ENUM ups1 battery.charge\n"},
        SessionCase{"TypeOfANumber", true, {"GET TYPE ups1 battery.charge"}, "TYPE ups1 battery.charge NUMBER\n"},
        SessionCase{"TypeOfAText", true, {"GET TYPE ups1 ups.model"}, "TYPE ups1 ups.model STRING:8\n"},
        SessionCase{"Description", true, {"GET DESC ups1 ups.status"}, "DESC ups1 ups.status \"UPS status\"\n"},
        SessionCase{"DescriptionOfAnUnknownName", true, {"GET DESC ups1 x.y"}, "DESC ups1 x.y \"Unavailable\"\n"},
        SessionCase{"UpsDescription", true, {"GET UPSDESC ups2"}, "UPSDESC ups2 \"Unavailable\"\n"},
        SessionCase{"CommandDescription", true, {"GET CMDDESC ups1 load.off"}, "ERR CMD-NOT-SUPPORTED\n"},
        SessionCase{"NetVer", true, {"NETVER"}, "1.2\n"},
        SessionCase{"StartTlsWithoutCertificate", true, {"STARTTLS"}, "ERR FEATURE-NOT-CONFIGURED\n"},
        SessionCase{"UnknownWord", true, {"REQ ups1 ups.status"}, "ERR UNKNOWN-COMMAND\n"},
        SessionCase{"UnknownGet", true, {"GET TRACKING"}, "ERR INVALID-ARGUMENT\n"},
        SessionCase{"MissingArgument", true, {"GET VAR ups1"}, "ERR INVALID-ARGUMENT\n"},
        SessionCase{"ExtraArgument", true, {"LIST UPS now"}, "ERR INVALID-ARGUMENT\n"},
        SessionCase{"UnterminatedQuote", true, {"GET VAR \"ups1 ups.status"}, "ERR INVALID-ARGUMENT\n"}),
    [](const auto& info) { return info.param.name; });

// SET, INSTCMD, FSD and PRIMARY are refused even after a successful login. With anonymous reading
// off, a read needs USERNAME and the right PASSWORD but no LOGIN. LOGIN needs both first, then a
// known UPS. USERNAME, PASSWORD and LOGIN may each be given only once per session.
INSTANTIATE_TEST_SUITE_P(
    Access, NutSessionTest,
    testing::Values(
        SessionCase{"SetIsRefused", true, {"SET VAR ups1 ups.id \"x\""}, "ERR ACCESS-DENIED\n"},
        SessionCase{"InstcmdIsRefusedEvenLoggedIn",
                    true,
                    {"USERNAME mon", "PASSWORD \"pass word\"", "INSTCMD ups1 load.off"},
                    "ERR ACCESS-DENIED\n"},
        SessionCase{"FsdIsRefused", true, {"FSD ups1"}, "ERR ACCESS-DENIED\n"},
        SessionCase{"PrimaryIsRefused",
                    true,
                    {"USERNAME mon", "PASSWORD \"pass word\"", "PRIMARY ups1"},
                    "ERR ACCESS-DENIED\n"},
        SessionCase{"AnonymousReadOff", false, {"GET VAR ups1 ups.status"}, "ERR ACCESS-DENIED\n"},
        SessionCase{"AnonymousListOff", false, {"LIST UPS"}, "ERR ACCESS-DENIED\n"},
        SessionCase{"UserAndPasswordMayRead",
                    false,
                    {"USERNAME mon", "PASSWORD \"pass word\"", "GET VAR ups1 ups.status"},
                    "VAR ups1 ups.status \"OL\"\n"},
        SessionCase{"WrongPasswordMayNotRead",
                    false,
                    {"USERNAME mon", "PASSWORD nope", "GET VAR ups1 ups.status"},
                    "ERR ACCESS-DENIED\n"},
        SessionCase{"LoginWithoutUser", true, {"LOGIN ups1"}, "ERR USERNAME-REQUIRED\n"},
        SessionCase{"LoginWithoutPassword", true, {"USERNAME mon", "LOGIN ups1"}, "ERR PASSWORD-REQUIRED\n"},
        SessionCase{
            "LoginWithWrongPassword", true, {"USERNAME mon", "PASSWORD x", "LOGIN ups1"}, "ERR ACCESS-DENIED\n"},
        SessionCase{"Login", true, {"USERNAME mon", "PASSWORD \"pass word\"", "LOGIN ups1"}, "OK\n"},
        SessionCase{
            "LoginToAnUnknownUps", true, {"USERNAME mon", "PASSWORD \"pass word\"", "LOGIN ups7"}, "ERR UNKNOWN-UPS\n"},
        SessionCase{"SecondLogin",
                    true,
                    {"USERNAME mon", "PASSWORD \"pass word\"", "LOGIN ups1", "LOGIN ups1"},
                    "ERR ALREADY-LOGGED-IN\n"},
        SessionCase{"SecondUsername", true, {"USERNAME mon", "USERNAME other"}, "ERR ALREADY-SET-USERNAME\n"},
        SessionCase{"SecondPassword", true, {"PASSWORD a", "PASSWORD b"}, "ERR ALREADY-SET-PASSWORD\n"},
        SessionCase{"NumLogins",
                    true,
                    {"USERNAME mon", "PASSWORD \"pass word\"", "LOGIN ups1", "GET NUMLOGINS ups1"},
                    "NUMLOGINS ups1 1\n"},
        SessionCase{"Clients",
                    true,
                    {"USERNAME mon", "PASSWORD \"pass word\"", "LOGIN ups1", "LIST CLIENT ups1"},
                    "BEGIN LIST CLIENT ups1\nCLIENT ups1 192.0.2.7\nEND LIST CLIENT ups1\n"}),
    [](const auto& info) { return info.param.name; });

// After LOGIN and two reads, CheckUser has run once, so the session keeps the result of the first
// check. LOGOUT answers and asks for the connection to close, but the login stays registered until
// the session object is destroyed.
TEST(NutSessionLifeTest, LogoutClosesAndEndsTheLoginAndAHashIsCheckedOnce) {
    TableBackend backend;
    backend.anonymous = false;
    {
        NutSession session(backend, "192.0.2.7");
        session.Handle("USERNAME mon");
        session.Handle("PASSWORD \"pass word\"");
        EXPECT_EQ(session.Handle("LOGIN ups1").text, "OK\n");
        session.Handle("GET VAR ups1 ups.status");
        session.Handle("LIST VAR ups1");
        EXPECT_EQ(backend.checks, 1);
        SessionReply bye = session.Handle("LOGOUT");
        EXPECT_EQ(bye.text, "OK Goodbye\n");
        EXPECT_TRUE(bye.close);
        EXPECT_EQ(backend.Logins("ups1").size(), 1u); // until the connection goes
    }
    EXPECT_TRUE(backend.Logins("ups1").empty());
}

// ---- ups.status ---------------------------------------------------------------------------------

struct StatusStep {
    bool onBattery;
    int charge;
    // Time in milliseconds handed to PowerRule::Update; the rule measures time on battery from
    // these stamps.
    int64_t atMs;
    // Copied into the state at each step; the cases use 1 and 2.
    uint8_t answer; // UserCommandToEventPowerFault
    std::string status;
};

struct StatusCase {
    const char* name;
    std::vector<StatusStep> steps;
    // Sets the UPS's own low-battery flag at every step of the case.
    bool lowBatteryFlag = false;
};

class NutStatusTest : public testing::TestWithParam<StatusCase> {};

// The limits are a charge of 50, a battery time of 5 and an overheat value of 50. The time cases
// show 299000 ms passing and 300000 ms triggering. Each step builds a fresh state, while the
// PowerRule keeps its timing across the steps.
TEST_P(NutStatusTest, FollowsTheAgentsRule) {
    TUpsSetting setting{};
    setting.SpinEditMinLoadEventFaul = 50;
    setting.MaxWrkTimeAtBatEdit = 5;
    setting.SpinEditOverHeatVal = 50;
    PowerRule rule;
    for (const auto& step : GetParam().steps) {
        TUpsState s{};
        s.DataInUpsStateIsReady = s.UPSReady = true;
        s.LedPowerOk = !step.onBattery;
        s.LedOnBattery = s.EventPowerFault = step.onBattery;
        s.LedLoBattery = GetParam().lowBatteryFlag;
        s.BatteryCharge = static_cast<uint16_t>(step.charge);
        s.UserCommandToEventPowerFault = step.answer;
        rule.Update(s, &setting, step.atMs);
        EXPECT_EQ(NutStatus(s, rule), step.status) << "at " << step.atMs;
    }
}

// A charge of 50 meets the limit, but 51 does not. With 1, the shutdown starts at once. With 2,
// the time limit is held back but the charge limit is not. Once started, FSD stays while on
// battery even as the charge rises, though LB goes, and mains ends the sequence. A new event
// starts its own clock: 250000 to 500000 ms is only 250 s.
INSTANTIATE_TEST_SUITE_P(
    Cases, NutStatusTest,
    testing::Values(StatusCase{"OnMains", {{false, 100, 0, 0, "OL"}}},
                    StatusCase{"ChargeAboveTheLimit", {{true, 51, 0, 0, "OB"}}},
                    StatusCase{"ChargeAtTheLimit", {{true, 51, 0, 0, "OB"}, {true, 50, 1000, 0, "FSD OB LB"}}},
                    StatusCase{
                        "TimeOnBatteryPastTheMaximum",
                        {{true, 90, 0, 0, "OB"}, {true, 90, 299'000, 0, "OB"}, {true, 90, 300'000, 0, "FSD OB LB"}}},
                    StatusCase{"ActNowFromAConsole", {{true, 90, 0, 0, "OB"}, {true, 90, 1000, 1, "FSD OB LB"}}},
                    StatusCase{"CancelHoldsBackTheTime", {{true, 90, 0, 2, "OB"}, {true, 90, 400'000, 2, "OB"}}},
                    StatusCase{"CancelNeverHoldsBackTheCharge", {{true, 40, 0, 2, "FSD OB LB"}}},
                    StatusCase{"TheSequenceStaysStartedWhenTheChargeRises",
                               {{true, 40, 0, 0, "FSD OB LB"},
                                {true, 60, 1000, 0, "FSD OB"},
                                {false, 60, 2000, 0, "OL"},
                                {true, 60, 3000, 0, "OB"}}},
                    StatusCase{"TheUpsOwnLowBatteryFlag", {{true, 90, 0, 0, "OB LB"}}, true},
                    StatusCase{"ANewEventStartsItsOwnTime",
                               {{true, 90, 0, 0, "OB"},
                                {false, 90, 200'000, 0, "OL"},
                                {true, 90, 250'000, 0, "OB"},
                                {true, 90, 500'000, 0, "OB"}}}),
    [](const auto& info) { return info.param.name; });

TEST(NutStatusOtherTest, OutputOffOverheatAndUnknownSettings) {
    TUpsState s{};
    s.DataInUpsStateIsReady = s.UPSReady = true;
    PowerRule rule;
    // Neither on mains nor on battery, the status is OFF. A null setting pointer means no limits
    // are known yet.
    rule.Update(s, nullptr, 0);
    EXPECT_EQ(NutStatus(s, rule), "OFF");
    // Until the settings are read the limits are unknown: only the UPS's own flags count.
    s.LedOnBattery = s.EventPowerFault = true;
    s.BatteryCharge = 1;
    rule.Update(s, nullptr, 1000);
    EXPECT_EQ(NutStatus(s, rule), "OB");
    // The overheat sequence switches off too: FSD without LB.
    TUpsSetting setting{};
    setting.SpinEditMinLoadEventFaul = 0;
    setting.MaxWrkTimeAtBatEdit = 100;
    setting.SpinEditOverHeatVal = 50;
    s.LedOnBattery = s.EventPowerFault = false;
    s.LedPowerOk = s.EventOwerHeat = true;
    // With Temperature_ at 5100 against a limit of 50, the overheat sequence gives FSD without LB.
    s.Temperature_ = 5100;
    rule.Update(s, &setting, 2000);
    EXPECT_EQ(NutStatus(s, rule), "FSD OL OVER");
}

TEST(NutVariablesTest, StandardNamesAndUnitsFromTheSharedTable) {
    TUpsState s{};
    s.DataInUpsStateIsReady = s.UPSReady = s.LedPowerOk = true;
    s.MaxTimeWork = 12;
    s.InVoltage_ = 22940;
    s.UpsModel.Store("Smart 1500");
    s.UpsConnectType = 3;
    NutLine line;
    line.family = "APC";
    PowerRule rule;
    // MaxTimeWork is in minutes and becomes seconds (12 gives 720). InVoltage_ 22940 becomes
    // "229.40". Both manufacturer variables come from the line's family.
    auto vars = LineCache::Variables(line, s, rule);
    std::map<std::string, std::string> byName(vars.begin(), vars.end());
    EXPECT_EQ(byName["battery.runtime"], "720"); // seconds, where zentrovactl shows minutes
    EXPECT_EQ(byName["input.voltage"], "229.40");
    EXPECT_EQ(byName["ups.status"], "OL");
    EXPECT_EQ(byName["driver.name"], "zentrova");
    EXPECT_EQ(byName["device.type"], "ups");
    EXPECT_EQ(byName["device.mfr"], "APC");
    EXPECT_EQ(byName["ups.mfr"], "APC");
    EXPECT_EQ(byName["ups.model"], "Smart 1500");
    EXPECT_FALSE(byName.contains("ups.link")); // the client's own rows stay there
    // And the client shows none of the bridge's own rows.
    const std::string text = ctl::FormatStateText(s, "now");
    EXPECT_EQ(text.find("driver.name"), std::string::npos);
    EXPECT_NE(text.find("battery.runtime: 12 min"), std::string::npos);
}

// ---- Users file ---------------------------------------------------------------------------------

TEST(NutUsersTest, HashesChecksAndRefusesFilesOthersCanRead) {
    test::TempProgramFolder folder;
    const std::string path = folder.Path() + "/nut.users";
    // HashNutPassword gives a $y$ hash, and a SHA-512 crypt hash made with crypt_r is accepted as
    // well.
    const std::string hash = HashNutPassword("s3cret pass");
    ASSERT_TRUE(hash.starts_with("$y$")) << hash;
    crypt_data data{};
    const std::string sha512 = crypt_r("other", "$6$saltsalt$", &data);
    std::string error;
    ASSERT_TRUE(SetNutUser(path, "mon", hash, error)) << error;
    ASSERT_TRUE(SetNutUser(path, "nas.box", sha512, error)) << error;
    auto users = LoadNutUsers(path, error);
    ASSERT_TRUE(users) << error;
    EXPECT_TRUE(CheckNutPassword(users->at("mon"), "s3cret pass"));
    EXPECT_FALSE(CheckNutPassword(users->at("mon"), "s3cret"));
    EXPECT_TRUE(CheckNutPassword(users->at("nas.box"), "other"));
    // A second add replaces the user's line.
    ASSERT_TRUE(SetNutUser(path, "mon", HashNutPassword("new"), error));
    users = LoadNutUsers(path, error);
    ASSERT_TRUE(users);
    EXPECT_EQ(users->size(), 2u);
    EXPECT_TRUE(CheckNutPassword(users->at("mon"), "new"));

    // A users file the group can read is refused, and the error tells the user to chmod 600.
    chmod(path.c_str(), 0640);
    EXPECT_FALSE(LoadNutUsers(path, error));
    EXPECT_NE(error.find("chmod 600"), std::string::npos);
    // Weak hashes, the agents' own password form among them, are no users' hashes.
    for (const std::string& bad : {"mon:$1$abc$def", "mon:0123456789abcdef", "bad name:$y$x", "nocolon"}) {
        test::WriteFileBytes(path, bad + "\n");
        chmod(path.c_str(), 0600);
        EXPECT_FALSE(LoadNutUsers(path, error)) << bad;
    }
    EXPECT_FALSE(CheckNutPassword("$1$abc$def", "x"));
}

// ---- Listen addresses ---------------------------------------------------------------------------

TEST(NutConfigTest, ListenAddresses) {
    using L = std::vector<ListenAddress>;
    // Compares host and port one element at a time, and fails on a refused parse or a different
    // count.
    auto same = [](const std::optional<L>& got, const L& want) {
        if (!got || got->size() != want.size())
            return false;
        for (size_t i = 0; i < want.size(); ++i)
            if ((*got)[i].host != want[i].host || (*got)[i].port != want[i].port)
                return false;
        return true;
    };
    EXPECT_TRUE(same(ParseListen(""), L{{"127.0.0.1", 3493}}));
    EXPECT_TRUE(same(ParseListen("192.0.2.1"), L{{"192.0.2.1", 3493}}));
    EXPECT_TRUE(
        same(ParseListen("127.0.0.1:13493, [::1]:3494 ::1"), L{{"127.0.0.1", 13493}, {"::1", 3494}, {"::1", 3493}}));
    EXPECT_FALSE(ParseListen("127.0.0.1:99999"));
    EXPECT_FALSE(ParseListen("[::1"));
    EXPECT_FALSE(ParseListen(":3493"));
}

TEST(NutConfigTest, LinesAndTheBridgesOwnSection) {
    test::TempProgramFolder folder;
    const std::string path = folder.DataPath("Tessbar.ini");
    test::WriteFileBytes(path, "[Harvola]\r\nLineCount=3\r\n[Ups1]\r\nComPort=SNMP:apc:192.0.2.5:public\r\n"
                               "UDPport=7051\r\nAcPass=ABC\r\nUPSName=Rack A\r\n[Ups3]\r\nComPort=COM1\r\n"
                               "UPSserverIP=0.0.0.0\r\n[Nut]\r\nUsers=/etc/zentrova/nut.users\r\n"
                               "AllowAnonymousRead=0\r\n");
    std::string error;
    auto config = ReadNutConfig(path, error);
    ASSERT_TRUE(config) << error;
    ASSERT_EQ(config->lines.size(), 2u); // [Ups2] has no section
    EXPECT_EQ(config->lines[0].upsName, "ups1");
    EXPECT_EQ(config->lines[0].description, "Rack A");
    EXPECT_EQ(config->lines[0].family, "APC");
    EXPECT_EQ(config->lines[0].port, 7051);
    EXPECT_EQ(config->lines[0].storedPass, "ABC");
    EXPECT_EQ(config->lines[1].upsName, "ups3");
    EXPECT_EQ(config->lines[1].description, "Unavailable");
    EXPECT_EQ(config->lines[1].host, "127.0.0.1");
    EXPECT_EQ(config->lines[1].family, "");
    EXPECT_EQ(config->usersPath, "/etc/zentrova/nut.users");
    EXPECT_FALSE(config->anonymousRead);
    ASSERT_EQ(config->listen.size(), 1u);
    EXPECT_EQ(config->listen[0].host, "127.0.0.1");
    EXPECT_EQ(config->listen[0].port, 3493);

    // A non-numeric port in Listen fails the whole read, and the error names the key.
    test::WriteFileBytes(path, "[Harvola]\nLineCount=1\n[Ups1]\nComPort=COM1\n[Nut]\nListen=127.0.0.1:http\n");
    EXPECT_FALSE(ReadNutConfig(path, error));
    EXPECT_NE(error.find("Listen"), std::string::npos);
}

} // namespace
} // namespace zentrova::nut
