/*
 * Drives UpsDriver over a FakeSerialPort and a FakeSleeper, so every byte written and every pause
 * taken can be checked exactly. The fixture builds the driver from a DriverContext whose callbacks
 * record log rows, edits of TUpsState, and power-fault, power-restore and connect calls. Its
 * atomic flags stand for the link-ready and calibration state shared with the driver. Table-driven
 * suites cover answers and their conversions, the lost-link report, the timing of command
 * sequences, the link gate, line types that are not smart, the UPS's own signal characters,
 * connecting, and stepping the battery-health value.
 */
#include "agent/ups/smart/UpsDriver.h"
#include "shared/Platform.h"
#include "shared/ProgramFolder.h"
#include "shared/Records.h"
#include "shared/Tini.h"

#include "tests/support/FakeSerialPort.h"
#include "tests/support/FakeSleeper.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zentrova {
namespace {

using test::FakeSerialPort;
using test::FakeSleeper;
using Fault = FakeSerialPort::Fault;

// Log subjects and description the driver must write word for word; the tests compare whole rows,
// so any change of wording in the driver shows up here.
constexpr const char* kLostLink = "Потеряна связь с ИБП";
constexpr const char* kLostLinkDescr = "Возможно проблема в соединении ИБП с компьютером";
constexpr const char* kLowBattery = "Батарея разряжена! ";
constexpr const char* kOverload = "ИБП в аварийном состоянии: перегрузка или батарея отключена. ";

// One call of the log callback; the defaulted equality lets whole log lists be compared, and
// PrintTo prints rows readably in failure messages.
struct LogRow {
    std::string subject;
    std::string descr;
    int importance = 0;
    bool operator==(const LogRow&) const = default;
};

void PrintTo(const LogRow& row, std::ostream* os) {
    *os << "{\"" << row.subject << "\", \"" << row.descr << "\", " << row.importance << "}";
}

// A driver over a scripted port, with the agent's side (log, state record, protective call points)
// recorded. The fake port is owned by the driver; the driver goes first, ending its receive thread
// while the port still exists.
class SmartDriverTest : public testing::Test {
protected:
    // The beep command is read from the program folder named by kProgramFolderVariable, so that
    // variable is pointed at this test's temporary folder and restored in the destructor.
    SmartDriverTest() {
        // Beeps run the command configured in the program folder; this test's folder has none.
        if (const char* home = std::getenv(kProgramFolderVariable))
            m_savedHome = home;
        setenv(kProgramFolderVariable, m_folder.Path().c_str(), 1);
        Make();
    }

    ~SmartDriverTest() override {
        // The driver goes before the environment is restored, since it owns the port and may still
        // run its receive thread.
        m_driver.reset();
        if (m_savedHome)
            setenv(kProgramFolderVariable, m_savedHome->c_str(), 1);
        else
            unsetenv(kProgramFolderVariable);
    }

    // openPort: the fake starts open, so exchanges work without ConnectToUPS and no receive thread
    // runs; ConnectToUPS tests start with it closed.
    UpsDriver& Make(int connectType = 1, bool openPort = true, int interval = 250) {
        // Resetting first ends the previous driver, and with it its port, before m_port is pointed
        // at the new fake.
        m_driver.reset();
        DriverContext ctx;
        ctx.connectType = connectType;
        ctx.portName = "COM3";
        ctx.settingFile = m_folder.DataPath("Tessbar.ini");
        // The wait between sending a request and reading its answer; the pause lists show it
        // followed by a fixed 150 ms after each exchange.
        ctx.writeWaitReadInterval = interval;
        ctx.upsReady = &m_upsReady;
        ctx.calibrateState = &m_calibrate;
        ctx.sleeper = &m_sleeper;
        // log and editState are also called from the receive thread, hence the lock around both.
        ctx.log = [this](const std::string& s, const std::string& d, int i) {
            std::lock_guard lock(m_mutex);
            m_logs.push_back({s, d, i});
        };
        ctx.editState = [this](const std::function<void(TUpsState&)>& edit) {
            std::lock_guard lock(m_mutex);
            edit(m_state);
        };
        ctx.powerFault = [this] { ++m_powerFaults; };
        ctx.powerRestore = [this] { ++m_powerRestores; };
        ctx.connected = [this] { ++m_connected; };
        // The pause before switching off is fixed at 20 here.
        ctx.pauseBeforeUpsTurnOff = [] { return 20; };
        // m_port keeps a raw pointer for the checks; after the move the driver owns the port.
        auto port = std::make_unique<FakeSerialPort>(m_sleeper);
        m_port = port.get();
        if (openPort)
            m_port->Open("/dev/fake", UpsDriver::kSmartBaud);
        m_driver = std::make_unique<UpsDriver>(std::move(ctx), std::move(port));
        return *m_driver;
    }

    UpsDriver& Driver() { return *m_driver; }

    std::vector<LogRow> Logs() const {
        std::lock_guard lock(m_mutex);
        return m_logs;
    }

    int CountLogged(const std::string& subject) const {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(
            std::count_if(m_logs.begin(), m_logs.end(), [&](const LogRow& r) { return r.subject == subject; }));
    }

    TUpsState State() const {
        std::lock_guard lock(m_mutex);
        return m_state;
    }

    void EditState(const std::function<void(TUpsState&)>& edit) {
        std::lock_guard lock(m_mutex);
        edit(m_state);
    }

    // Times between successive written bytes.
    std::vector<int64_t> WriteGaps() const {
        std::vector<int64_t> gaps;
        auto written = m_port->Written();
        for (size_t i = 1; i < written.size(); ++i)
            gaps.push_back(written[i].atMs - written[i - 1].atMs);
        return gaps;
    }

    test::TempProgramFolder m_folder;
    std::optional<std::string> m_savedHome;
    FakeSleeper m_sleeper;
    std::atomic<bool> m_upsReady{true};
    std::atomic<bool> m_calibrate{false};
    std::atomic<int> m_powerFaults{0};
    std::atomic<int> m_powerRestores{0};
    std::atomic<int> m_connected{0};
    mutable std::mutex m_mutex; // guards m_logs and m_state, written from the receive thread too
    std::vector<LogRow> m_logs;
    TUpsState m_state{};
    FakeSerialPort* m_port = nullptr;
    std::unique_ptr<UpsDriver> m_driver;
};

// Turns a member function into a plain function pointer for table rows; casting to double lets
// bool, int and double queries share one column.
template <auto Method>
double Number(UpsDriver& d) {
    return static_cast<double>((d.*Method)());
}

template <auto Method>
std::string Text(UpsDriver& d) {
    return (d.*Method)();
}

// Calls the method and discards its result, for rows that only check what was written.
template <auto Method>
void Run(UpsDriver& d) {
    (void)(d.*Method)();
}

// Rows print as their names in failure messages.
template <typename Row>
requires requires(const Row& r) {
    r.name;
}
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

// Uses each row's name field as the test name, so names in one suite must be unique and valid
// gtest identifiers.
template <typename Row>
std::string RowName(const testing::TestParamInfo<Row>& info) {
    return info.param.name;
}

// --- answers and their conversions ----------------------------------------------------------------

struct ValueCase {
    const char* name;
    uint8_t request;
    // Answers queued for the request byte, one per exchange; an empty list leaves the UPS silent.
    std::vector<std::string> answers;
    double (*query)(UpsDriver&);
    double expected;
    // Every byte written during the query, which shows whether the driver asked again.
    std::string sent;
};

class SmartValueTest : public SmartDriverTest, public testing::WithParamInterface<ValueCase> {};

// Queues the answers for the request byte, runs the query, and compares both the converted value
// and everything written.
TEST_P(SmartValueTest, AnswerGivesValue) {
    const ValueCase& c = GetParam();
    m_port->Answer(c.request, c.answers);
    EXPECT_DOUBLE_EQ(c.query(Driver()), c.expected);
    EXPECT_EQ(m_port->WrittenText(), c.sent);
}

// A comma is no decimal point (229,5 gives -1). NA gives -1 for battery voltage but 0 for
// temperature. 4.6 rounds to 5, and only a hex answer's low byte counts (1FE gives 254). An
// off-delay answer shorter than a full line makes the driver ask again, so 18 then 180 writes pp,
// while a full first answer leaves the second unused.
const ValueCase kValueCases[] = {
    {"RunTimeColonBlanked", 'j', {"0042:"}, &Number<&UpsDriver::GetMaxTimeWork>, 42, "j"},
    {"VoltageLineEndTrimmed", 'L', {"229.5\r\n"}, &Number<&UpsDriver::GetVoltage>, 229.5, "L"},
    {"VoltageCommaIsNotADecimalPoint", 'L', {"229,5"}, &Number<&UpsDriver::GetVoltage>, -1, "L"},
    {"OutVoltage", 'O', {"230.0\r\n"}, &Number<&UpsDriver::GetOutVoltage>, 230, "O"},
    {"LoadingWithoutAnswerIsZero", 'P', {}, &Number<&UpsDriver::GetLoading>, 0, "P"},
    {"BatteryVoltageNA", 'B', {"NA"}, &Number<&UpsDriver::GetBatteryVoltage>, -1, "B"},
    {"TemperatureNA", 'C', {"NA"}, &Number<&UpsDriver::GetTemperature>, 0, "C"},
    // Only the temperature answer is compared as it comes, not upper-cased.
    {"TemperatureLowerCaseNaIsNotANumber", 'C', {"na"}, &Number<&UpsDriver::GetTemperature>, -1, "C"},
    {"Temperature", 'C', {"031.5\r\n"}, &Number<&UpsDriver::GetTemperature>, 31.5, "C"},
    {"Frequency", 'F', {"50.00\r\n"}, &Number<&UpsDriver::GetFrequency>, 50, "F"},
    {"BatteryCharge", 'f', {"100.0\r\n"}, &Number<&UpsDriver::GetBatteryCharge>, 100, "f"},
    {"ChargeForPowerOn", 'e', {"15\r\n"}, &Number<&UpsDriver::GetChargeForPowerOn>, 15, "e"},
    {"LowerTransferVoltage", 'l', {"196\r\n"}, &Number<&UpsDriver::GetLoFaulVoltage>, 196, "l"},
    {"UpperTransferVoltage", 'u', {"253\r\n"}, &Number<&UpsDriver::GetHiFaulVoltage>, 253, "u"},
    {"PowerOnDelay", 'r', {"060\r\n"}, &Number<&UpsDriver::GetPowerOnDelay>, 60, "r"},
    {"FullDischargeAlarmRounded", 'q', {"4.6\r\n"}, &Number<&UpsDriver::GetFullDischargeAlarm>, 5, "q"},
    {"OffDelayWholeFirstAnswer", 'p', {"180\r\n", "999\r\n"}, &Number<&UpsDriver::GetUPSOffDelay>, 180, "p"},
    {"OffDelayShortFirstAnswerAsksAgain", 'p', {"18", "180\r\n"}, &Number<&UpsDriver::GetUPSOffDelay>, 180, "pp"},
    {"SelfTestOn", 'E', {"ON "}, &Number<&UpsDriver::GetSelfTestInterval>, 2, "E"},
    {"SelfTest168", 'E', {"168"}, &Number<&UpsDriver::GetSelfTestInterval>, 3, "E"},
    {"SelfTest336", 'E', {"336"}, &Number<&UpsDriver::GetSelfTestInterval>, 4, "E"},
    {"SelfTestOff", 'E', {"OFF"}, &Number<&UpsDriver::GetSelfTestInterval>, 5, "E"},
    {"SelfTestLowerCaseOff", 'E', {"off\r\n"}, &Number<&UpsDriver::GetSelfTestInterval>, 5, "E"},
    {"SelfTestUnknown", 'E', {"1"}, &Number<&UpsDriver::GetSelfTestInterval>, 0, "E"},
    {"SoundDelayZero", 'k', {"0"}, &Number<&UpsDriver::GetSoundDelay>, 1, "k"},
    {"SoundDelayT", 'k', {"T"}, &Number<&UpsDriver::GetSoundDelay>, 2, "k"},
    {"SoundDelayL", 'k', {"L"}, &Number<&UpsDriver::GetSoundDelay>, 3, "k"},
    {"SoundDelayN", 'k', {"n"}, &Number<&UpsDriver::GetSoundDelay>, 4, "k"},
    {"SoundDelayUnknown", 'k', {"X"}, &Number<&UpsDriver::GetSoundDelay>, 0, "k"},
    {"SensitivityH", 's', {"H"}, &Number<&UpsDriver::GetFaulSensibility>, 1, "s"},
    {"SensitivityM", 's', {"M"}, &Number<&UpsDriver::GetFaulSensibility>, 2, "s"},
    {"SensitivityL", 's', {"L"}, &Number<&UpsDriver::GetFaulSensibility>, 3, "s"},
    {"SensitivityF", 's', {"F"}, &Number<&UpsDriver::GetFaulSensibility>, 4, "s"},
    {"SensitivityUnknown", 's', {"A"}, &Number<&UpsDriver::GetFaulSensibility>, 0, "s"},
    {"TransferCauseR", 'G', {"R"}, &Number<&UpsDriver::GetFaulInfo>, 1, "G"},
    {"TransferCauseH", 'G', {"H"}, &Number<&UpsDriver::GetFaulInfo>, 2, "G"},
    {"TransferCauseL", 'G', {"L"}, &Number<&UpsDriver::GetFaulInfo>, 3, "G"},
    {"TransferCauseT", 'G', {"T"}, &Number<&UpsDriver::GetFaulInfo>, 4, "G"},
    {"TransferCauseO", 'G', {"O"}, &Number<&UpsDriver::GetFaulInfo>, 5, "G"},
    {"TransferCauseS", 'G', {"S\r\n"}, &Number<&UpsDriver::GetFaulInfo>, 6, "G"},
    {"TransferCauseNA", 'G', {"na"}, &Number<&UpsDriver::GetFaulInfo>, 7, "G"},
    {"TransferCauseUnknown", 'G', {"X"}, &Number<&UpsDriver::GetFaulInfo>, 0, "G"},
    {"TransferCauseNoAnswer", 'G', {}, &Number<&UpsDriver::GetFaulInfo>, 0, "G"},
    {"BatteryHealthFE", '0', {"FE"}, &Number<&UpsDriver::GetBatteryHealth>, 254, "0"},
    {"BatteryHealthLowByte", '0', {"1FE\r\n"}, &Number<&UpsDriver::GetBatteryHealth>, 254, "0"},
    {"BatteryHealthNotHex", '0', {"XY"}, &Number<&UpsDriver::GetBatteryHealth>, 0, "0"},
    {"CancelOffOK", 0x7F, {"OK\r\n"}, &Number<&UpsDriver::CancelUpsOff>, 1, "\x7F"},
    {"CancelOffNA", 0x7F, {"NA"}, &Number<&UpsDriver::CancelUpsOff>, 0, "\x7F"},
    {"SmartModeSM", 'Y', {"SM\r\n"}, &Number<&UpsDriver::UPSSMARTOn>, 1, "Y"},
    {"SmartModeOther", 'Y', {"NO"}, &Number<&UpsDriver::UPSSMARTOn>, 0, "Y"},
};

INSTANTIATE_TEST_SUITE_P(Answers, SmartValueTest, testing::ValuesIn(kValueCases), RowName<ValueCase>);

struct TextCase {
    const char* name;
    uint8_t request;
    std::string answer;
    std::string (*query)(UpsDriver&);
    std::string expected;
};

class SmartTextTest : public SmartDriverTest, public testing::WithParamInterface<TextCase> {};

// Every text query is a single request byte; each row shows how its answer is trimmed or
// converted.
TEST_P(SmartTextTest, AnswerGivesText) {
    const TextCase& c = GetParam();
    m_port->Answer(c.request, {c.answer});
    EXPECT_EQ(c.query(Driver()), c.expected);
    EXPECT_EQ(m_port->WrittenText(), std::string(1, static_cast<char>(c.request)));
}

// The made date is cut by its last two bytes instead of trimmed: ABC gives A, AB gives nothing,
// and spaces inside survive. A # in a model name is blanked like any other signal character.
const TextCase kTextCases[] = {
    {"ModelTrimmed", 0x01, "  Vestra-XR 1000\r\n", &Text<&UpsDriver::GetModel>, "Vestra-XR 1000"},
    {"ModelSignalCharacterBlanked", 0x01, "UPS#700", &Text<&UpsDriver::GetModel>, "UPS 700"},
    {"ModelInCodePage1251", 0x01, "\xC8\xC1\xCF-700", &Text<&UpsDriver::GetModel>, "ИБП-700"},
    {"Serial", 'n', "QS1234567890\r\n", &Text<&UpsDriver::GetUPSSerial>, "QS1234567890"},
    {"BatteryDate", 'x', "01/02/24\r\n", &Text<&UpsDriver::GetUPSBatChDate>, "01/02/24"},
    {"StepValue", '+', "FE\r\n", &Text<&UpsDriver::PlusAndGetValue>, "FE"},
    {"MadeDateWithoutLineEnd", 'm', "01/02/24\r\n", &Text<&UpsDriver::GetUPSDateP>, "01/02/24"},
    {"MadeDateNotTrimmed", 'm', " 1/2/24 \r\n", &Text<&UpsDriver::GetUPSDateP>, " 1/2/24 "},
    {"MadeDateThreeBytes", 'm', "ABC", &Text<&UpsDriver::GetUPSDateP>, "A"},
    {"MadeDateTwoBytes", 'm', "AB", &Text<&UpsDriver::GetUPSDateP>, ""},
    {"MadeDateNoAnswer", 'm', "", &Text<&UpsDriver::GetUPSDateP>, ""},
};

INSTANTIATE_TEST_SUITE_P(Answers, SmartTextTest, testing::ValuesIn(kTextCases), RowName<TextCase>);

// --- status and the lost link ---------------------------------------------------------------------

struct StatusCase {
    const char* name;
    std::string answer;
    uint8_t bits;
};

class SmartStatusTest : public SmartDriverTest, public testing::WithParamInterface<StatusCase> {};

// The ready flag is cleared first to show that any answer at all, even one that is not hex, marks
// the link as working in both m_upsReady and the state record.
TEST_P(SmartStatusTest, AnswerGivesFlagsAndReadiness) {
    m_upsReady = false;
    m_port->Answer('Q', {GetParam().answer});
    TStatus status = Driver().GetStatus();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(status.L[i], ((GetParam().bits >> i) & 1) != 0) << "L" << i;
    EXPECT_TRUE(m_upsReady);
    EXPECT_TRUE(State().UPSReady);
    EXPECT_EQ(m_port->WrittenText(), "Q");
    EXPECT_TRUE(Logs().empty());
}

// Bits of the answer's low byte map to L0 to L7: 08 sets only L3, and 1A8 is read as A8.
const StatusCase kStatusCases[] = {
    {"OnLine", "08\r\n", 0x08},
    {"OnBatteryLow", "50", 0x50},
    {"All", "FF", 0xFF},
    {"None", "00", 0x00},
    {"LowByteOnly", "1A8", 0xA8},
    {"NotHexButReady", "ZZ\r\n", 0x00},
    {"OnlySignalCharacter", "$", 0x00},
};

INSTANTIATE_TEST_SUITE_P(Answers, SmartStatusTest, testing::ValuesIn(kStatusCases), RowName<StatusCase>);

// Answers in order are empty, empty, 08, empty. The first silence logs the lost link once and the
// second adds nothing. The 08 answer brings readiness back, so the next silence counts as a new
// loss and logs again, two in all.
TEST_F(SmartDriverTest, StatusWithoutAnswerReportsTheLostLinkOncePerLoss) {
    EditState([](TUpsState& s) { s.UPSReady = true; });
    m_port->Answer('Q', {"", "", "08", ""});
    for (int i = 0; i < 2; ++i) {
        TStatus status = Driver().GetStatus();
        for (bool l : status.L)
            EXPECT_FALSE(l);
    }
    EXPECT_EQ(Logs(), (std::vector<LogRow>{{kLostLink, kLostLinkDescr, 3}}));
    EXPECT_FALSE(m_upsReady);
    EXPECT_FALSE(State().UPSReady);

    // L3 is the bit the 08 answer sets.
    EXPECT_TRUE(Driver().GetStatus().L[3]);
    EXPECT_TRUE(State().UPSReady);
    Driver().GetStatus();
    EXPECT_EQ(CountLogged(kLostLink), 2);
    EXPECT_EQ(m_port->WrittenText(), "QQQQ");
}

struct TimeoutCase {
    const char* name;
    Fault fault;
    void (*run)(UpsDriver&);
};

class SmartTimeoutTest : public SmartDriverTest, public testing::WithParamInterface<TimeoutCase> {};

// The next two exchanges fail at write or read; both calls still take the full 250 + 150 ms, and
// only the first failure is logged.
TEST_P(SmartTimeoutTest, LostLinkIsLoggedOncePerLoss) {
    m_port->Answer('Y', {"SM"});
    m_port->Answer('Q', {"08"});
    m_port->FailNext(GetParam().fault, 2);
    GetParam().run(Driver());
    EXPECT_EQ(Logs(), (std::vector<LogRow>{{kLostLink, kLostLinkDescr, 3}}));
    EXPECT_FALSE(m_upsReady);
    GetParam().run(Driver());
    EXPECT_EQ(Logs().size(), 1u);
    // Even a failed exchange keeps the pause after it, so the UPS is not flooded.
    EXPECT_EQ(m_sleeper.Pauses(), (std::vector<int>{250, 150, 250, 150}));
}

const TimeoutCase kTimeoutCases[] = {
    {"WriteSmartMode", Fault::WriteTimeout, &Run<&UpsDriver::UPSSMARTOn>},
    {"ReadSmartMode", Fault::ReadTimeout, &Run<&UpsDriver::UPSSMARTOn>},
    {"WriteStatus", Fault::WriteTimeout, &Run<&UpsDriver::GetStatus>},
    {"ReadStatus", Fault::ReadTimeout, &Run<&UpsDriver::GetStatus>},
};

INSTANTIATE_TEST_SUITE_P(Faults, SmartTimeoutTest, testing::ValuesIn(kTimeoutCases), RowName<TimeoutCase>);

// An open port with nothing queued: Transaction returns 0 bytes and UPSSMARTOn is false. Unlike a
// write or read timeout, nothing is logged and the ready flag stays up.
TEST_F(SmartDriverTest, SilentUpsIsNoLostLinkForTheTransaction) {
    TArrayChar answer{};
    EXPECT_EQ(Driver().Link().Transaction('Y', answer), 0);
    EXPECT_FALSE(Driver().UPSSMARTOn());
    EXPECT_TRUE(Logs().empty());
    EXPECT_TRUE(m_upsReady);
}

// With a 400 ms interval each exchange takes 400 + 150 ms, so the two Y requests are written 550
// ms apart.
TEST_F(SmartDriverTest, RequestWaitsTheConfiguredIntervalThenPauses) {
    Make(1, true, 400);
    m_port->Answer('Y', {"SM"});
    EXPECT_TRUE(Driver().UPSSMARTOn());
    EXPECT_TRUE(Driver().UPSSMARTOn());
    EXPECT_EQ(WriteGaps(), (std::vector<int64_t>{550}));
    EXPECT_EQ(m_sleeper.Pauses(), (std::vector<int>{400, 150, 400, 150}));
}

// --- switching the output and other command sequences ---------------------------------------------

struct PowerOffCase {
    const char* name;
    int onTime;
    std::string sent;
};

class SmartPowerOffTest : public SmartDriverTest, public testing::WithParamInterface<PowerOffCase> {};

// onTime becomes three digits after @, and each byte is sent as its own exchange.
TEST_P(SmartPowerOffTest, SendsThreeDigitsOneByOne) {
    Driver().UPSPowerOff(GetParam().onTime);
    EXPECT_EQ(m_port->WrittenText(), GetParam().sent);
    // Each byte is its own exchange (250 + 150 ms) followed by 100 ms.
    EXPECT_EQ(WriteGaps(), (std::vector<int64_t>{500, 500, 500}));
    EXPECT_EQ(Logs(), (std::vector<LogRow>{{"- отправлена команда: Отключить ИБП", "", 1}}));
}

// Values of 0 or less are sent as 1, and 1000 keeps only its first three digits, giving @100.
const PowerOffCase kPowerOffCases[] = {
    {"ZeroBecomesOne", 0, "@001"}, {"NegativeBecomesOne", -5, "@001"}, {"LeadingZeros", 42, "@042"},
    {"Largest", 999, "@999"},      {"LongerNumberCut", 1000, "@100"},
};

INSTANTIATE_TEST_SUITE_P(OnTimes, SmartPowerOffTest, testing::ValuesIn(kPowerOffCases), RowName<PowerOffCase>);

struct DoubleCommandCase {
    const char* name;
    void (*run)(UpsDriver&);
    uint8_t byte;
};

class SmartDoubleCommandTest : public SmartDriverTest, public testing::WithParamInterface<DoubleCommandCase> {};

// The same byte is written twice, with 1550 ms added after the first exchange.
TEST_P(SmartDoubleCommandTest, SendsTheByteTwice1550MsApart) {
    GetParam().run(Driver());
    EXPECT_EQ(m_port->WrittenText(), std::string(2, static_cast<char>(GetParam().byte)));
    EXPECT_EQ(WriteGaps(), (std::vector<int64_t>{250 + 150 + 1550}));
}

INSTANTIATE_TEST_SUITE_P(Commands, SmartDoubleCommandTest,
                         testing::Values(DoubleCommandCase{"OffImmediately", &Run<&UpsDriver::UPSPowerOffImmediately>,
                                                           'Z'},
                                         DoubleCommandCase{"On", &Run<&UpsDriver::UPSPowerOn>, 0x0E}),
                         RowName<DoubleCommandCase>);

struct BatteryDateCase {
    const char* name;
    std::string date;
    std::string sent;
};

class SmartBatteryDateTest : public SmartDriverTest, public testing::WithParamInterface<BatteryDateCase> {};

// Any length other than eight sends nothing, and the call returns an empty string in every row.
TEST_P(SmartBatteryDateTest, OnlyAnEightCharacterDateIsSent) {
    EXPECT_EQ(Driver().SetUPSBatChDate(GetParam().date), "");
    EXPECT_EQ(m_port->WrittenText(), GetParam().sent);
    for (int64_t gap : WriteGaps())
        EXPECT_EQ(gap, 250 + 150 + 100);
}

const BatteryDateCase kBatteryDateCases[] = {
    {"SevenCharacters", "1/01/24", ""},
    {"EightCharacters", "01/02/24", "x-01/02/24"},
    {"NineCharacters", "01/02/024", ""},
};

INSTANTIATE_TEST_SUITE_P(Dates, SmartBatteryDateTest, testing::ValuesIn(kBatteryDateCases), RowName<BatteryDateCase>);

// GoCalibration is gated by the ready flag, and m_calibrate is set only when D actually went out.
TEST_F(SmartDriverTest, CalibrationIsMarkedOnlyWhenSent) {
    m_upsReady = false;
    Driver().GoCalibration();
    EXPECT_FALSE(m_calibrate);
    m_upsReady = true;
    Driver().GoCalibration();
    EXPECT_TRUE(m_calibrate);
    EXPECT_EQ(m_port->WrittenText(), "D");
}

// Both calls log the command at importance 2, though only the one with the link up writes S.
TEST_F(SmartDriverTest, PowerOffUntilMainsReturnIsLoggedEvenWithoutTheLink) {
    const LogRow logged{"- отправлена команда: Отключить ИБП до появления напряжения в сети. ", "", 2};
    m_upsReady = false;
    Driver().UPSPowerOFFAndReturnWhenACOn();
    EXPECT_EQ(m_port->WrittenText(), "");
    m_upsReady = true;
    Driver().UPSPowerOFFAndReturnWhenACOn();
    EXPECT_EQ(m_port->WrittenText(), "S");
    EXPECT_EQ(Logs(), (std::vector<LogRow>{logged, logged}));
}

struct BeepCase {
    const char* name;
    const char* soundSwitch; // nullptr: key absent
    void (*run)(UpsDriver&);
    bool beeps;
};

class SmartBeepTest : public SmartDriverTest, public testing::WithParamInterface<BeepCase> {};

// The beep command template is set to a script that records its arguments in beeps.txt; a recorded
// 1000 100 means the driver beeped at frequency 1000 for 100 ms.
TEST_P(SmartBeepTest, SwitchingOffBeepsWhenTheSwitchIsOn) {
    std::string recorder = std::filesystem::path(ZENTROVA_TEST_TOOLS_DIR) / "record-call.sh";
    std::string record = m_folder.Path() + "/beeps.txt";
    Tini ini(m_folder.DataPath("Tessbar.ini"));
    ini.WriteString("Harvola", kBeepCommandKey, recorder + " " + record + " {freq} {ms}");
    if (GetParam().soundSwitch)
        ini.WriteString("Harvola", "SoundShutDownEvent", GetParam().soundSwitch);
    GetParam().run(Driver());
    std::string calls = std::filesystem::exists(record) ? test::ReadFileBytes(record) : "";
    EXPECT_EQ(calls.starts_with("1000 100 |"), GetParam().beeps) << calls;
}

// With no SoundShutDownEvent key the power-off beeps; 0 and 2 both silence it, so only 1 or a
// missing key beeps.
const BeepCase kBeepCases[] = {
    {"PowerOffDefault", nullptr, [](UpsDriver& d) { d.UPSPowerOff(1); }, true},
    {"PowerOffSwitchOff", "0", [](UpsDriver& d) { d.UPSPowerOff(1); }, false},
    {"PowerOffSwitchNotOne", "2", [](UpsDriver& d) { d.UPSPowerOff(1); }, false},
    {"UntilMainsReturn", "1", &Run<&UpsDriver::UPSPowerOFFAndReturnWhenACOn>, true},
};

INSTANTIATE_TEST_SUITE_P(Switch, SmartBeepTest, testing::ValuesIn(kBeepCases), RowName<BeepCase>);

// --- the switch-off delay, stepped through the UPS's list ------------------------------------------

struct PowerOffTimeCase {
    const char* name;
    std::vector<int> delays; // the UPS's list; "-" goes round it from the first
    int wanted;
    int steps;
    bool result;
};

class SmartPowerOffTimeTest : public SmartDriverTest, public testing::WithParamInterface<PowerOffTimeCase> {};

// The responder answers p with the current list entry and moves to the next entry on each -,
// wrapping around. Each step adds - and p. Every exchange is followed by 200 ms on top of its 250
// + 150.
TEST_P(SmartPowerOffTimeTest, StepsUntilTheDelayMatches) {
    const PowerOffTimeCase& c = GetParam();
    // The position is shared, so the responder copy held by the port and every step see the same
    // index.
    auto index = std::make_shared<size_t>(0);
    m_port->SetResponder([delays = c.delays, index](uint8_t request) -> std::string {
        if (request == '-')
            *index = (*index + 1) % delays.size();
        if (request != 'p')
            return {};
        char text[16];
        std::snprintf(text, sizeof text, "%03d\r\n", delays[*index]);
        return text;
    });
    EXPECT_EQ(Driver().SetPowerOffTime(c.wanted), c.result);

    std::string sent = "p";
    std::vector<int> pauses = {250, 150};
    for (int i = 0; i < c.steps; ++i) {
        sent += "-p";
        pauses.insert(pauses.end(), {200, 250, 150, 200, 250, 150});
    }
    pauses.push_back(200);
    EXPECT_EQ(m_port->WrittenText(), sent);
    EXPECT_EQ(m_sleeper.Pauses(), pauses);
}

std::vector<int> ThirtyOneDelays() {
    std::vector<int> delays;
    for (int i = 0; i < 31; ++i)
        delays.push_back(100 + i);
    return delays;
}

// At most 30 steps: with delays 100 to 130, 129 is reached after 29 steps and accepted. 130 needs
// the 30th step, so the call returns false even though the UPS then holds it. {20, 180} never
// gives 90, so all 30 steps are taken.
const PowerOffTimeCase kPowerOffTimeCases[] = {
    {"AlreadyHeld", {180, 300}, 180, 0, true},
    {"Stepping", {20, 180, 300, 600}, 600, 3, true},
    {"MatchAfter29Steps", ThirtyOneDelays(), 129, 29, true},
    {"MatchAfterTheLastStepIsTooLate", ThirtyOneDelays(), 130, 30, false},
    {"NeverMatching", {20, 180}, 90, 30, false},
};

INSTANTIATE_TEST_SUITE_P(Delays, SmartPowerOffTimeTest, testing::ValuesIn(kPowerOffTimeCases),
                         RowName<PowerOffTimeCase>);

// A first answer of 18 is too short, so p is asked again; 180 then matches without any step.
TEST_F(SmartDriverTest, PowerOffTimeAsksTwiceWhenTheFirstAnswerIsShort) {
    m_port->Answer('p', {"18", "180\r\n"});
    EXPECT_TRUE(Driver().SetPowerOffTime(180));
    EXPECT_EQ(m_port->WrittenText(), "pp");
}

// --- the link gate and lines that are not smart ---------------------------------------------------

struct OperationCase {
    const char* name;
    void (*run)(UpsDriver&);
    std::string sent; // with the link up and a silent UPS
    bool gated;       // sends only while the link is believed to work
};

// Rows marked gated must write nothing while the ready flag is down; the four ungated ones are
// smart mode, the UPS check, status and entering programming mode. With a silent UPS the off-delay
// reads ask twice, since an empty first answer counts as short.
const OperationCase kOperations[] = {
    {"Model", &Run<&UpsDriver::GetModel>, "\x01", true},
    {"Serial", &Run<&UpsDriver::GetUPSSerial>, "n", true},
    {"MadeDate", &Run<&UpsDriver::GetUPSDateP>, "m", true},
    {"BatteryDate", &Run<&UpsDriver::GetUPSBatChDate>, "x", true},
    {"SetBatteryDate", [](UpsDriver& d) { d.SetUPSBatChDate("01/02/24"); }, "x-01/02/24", true},
    {"Voltage", &Run<&UpsDriver::GetVoltage>, "L", true},
    {"OutVoltage", &Run<&UpsDriver::GetOutVoltage>, "O", true},
    {"Loading", &Run<&UpsDriver::GetLoading>, "P", true},
    {"BatteryVoltage", &Run<&UpsDriver::GetBatteryVoltage>, "B", true},
    {"Temperature", &Run<&UpsDriver::GetTemperature>, "C", true},
    {"Frequency", &Run<&UpsDriver::GetFrequency>, "F", true},
    {"BatteryCharge", &Run<&UpsDriver::GetBatteryCharge>, "f", true},
    {"RunTime", &Run<&UpsDriver::GetMaxTimeWork>, "j", true},
    {"TransferCause", &Run<&UpsDriver::GetFaulInfo>, "G", true},
    {"BatteryHealth", &Run<&UpsDriver::GetBatteryHealth>, "0", true},
    {"SelfTestInterval", &Run<&UpsDriver::GetSelfTestInterval>, "E", true},
    {"ChargeForPowerOn", &Run<&UpsDriver::GetChargeForPowerOn>, "e", true},
    {"SoundDelay", &Run<&UpsDriver::GetSoundDelay>, "k", true},
    {"LowerTransfer", &Run<&UpsDriver::GetLoFaulVoltage>, "l", true},
    {"UpperTransfer", &Run<&UpsDriver::GetHiFaulVoltage>, "u", true},
    {"OffDelay", &Run<&UpsDriver::GetUPSOffDelay>, "pp", true},
    {"FullDischargeAlarm", &Run<&UpsDriver::GetFullDischargeAlarm>, "q", true},
    {"PowerOnDelay", &Run<&UpsDriver::GetPowerOnDelay>, "r", true},
    {"Sensitivity", &Run<&UpsDriver::GetFaulSensibility>, "s", true},
    {"Minus", &Run<&UpsDriver::Minus>, "-", true},
    {"Plus", &Run<&UpsDriver::PlusAndGetValue>, "+", true},
    {"ProgModeOff", &Run<&UpsDriver::UPSProgModeOFF>, "R", true},
    {"SelfTest", &Run<&UpsDriver::GoSelfTest>, "W", true},
    {"Calibration", &Run<&UpsDriver::GoCalibration>, "D", true},
    {"FrontPanelTest", &Run<&UpsDriver::FrontPanelTest>, "A", true},
    {"SimulatedFailure", &Run<&UpsDriver::GoFaul>, "U", true},
    {"FactoryReset", &Run<&UpsDriver::UPSReset>, "z", true},
    {"PowerOn", &Run<&UpsDriver::UPSPowerOn>, "\x0E\x0E", true},
    {"PowerOffImmediately", &Run<&UpsDriver::UPSPowerOffImmediately>, "ZZ", true},
    {"PowerOffUntilMains", &Run<&UpsDriver::UPSPowerOFFAndReturnWhenACOn>, "S", true},
    {"PowerOff", [](UpsDriver& d) { d.UPSPowerOff(5); }, "@005", true},
    {"CancelOff", &Run<&UpsDriver::CancelUpsOff>, "\x7F", true},
    {"SetOffDelay", [](UpsDriver& d) { d.SetPowerOffTime(0); }, "pp", true},
    {"SmartMode", &Run<&UpsDriver::UPSSMARTOn>, "Y", false},
    {"CheckUps", &Run<&UpsDriver::CheckUPSOnComPort>, "Y", false},
    {"Status", &Run<&UpsDriver::GetStatus>, "Q", false},
    {"ProgModeOn", &Run<&UpsDriver::UPSProgModeOn>, "11", false},
};

class SmartGateTest : public SmartDriverTest, public testing::WithParamInterface<OperationCase> {};

TEST_P(SmartGateTest, GatedOperationsWaitForTheLink) {
    m_upsReady = false;
    GetParam().run(Driver());
    EXPECT_EQ(m_port->WrittenText(), GetParam().gated ? "" : GetParam().sent);
    m_port->ClearWritten();
    m_upsReady = true;
    GetParam().run(Driver());
    EXPECT_EQ(m_port->WrittenText(), GetParam().sent);
}

INSTANTIATE_TEST_SUITE_P(Operations, SmartGateTest, testing::ValuesIn(kOperations), RowName<OperationCase>);

class SmartOtherLineTest : public SmartDriverTest, public testing::WithParamInterface<int> {};

// For types 2, 3, 4 and 7, ConnectToUPS fails without opening a device or logging. Every
// operation, run with the ready flag up, writes nothing, and queries give false, empty, 0 or
// cleared flags.
TEST_P(SmartOtherLineTest, NothingReachesTheSerialPort) {
    int type = GetParam();
    Make(type, false);
    EXPECT_FALSE(Driver().ConnectToUPS());
    EXPECT_FALSE(Driver().ConnectToUPS());
    EXPECT_TRUE(Logs().empty());
    EXPECT_EQ(m_connected.load(), 0);
    EXPECT_TRUE(m_port->OpenedDevices().empty());

    // The link flag up, so only the line type keeps the bytes back.
    for (const OperationCase& op : kOperations)
        op.run(Driver());
    Driver().SetHealthBatteryToMax();
    EXPECT_EQ(m_port->WrittenText(), "");
    EXPECT_FALSE(Driver().UPSSMARTOn());
    EXPECT_EQ(Driver().GetModel(), "");
    EXPECT_EQ(Driver().GetVoltage(), 0);
    EXPECT_EQ(Driver().GetFaulInfo(), 0);
    EXPECT_FALSE(Driver().CancelUpsOff());
    for (bool l : Driver().GetStatus().L)
        EXPECT_FALSE(l);
    // A ModBus line keeps its delay without a request; elsewhere the delay cannot be set.
    EXPECT_EQ(Driver().SetPowerOffTime(180), type == 4);
    EXPECT_EQ(m_port->WrittenText(), "");
}

INSTANTIATE_TEST_SUITE_P(Types, SmartOtherLineTest, testing::Values(2, 3, 4, 7),
                         [](const testing::TestParamInfo<int>& info) { return "Type" + std::to_string(info.param); });

// --- the UPS's own signal characters --------------------------------------------------------------

struct SignalCase {
    const char* name;
    char signal;
    Boolean TUpsState::*flag; // nullptr: no flag
    bool before;
    bool after;
    const char* subject; // nullptr: nothing logged
    int importance;
    int powerFaults;
    int powerRestores;
};

class SmartSignalTest : public SmartDriverTest, public testing::WithParamInterface<SignalCase> {};

// The signal character is embedded in the model answer; the driver must act on it and hand the
// answer back with it blanked to a space.
TEST_P(SmartSignalTest, ActsAndBlanksTheCharacter) {
    const SignalCase& c = GetParam();
    if (c.flag)
        EditState([&](TUpsState& s) { s.*c.flag = c.before; });
    // Inside an unrelated answer: the model name.
    m_port->Answer(0x01, {std::string("A") + c.signal + "B"});
    EXPECT_EQ(Driver().GetModel(), "A B");
    if (c.flag) {
        EXPECT_EQ(static_cast<bool>(State().*c.flag), c.after);
    }
    std::vector<LogRow> expected;
    if (c.subject)
        expected.push_back({c.subject, "", c.importance});
    EXPECT_EQ(Logs(), expected);
    EXPECT_EQ(m_powerFaults.load(), c.powerFaults);
    EXPECT_EQ(m_powerRestores.load(), c.powerRestores);
}

// ! and $ call power fault and restore. % and ? set a flag and log at importance 2 and 3, while +
// and = clear those flags silently. # sets replace-battery without a log, and *, : and | are only
// blanked.
const SignalCase kSignalCases[] = {
    {"MainsLost", '!', nullptr, false, false, nullptr, 0, 1, 0},
    {"MainsBack", '$', nullptr, false, false, nullptr, 0, 0, 1},
    {"BatteryLow", '%', &TUpsState::LedLoBattery, false, true, kLowBattery, 2, 0, 0},
    {"BatteryNoLongerLow", '+', &TUpsState::LedLoBattery, true, false, nullptr, 0, 0, 0},
    {"Overload", '?', &TUpsState::LedOverLoad, false, true, kOverload, 3, 0, 0},
    {"OverloadOver", '=', &TUpsState::LedOverLoad, true, false, nullptr, 0, 0, 0},
    {"ReplaceBattery", '#', &TUpsState::LedReplaceBattery, false, true, nullptr, 0, 0, 0},
    {"Star", '*', nullptr, false, false, nullptr, 0, 0, 0},
    {"Colon", ':', nullptr, false, false, nullptr, 0, 0, 0},
    {"Bar", '|', nullptr, false, false, nullptr, 0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Characters, SmartSignalTest, testing::ValuesIn(kSignalCases), RowName<SignalCase>);

class SmartSignalLineTest : public SmartDriverTest, public testing::WithParamInterface<int> {};

// Only line types 1 and 2 analyse signal characters; on 3 and 4 the bytes pass through unchanged,
// with no flag, log or power call.
TEST_P(SmartSignalLineTest, OnlySmartAndLrLinesAct) {
    int type = GetParam();
    bool acts = type == 1 || type == 2;
    Make(type);
    uint8_t data[] = {'%', '!'};
    // AnswerAnalisis works on the buffer in place, so blanked bytes show in data.
    Driver().Link().AnswerAnalisis(data, 2);
    EXPECT_EQ(data[0], acts ? ' ' : '%');
    EXPECT_EQ(data[1], acts ? ' ' : '!');
    EXPECT_EQ(static_cast<bool>(State().LedLoBattery), acts);
    EXPECT_EQ(CountLogged(kLowBattery), acts ? 1 : 0);
    EXPECT_EQ(m_powerFaults.load(), acts ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Types, SmartSignalLineTest, testing::Values(1, 2, 3, 4),
                         [](const testing::TestParamInfo<int>& info) { return "Type" + std::to_string(info.param); });

// Transaction takes the first 1024 of 2000 bytes, blanks and acts on the ? inside them, and leaves
// 976 on the port. The % in the tail is acted on only when the receive path reads it, here by two
// ComPortRxChar calls, and the ? is not counted twice.
TEST_F(SmartDriverTest, LongAnswerIsCutAndItsTailAnalysedOnceByTheReceivePath) {
    std::string answer(2000, 'A');
    answer[100] = '?';  // in the exchange's part
    answer[1500] = '%'; // in the part left on the port
    m_port->Answer(0x01, {answer});
    TArrayChar data{};
    EXPECT_EQ(Driver().Link().Transaction(0x01, data), 1024);
    EXPECT_EQ(data[100], ' ');
    EXPECT_EQ(CountLogged(kOverload), 1);
    EXPECT_EQ(CountLogged(kLowBattery), 0);
    EXPECT_EQ(m_port->Pending(), 2000 - 1024);

    Driver().Link().ComPortRxChar();
    Driver().Link().ComPortRxChar();
    EXPECT_EQ(m_port->Pending(), 0);
    EXPECT_EQ(CountLogged(kLowBattery), 1);
    EXPECT_EQ(CountLogged(kOverload), 1);
}

// Here ConnectToUPS starts the real receive thread, so the checks wait with WaitFor; the injected
// ! reaches that thread between exchanges.
TEST_F(SmartDriverTest, ReceiveThreadAnalysesBytesBetweenExchangesOnce) {
    Make(1, false);
    m_port->Answer('Y', {"SM"});
    ASSERT_TRUE(Driver().ConnectToUPS());

    m_port->Inject("!");
    EXPECT_TRUE(test::WaitFor([&] { return m_powerFaults == 1; }));

    // The answer's head is the exchange's; its tail arrives for the receive thread.
    std::string answer(2000, 'A');
    answer[10] = '?';
    answer[1500] = '%';
    m_port->Answer(0x01, {answer});
    TArrayChar data{};
    EXPECT_EQ(Driver().Link().Transaction(0x01, data), 1024);
    EXPECT_TRUE(test::WaitFor([&] { return CountLogged(kLowBattery) == 1; }));

    // The receive thread takes bytes in order: once the marker is seen, anything analysed twice
    // would have been seen too.
    m_port->Inject("$");
    EXPECT_TRUE(test::WaitFor([&] { return m_powerRestores == 1; }));
    EXPECT_EQ(CountLogged(kLowBattery), 1);
    EXPECT_EQ(CountLogged(kOverload), 1);
    EXPECT_EQ(m_powerFaults.load(), 1);
}

// --- connecting -----------------------------------------------------------------------------------

TEST_F(SmartDriverTest, ConnectOpensTheConfiguredDeviceAndFindsTheUps) {
    Tini(m_folder.DataPath("Tessbar.ini")).WriteString("ComPorts", "COM3", "/dev/ttyUSB0");
    Make(1, false);
    m_port->Answer('Y', {"SM\r\n"});
    EXPECT_TRUE(Driver().ConnectToUPS());
    EXPECT_EQ(m_port->OpenedDevices(), (std::vector<std::string>{"/dev/ttyUSB0"}));
    EXPECT_EQ(m_port->Baud(), UpsDriver::kSmartBaud);
    EXPECT_EQ(m_port->WrittenText(), "Y");
    EXPECT_EQ(m_connected.load(), 1);
    EXPECT_TRUE(Logs().empty());
    EXPECT_EQ(m_sleeper.Pauses(), (std::vector<int>{100, 250, 150}));

    // The port stays the one first opened, whatever a later call names.
    EXPECT_TRUE(Driver().Link().OpenComPort("COM5", UpsDriver::kSmartBaud));
    EXPECT_TRUE(Driver().ConnectToUPS());
    EXPECT_EQ(m_port->OpenedDevices(), (std::vector<std::string>{"/dev/ttyUSB0"}));
    EXPECT_EQ(m_connected.load(), 2);
}

// A failed open logs once at importance 3 and writes nothing; the next call opens again, and with
// no ComPorts entry COM3 opens /dev/ttyS2.
TEST_F(SmartDriverTest, ConnectReportsAPortThatCannotBeOpenedAndTriesAgainNextTime) {
    Make(1, false);
    m_port->FailOpen(true);
    m_port->Answer('Y', {"SM"});
    EXPECT_FALSE(Driver().ConnectToUPS());
    EXPECT_EQ(Logs(),
              (std::vector<LogRow>{{"Не удалось открыть порт COM3",
                                    "Возможно он занят другой программой. Выгрузите ее и повторите попытку.", 3}}));
    EXPECT_EQ(m_port->WrittenText(), "");
    EXPECT_FALSE(Driver().Link().ComPortOpened());
    EXPECT_EQ(m_connected.load(), 0);

    m_port->FailOpen(false);
    EXPECT_TRUE(Driver().ConnectToUPS());
    EXPECT_EQ(m_port->OpenedDevices(), (std::vector<std::string>{"/dev/ttyS2"}));
    EXPECT_EQ(m_connected.load(), 1);
}

// No answer to Y: the port stays open, the connect callback is not called, and one not-found row
// is logged.
TEST_F(SmartDriverTest, ConnectReportsAUpsThatDoesNotAnswer) {
    Make(1, false);
    EXPECT_FALSE(Driver().ConnectToUPS());
    EXPECT_EQ(Logs(), (std::vector<LogRow>{{"ИБП на порте COM3 не обнаружен",
                                            "Проверьте модель, подключение и состояние вашего ИБП", 3}}));
    EXPECT_EQ(m_port->WrittenText(), "Y");
    EXPECT_EQ(m_connected.load(), 0);
    EXPECT_TRUE(Driver().Link().ComPortOpened());
}

// An EIO read error during status closes the port once and leaves all flags cleared. The 150 ms
// pause after the exchange is still taken, and the next ConnectToUPS opens the device a second
// time.
TEST_F(SmartDriverTest, DeviceGoneClosesThePortSoTheNextConnectOpensItAgain) {
    Make(1, false);
    m_port->Answer('Y', {"SM"});
    m_port->Answer('Q', {"08"});
    ASSERT_TRUE(Driver().ConnectToUPS());

    m_port->FailNext(Fault::ReadError, 1, EIO);
    for (bool l : Driver().GetStatus().L)
        EXPECT_FALSE(l);
    EXPECT_FALSE(m_port->IsOpen());
    EXPECT_EQ(m_port->CloseCount(), 1);
    EXPECT_FALSE(Driver().Link().ComPortOpened());
    EXPECT_EQ(m_sleeper.Pauses().back(), 150);

    EXPECT_TRUE(Driver().ConnectToUPS());
    EXPECT_EQ(m_port->OpenedDevices().size(), 2u);
    EXPECT_TRUE(Driver().GetStatus().L[3]);
}

// --- raising the battery-health estimate ----------------------------------------------------------

TEST_F(SmartDriverTest, HealthToMaxWithProgrammingRefusedStillReturnsToSmartMode) {
    m_port->Answer('1', {"NO"});
    Driver().SetHealthBatteryToMax();
    EXPECT_EQ(m_port->WrittenText(), "11Y");
    EXPECT_EQ(Logs(), (std::vector<LogRow>{{"- возвращаем ИБП в режим SMART", "", 1},
                                           {"---изменение оценки качества батарей завершено", "", 1}}));
    EXPECT_EQ(m_sleeper.Pauses(), (std::vector<int>{1000, 250, 150, 2000, 250, 150, 250, 150}));
}

struct HealthCase {
    const char* name;
    std::vector<std::string> plusAnswers;
    std::vector<int> values; // logged as available, in order
};

class SmartHealthTest : public SmartDriverTest, public testing::WithParamInterface<HealthCase> {};

// PROG on the second 1 enters programming, and 0 reads the start value A0. Then + is sent until
// the answer reaches FE or more, logging each value. R leaves programming and Y returns to smart
// mode.
TEST_P(SmartHealthTest, StepsUpUntilTheHighestValue) {
    const HealthCase& c = GetParam();
    m_port->Answer('1', {"", "PROG\r\n"});
    m_port->Answer('0', {"A0"});
    m_port->Answer('+', c.plusAnswers);
    Driver().SetHealthBatteryToMax();

    EXPECT_EQ(m_port->WrittenText(), "110" + std::string(c.values.size(), '+') + "RY");
    std::vector<LogRow> expected = {{"- режим программирования включен", "", 1}};
    for (int v : c.values)
        expected.push_back({" доступно значение: " + std::to_string(v), "", 1});
    expected.push_back({" Установлено значение: " + std::to_string(c.values.back()), "", 1});
    expected.push_back({"- режим программирования выключен", "", 1});
    expected.push_back({"- возвращаем ИБП в режим SMART", "", 1});
    expected.push_back({"---изменение оценки качества батарей завершено", "", 1});
    EXPECT_EQ(Logs(), expected);
}

// FF ends after one step since it is already above FE; an answer stuck at 10, logged as 16, stops
// after 253 steps.
const HealthCase kHealthCases[] = {
    {"ReachesFE", {"C8", "D2\r\n", "E6", "FE"}, {200, 210, 230, 254}},
    {"AboveFE", {"FF"}, {255}},
    // 253 steps at most, whatever the UPS answers.
    {"NeverReaching", {"10"}, std::vector<int>(253, 16)},
};

INSTANTIATE_TEST_SUITE_P(Answers, SmartHealthTest, testing::ValuesIn(kHealthCases), RowName<HealthCase>);

} // namespace
} // namespace zentrova
