// The simulated smart-protocol UPS: answers, parameter steps, programming mode, the timed byte
// pairs and delayed switch-offs on an injected clock, the signal characters, and the control
// language that drives it.
#include "tools/upssim/SmartUpsModel.h"
#include "tools/upssim/ControlCommand.h"

#include <gtest/gtest.h>

#include <memory>

namespace zentrova::upssim {
namespace {

using namespace std::chrono_literals;

// The model reads time only through the lambda returning m_now, so tests move its clock solely
// with Advance; SetUp builds a default model for every test.
class SmartUpsModelTest : public ::testing::Test {
protected:
    void SetUp() override { Make({}); }

    void Make(SmartUpsModel::Config config) {
        m_model = std::make_unique<SmartUpsModel>(std::move(config), [this] { return m_now; });
    }
    // A minute of the UPS's clock takes a second, and the battery rate does not depend on the load.
    void MakeFast(SmartUpsModel::Config config = {}) {
        config.timeScale = 60.0;
        config.load = SmartUpsModel::kReferenceLoad;
        Make(std::move(config));
    }
    void Advance(std::chrono::milliseconds step) { m_now += step; }
    std::string Send(std::string_view bytes) { return m_model->Receive(bytes); }
    std::string Tick() { return m_model->Tick(); }

    SmartUpsModel::TimePoint m_now{std::chrono::hours(1)};
    std::unique_ptr<SmartUpsModel> m_model;
};

// One request string and the exact bytes the fresh UPS answers, CR LF included; an empty answer
// means it is still waiting for the rest of a pair or for digits.
struct RequestRow {
    const char* name;
    std::string request;
    std::string answer;
};

class SmartUpsRequestTest : public SmartUpsModelTest, public ::testing::WithParamInterface<RequestRow> {};

TEST_P(SmartUpsRequestTest, FreshUpsAnswers) {
    EXPECT_EQ(Send(GetParam().request), GetParam().answer);
}

// 100 % at 2 %/min at the reference load of 50 %, scaled to the default load of 23.4 %: 106.8 min.
INSTANTIATE_TEST_SUITE_P(
    Requests, SmartUpsRequestTest,
    ::testing::Values(RequestRow{"Identify", "Y", "SM\r\n"}, RequestRow{"Status", "Q", "08\r\n"},
                      RequestRow{"Model", "\x01", "Simulated UPS 1500\r\n"},
                      RequestRow{"Serial", "n", "SIM0001234\r\n"}, RequestRow{"Made", "m", "12/03/21\r\n"},
                      RequestRow{"BatteryDate", "x", "12/03/21\r\n"}, RequestRow{"InputVoltage", "L", "229.4\r\n"},
                      RequestRow{"OutputVoltage", "O", "229.4\r\n"}, RequestRow{"Load", "P", "023.4\r\n"},
                      RequestRow{"BatteryVoltage", "B", "27.36\r\n"}, RequestRow{"Temperature", "C", "032.4\r\n"},
                      RequestRow{"Frequency", "F", "50.00\r\n"}, RequestRow{"Charge", "f", "100.0\r\n"},
                      RequestRow{"Runtime", "j", "0107:\r\n"}, RequestRow{"NoTransferYet", "G", "O\r\n"},
                      RequestRow{"Health", "0", "E6\r\n"}, RequestRow{"SelfTestInterval", "E", "336\r\n"},
                      RequestRow{"ChargeForPowerOn", "e", "00\r\n"}, RequestRow{"Alarm", "k", "0\r\n"},
                      RequestRow{"LowTransfer", "l", "196\r\n"}, RequestRow{"HighTransfer", "u", "253\r\n"},
                      RequestRow{"OffDelay", "p", "020\r\n"}, RequestRow{"LowBatteryWarning", "q", "02\r\n"},
                      RequestRow{"PowerOnDelay", "r", "000\r\n"}, RequestRow{"Sensitivity", "s", "H\r\n"},
                      RequestRow{"SelfTest", "W", "OK\r\n"}, RequestRow{"Calibration", "D", "OK\r\n"},
                      RequestRow{"PanelTest", "A", "OK\r\n"}, RequestRow{"FactoryReset", "z", "CLEAR\r\n"},
                      RequestRow{"LeaveSmartMode", "R", "BYE\r\n"}, RequestRow{"StepDownUnselected", "-", "NO\r\n"},
                      RequestRow{"StepUpUnselected", "+", "NO\r\n"},
                      RequestRow{"CancelWithoutPendingOff", "\x7f", "NA\r\n"},
                      RequestRow{"ShutdownOnLine", "S", "NA\r\n"}, RequestRow{"FirstOfOffPair", "Z", ""},
                      RequestRow{"FirstOfOnPair", "\x0e", ""}, RequestRow{"FirstOfProgPair", "1", ""},
                      RequestRow{"TimedOffWithoutDigits", "@", ""}, RequestRow{"Unknown", "~", "NA\r\n"},
                      RequestRow{"UnknownHighByte", "\xff", "NA\r\n"}),
    [](const ::testing::TestParamInfo<RequestRow>& info) { return info.param.name; });

// The off delay cycles 020, 180, 300, 600 and wraps back to 020. Minus answers '|' and keeps p
// selected, so later steps need no new p; plus walks back, answering the new value, 600 and then
// 300.
TEST_F(SmartUpsModelTest, MinusWalksTheAllowedValuesRoundAndPlusGoesBack) {
    EXPECT_EQ(Send("p-"), "020\r\n|");
    EXPECT_EQ(Send("p"), "180\r\n");
    EXPECT_EQ(Send("--"), "||");
    EXPECT_EQ(Send("-p"), "|020\r\n");
    EXPECT_EQ(Send("+"), "600\r\n");
    EXPECT_EQ(Send("+"), "300\r\n");
}

// Q between p and '-' clears the selection, so the step answers NO and p still reads 020.
TEST_F(SmartUpsModelTest, AnyOtherRequestEndsTheSelection) {
    EXPECT_EQ(Send("pQ-"), "020\r\n08\r\nNO\r\n");
    EXPECT_EQ(Send("p"), "020\r\n");
}

// One minus step turns sensitivity from H to M and the low transfer voltage from 196 to 204; z
// restores both.
TEST_F(SmartUpsModelTest, FactoryResetRestoresSteppedParameters) {
    Send("s-l-");
    EXPECT_EQ(Send("sl"), "M\r\n204\r\n");
    EXPECT_EQ(Send("z"), "CLEAR\r\n");
    EXPECT_EQ(Send("sl"), "H\r\n196\r\n");
}

// After the step the eight date bytes are data, not commands ("0" would answer the health).
TEST_F(SmartUpsModelTest, BatteryDateIsEnteredAfterAStep) {
    // The step answers the current date and '|', then the next eight bytes are taken as the new
    // date.
    EXPECT_EQ(Send("x-"), "12/03/21\r\n|");
    EXPECT_EQ(Send("01/02/24"), "OK\r\n");
    EXPECT_EQ(Send("x"), "01/02/24\r\n");
    EXPECT_EQ(m_model->BatteryDate(), "01/02/24");
}

// A lacking parameter answers NA and its step then has nothing selected, hence NO; SetLacking with
// an empty set restores both answers.
TEST_F(SmartUpsModelTest, LackingValuesAnswerNaAndCannotBeStepped) {
    SmartUpsModel::Config config;
    config.lacking = {'C', 'p'};
    Make(config);
    EXPECT_EQ(Send("C"), "NA\r\n");
    EXPECT_EQ(Send("p-"), "NA\r\nNO\r\n");
    m_model->SetLacking({});
    EXPECT_EQ(Send("Cp"), "032.4\r\n020\r\n");
}

// A dropped answer is lost once per count, for that command only; the signal characters still go.
TEST_F(SmartUpsModelTest, DroppedAnswersAreLostOnlyForTheirCommandAndCount) {
    // The mains failure's "!" still goes out with the first dropped answer; C answers in between,
    // only the two f answers are lost, and the status line records dropped=2.
    m_model->DropAnswers('f', 2);
    m_model->SetMains(false);
    EXPECT_EQ(Send("f"), "!");
    EXPECT_EQ(Send("C"), "032.4\r\n");
    EXPECT_EQ(Send("f"), "");
    EXPECT_EQ(Send("f"), "100.0\r\n");
    const std::string status = m_model->StatusLine();
    EXPECT_NE(status.find(" drop=none dropped=2"), std::string::npos) << status;
}

// The two "1" bytes 2.4 s apart enter programming mode, where '+' steps health from E6 to E7; the
// raised value stays after leaving smart mode and coming back with Y.
TEST_F(SmartUpsModelTest, ProgrammingModeRaisesHealthAndByeLeavesSmartMode) {
    EXPECT_EQ(Send("1"), "");
    Advance(2400ms); // the host's own pause plus its answer wait
    EXPECT_EQ(Send("1"), "PROG\r\n");
    EXPECT_EQ(Send("0+"), "E6\r\nE7\r\n");
    EXPECT_EQ(Send("R"), "BYE\r\n");
    EXPECT_EQ(Send("Q0"), "") << "out of smart mode only Y is heard";
    EXPECT_EQ(Send("Y"), "SM\r\n");
    EXPECT_EQ(Send("0"), "E7\r\n");
}

// The second "1" 4.5 s after the first is late and becomes a new first byte, so the third, 1 s
// later, completes the pair.
TEST_F(SmartUpsModelTest, LateSecondOneStartsThePairOver) {
    Send("1");
    Advance(4500ms);
    EXPECT_EQ(Send("1"), "");
    Advance(1s);
    EXPECT_EQ(Send("1"), "PROG\r\n");
}

// Outside programming mode '+' on health answers NO; inside, FD steps to FE and stays there.
TEST_F(SmartUpsModelTest, HealthStepsOnlyInProgrammingModeAndStopsAtFe) {
    EXPECT_EQ(Send("0+"), "E6\r\nNO\r\n");
    SmartUpsModel::Config config;
    config.health = 0xFD;
    Make(config);
    Send("11");
    EXPECT_EQ(Send("0++"), "FD\r\nFE\r\nFE\r\n");
}

// gap is the time between the two bytes, between is sent in that gap, and completes says whether
// the second byte finishes the pair.
struct PairRow {
    const char* name;
    std::string first;
    std::chrono::milliseconds gap;
    std::string between;
    std::string second;
    bool completes;
};

class SmartUpsPairTest : public SmartUpsModelTest, public ::testing::WithParamInterface<PairRow> {};

// The host sends the second byte some 1.95 s after the first (its pause plus one answer wait).
TEST_P(SmartUpsPairTest, SwitchPairNeedsBothBytesWithinTheWindow) {
    const PairRow& row = GetParam();
    bool switchOn = row.first == "\x0e";
    if (switchOn) {
        Send("Z");
        Advance(100ms);
        ASSERT_EQ(Send("Z"), "*");
        ASSERT_FALSE(m_model->OutputOn());
    }
    EXPECT_EQ(Send(row.first), "");
    Advance(row.gap);
    Send(row.between);
    EXPECT_EQ(Send(row.second), row.completes ? "*" : "");
    EXPECT_EQ(m_model->OutputOn(), switchOn == row.completes);
}

// 3000 ms still completes and 3001 ms does not, so the window includes its edge; a Q in between
// also breaks the pair.
INSTANTIATE_TEST_SUITE_P(Pairs, SmartUpsPairTest,
                         ::testing::Values(PairRow{"OffAtHostPace", "Z", 1950ms, "", "Z", true},
                                           PairRow{"OffAtEdgeOfWindow", "Z", 3000ms, "", "Z", true},
                                           PairRow{"OffTooLate", "Z", 3001ms, "", "Z", false},
                                           PairRow{"OffInterrupted", "Z", 500ms, "Q", "Z", false},
                                           PairRow{"OnAtHostPace", "\x0e", 1950ms, "", "\x0e", true},
                                           PairRow{"OnTooLate", "\x0e", 3500ms, "", "\x0e", false}),
                         [](const ::testing::TestParamInfo<PairRow>& info) { return info.param.name; });

// With the output off, Q still reports the mains status 08 and O reads 000.0; an hour later it is
// still off.
TEST_F(SmartUpsModelTest, OutputOffWithMainsStillAnswers) {
    Send("Z");
    Send("Z");
    EXPECT_EQ(Send("QO"), "08\r\n000.0\r\n");
    Advance(1h);
    EXPECT_FALSE(m_model->OutputOn()) << "switched off by hand, the output waits for the on pair";
}

// Tick returns pending signal characters: "!" when mains fails, "$" on return. On battery Q gives
// 10 and G gives T.
TEST_F(SmartUpsModelTest, MainsFailureAndReturnAreSignalled) {
    m_model->SetMains(false);
    EXPECT_EQ(Tick(), "!");
    EXPECT_EQ(Send("QGLO"), "10\r\nT\r\n000.0\r\n230.0\r\n");
    m_model->SetMains(true);
    EXPECT_EQ(Tick(), "$");
    EXPECT_EQ(Send("Q"), "08\r\n");
}

// A change armed for a byte comes with that byte's answer and not before.
TEST_F(SmartUpsModelTest, MainsChangeAfterAByteFollowsItsAnswer) {
    std::string error;
    // Arming answers with an OK echo; neither a tick nor a Q releases the change, only the p
    // answer is followed by "!", and the second p adds nothing.
    EXPECT_EQ(ControlCommand::Parse("mains off after p", error)->Apply(*m_model), "OK mains=off after p");
    EXPECT_EQ(Tick(), "");
    EXPECT_EQ(Send("Q"), "08\r\n");
    EXPECT_EQ(Send("p"), "020\r\n!");
    EXPECT_EQ(Send("p"), "020\r\n");
    EXPECT_EQ(Tick(), "");
}

// A host that asks before the next tick still gets the signal, ahead of the answer.
TEST_F(SmartUpsModelTest, PendingSignalPrecedesTheNextAnswer) {
    // The signal goes out before the answer and is then consumed, so the next tick has nothing.
    m_model->SetMains(false);
    EXPECT_EQ(Send("Q"), "!10\r\n");
    EXPECT_EQ(Tick(), "");
}

// 200 V is within the transfer range (196 to 253) and gives boost status 0C, 250 V gives trim 0A,
// and 180 V is a failure with reason L. The return at 229 V stays pending, so the next answer
// carries "$" and then "!" for 270 V.
TEST_F(SmartUpsModelTest, MainsVoltageOutsideTheTransferRangeIsAFailure) {
    m_model->SetInputVoltage(200.0);
    EXPECT_EQ(Send("Q"), "0C\r\n") << "boost below 207 V, still on line";
    m_model->SetInputVoltage(250.0);
    EXPECT_EQ(Send("Q"), "0A\r\n") << "trim above 246 V";
    m_model->SetInputVoltage(180.0);
    EXPECT_EQ(Send("QG"), "!10\r\nL\r\n");
    m_model->SetInputVoltage(229.0);
    m_model->SetInputVoltage(270.0);
    EXPECT_EQ(Send("QG"), "$!10\r\nH\r\n");
}

// At 2 % per second, 400 ms takes 26 % to 25.2 % with no signal and 600 ms to 24.8 % with the
// low-battery "%"; status 50 then combines on-battery and low battery. After mains return, one
// second of recharge at 1 % per second raises 24.8 % to 25.8 % and gives "+".
TEST_F(SmartUpsModelTest, DischargeCrossesTheLowBatteryThresholdBothWays) {
    SmartUpsModel::Config config;
    config.charge = 26.0;
    MakeFast(config);
    m_model->SetMains(false);
    EXPECT_EQ(Tick(), "!");
    Advance(400ms); // 2 % per second
    EXPECT_EQ(Tick(), "");
    Advance(200ms);
    EXPECT_EQ(Tick(), "%");
    EXPECT_EQ(Send("Q"), "50\r\n");
    m_model->SetMains(true);
    EXPECT_EQ(Tick(), "$");
    Advance(1s); // 1 % per second back
    EXPECT_EQ(Tick(), "+");
    EXPECT_EQ(Send("Q"), "08\r\n");
}

// Runtime scales with the inverse load: 50 minutes at the 50 % reference load becomes 50 × 50 /
// 100 = 25 minutes at 100 %.
TEST_F(SmartUpsModelTest, RuntimeShrinksWithTheLoad) {
    m_model->SetLoad(100.0);
    EXPECT_EQ(Send("j"), "0025:\r\n");
}

// 120 % load gives "?" and status 28, 80 % gives "="; a battery-replacement need gives "#" and
// status 88, while clearing it signals nothing.
TEST_F(SmartUpsModelTest, OverloadAndBatteryReplacementAreSignalled) {
    m_model->SetLoad(120.0);
    EXPECT_EQ(Tick(), "?");
    EXPECT_EQ(Send("Q"), "28\r\n");
    m_model->SetLoad(80.0);
    EXPECT_EQ(Tick(), "=");
    m_model->SetReplaceBattery(true);
    EXPECT_EQ(Tick(), "#");
    EXPECT_EQ(Send("Q"), "88\r\n");
    m_model->SetReplaceBattery(false);
    EXPECT_EQ(Tick(), "");
}

// At 2 % per second a 4 % charge is empty after 2 s, so the tick at 3 s finds the output off; Y
// gets no answer until mains returns.
TEST_F(SmartUpsModelTest, EmptyBatteryPowersTheUpsDownUntilMainsReturns) {
    SmartUpsModel::Config config;
    config.charge = 4.0;
    MakeFast(config);
    m_model->SetMains(false);
    Advance(3s);
    Tick();
    EXPECT_FALSE(m_model->OutputOn());
    EXPECT_EQ(Send("Y"), "") << "no mains, no output: the UPS has no power to answer";
    m_model->SetMains(true);
    EXPECT_EQ(Tick(), "$");
    EXPECT_TRUE(m_model->OutputOn());
    EXPECT_EQ(Send("Y"), "SM\r\n");
}

// The off delay of 20 UPS seconds is 333 ms here, so the output is still on at 300 ms and off at
// 350 ms.
TEST_F(SmartUpsModelTest, ShutdownOnBatteryWaitsForTheOffDelayAndReturnsWithMains) {
    MakeFast();
    m_model->SetMains(false);
    Tick();
    EXPECT_EQ(Send("S"), "OK\r\n");
    Advance(300ms); // 20 UPS seconds are a third of a second
    Tick();
    EXPECT_TRUE(m_model->OutputOn());
    Advance(50ms);
    Tick();
    EXPECT_FALSE(m_model->OutputOn());
    m_model->SetMains(true);
    EXPECT_EQ(Tick(), "$");
    EXPECT_TRUE(m_model->OutputOn());
}

// The step takes the power-on delay to 60 UPS seconds. The output is off 400 ms after S, then
// stays off 900 ms after mains returns and is on at 1100 ms.
TEST_F(SmartUpsModelTest, PowerOnDelayHoldsTheOutputAfterMainsReturns) {
    MakeFast();
    Send("r-"); // 60 UPS seconds: one real second
    m_model->SetMains(false);
    Send("S");
    Advance(400ms);
    Tick();
    m_model->SetMains(true);
    Advance(900ms);
    Tick();
    EXPECT_FALSE(m_model->OutputOn());
    Advance(200ms);
    Tick();
    EXPECT_TRUE(m_model->OutputOn());
}

// "@" waits for three digits: "001" is one tenth of an hour, 6 UPS minutes or 6 real seconds, and
// only the last digit is answered. The switch-off comes about 333 ms after the command, so the
// output is still off about 6.24 s after it and on again at about 6.44 s.
TEST_F(SmartUpsModelTest, TimedOffStaysOffForTheGivenTenthsOfAnHour) {
    MakeFast();
    EXPECT_EQ(Send("@"), "");
    Advance(400ms);
    EXPECT_EQ(Send("0"), "");
    EXPECT_EQ(Send("0"), "");
    EXPECT_EQ(Send("1"), "OK\r\n");
    Advance(340ms); // off delay of 20 UPS seconds
    Tick();
    EXPECT_FALSE(m_model->OutputOn());
    EXPECT_EQ(Send("O"), "000.0\r\n");
    Advance(5900ms); // 6 UPS minutes after the switch-off
    Tick();
    EXPECT_FALSE(m_model->OutputOn());
    Advance(200ms);
    Tick();
    EXPECT_TRUE(m_model->OutputOn());
}

// Cancel answers OK only while a switch-off is pending; once cancelled, a second one answers NA.
TEST_F(SmartUpsModelTest, CancelStopsAPendingTimedOff) {
    MakeFast();
    Send("@005");
    EXPECT_EQ(Send("\x7f"), "OK\r\n");
    Advance(1s);
    Tick();
    EXPECT_TRUE(m_model->OutputOn());
    EXPECT_EQ(Send("\x7f"), "NA\r\n");
}

// The digit 3.5 s after "@" is too late, so it is read as the health request.
TEST_F(SmartUpsModelTest, LateDigitIsACommandOfItsOwn) {
    Send("@");
    Advance(3500ms);
    EXPECT_EQ(Send("0"), "E6\r\n");
}

// D sets the calibration bit: status 09 instead of 08, cleared by 121 s. Without mains, D answers
// NA after the pending "!".
TEST_F(SmartUpsModelTest, CalibrationFlagLastsTheCalibrationTime) {
    EXPECT_EQ(Send("DQ"), "OK\r\n09\r\n");
    Advance(121s);
    EXPECT_EQ(Send("Q"), "08\r\n");
    m_model->SetMains(false);
    EXPECT_EQ(Send("D"), "!NA\r\n") << "no calibration without mains";
}

// U answers OK and fails at once with reason S; the "$" for the return comes on a tick 3 s later.
TEST_F(SmartUpsModelTest, SimulatedFailureLastsAMoment) {
    EXPECT_EQ(Send("U"), "OK\r\n!");
    EXPECT_EQ(Send("QG"), "10\r\nS\r\n");
    Advance(3s);
    EXPECT_EQ(Tick(), "$");
}

// A silent UPS answers nothing and emits nothing; the failure during silence is not replayed, yet
// Q still reports the on-battery status 10.
TEST_F(SmartUpsModelTest, SilentUpsNeitherAnswersNorSignalsLater) {
    m_model->SetSilent(true);
    EXPECT_EQ(Send("YQ"), "");
    m_model->SetMains(false);
    EXPECT_EQ(Tick(), "");
    m_model->SetSilent(false);
    EXPECT_EQ(Tick(), "") << "what happened while the cable was out is not replayed";
    EXPECT_EQ(Send("Q"), "10\r\n");
}

// kind is checked only for valid rows; invalid ones pass {}.
struct ParseRow {
    const char* name;
    std::string line;
    bool valid;
    ControlCommand::Kind kind;
};

class SmartUpsControlCommandTest : public ::testing::TestWithParam<ParseRow> {};

// A refused line must come with a non-empty error.
TEST_P(SmartUpsControlCommandTest, Parses) {
    std::string error;
    std::optional<ControlCommand> command = ControlCommand::Parse(GetParam().line, error);
    ASSERT_EQ(command.has_value(), GetParam().valid) << error;
    if (command)
        EXPECT_EQ(command->kind, GetParam().kind);
    else
        EXPECT_FALSE(error.empty());
}

using Kind = ControlCommand::Kind;
// Rows fix the grammar: case and surrounding blanks, CR included, are ignored; "after" takes
// exactly one byte; charge stays within 100 and load is non-negative; garbage needs a positive
// whole count; lack takes characters or hex up to 0xFF; drop takes a byte list and an optional
// non-negative count but not "none".
INSTANTIATE_TEST_SUITE_P(
    Lines, SmartUpsControlCommandTest,
    ::testing::Values(
        ParseRow{"MainsOff", "mains off", true, Kind::Mains},
        ParseRow{"UpperCaseAndBlanks", "  MAINS On \r", true, Kind::Mains},
        ParseRow{"MainsWithoutState", "mains", false, {}}, ParseRow{"MainsBadState", "mains maybe", false, {}},
        ParseRow{"MainsAfterAByte", "mains off after p", true, Kind::Mains},
        ParseRow{"MainsAfterTwoBytes", "mains off after p,q", false, {}},
        ParseRow{"MainsAfterNothing", "mains off after", false, {}},
        ParseRow{"Temperature", "temp -5.5", true, Kind::Temperature},
        ParseRow{"ChargeAboveFull", "charge 101", false, {}}, ParseRow{"NegativeLoad", "load -1", false, {}},
        ParseRow{"VoltageNotANumber", "voltage 230V", false, {}},
        ParseRow{"Garbage", "garbage 16", true, Kind::Garbage}, ParseRow{"GarbageZero", "garbage 0", false, {}},
        ParseRow{"GarbageFraction", "garbage 1.5", false, {}}, ParseRow{"Lack", "lack C,B,0x01", true, Kind::Lack},
        ParseRow{"LackByteTooBig", "lack 0x1FF", false, {}}, ParseRow{"LackWord", "lack model", false, {}},
        ParseRow{"DropOne", "drop f", true, Kind::Drop}, ParseRow{"DropThree", "drop f,B 3", true, Kind::Drop},
        ParseRow{"DropNothing", "drop", false, {}}, ParseRow{"DropNone", "drop none", false, {}},
        ParseRow{"DropNegative", "drop f -1", false, {}}, ParseRow{"StatusWithArgument", "status now", false, {}},
        ParseRow{"Quit", "quit", true, Kind::Quit}, ParseRow{"Unknown", "reboot", false, {}}),
    [](const ::testing::TestParamInfo<ParseRow>& info) { return info.param.name; });

// A blank or comment line yields no command and an empty error, which tells it apart from a
// refused line.
TEST(SmartUpsControlCommandTest, BlankAndCommentLinesAreNoCommands) {
    std::string error;
    EXPECT_FALSE(ControlCommand::Parse("   ", error));
    EXPECT_TRUE(error.empty());
    EXPECT_FALSE(ControlCommand::Parse("# mains off", error));
    EXPECT_TRUE(error.empty());
}

// A byte list mixes characters and hex; "none" gives an empty set and an empty item makes the
// whole list invalid.
TEST(SmartUpsControlCommandTest, ByteListNamesAnyByte) {
    EXPECT_EQ(ControlCommand::ParseByteList("C, B,0x01"), (std::set<unsigned char>{'C', 'B', 0x01}));
    EXPECT_EQ(ControlCommand::ParseByteList("none"), std::set<unsigned char>{});
    EXPECT_FALSE(ControlCommand::ParseByteList("C,,B"));
}

// Apply returns an "OK" echo of the change. The status line reflects the stepped off delay 180,
// the p selection and, under last, the recent bytes in hex: 'C', 'p' and '-' are 43, 70 and 2D.
TEST_F(SmartUpsModelTest, AppliedCommandsReachTheUps) {
    std::string error;
    EXPECT_EQ(ControlCommand::Parse("mains off", error)->Apply(*m_model), "OK mains=off");
    EXPECT_EQ(Tick(), "!");
    EXPECT_EQ(ControlCommand::Parse("lack C", error)->Apply(*m_model), "OK lack=C");
    EXPECT_EQ(Send("C"), "NA\r\n");
    Send("p-");
    std::string status = ControlCommand::Parse("status", error)->Apply(*m_model);
    EXPECT_TRUE(status.starts_with("OK mains=off output=on ")) << status;
    for (const char* pair : {" status=10 ", " offdelay=180 ", " lack=C ", " selected=p ", " last=43,70,2D"})
        EXPECT_NE(status.find(pair), std::string::npos) << pair << " in " << status;
}

} // namespace
} // namespace zentrova::upssim
