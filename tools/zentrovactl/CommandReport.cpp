/*
 * Builds the texts the client prints about a UPS command. Log rows are matched against the agent's
 * refusal phrases, a step's old value is read from the state through member pointers, and values
 * are written with their unit or with their decoded text.
 */
#include "tools/zentrovactl/CommandReport.h"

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

// The numeric member is tried first, then the coded one; a step with neither gives nothing.
std::optional<double> StepValueBefore(const UpsStep& step, const TUpsState& s) {
    if (step.number)
        return s.*step.number;
    if (step.coded)
        return s.*step.coded;
    return std::nullopt;
}

std::string StepValueText(const UpsStep& step, double value) {
    const long n = std::lround(value);
    if (!step.text)
        return std::to_string(n) + (*step.unit ? std::string(" ") + step.unit : "");
    // A decoder that returns null leaves only the code in parentheses, for example "(2)".
    const char* text = step.text(static_cast<int>(n));
    return (text ? std::string(text) + " " : std::string()) + "(" + std::to_string(n) + ")";
}

std::string StepChangeText(const UpsStep& step, std::optional<double> before, double after) {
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
