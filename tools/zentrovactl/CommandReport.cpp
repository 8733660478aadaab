#include "tools/zentrovactl/CommandReport.h"

#include "shared/UpsCodeTexts.h"

#include <cmath>

namespace zentrova::ctl {

bool IsRefusalRow(const std::string& text) {
    // The agent's own words for a command the UPS refused or never received.
    for (const char* refusal :
         {"Функция не поддерживается.", "ИБП не готов.", "Потеряна связь с ИБП", "Возможно проблема в соединении"})
        if (text.find(refusal) != std::string::npos)
            return true;
    return false;
}

std::optional<double> StepValueBefore(const StepSpec& step, const TUpsState& s) {
    switch (step.index) {
    case 20:
        return s.HiFaulVoltage;
    case 21:
        return s.LoFaulVoltage;
    case 22:
        return s.SelfTest;
    case 23:
        return s.SoundAlarm;
    case 24:
        return s.ChargeForPowerOn;
    case 25:
        return s.PowerOnDelay;
    case 26:
        return s.FaulSensibility;
    case 27:
        return s.FullDischargeAlarm;
    default:
        return std::nullopt;
    }
}

std::string StepValueText(const StepSpec& step, double value) {
    const long n = std::lround(value);
    const char* text = nullptr;
    switch (step.index) {
    case 22:
        text = SelfTestText(static_cast<int>(n));
        break;
    case 23:
        text = SoundAlarmText(static_cast<int>(n));
        break;
    case 26:
        text = FaulSensibilityText(static_cast<int>(n));
        break;
    default:
        return std::to_string(n) + (*step.unit ? std::string(" ") + step.unit : "");
    }
    return (text ? std::string(text) + " " : std::string()) + "(" + std::to_string(n) + ")";
}

std::string StepChangeText(const StepSpec& step, std::optional<double> before, double after) {
    std::string from = before ? StepValueText(step, *before) : "?";
    // A number with its unit once, after the new value: "253 → 257 V".
    if (*step.unit && before) {
        from = std::to_string(std::lround(*before));
    }
    return std::string(step.name) + ": " + from + " → " + StepValueText(step, after);
}

bool AnyEventOpen(const TUpsState& s) {
    return s.EventPowerFault || s.EventOwerHeat || s.EventPlanner;
}

} // namespace zentrova::ctl
