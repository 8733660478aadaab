#pragma once
// The UPS commands the client sends by name, with the agent's command indices.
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
    {"selftest", 1, UpsCommandSpec::None, nullptr},
    {"calibrate", 2, UpsCommandSpec::None, nullptr},
    {"panel-test", 3, UpsCommandSpec::None, nullptr},
    {"power-on", 4, UpsCommandSpec::None, nullptr},
    {"off-until-mains", 5, UpsCommandSpec::None, "отключает ИБП и нагрузку до появления напряжения в сети"},
    {"power-off", 6, UpsCommandSpec::None, "отключает ИБП и нагрузку"},
    {"cancel-off", 7, UpsCommandSpec::None, nullptr},
    {"simulate-failure", 8, UpsCommandSpec::None, nullptr},
    {"factory-reset", 9, UpsCommandSpec::None, "возвращает все настройки ИБП к заводским"},
    {"set-battery-date", 10, UpsCommandSpec::Date, nullptr},
    {"battery-health-max", 11, UpsCommandSpec::None, "на несколько минут останавливает агента, ИБП при этом гудит"},
    {"step", 0, UpsCommandSpec::Step, nullptr},
    {"answer", 41, UpsCommandSpec::Answer, nullptr},
    {"test-mail", 51, UpsCommandSpec::None, nullptr},
};

struct StepSpec {
    const char* name;
    int32_t index;
    const char* unit; // "" for the parameters whose values are codes with texts
    // For the switch-off pauses: the setting that takes the new value, as the console's editor
    // stores what its display shows; null for the UPS's own parameters.
    const char* settingKey;
};

inline constexpr StepSpec kSteps[] = {
    {"hi-transfer", 20, "V", nullptr},
    {"lo-transfer", 21, "V", nullptr},
    {"selftest-interval", 22, "", nullptr},
    {"alarm", 23, "", nullptr},
    {"charge-for-on", 24, "%", nullptr},
    {"on-delay", 25, "s", nullptr},
    {"sensitivity", 26, "", nullptr},
    {"low-battery-warning", 27, "min", nullptr},
    {"off-delay", 30, "s", "SpinEditPauseBeforeUPSTurnOff"},
    {"overheat-off-delay", 30, "s", "SpinEditPauseBeforeOverHeatUPSOff"},
};

inline constexpr int32_t kBatteryHealthToMaxIndex = 11;
inline constexpr int32_t kOffDelayStepIndex = 30;

const UpsCommandSpec* FindUpsCommand(std::string_view name);
// 0 when the name is no step parameter.
int32_t FindStepIndex(std::string_view name);
const StepSpec* FindStep(std::string_view name);

} // namespace zentrova::ctl
