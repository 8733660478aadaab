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
    bool destructive; // switches the load off or loses the UPS's settings: needs --yes
};

inline constexpr UpsCommandSpec kUpsCommands[] = {
    {"selftest", 1, UpsCommandSpec::None, false},
    {"calibrate", 2, UpsCommandSpec::None, false},
    {"panel-test", 3, UpsCommandSpec::None, false},
    {"power-on", 4, UpsCommandSpec::None, false},
    {"off-until-mains", 5, UpsCommandSpec::None, true},
    {"power-off", 6, UpsCommandSpec::None, true},
    {"cancel-off", 7, UpsCommandSpec::None, false},
    {"simulate-failure", 8, UpsCommandSpec::None, false},
    {"factory-reset", 9, UpsCommandSpec::None, true},
    {"set-battery-date", 10, UpsCommandSpec::Date, false},
    {"battery-health-max", 11, UpsCommandSpec::None, true},
    {"step", 0, UpsCommandSpec::Step, false},
    {"answer", 41, UpsCommandSpec::Answer, false},
    {"test-mail", 51, UpsCommandSpec::None, false},
};

struct StepSpec {
    const char* name;
    int32_t index;
};

inline constexpr StepSpec kSteps[] = {
    {"hi-transfer", 20},   {"lo-transfer", 21}, {"selftest-interval", 22},   {"alarm", 23},     {"charge-for-on", 24},
    {"on-delay", 25},      {"sensitivity", 26}, {"low-battery-warning", 27}, {"off-delay", 30},
};

inline constexpr int32_t kBatteryHealthToMaxIndex = 11;
inline constexpr int32_t kOffDelayStepIndex = 30;

const UpsCommandSpec* FindUpsCommand(std::string_view name);
// 0 when the name is no step parameter.
int32_t FindStepIndex(std::string_view name);

} // namespace zentrova::ctl
