/*
 * Turns each fresh UPS state into two verdicts, whether the agent's power-fault rule holds now and
 * whether its protective sequence is latched, and folds them into the ups.status words.
 * PowerRule::Update must see every state before NutStatus reads it, because it times the outage on
 * the caller's clock.
 */
#include "shared/NutStatus.h"

#include "shared/UpsStateValues.h"

#include <algorithm>

namespace zentrova {

// The start time is set at the first state with a power fault and reset to -1 when the fault ends,
// so the minutes count only the current outage.
void PowerRule::Update(const TUpsState& s, const TUpsSetting* setting, int64_t nowMs) {
    if (!s.EventPowerFault)
        m_onBatterySinceMs = -1;
    else if (m_onBatterySinceMs < 0)
        m_onBatterySinceMs = nowMs;
    m_ruleHolds = false;
    bool overheatActs = false;
    if (setting) {
        // The same rule as the agent's: a cancel holds back the answer and the time, never the charge.
        if (s.EventPowerFault) {
            // A command of 2 cancels and 1 asks to act now. Example: 12 minutes on battery against
            // a maximum of 10 holds unless cancelled, while a charge at or below the limit holds
            // even then.
            const bool cancelled = s.UserCommandToEventPowerFault == 2;
            const int64_t minutes = (nowMs - m_onBatterySinceMs) / 60000;
            m_ruleHolds =
                s.BatteryCharge <= setting->SpinEditMinLoadEventFaul ||
                (!cancelled && (s.UserCommandToEventPowerFault == 1 || minutes >= setting->MaxWrkTimeAtBatEdit));
        }
        if (s.EventOwerHeat && s.UserCommandToEventOverHeat != 2)
            overheatActs = s.Temperature_ / 100 > setting->SpinEditOverHeatVal || s.UserCommandToEventOverHeat == 1;
    }
    // The latch clears only when both events are closed, so it stays set while an event remains
    // open even after the rule stops holding.
    if (!s.EventPowerFault && !s.EventOwerHeat)
        m_latched = false;
    else if (m_ruleHolds || overheatActs)
        m_latched = true;
}

std::string NutStatus(const TUpsState& state, const PowerRule& rule) {
    std::vector<std::string> words = StatusWords(state);
    auto has = [&](const char* w) { return std::find(words.begin(), words.end(), w) != words.end(); };
    if (rule.RuleHolds() && !has("LB")) {
        auto at = std::find(words.begin(), words.end(), "OB");
        // LB goes right after OB, or first when there is no OB.
        words.insert(at == words.end() ? words.begin() : at + 1, "LB");
    }
    if (!has("OL") && !has("OB"))
        words.emplace_back("OFF");
    if (rule.SequenceStarted())
        words.insert(words.begin(), "FSD");
    std::string out;
    for (const auto& w : words)
        out += (out.empty() ? "" : " ") + w;
    return out;
}

} // namespace zentrova
