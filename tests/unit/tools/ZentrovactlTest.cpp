// The command-line client's logic against a scripted agent and a fake clock: what it sends, how it
// waits for UPS commands, what it prints and which exit code it gives.
#include "tools/zentrovactl/Zentrovactl.h"
#include "shared/AcPassHash.h"
#include "shared/ExchData.h"
#include "shared/ExchangeClient.h"
#include "shared/ExchangePayloads.h"
#include "shared/UpsCodeTexts.h"
#include "shared/UpsMessageFields.h"
#include "tools/zentrovactl/AgentConfigFile.h"
#include "tools/zentrovactl/AgentSession.h"
#include "tools/zentrovactl/CtlCommandLine.h"
#include "shared/MetricsFormat.h"
#include "tools/zentrovactl/SettingDescriptions.h"
#include "tools/zentrovactl/SettingsEdit.h"
#include "tools/zentrovactl/StateFormat.h"

#include "tests/support/FakeSleeper.h"
#include "tests/support/TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

namespace zentrova::ctl {
namespace {

// ---- Command line -------------------------------------------------------------------------------

struct ParseCase {
    // Becomes the gtest name suffix through the generator at the end of the instantiation, so it
    // must be a valid identifier and unique among the cases.
    const char* name;
    // The words after the program name, given to Parse as they stand; the cases show options may
    // come before or after the command word.
    std::vector<std::string> args;
    std::function<void(const CtlCommandLine&)> check; // null: the line must be refused
};

// Parameterised over ParseCase: each case runs CtlCommandLine::Parse once and then either checks
// the parsed fields or expects a refusal.
class CommandLineTest : public testing::TestWithParam<ParseCase> {};

// A refusal must give both an empty optional and a non-empty error text, so a parser that refuses
// without saying why fails the case.
TEST_P(CommandLineTest, ParsesOrRefuses) {
    std::string error;
    auto cmd = CtlCommandLine::Parse(GetParam().args, error);
    if (!GetParam().check) {
        EXPECT_FALSE(cmd.has_value());
        EXPECT_FALSE(error.empty());
        return;
    }
    // ASSERT rather than EXPECT, so check is never called on an empty optional; the parser's error
    // is streamed into the failure message.
    ASSERT_TRUE(cmd.has_value()) << error;
    GetParam().check(*cmd);
}

using Action = CtlCommandLine::Action;

// Accepted cases check only the fields they are about; every case whose check is nullptr must be
// refused, including the destructive commands given without --yes and options that belong to
// another command, such as --json after selftest.
INSTANTIATE_TEST_SUITE_P(
    Zentrovactl, CommandLineTest,
    testing::Values(ParseCase{"DefaultsToTheLocalAgent",
                              {"state"},
                              [](const CtlCommandLine& c) {
                                  // These defaults are what every other case relies on when it
                                  // leaves an option out: the local agent on port 7050, 500 ms for
                                  // an exchange, 30 s of waiting for a UPS command, and text
                                  // output.
                                  EXPECT_EQ(c.action, Action::State);
                                  EXPECT_EQ(c.host, "127.0.0.1");
                                  EXPECT_EQ(c.port, 7050);
                                  EXPECT_EQ(c.timeoutMs, 500);
                                  EXPECT_EQ(c.waitSeconds, 30);
                                  EXPECT_FALSE(c.json);
                              }},
                    ParseCase{"OptionsAnywhereAndInlineValues",
                              {"--agent=ups-host:7055", "state", "--json", "--timeout", "900"},
                              [](const CtlCommandLine& c) {
                                  // The --name=value form and the two-word form are both accepted,
                                  // and host and port are split at the last colon of the --agent
                                  // value.
                                  EXPECT_EQ(c.host, "ups-host");
                                  EXPECT_EQ(c.port, 7055);
                                  EXPECT_TRUE(c.json);
                                  EXPECT_EQ(c.timeoutMs, 900);
                              }},
                    ParseCase{"BracketedIpv6",
                              {"--agent", "[::1]:7051", "list"},
                              [](const CtlCommandLine& c) {
                                  // The brackets are only delimiters: the host is stored without
                                  // them, so the colons inside an IPv6 address are not taken for
                                  // the port separator.
                                  EXPECT_EQ(c.host, "::1");
                                  EXPECT_EQ(c.port, 7051);
                              }},
                    ParseCase{"HostWithoutPortTakesTheDefault",
                              {"--agent", "10.0.0.5", "list"},
                              [](const CtlCommandLine& c) { EXPECT_EQ(c.port, 7050); }},
                    ParseCase{"NutUserAdd",
                              {"nut-user", "add", "nas.box", "--users", "/etc/zentrova/nut.users"},
                              [](const CtlCommandLine& c) {
                                  // The user name and the --users path are stored as given; the
                                  // refused cases show a name with a blank, or no name at all, is
                                  // refused.
                                  EXPECT_EQ(c.action, Action::NutUserAdd);
                                  EXPECT_EQ(c.nutUser, "nas.box");
                                  EXPECT_EQ(c.usersPath, "/etc/zentrova/nut.users");
                              }},
                    ParseCase{"StepNamesItsIndex",
                              {"step", "off-delay", "--wait", "5"},
                              [](const CtlCommandLine& c) {
                                  // A step name maps to a fixed command index (off-delay to 30)
                                  // and travels as an ordinary UpsCommand; --wait replaces the
                                  // default of 30 s.
                                  EXPECT_EQ(c.action, Action::UpsCommand);
                                  EXPECT_EQ(c.commandIndex, 30);
                                  EXPECT_EQ(c.waitSeconds, 5);
                              }},
                    ParseCase{"BatteryDateTravelsInSParam",
                              {"set-battery-date", "05/03/24"},
                              [](const CtlCommandLine& c) {
                                  // The date keeps the two-digit form it was typed in; BadDate
                                  // shows that 5/3/2024 is refused rather than normalised.
                                  EXPECT_EQ(c.commandIndex, 10);
                                  EXPECT_EQ(c.sParam, "05/03/24");
                              }},
                    ParseCase{"AnswerCancelIsTwo",
                              {"answer", "cancel"},
                              [](const CtlCommandLine& c) {
                                  // The answer word becomes an integer parameter of command 41;
                                  // AnswerOther shows that words outside the known set are
                                  // refused.
                                  EXPECT_EQ(c.commandIndex, 41);
                                  EXPECT_EQ(c.iParam, 2);
                              }},
                    ParseCase{"DestructiveWithYes",
                              {"--yes", "power-off"},
                              [](const CtlCommandLine& c) { EXPECT_EQ(c.commandIndex, 6); }},
                    ParseCase{"LogRange",
                              {"log", "--count", "20", "--follow"},
                              [](const CtlCommandLine& c) {
                                  // With no --from, from stays 0 while count is taken from
                                  // --count; --follow is accepted only after log, as
                                  // FollowOutsideLog shows.
                                  EXPECT_EQ(c.from, 0);
                                  EXPECT_EQ(c.count, 20);
                                  EXPECT_TRUE(c.follow);
                              }},
                    ParseCase{"SettingsSet",
                              {"settings", "set", "spineditoverheatval=45", "EditRunBeforeShutDown=/opt/a b"},
                              [](const CtlCommandLine& c) {
                                  // The key is matched without regard to case and stored as a
                                  // pointer to the canonical field description, while the value
                                  // keeps everything after the first '=', blanks included.
                                  ASSERT_EQ(c.assignments.size(), 2u);
                                  EXPECT_STREQ(c.assignments[0].field->key, "SpinEditOverHeatVal");
                                  EXPECT_EQ(c.assignments[1].value, "/opt/a b");
                              }},
                    ParseCase{"TlsWithTrustNew",
                              {"--tls", "--trust-new", "state"},
                              [](const CtlCommandLine& c) {
                                  // --tls and --trust-new are global options and can stand before
                                  // the command word.
                                  EXPECT_TRUE(c.tls);
                                  EXPECT_TRUE(c.trustNew);
                              }},
                    ParseCase{"TlsFingerprintOfALine",
                              {"tls", "fingerprint", "3"},
                              [](const CtlCommandLine& c) {
                                  // "tls" alone is refused, so fingerprint is a required
                                  // subcommand and its line number is parsed into line.
                                  EXPECT_EQ(c.action, Action::TlsFingerprint);
                                  EXPECT_EQ(c.line, 3);
                              }},
                    ParseCase{"ConfigSetTls",
                              {"config", "set-tls", "2", "1"},
                              [](const CtlCommandLine& c) {
                                  // The second number is the TLS mode; ConfigSetTlsOutOfRange
                                  // shows that 3 is refused.
                                  EXPECT_EQ(c.action, Action::ConfigSetTls);
                                  EXPECT_EQ(c.line, 2);
                                  EXPECT_EQ(c.tlsMode, 1);
                              }},
                    ParseCase{"ConfigSetTlsOutOfRange", {"config", "set-tls", "1", "3"}, nullptr},
                    ParseCase{"TlsWithoutFingerprint", {"tls"}, nullptr},
                    ParseCase{"Help", {"--help"}, [](const CtlCommandLine& c) { EXPECT_EQ(c.action, Action::Help); }},
                    ParseCase{"NoCommand", {"--json"}, nullptr}, ParseCase{"UnknownCommand", {"reboot"}, nullptr},
                    ParseCase{"UnknownOption", {"state", "--verbose"}, nullptr},
                    ParseCase{"NutUserWithABlank", {"nut-user", "add", "two words"}, nullptr},
                    ParseCase{"NutUserWithoutName", {"nut-user", "add"}, nullptr},
                    ParseCase{"OptionOfAnotherCommand", {"selftest", "--json"}, nullptr},
                    ParseCase{"FollowOutsideLog", {"state", "--follow"}, nullptr},
                    ParseCase{"MissingValue", {"state", "--timeout"}, nullptr},
                    ParseCase{"ZeroTimeout", {"state", "--timeout", "0"}, nullptr},
                    ParseCase{"PortOutOfRange", {"--agent", "host:70000", "state"}, nullptr},
                    ParseCase{"EmptyHost", {"--agent", ":7050", "state"}, nullptr},
                    ParseCase{"PowerOffWithoutYes", {"power-off"}, nullptr},
                    ParseCase{"FactoryResetWithoutYes", {"factory-reset"}, nullptr},
                    ParseCase{"BatteryHealthWithoutYes", {"battery-health-max"}, nullptr},
                    ParseCase{"ClearLogWithoutYes", {"clear-log"}, nullptr},
                    ParseCase{"UnknownStep", {"step", "hi"}, nullptr},
                    ParseCase{"StepWithoutParameter", {"step"}, nullptr},
                    ParseCase{"BadDate", {"set-battery-date", "5/3/2024"}, nullptr},
                    ParseCase{"AnswerOther", {"answer", "later"}, nullptr},
                    ParseCase{"ExtraArgument", {"state", "now"}, nullptr},
                    ParseCase{"TwoPasswords", {"--password", "a", "--password-hash", "B", "state"}, nullptr},
                    ParseCase{"SettingsSetWithoutAssignment", {"settings", "set"}, nullptr}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

// One setting assignment typed on the command line and the text the setting should read back as
// after it is applied.
struct AssignmentCase {
    const char* name;
    // Exactly one "key=value" word, as it would appear after "settings set".
    std::string arg;
    // Compared with GetSettingField's text form, so a boolean reads back as "1".
    const char* stored; // null: refused
};

// 100 copies of a two-byte UTF-8 letter make 200 bytes, yet Text100Cyrillic is accepted while 101
// single-byte letters are refused, so the 100 limit counts characters, not bytes.
const std::string kCyrillic100 = [] {
    std::string s;
    for (int i = 0; i < 100; ++i)
        s += "ж";
    return s;
}();

// Runs the assignment parser and applier on their own, without an agent, so every refusal here
// happens before any request could be sent.
class SettingAssignmentTest : public testing::TestWithParam<AssignmentCase> {};

// An accepted case must both parse and read back the expected value; a refused one must give no
// result and a non-empty error.
TEST_P(SettingAssignmentTest, ChecksKeyAndValueBeforeAnythingIsSent) {
    std::string error;
    auto parsed = ParseSettingAssignments({GetParam().arg}, error);
    if (!GetParam().stored) {
        EXPECT_FALSE(parsed.has_value());
        EXPECT_FALSE(error.empty());
        return;
    }
    ASSERT_TRUE(parsed.has_value()) << error;
    // A zeroed record, so the only field that ApplySettingAssignments can have changed is the
    // named one.
    TUpsSetting setting{};
    ApplySettingAssignments(setting, *parsed);
    // The field is located through the description the parser resolved, not by the key text, which
    // also covers keys typed in another case.
    EXPECT_EQ(GetSettingField(setting, *(*parsed)[0].field), GetParam().stored);
}

// Limits come from the field kind and from the editor range: booleans take only 0 or 1,
// MaxWrkTimeAtBatEdit takes up to 10000, SpinEditMinLoadEventFaul takes 10 and up, the two pause
// fields are refused because only their steps may change them, and text refuses line breaks,
// escapes and tabs.
INSTANTIATE_TEST_SUITE_P(
    Zentrovactl, SettingAssignmentTest,
    testing::Values(AssignmentCase{"Bool", "CheckBoxShutDownPCfaul=1", "1"},
                    AssignmentCase{"BoolTwo", "CheckBoxShutDownPCfaul=2", nullptr},
                    AssignmentCase{"Int16Negative", "MaxWrkTimeAtBatEdit=-3", nullptr},
                    AssignmentCase{"Int16TooLarge", "SpinEditOverHeatVal=40000", nullptr},
                    AssignmentCase{"EditorTop", "MaxWrkTimeAtBatEdit=10000", "10000"},
                    AssignmentCase{"AboveEditorTop", "MaxWrkTimeAtBatEdit=10001", nullptr},
                    AssignmentCase{"EditorBottom", "SpinEditMinLoadEventFaul=10", "10"},
                    AssignmentCase{"BelowEditorBottom", "SpinEditMinLoadEventFaul=9", nullptr},
                    AssignmentCase{"ShutdownMethodTwo", "ComboBoxMethodShutDownPCfaul=2", nullptr},
                    AssignmentCase{"PauseOnlyByStep", "SpinEditPauseBeforeUPSTurnOff=120", nullptr},
                    AssignmentCase{"OverheatPauseOnlyByStep", "SpinEditPauseBeforeOverHeatUPSOff=60", nullptr},
                    AssignmentCase{"Int32InRange", "SpinEditWaitRunPrgPlanner=1000", "1000"},
                    AssignmentCase{"Int32AboveRange", "SpinEditWaitRunPrgPlanner=100000", nullptr},
                    AssignmentCase{"NotANumber", "SpinEditOverHeatWait=ten", nullptr},
                    AssignmentCase{"EmptyNumber", "SpinEditOverHeatWait=", nullptr},
                    AssignmentCase{"TextWithEquals", "EditRunPrgRestoreFaul=/bin/run --x=1", "/bin/run --x=1"},
                    AssignmentCase{"EmptyText", "EditRunPrgRestoreFaul=", ""},
                    AssignmentCase{"Text100Cyrillic", "EditRunBeforeShutDown=" + kCyrillic100, kCyrillic100.c_str()},
                    AssignmentCase{"Text101", "EditRunBeforeShutDown=" + std::string(101, 'a'), nullptr},
                    AssignmentCase{"TextWithALineBreak", "EditRunBeforeShutDown=/bin/a\n/bin/b", nullptr},
                    AssignmentCase{"TextWithAnEscape", "EditRunPrgRestoreFaul=/bin/\x1b[1ma", nullptr},
                    AssignmentCase{"TextWithATab", "EditRunPrgImmediateFaul=/bin/a\tb", nullptr},
                    AssignmentCase{"UnknownKey", "NoSuchKey=1", nullptr},
                    AssignmentCase{"NoEquals", "SpinEditOverHeatVal", nullptr}),
    [](const testing::TestParamInfo<AssignmentCase>& info) { return std::string(info.param.name); });

// ResolvePassword's second argument is the fallback password text; it matters only when the
// command line names no password.
TEST(Zentrovactl, PasswordsAreSentInTheirStoredForm) {
    std::string error;
    // A password typed with --password is hashed with AcPassHash, and the fallback "ignored" is
    // not used.
    auto typed = CtlCommandLine::Parse({"--password", "Secret7", "state"}, error);
    EXPECT_EQ(ResolvePassword(*typed, "ignored").storedPass, AcPassHash("Secret7"));
    auto stored = CtlCommandLine::Parse({"--password-hash", "4B0554DC86B74598", "state"}, error);
    // A value given with --password-hash is already in stored form and is passed through
    // unchanged, even when there is no fallback.
    EXPECT_EQ(ResolvePassword(*stored, nullptr).storedPass, "4B0554DC86B74598");
    auto plain = CtlCommandLine::Parse({"state"}, error);
    // With no password option, the fallback text is hashed like a typed password.
    EXPECT_EQ(ResolvePassword(*plain, "Secret7").storedPass, AcPassHash("Secret7"));
    EXPECT_TRUE(ResolvePassword(*plain, "").given); // an empty password is a choice too
    EXPECT_EQ(ResolvePassword(*plain, "").storedPass, "");
    // A null fallback is the only case in which no password counts as given.
    EXPECT_FALSE(ResolvePassword(*plain, nullptr).given);
}

// ---- Formatting ---------------------------------------------------------------------------------

TUpsState SampleState() {
    // Ready flags and a lit power LED make the record read as a UPS on mains that the agent has
    // polled; StateLeadsWithOneStatusLine clears them one by one.
    TUpsState s{};
    s.DataInUpsStateIsReady = Boolean(true);
    s.UPSReady = Boolean(true);
    s.LedPowerOk = Boolean(true);
    // Voltages, load and temperature are held in hundredths: 22940 prints as 229.40 V and 3107 as
    // 31.07 °C, while charge, runtime, frequency and transfer voltage are whole units.
    s.InVoltage_ = 22940;
    s.OutVoltage_ = 23005;
    s.Loading_ = 1250;
    s.Temperature_ = 3107;
    s.BatteryVoltage = 2736;
    s.BatteryCharge = 100;
    s.MaxTimeWork = 41;
    s.Frequency = 50;
    // FaulInfo 2 selects the transfer-reason text that the input.transfer.reason case expects.
    s.FaulInfo = 2;
    s.HiFaulVoltage = 253;
    // Type 1 is not a modbus line, so the modbus words below must stay hidden until
    // ModbusWordsAppearOnlyOnModbusLines switches the type to 4.
    s.UpsConnectType = 1;
    // 0x0104 is 260, the decimal that the raw JSON form shows.
    s.GeneralError_BF = 0x0104;
    // Together with LedPowerOk this gives the status "OL RB" and the replace-batteries part of the
    // status line.
    s.LedReplaceBattery = Boolean(true);
    s.SelfTest = 3;
    s.SoundAlarm = 4;
    // 9 has no text in the sensitivity table, so it is printed as "код 9".
    s.FaulSensibility = 9;
    // Battery health is printed as two uppercase hex digits, so 10 becomes "0A".
    s.BatteryHealth = 10;
    // The embedded quotes check JSON escaping in the ups.model case.
    s.UpsModel.Store("Smart \"1500\"");
    s.BatChDate.Store("05/03/24");
    return s;
}

// One value that both the text and the JSON forms must show under the same name and unit.
struct StateNameCase {
    const char* name;
    const char* unit;
    // The value as it appears after "name: " in the text form, without the unit.
    const char* text; // as the text form prints the value
    // The JSON value, quoted and escaped for strings and bare for numbers and booleans.
    const char* json; // as the JSON form holds it
};

// Parameterised over StateNameCase; each case formats SampleState in both forms and looks for its
// one value.
class StateNamesTest : public testing::TestWithParam<StateNameCase> {};

TEST_P(StateNamesTest, TextAndJsonShareNamesAndUnits) {
    const auto& c = GetParam();
    // Both forms get the same time text, so the data time cannot make a case differ between them.
    const std::string text = FormatStateText(SampleState(), "2024-03-05 14:07:09");
    const std::string json = FormatStateJson(SampleState(), "2024-03-05 14:07:09");
    // Builds "name: value unit\n" and leaves out the blank and the unit when the unit is empty, as
    // for ups.model.
    std::string line = std::string(c.name) + ": " + c.text + (*c.unit ? std::string(" ") + c.unit : "") + "\n";
    // The leading newline anchors the match to the start of a line, so the name cannot match the
    // tail of a longer name.
    EXPECT_NE(text.find("\n" + line), std::string::npos) << line << "in:\n" << text;
    std::string item = "\"" + std::string(c.name) + "\": " + c.json;
    EXPECT_NE(json.find(item), std::string::npos) << item << "\nin:\n" << json;
    // The JSON form carries the unit as a string under the same name, separately from the value,
    // and only for cases that have one.
    if (*c.unit) {
        std::string unit = "\"" + std::string(c.name) + "\": \"" + c.unit + "\"";
        EXPECT_NE(json.find(unit), std::string::npos) << unit << "\nin:\n" << json;
    }
}

// battery.runtime stays in minutes here (41), while the metrics output converts it to seconds;
// ups.link prints as a word in text and as true in JSON.
INSTANTIATE_TEST_SUITE_P(
    Zentrovactl, StateNamesTest,
    testing::Values(
        StateNameCase{"input.voltage", "V", "229.40", "229.40"},
        StateNameCase{"output.voltage", "V", "230.05", "230.05"}, StateNameCase{"ups.load", "%", "12.50", "12.50"},
        StateNameCase{"ups.temperature", "°C", "31.07", "31.07"},
        StateNameCase{"battery.voltage", "V", "27.36", "27.36"}, StateNameCase{"battery.charge", "%", "100", "100"},
        StateNameCase{"battery.runtime", "min", "41", "41"}, StateNameCase{"input.frequency", "Hz", "50", "50"},
        StateNameCase{"input.transfer.high", "V", "253", "253"},
        StateNameCase{"ups.model", "", "Smart \"1500\"", "\"Smart \\\"1500\\\"\""},
        StateNameCase{"battery.date", "", "05/03/24", "\"05/03/24\""},
        StateNameCase{"ups.status", "", "OL RB", "\"OL RB\""}, StateNameCase{"ups.link", "", "да", "true"},
        StateNameCase{"input.transfer.reason", "", "Слишком высокое напряжение сети.",
                      "\"Слишком высокое напряжение сети.\""},
        StateNameCase{"ups.test.interval", "", "При включении и каждую неделю", "\"При включении и каждую неделю\""},
        StateNameCase{"ups.beeper", "", "Не подавать сигнал", "\"Не подавать сигнал\""},
        StateNameCase{"input.sensitivity", "", "код 9", "\"код 9\""},
        StateNameCase{"battery.health", "", "0A", "\"0A\""}),
    [](const testing::TestParamInfo<StateNameCase>& info) {
        // gtest names cannot contain '.', so "input.voltage" becomes "input_voltage".
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), '.', '_');
        return name;
    });

// The status line is checked in order of precedence: LED summary first, then lost link, then no
// data yet; each step changes the state further than the one before.
TEST(Zentrovactl, StateLeadsWithOneStatusLine) {
    TUpsState s = SampleState();
    // The status line ends with the data time in brackets and is followed straight away by
    // ups.status.
    EXPECT_TRUE(FormatStateText(s, "T").starts_with(
        "Состояние: от сети, требуется замена батарей (данные на T)\nups.status: OL RB\n"))
        << FormatStateText(s, "T");
    // Switching the LEDs to battery and low battery changes the summary while the link is still
    // up.
    s.LedPowerOk = Boolean(false);
    s.LedOnBattery = s.LedLoBattery = Boolean(true);
    EXPECT_TRUE(FormatStateText(s, "T").starts_with("Состояние: от батарей, батарея разряжена,"));
    // Once UPSReady is false, the link message replaces the LED summary, even though the LEDs are
    // still lit.
    s.UPSReady = Boolean(false);
    EXPECT_TRUE(FormatStateText(s, "T").starts_with("Состояние: нет связи с ИБП (данные на T)\n"));
    // Without data, the text form is the status line alone and the JSON form has no measured
    // values at all.
    s.DataInUpsStateIsReady = Boolean(false);
    EXPECT_EQ(FormatStateText(s, "T"), "Состояние: агент ещё не опросил ИБП (данные на T)\n");
    EXPECT_EQ(FormatStateJson(s, "T").find("input.voltage"), std::string::npos);
}

// Modbus-only words and the extra-information list are gated on the connection type, not on
// whether the bit words are non-zero.
TEST(Zentrovactl, ModbusWordsAppearOnlyOnModbusLines) {
    TUpsState s = SampleState(); // a smart line whose words hold bits anyway
    EXPECT_EQ(FormatStateText(s, "T").find("modbus."), std::string::npos);
    EXPECT_EQ(FormatStateText(s, "T").find("Дополнительная информация"), std::string::npos);
    // Type 4 is the modbus line in this test; the same bit words are now expected to show.
    s.UpsConnectType = 4;
    // With these bits set, the information list must show the same text twice, so repeated texts
    // are not merged.
    s.RunTimeCalibrationStatus_BF = 0x0030;
    std::string text = FormatStateText(s, "T");
    EXPECT_NE(text.find("modbus.general_error: 0x0104\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Дополнительная информация:\n- DC конвертер поврежден;\n- калибровка отменена;\n- "
                        "калибровка отменена;\n"),
              std::string::npos)
        << text;
    // In JSON, the information lines form an array under modbus.info and keep their leading "- ".
    EXPECT_NE(FormatStateJson(s, "T").find("\"modbus.info\": [\"- DC конвертер поврежден;\""), std::string::npos);
}

// The raw forms label values with the record's own field names rather than the shared state names.
TEST(Zentrovactl, RawStateKeepsTheRecordsFieldNames) {
    std::string text = FormatRawStateText(SampleState());
    // The raw text still scales hundredths, so 22940 prints as 229.40.
    EXPECT_NE(text.find("Вход: 229.40 В\n"), std::string::npos) << text;
    std::string json = FormatRawStateJson(SampleState());
    // In raw JSON, scaled fields stay decimals and bit words are plain integers: 0x0104 appears as
    // 260.
    for (const char* item : {"\"InVoltage_\": 229.40", "\"FaulInfo\": 2", "\"GeneralError_BF\": 260"})
        EXPECT_NE(json.find(item), std::string::npos) << item << "\nin:\n" << json;
}

// The code-to-text tables return nullptr past their last code, as 6 and 5 show; FaulInfoText and
// BatteryHealthText return strings instead.
TEST(Zentrovactl, CodeTablesFollowTheConsole) {
    EXPECT_STREQ(SelfTestText(5), "Не проводить");
    EXPECT_EQ(SelfTestText(6), nullptr);
    EXPECT_STREQ(SoundAlarmText(4), "Не подавать сигнал");
    EXPECT_EQ(SoundAlarmText(5), nullptr);
    EXPECT_STREQ(FaulSensibilityText(0), "Не определена");
    EXPECT_EQ(FaulInfoText(9), "");
    EXPECT_EQ(BatteryHealthText(10), "0A");
}

// The metrics output gives each sample a zentrova_up gauge, 1 for an agent that answered and 0 for
// one that did not, and gives measured values only for answering agents.
TEST(Zentrovactl, MetricsReportEveryAgentAndTheValuesOfTheAnsweringOnes) {
    // Sample fields in order: ups label, line label, whether the agent answered, and the state it
    // returned.
    MetricsSample live{"Стойка \"A\"", "1", true, SampleState()};
    MetricsSample dead{"127.0.0.1:7051", "2", false, {}};
    std::string text = FormatMetrics({live, dead});
    EXPECT_NE(text.find("# TYPE zentrova_up gauge\n"), std::string::npos) << text;
    // Quotes inside a label value are escaped with a backslash, as in the text exposition format.
    EXPECT_NE(text.find("zentrova_up{ups=\"Стойка \\\"A\\\"\",line=\"1\"} 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("zentrova_up{ups=\"127.0.0.1:7051\",line=\"2\"} 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("zentrova_input_voltage_volts{ups=\"Стойка \\\"A\\\"\",line=\"1\"} 229.40\n"),
              std::string::npos);
    // The runtime of 41 minutes is exported in seconds: 41 × 60 = 2460.
    EXPECT_NE(text.find("zentrova_battery_runtime_seconds{ups=\"Стойка \\\"A\\\"\",line=\"1\"} 2460\n"),
              std::string::npos);
    // An agent that did not answer has no values, only its zentrova_up.
    EXPECT_EQ(text.find("zentrova_ups_link{ups=\"127.0.0.1:7051\""), std::string::npos);
    // The dead agent's empty state must not turn into zero values that look like readings.
    EXPECT_EQ(text.find("zentrova_input_voltage_volts{ups=\"127.0.0.1:7051\""), std::string::npos);
}

// Every setting field needs a description, and the description text has exactly 28 lines.
TEST(Zentrovactl, EverySettingIsDescribedAndThePausesPointToTheirSteps) {
    const std::string text = FormatSettingDescriptions();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 28);
    for (const auto& f : kUpsSettingFields)
        EXPECT_NE(FindSettingDescription(f.key), nullptr) << f.key;
    // A numeric field is described by its key, its range and its unit, then its meaning.
    EXPECT_NE(text.find("SpinEditOverHeatVal  0 ... 100 °C  перегрев: "), std::string::npos) << text;
    // A field that only a step may change names the step command instead of a range.
    EXPECT_NE(text.find("SpinEditPauseBeforeOverHeatUPSOff  только шагом: zentrovactl step overheat-off-delay"),
              std::string::npos)
        << text;
}

// Keeps the packaged bash completion in line with the tables the parser uses, by reading the file
// from the source tree.
TEST(Zentrovactl, BashCompletionKnowsEveryCommandStepAndKey) {
    const std::string completion =
        test::ReadFileBytes(std::string(ZENTROVA_SOURCE_DIR) + "/packaging/zentrovactl.bash");
    ASSERT_FALSE(completion.empty());
    // A word counts only when it stands between blanks, a newline or quotes, so "off-delay" is not
    // found merely inside "overheat-off-delay".
    auto word = [&](const std::string& w) {
        return completion.find(" " + w + " ") != std::string::npos ||
               completion.find(" " + w + "\n") != std::string::npos ||
               completion.find("\"" + w + " ") != std::string::npos ||
               completion.find(" " + w + "\"") != std::string::npos;
    };
    for (const auto& c : kUpsCommands)
        EXPECT_TRUE(word(c.name)) << c.name;
    for (const auto& s : kUpsSteps)
        EXPECT_TRUE(word(s.name)) << s.name;
    for (const auto& f : kUpsSettingFields)
        EXPECT_TRUE(word(f.key) || f.stepOnly) << f.key;
    EXPECT_TRUE(word("mail-settings"));
    for (const auto& f : kUpsMessageFields)
        EXPECT_TRUE(word(f.key)) << f.key;
}

// ---- Against a scripted agent -------------------------------------------------------------------

// An agent in memory with the agent's queue rules: a new CmdId is queued and answered with the
// request itself, a known one with its queued record; a queued command runs after runAfterMs.
class ScriptedAgent : public AgentLink {
public:
    // One exchange the agent accepted, with the parts of the payload that each request kind
    // carries.
    struct Call {
        int64_t atMs;
        int32_t command;
        int32_t size;
        // Filled only for request 3, from the bytes the client sent.
        TUpsCommand upsCommand; // request 3
        int32_t rowNo;          // request 8
        // Filled only for request 5, with the record as written, before the agent marks it ready.
        TUpsSetting setting;    // request 5
    };

    explicit ScriptedAgent(test::FakeSleeper& clock) : m_clock(clock) {}

    // Compared with the session's password exactly; a mismatch answers NoAnswer, as a wrong
    // password does for the real client (see FailuresOfTheFirstRequestGiveTheirExitCodes).
    std::string storedPass;
    // Copied out whole on every state request, so a test can change it between runs or inside
    // execute.
    TUpsState state{};
    TUpsSetting setting{};
    // Rows of importance and text; a row's number is its 1-based position, and the client prints
    // rows as "number;importance;text".
    std::vector<std::pair<int, std::string>> log{{1, "01.02.2024 10:00:00 Старт"}};
    // How long after the first send a queued command is treated as run; it is checked only when
    // another execute request arrives.
    int64_t runAfterMs = 600;
    // Runs once on the queued record when it becomes due, so it can set result fields or change
    // the agent's state or log.
    std::function<void(TUpsCommand&)> execute = [](TUpsCommand&) {};
    // Requests in [from, to) find no agent, as while its server is stopped.
    int64_t outageFromMs = -1, outageToMs = -1;
    // Only exchanges that passed the outage and password checks are recorded, including commands
    // the script does not handle.
    std::vector<Call> calls;

    // Serves each request kind by copying into or out of the payload, and only when the declared
    // size matches the record; any other size is recorded but left unanswered.
    ExchangeStatus Exchange(const std::string& pass, int32_t command, int32_t size, void* payload) override {
        int64_t now = m_clock.NowMs();
        // The outage is checked before the password, so during it even a correct password gets
        // NoAgent.
        if (now >= outageFromMs && now < outageToMs)
            return ExchangeStatus::NoAgent;
        if (pass != storedPass)
            return ExchangeStatus::NoAnswer;
        Call call{now, command, size, {}, 0, {}};
        auto* bytes = static_cast<uint8_t*>(payload);
        if (command == kCmdGetUpsState && size == sizeof(TUpsState)) {
            std::memcpy(bytes, &state, sizeof state);
        } else if (command == kCmdExecuteCommand && size == sizeof(TUpsCommand)) {
            TUpsCommand c;
            std::memcpy(&c, bytes, sizeof c);
            call.upsCommand = c;
            // Due commands run before the lookup, so a repeat that arrives late enough gets the
            // executed record; with runAfterMs at 1200, the sends at 0, 500 and 1000 ms see it
            // pending and the send at 1500 sees it executed.
            RunDue(now);
            auto it = m_queue.find(c.CmdId);
            // For a new CmdId the payload is left as sent, so the client gets its own request back
            // with CmdExecuted still false.
            if (it == m_queue.end())
                m_queue[c.CmdId] = {c, now};
            else
                std::memcpy(bytes, &it->second.record, sizeof c);
        } else if (command == kCmdGetLogLine && size == sizeof(TUpsLogLine)) {
            TUpsLogLine line;
            std::memcpy(&line, bytes, sizeof line);
            call.rowNo = line.RowNo;
            line.LogRowCount = static_cast<int32_t>(log.size());
            if (line.RowNo >= 1 && line.RowNo <= line.LogRowCount) {
                line.Importance = static_cast<uint8_t>(log[line.RowNo - 1].first);
                line.RowText.Store(log[line.RowNo - 1].second);
            }
            std::memcpy(bytes, &line, sizeof line);
        } else if (command == kCmdClearLog) {
            log = {{1, "Журнал событий очищен. "}};
        } else if (command == kCmdGetSetting && size == sizeof(TUpsSetting)) {
            std::memcpy(bytes, &setting, sizeof setting);
        } else if (command == kCmdWriteSetting && size == sizeof(TUpsSetting)) {
            std::memcpy(&setting, bytes, sizeof setting);
            call.setting = setting;
            setting.UpsSettingReady = Boolean(true);
            std::memcpy(bytes, &setting, sizeof setting);
        }
        calls.push_back(call);
        return ExchangeStatus::Ok;
    }

    // Returns copies filtered by request number, in the order they were made.
    std::vector<Call> CallsOf(int32_t command) const {
        std::vector<Call> out;
        for (const auto& c : calls)
            if (c.command == command)
                out.push_back(c);
        return out;
    }

private:
    // A queued command and the fake time of its first send; later repeats do not move that time.
    struct Queued {
        TUpsCommand record;
        int64_t queuedMs;
    };
    // Runs each pending command whose wait has passed, exactly once, since CmdExecuted is set
    // right after.
    void RunDue(int64_t now) {
        for (auto& [id, q] : m_queue) {
            if (!q.record.CmdExecuted && now - q.queuedMs >= runAfterMs) {
                execute(q.record);
                q.record.CmdExecuted = Boolean(true);
            }
        }
    }

    test::FakeSleeper& m_clock;
    // Keyed by CmdId and never erased, so a reused id would find an old record.
    std::map<int32_t, Queued> m_queue;
};

class ZentrovactlRunTest : public testing::Test {
protected:
    // The agent starts polled, linked and with loaded settings, so each test changes only the
    // condition it is about.
    ZentrovactlRunTest() {
        agent.state.DataInUpsStateIsReady = Boolean(true);
        agent.state.UPSReady = Boolean(true);
        agent.setting.UpsSettingReady = Boolean(true);
    }

    // Parses and runs one command line with a fresh Zentrovactl; a parse failure is recorded and
    // returns kExitUsage without touching the agent.
    int Run(const std::vector<std::string>& args) {
        std::string error;
        auto cmd = CtlCommandLine::Parse(args, error);
        EXPECT_TRUE(cmd.has_value()) << error;
        if (!cmd)
            return kExitUsage;
        // Output is cleared before each run, so every check sees only the latest command's output.
        out.str("");
        err.str("");
        // The clock is both the sleeper and the time source, so every pause the client takes
        // advances the time the agent sees.
        Zentrovactl app(
            {session, clock, [this] { return clock.NowMs(); }, out, err, stop, [this] { return nextCmdId++; }});
        return app.Run(*cmd);
    }

    // Its pauses advance NowMs and are kept in Pauses(), which lets tests check both timing and
    // the total time spent.
    test::FakeSleeper clock;
    ScriptedAgent agent{clock};
    // A session with an empty password, which matches the agent's storedPass until a test changes
    // it.
    AgentSession session{agent, ""};
    std::ostringstream out, err;
    // Polled by loops such as log --follow; the default never asks them to stop.
    std::function<bool()> stop = [] { return false; };
    int32_t nextCmdId = 4711; // the scripted agent never forgets a command, so each run has its own
};

// Traces the repeat rule: with the command due after 1200 ms, sends at 0, 500, 1000 and 1500 ms
// carry the same id, and the fourth gets it back executed.
TEST_F(ZentrovactlRunTest, AStepRepeatsTheSameCommandEveryHalfSecondUntilExecuted) {
    agent.runAfterMs = 1200;
    agent.state.HiFaulVoltage = 253;
    // rParam carries the step's new value back in the executed record, while the old value, 253,
    // is read from the state.
    agent.execute = [](TUpsCommand& c) { c.rParam = 257; };
    EXPECT_EQ(Run({"step", "hi-transfer"}), kExitOk) << err.str();
    EXPECT_EQ(out.str(), "hi-transfer: 253 → 257 V\n");
    auto sent = agent.CallsOf(kCmdExecuteCommand);
    ASSERT_EQ(sent.size(), 4u); // at 0, 500, 1000 and 1500 ms
    for (const auto& c : sent) {
        EXPECT_EQ(c.upsCommand.CmdId, 4711);
        EXPECT_EQ(c.upsCommand.CommandIndex, 20);
        // Every repeat is the unchanged request, never one with CmdExecuted set by the client.
        EXPECT_FALSE(c.upsCommand.CmdExecuted);
    }
    // Three 500 ms pauses separate the four sends; there is no pause after the answer that reports
    // execution.
    EXPECT_EQ(clock.Pauses(), (std::vector<int>{500, 500, 500}));
}

// Three result formats: the date echoed from sParam, a pause in seconds, and a code shown with its
// table text.
TEST_F(ZentrovactlRunTest, ResultsOfDateAndSwitchOffDelayStepsArePrinted) {
    agent.execute = [](TUpsCommand& c) { c.sParam.Store("05/03/24"); };
    EXPECT_EQ(Run({"set-battery-date", "05/03/24"}), kExitOk);
    EXPECT_EQ(out.str(), "05/03/24\n");
    EXPECT_EQ(agent.CallsOf(kCmdExecuteCommand)[0].upsCommand.sParam.Load(), "05/03/24");

    // The old pause for off-delay is read from the settings, not from the state.
    agent.setting.SpinEditPauseBeforeUPSTurnOff = 180;
    agent.execute = [](TUpsCommand& c) { c.rParam = -1; }; // the agent's "no delay"
    EXPECT_EQ(Run({"step", "off-delay"}), kExitOk) << err.str();
    // The agent's -1 is printed as 0 s.
    EXPECT_EQ(out.str(), "off-delay: 180 → 0 s\n");
    // The new pause is stored with the settings, as the console's editor does.
    ASSERT_EQ(agent.CallsOf(kCmdWriteSetting).size(), 1u);
    EXPECT_EQ(agent.setting.SpinEditPauseBeforeUPSTurnOff, 0);

    // The old interval comes from the state's SelfTest code and the new one from rParam, each
    // printed with its text and code.
    agent.state.SelfTest = 2;
    agent.execute = [](TUpsCommand& c) { c.rParam = 3; };
    EXPECT_EQ(Run({"step", "selftest-interval"}), kExitOk) << err.str();
    EXPECT_EQ(out.str(), "selftest-interval: При включении (2) → При включении и каждую неделю (3)\n");
}

// Commands that need the UPS are refused with kExitNoUps before any execute request, whichever
// readiness flag is off.
TEST_F(ZentrovactlRunTest, NothingIsSentToAUpsTheAgentCannotReach) {
    agent.state.UPSReady = Boolean(false);
    EXPECT_EQ(Run({"calibrate"}), kExitNoUps);
    EXPECT_NE(err.str().find("нет связи с ИБП"), std::string::npos) << err.str();
    agent.state.DataInUpsStateIsReady = Boolean(false);
    EXPECT_EQ(Run({"power-on"}), kExitNoUps);
    // Covers both runs: neither sent an execute request.
    EXPECT_TRUE(agent.CallsOf(kCmdExecuteCommand).empty());
}

// While waiting, the client prints the log rows added during the command, and a row it recognises
// as a refusal turns the exit code into kExitRefused.
TEST_F(ZentrovactlRunTest, ARefusalInTheLogFailsTheCommandAndIsShown) {
    agent.execute = [this](TUpsCommand&) {
        agent.log.push_back({2, "13.12.2026 10:00:00 - отправлена команда: Отменить отключение ИБП. "});
        agent.log.push_back({2, "13.12.2026 10:00:00 Функция не поддерживается. "});
    };
    EXPECT_EQ(Run({"cancel-off"}), kExitRefused);
    // Row 1 is the scripted start row, so the two new rows are numbered 2 and 3.
    EXPECT_EQ(out.str(), "2;2;13.12.2026 10:00:00 - отправлена команда: Отменить отключение ИБП. \n"
                         "3;2;13.12.2026 10:00:00 Функция не поддерживается. \n");
    EXPECT_NE(err.str().find("не выполнена"), std::string::npos) << err.str();

    // The log keeps its rows from the previous run, so this run's single new row is number 4.
    agent.execute = [this](TUpsCommand&) { agent.log.push_back({1, "Выполнен тест передней панели. "}); };
    EXPECT_EQ(Run({"panel-test"}), kExitOk) << err.str();
    EXPECT_EQ(out.str(), "4;1;Выполнен тест передней панели. \nКоманда выполнена: panel-test\n");
}

// Answering is refused with kExitRefused and nothing sent until the state shows an open event;
// EventPowerFault is one such event.
TEST_F(ZentrovactlRunTest, AnAnswerWithoutAnOpenEventIsNotSent) {
    EXPECT_EQ(Run({"answer", "act"}), kExitRefused);
    EXPECT_TRUE(agent.CallsOf(kCmdExecuteCommand).empty());
    EXPECT_NE(err.str().find("не ждёт ответа"), std::string::npos);
    agent.state.EventPowerFault = Boolean(true);
    agent.state.UPSReady = Boolean(false); // answering needs the agent, not the UPS
    EXPECT_EQ(Run({"answer", "act"}), kExitOk) << err.str();
}

// The self-test result is read from the state after the command runs, here from the
// replace-battery LED.
TEST_F(ZentrovactlRunTest, SelfTestPrintsTheResultTheStateShows) {
    agent.execute = [this](TUpsCommand&) { agent.state.LedReplaceBattery = Boolean(true); };
    EXPECT_EQ(Run({"selftest"}), kExitOk) << err.str();
    EXPECT_NE(out.str().find("Результат самотестирования: требуется замена батарей"), std::string::npos) << out.str();
}

// runAfterMs is far beyond the run, so the command is never reported as executed and the client
// must give up with kExitNotExecuted.
TEST_F(ZentrovactlRunTest, ACommandNeverExecutedIsNotRepeatedOnceTheAgentMayHaveForgottenIt) {
    agent.runAfterMs = 1'000'000;
    EXPECT_EQ(Run({"selftest", "--wait", "60"}), kExitNotExecuted);
    EXPECT_NE(err.str().find("не сообщил о её выполнении"), std::string::npos) << err.str();
    auto sent = agent.CallsOf(kCmdExecuteCommand);
    ASSERT_FALSE(sent.empty());
    // The agent forgets a command after 20 s; a repeat after that would run it a second time.
    EXPECT_LT(sent.back().atMs, 15'000);
    // The client stops waiting soon after its last repeat instead of using the full --wait of 60
    // s.
    EXPECT_LE(clock.NowMs(), 15'500);
}

// With --wait 2 the sends fall at 0, 500, 1000, 1500 and 2000 ms, which makes five.
TEST_F(ZentrovactlRunTest, TheWaitBoundsTheRepeats) {
    agent.runAfterMs = 1'000'000;
    EXPECT_EQ(Run({"calibrate", "--wait", "2"}), kExitNotExecuted);
    EXPECT_EQ(agent.CallsOf(kCmdExecuteCommand).size(), 5u); // the first send and repeats until 2 s
}

// Sends at 500 to 2000 ms fall inside the outage and get NoAgent; the one at 2500 ms finds the
// command run, since 2500 is at least 600 after the first send at 0.
TEST_F(ZentrovactlRunTest, RepeatsOutlastAShortOutageOfTheAgent) {
    agent.outageFromMs = 400;
    agent.outageToMs = 2100;
    EXPECT_EQ(Run({"power-on"}), kExitOk) << err.str();
    EXPECT_EQ(out.str(), "Команда выполнена: power-on\n");
}

TEST_F(ZentrovactlRunTest, BatteryHealthEndsWhenTheStoppedServerAnswersAgain) {
    // The agent stops its server while the command runs and restarts it 90 s later; by then the
    // command has left the queue, so only the state is asked for after the repeat window.
    agent.outageFromMs = 400;
    agent.outageToMs = 90'000;
    // 255 is printed as "FF" after the command finishes.
    agent.state.BatteryHealth = 255;
    EXPECT_EQ(Run({"battery-health-max", "--yes", "--wait", "300"}), kExitOk) << err.str();
    EXPECT_EQ(out.str(), "Команда выполнена: battery-health-max; оценка качества батарей: FF\n");
    // Repeats stop inside the 15 s window even though the wait is 300 s.
    for (const auto& c : agent.CallsOf(kCmdExecuteCommand))
        EXPECT_LT(c.atMs, 15'000);
    // The run ends with the first state answer after the outage, within one second of its end.
    EXPECT_GE(clock.NowMs(), 90'000);
    EXPECT_LT(clock.NowMs(), 91'000);
}

// Only the very first request decides between these exit codes: NoAgent gives kExitNoAgent and
// NoAnswer gives kExitNoAnswer.
TEST_F(ZentrovactlRunTest, FailuresOfTheFirstRequestGiveTheirExitCodes) {
    agent.outageFromMs = 0;
    agent.outageToMs = 1'000'000;
    EXPECT_EQ(Run({"selftest"}), kExitNoAgent);
    EXPECT_NE(err.str().find(ExchangeClient::kNoAgentText), std::string::npos);
    EXPECT_EQ(clock.NowMs(), 0); // no waiting for an agent that is not there

    agent.outageToMs = -1;
    // The agent now expects a different hash from the session's empty password, so it answers
    // NoAnswer and the error also mentions a wrong password.
    agent.storedPass = AcPassHash("right");
    EXPECT_EQ(Run({"state"}), kExitNoAnswer);
    EXPECT_NE(err.str().find(ExchangeClient::kBadAnswerText), std::string::npos);
    EXPECT_NE(err.str().find("неверный пароль"), std::string::npos);
}

// A session with a password callback asks it only after the first request is refused, then repeats
// that request with the password it returns.
TEST(Zentrovactl, ARefusedFirstRequestAsksForThePasswordOnceAndRepeatsIt) {
    test::FakeSleeper clock;
    ScriptedAgent agent(clock);
    agent.storedPass = AcPassHash("right");
    agent.state.InVoltage_ = 23000;
    int asked = 0;
    // Counts the calls and returns a hash the agent accepts.
    AgentSession session(agent, "", [&] {
        ++asked;
        return std::optional<std::string>(AcPassHash("right"));
    });
    TUpsState state{};
    state.InVoltage_ = 1; // what a damaged answer could have left must not reach the repeat
    EXPECT_EQ(session.Request(kCmdGetUpsState, state), ExchangeStatus::Ok);
    // The value comes from the repeated request, not from the first attempt or the caller's
    // record.
    EXPECT_EQ(state.InVoltage_, 23000);
    EXPECT_EQ(asked, 1);

    AgentSession wrong(agent, "", [&] {
        ++asked;
        return std::optional<std::string>(AcPassHash("wrong"));
    });
    // The callback's wrong password fails too, and the second request reports NoAnswer without
    // asking again, which leaves the count at 2.
    EXPECT_EQ(wrong.Request(kCmdGetUpsState, state), ExchangeStatus::NoAnswer);
    EXPECT_EQ(wrong.Request(kCmdGetUpsState, state), ExchangeStatus::NoAnswer);
    EXPECT_EQ(asked, 2);
}

// The log is read from row 1 upward, using the count from each answer, and rows past the count are
// never asked for.
TEST_F(ZentrovactlRunTest, LogAsksRowOneFirstAndNeverBeyondTheCount) {
    agent.log = {{1, "r1"}, {2, "r2"}, {3, "r3"}, {3, "r4"}, {1, "r5"}};
    EXPECT_EQ(Run({"log"}), kExitOk);
    // Each row prints as number;importance;text in row order.
    EXPECT_EQ(out.str(), "1;1;r1\n2;2;r2\n3;3;r3\n4;3;r4\n5;1;r5\n");
    std::vector<int32_t> rows;
    for (const auto& c : agent.CallsOf(kCmdGetLogLine))
        rows.push_back(c.rowNo);
    // Row 1 is asked first, and its answer gives the count that bounds the rest.
    EXPECT_EQ(rows, (std::vector<int32_t>{1, 2, 3, 4, 5}));

    agent.calls.clear();
    // --count alone takes the last rows: 2 of 5 gives rows 4 and 5.
    EXPECT_EQ(Run({"log", "--count", "2"}), kExitOk);
    EXPECT_EQ(out.str(), "4;3;r4\n5;1;r5\n");
    // A range that runs past the end is cut at the count: from 4 with count 10 stops at row 5.
    EXPECT_EQ(Run({"log", "--from", "4", "--count", "10"}), kExitOk);
    EXPECT_EQ(out.str(), "4;3;r4\n5;1;r5\n");
    // Neither run asked for row 0 or for a row past 5.
    for (const auto& c : agent.CallsOf(kCmdGetLogLine)) {
        EXPECT_GE(c.rowNo, 1);
        EXPECT_LE(c.rowNo, 5);
    }
}

// --follow keeps polling and prints only new rows; after a clear it prints from row 1 again.
TEST_F(ZentrovactlRunTest, FollowPrintsNewRowsAndStartsOverAfterAClear) {
    agent.log = {{1, "a"}};
    bool added = false, cleared = false;
    // The client calls stop between polls, which lets this predicate act as the agent changing its
    // log at 1 s and 2 s and end the run at 3 s.
    stop = [&] {
        // What the agent logs between the client's polls.
        if (clock.NowMs() >= 1000 && !added) {
            added = true;
            agent.log.push_back({2, "b"});
        }
        if (clock.NowMs() >= 2000 && !cleared) {
            cleared = true;
            agent.log = {{1, "cleared"}, {2, "c"}}; // as many rows as before the clear
        }
        return clock.NowMs() >= 3000;
    };
    EXPECT_EQ(Run({"log", "--follow"}), kExitOk);
    // The clear is detected and reprinted even though the row count stays at two, so the count
    // alone would not show it.
    EXPECT_EQ(out.str(), "1;1;a\n2;2;b\n1;1;cleared\n2;2;c\n");
}

// The clear request must carry a 260-byte payload, and the agent must empty its log to one row.
TEST_F(ZentrovactlRunTest, ClearLogSendsALogLineSizedRequest) {
    agent.log = {{1, "a"}, {2, "b"}};
    EXPECT_EQ(Run({"clear-log", "--yes"}), kExitOk);
    ASSERT_EQ(agent.CallsOf(kCmdClearLog).size(), 1u);
    EXPECT_EQ(agent.CallsOf(kCmdClearLog)[0].size, 260);
    EXPECT_EQ(agent.log.size(), 1u);
}

// settings set reads the current record, changes only the named fields and writes it back once,
// then prints every setting as key=value.
TEST_F(ZentrovactlRunTest, SettingsSetChangesOnlyTheNamedFields) {
    agent.setting.UpsSettingReady = Boolean(true);
    agent.setting.SpinEditOverHeatVal = 50;
    agent.setting.SpinEditPauseBeforeUPSTurnOff = 180;
    agent.setting.EditRunBeforeShutDown.Store("/opt/before.sh");
    EXPECT_EQ(Run({"settings", "set", "SpinEditOverHeatVal=45", "CheckBoxOverHeatUPSOff=1"}), kExitOk) << err.str();
    ASSERT_EQ(agent.CallsOf(kCmdWriteSetting).size(), 1u);
    const TUpsSetting written = agent.CallsOf(kCmdWriteSetting)[0].setting; // a copy: CallsOf returns a temporary
    EXPECT_EQ(written.SpinEditOverHeatVal, 45);
    EXPECT_TRUE(written.CheckBoxOverHeatUPSOff);
    // Fields that were not named keep the values just read, including the pause and the text path.
    EXPECT_EQ(written.SpinEditPauseBeforeUPSTurnOff, 180);
    EXPECT_EQ(written.EditRunBeforeShutDown.Load(), "/opt/before.sh");

    std::string text = out.str();
    // One line per setting, beginning with EditRunBeforeShutDown.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 28);
    EXPECT_TRUE(text.starts_with("EditRunBeforeShutDown=/opt/before.sh\n")) << text;
    EXPECT_NE(text.find("\nSpinEditOverHeatVal=45\n"), std::string::npos);
    EXPECT_NE(text.find("\nCheckBoxOverHeatUPSOff=1\n"), std::string::npos);

    // The JSON form of settings shows the written values, with booleans as true or false.
    EXPECT_EQ(Run({"settings", "--json"}), kExitOk);
    EXPECT_NE(out.str().find("\"SpinEditOverHeatVal\": 45,"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("\"CheckBoxOverHeatUPSOff\": true,"), std::string::npos);
}

// When the read record is not marked UpsSettingReady, nothing is written and the run ends with
// kExitFailed, naming the flag.
TEST_F(ZentrovactlRunTest, SettingsThatAreNotReadyAreNeverWrittenBack) {
    agent.setting = {}; // an agent that has not loaded them, or answers the request unchanged
    EXPECT_EQ(Run({"settings", "set", "SpinEditOverHeatVal=45"}), kExitFailed);
    EXPECT_TRUE(agent.CallsOf(kCmdWriteSetting).empty());
    EXPECT_NE(err.str().find("UpsSettingReady"), std::string::npos);
}

TEST_F(ZentrovactlRunTest, ListAsksForTheCountThenEachLine) {
    // Answers only list requests of 160 bytes and keeps the line numbers it was asked for.
    class ListAgent : public AgentLink {
    public:
        std::vector<int32_t> asked;
        ExchangeStatus Exchange(const std::string&, int32_t command, int32_t size, void* payload) override {
            EXPECT_EQ(command, kCmdGetUpsList);
            EXPECT_EQ(size, 160);
            auto* e = static_cast<TUpsListEntry*>(payload);
            asked.push_back(e->LineNo);
            e->LineCount = 2;
            if (e->LineNo >= 1) {
                e->UPSserverIP.Store("10.0.0." + std::to_string(e->LineNo));
                e->UDPport = 7049 + e->LineNo;
                e->UPSName.Store("ИБП " + std::to_string(e->LineNo));
                e->ComPort.Store("COM" + std::to_string(e->LineNo));
            }
            return ExchangeStatus::Ok;
        }
    } lister;
    AgentSession listSession(lister, "");
    std::string error;
    auto cmd = CtlCommandLine::Parse({"list", "--json"}, error);
    // Builds the app directly on a session over ListAgent instead of using the fixture's scripted
    // agent.
    Zentrovactl app({listSession, clock, [this] { return clock.NowMs(); }, out, err});
    EXPECT_EQ(app.Run(*cmd), kExitOk);
    EXPECT_EQ(lister.asked, (std::vector<int32_t>{0, 1, 2}));
    // Each line prints as one JSON object that includes the ComPortMayBeCut flag.
    EXPECT_NE(out.str().find("{\"LineNo\": 2, \"UPSserverIP\": \"10.0.0.2\", \"UDPport\": 7051, \"UPSName\": \"ИБП "
                             "2\", \"ComPort\": \"COM2\", \"ComPortMayBeCut\": false}"),
              std::string::npos)
        << out.str();
}

// The configuration file as the administrator left it, and what config set-password does with it.
TEST(AgentConfigFileTest, APasswordIsWrittenOnlyIntoAFileTheAgentTakesAndThroughItsLink) {
    // A scratch folder whose data path stands in for the agent's folder, where Tessbar.ini is
    // written.
    test::TempProgramFolder folder;
    // A well-formed file with a [Ups1] section that already has an AcPass key, so a successful
    // write must replace its value.
    const std::string good = "[Harvola]\nLineCount=1\n[Ups1]\nComPort=COM1\nAcPass=old\n";
    struct KindCase {
        const char* name;
        std::string bytes;
        bool readOnly;
        bool linked;         // Tessbar.ini a symlink to a file in another folder
        const char* refusal; // part of the error, or null when written
    };
    // Writable files, whether plain or reached through a symlink, are written; a read-only file, a
    // file holding NUL bytes and a UTF-16 file are each refused with an error that names the
    // reason.
    const KindCase cases[] = {
        {"Plain", good, false, false, nullptr},
        {"Linked", good, false, true, nullptr},
        {"ReadOnly", good, true, false, "защищен от записи"},
        {"Binary", good + std::string("\0\x01\x02", 3), false, false, "NUL"},
        {"Utf16", std::string("\xFF\xFE[\0U\0p\0s\0001\0]\0", 14), false, false, "UTF-16"},
    };
    // Each case reuses the same Tessbar.ini path, so the file or link left by the previous case is
    // removed first.
    for (const KindCase& c : cases) {
        const std::string path = folder.DataPath("Tessbar.ini");
        // Link target kept outside the data path, one per case, so the symlink case writes through
        // to another file.
        const std::string real = folder.Path() + "/etc-" + c.name + ".ini";
        std::filesystem::remove(path);
        test::WriteFileBytes(c.linked ? real : path, c.bytes);
        if (c.linked)
            std::filesystem::create_symlink(real, path);
        // 0440 removes write permission for the owner as well.
        if (c.readOnly)
            ::chmod(path.c_str(), 0440);
        std::string error;
        const bool written = WriteLinePassword(path, 1, "0123456789ABCDEF", error);
        EXPECT_EQ(written, c.refusal == nullptr) << c.name << ": " << error;
        if (c.refusal) {
            EXPECT_NE(error.find(c.refusal), std::string::npos) << c.name << ": " << error;
            // A refusal must leave the file byte for byte as it was.
            EXPECT_EQ(test::ReadFileBytes(path), c.bytes) << c.name;
        } else {
            EXPECT_NE(test::ReadFileBytes(path).find("AcPass=0123456789ABCDEF"), std::string::npos) << c.name;
        }
        // The write goes through the link: the path is still a symlink, and its target holds the
        // new password.
        if (c.linked) {
            EXPECT_TRUE(std::filesystem::is_symlink(path)) << c.name;
            EXPECT_NE(test::ReadFileBytes(real).find("AcPass=0123456789ABCDEF"), std::string::npos) << c.name;
        }
        // Gives the owner write permission back after the read-only case.
        if (c.readOnly)
            ::chmod(path.c_str(), 0640);
    }
}

} // namespace
} // namespace zentrova::ctl
