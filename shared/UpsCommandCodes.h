#pragma once
// The UPS commands of request 3 (TUpsCommand.CommandIndex) as the agent, the console and the
// command-line client know them: the codes, and for each parameter step the state field it
// changes, its unit and the texts of its coded values.
#include "shared/Records.h"
#include "shared/UpsCodeTexts.h"

#include <cstdint>
#include <string_view>

namespace zentrova {

enum UpsCommandCode : int32_t {
    kCmdSelfTest = 1,
    kCmdCalibration = 2,
    kCmdPanelTest = 3,
    kCmdPowerOn = 4,
    kCmdPowerOffIfFault = 5,
    kCmdPowerOff = 6,
    kCmdCancelPowerOff = 7,
    kCmdFaultDemo = 8,
    kCmdFactoryReset = 9,
    kCmdSetBatteryDate = 10,
    kCmdAdaptBatteryHealth = 11,
    // The UPS's own parameters: each request moves the parameter to its next value.
    kCmdStepHiTransfer = 20,
    kCmdStepLoTransfer = 21,
    kCmdStepSelfTestInterval = 22,
    kCmdStepAlarm = 23,
    kCmdStepChargeForPowerOn = 24,
    kCmdStepPowerOnDelay = 25,
    kCmdStepSensitivity = 26,
    kCmdStepLowBatteryWarning = 27,
    // The next of the UPS's own switch-off pauses, answered in rParam (-1 when it has none).
    kCmdStepOffDelay = 30,
    kCmdEventAnswer = 41,
    kCmdTestMessage = 51,
};

struct UpsStep {
    int32_t code;
    const char* name; // the client's name of the parameter
    const char* unit; // "" for the parameters whose values are codes with texts
    // The state field the step changes: a number, or a code with a text; both null for the
    // switch-off pauses, which the UPS does not report in its state.
    uint16_t TUpsState::*number;
    uint8_t TUpsState::*coded;
    const char* (*text)(int code);
    // For the switch-off pauses: the setting that takes the new value, as the console's editor
    // stores what its display shows; null for the UPS's own parameters.
    const char* settingKey;
};

inline constexpr UpsStep kUpsSteps[] = {
    {kCmdStepHiTransfer, "hi-transfer", "V", &TUpsState::HiFaulVoltage, nullptr, nullptr, nullptr},
    {kCmdStepLoTransfer, "lo-transfer", "V", &TUpsState::LoFaulVoltage, nullptr, nullptr, nullptr},
    {kCmdStepSelfTestInterval, "selftest-interval", "", nullptr, &TUpsState::SelfTest, SelfTestText, nullptr},
    {kCmdStepAlarm, "alarm", "", nullptr, &TUpsState::SoundAlarm, SoundAlarmText, nullptr},
    {kCmdStepChargeForPowerOn, "charge-for-on", "%", &TUpsState::ChargeForPowerOn, nullptr, nullptr, nullptr},
    {kCmdStepPowerOnDelay, "on-delay", "s", &TUpsState::PowerOnDelay, nullptr, nullptr, nullptr},
    {kCmdStepSensitivity, "sensitivity", "", nullptr, &TUpsState::FaulSensibility, FaulSensibilityText, nullptr},
    {kCmdStepLowBatteryWarning, "low-battery-warning", "min", &TUpsState::FullDischargeAlarm, nullptr, nullptr,
     nullptr},
    {kCmdStepOffDelay, "off-delay", "s", nullptr, nullptr, nullptr, "SpinEditPauseBeforeUPSTurnOff"},
    {kCmdStepOffDelay, "overheat-off-delay", "s", nullptr, nullptr, nullptr, "SpinEditPauseBeforeOverHeatUPSOff"},
};

// The step of a parameter code 20 ... 27 (the first of the two pauses for 30); nullptr for any
// other code.
const UpsStep* FindUpsStep(int32_t code);
// By the client's name; nullptr when the name is no step.
const UpsStep* FindUpsStep(std::string_view name);

} // namespace zentrova
