#pragma once
// The UPS commands the client sends by name, over the shared codes (the step parameters by the
// names of the shared step table).
#include "shared/UpsCommandCodes.h"

#include <cstdint>
#include <string_view>

namespace zentrova::ctl {

struct UpsCommandSpec {
    enum Argument {
        None,
        Date,   // set-battery-date: the new date in sParam
        Step,   // step: the parameter names the index
        Answer, // answer: act or cancel in iParam
    };
    const char* name;
    int32_t index; // 0 for step, whose index comes from the parameter
    Argument argument;
    // What a destructive command does, said before it is refused without --yes; null otherwise.
    const char* danger;
};

inline constexpr UpsCommandSpec kUpsCommands[] = {
    {"selftest", kCmdSelfTest, UpsCommandSpec::None, nullptr},
    {"calibrate", kCmdCalibration, UpsCommandSpec::None, nullptr},
    {"panel-test", kCmdPanelTest, UpsCommandSpec::None, nullptr},
    {"power-on", kCmdPowerOn, UpsCommandSpec::None, nullptr},
    {"off-until-mains", kCmdPowerOffIfFault, UpsCommandSpec::None,
     "отключает ИБП и нагрузку до появления напряжения в сети"},
    {"power-off", kCmdPowerOff, UpsCommandSpec::None, "отключает ИБП и нагрузку"},
    {"cancel-off", kCmdCancelPowerOff, UpsCommandSpec::None, nullptr},
    {"simulate-failure", kCmdFaultDemo, UpsCommandSpec::None, nullptr},
    {"factory-reset", kCmdFactoryReset, UpsCommandSpec::None, "возвращает все настройки ИБП к заводским"},
    {"set-battery-date", kCmdSetBatteryDate, UpsCommandSpec::Date, nullptr},
    {"battery-health-max", kCmdAdaptBatteryHealth, UpsCommandSpec::None,
     "на несколько минут останавливает агента, ИБП при этом гудит"},
    {"step", 0, UpsCommandSpec::Step, nullptr},
    {"answer", kCmdEventAnswer, UpsCommandSpec::Answer, nullptr},
    {"test-mail", kCmdTestMessage, UpsCommandSpec::None, nullptr},
};

const UpsCommandSpec* FindUpsCommand(std::string_view name);

} // namespace zentrova::ctl
