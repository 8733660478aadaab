#pragma once
// ups.status for NUT clients from what the agent reports. Besides the UPS's own flags it carries
// LB as soon as the agent's power-fault rule holds (the charge at or below the line's limit, the
// time on battery past the line's maximum, or a console's "act now"), so a secondary upsmon starts
// its shutdown with the agent's, and FSD once the agent's protective sequence has started, which
// the bridge cannot see directly: the agent acts at its first state pass after its rule holds, and
// stays acting until the event closes, so the bridge latches FSD the same way.
#include "shared/Records.h"

#include <cstdint>
#include <string>

namespace zentrova {

class PowerRule {
public:
    // Called with every fresh state; setting is null until the line's settings were read.
    // nowMs: a steady clock.
    void Update(const TUpsState& state, const TUpsSetting* setting, int64_t nowMs);
    // Whether the agent's power-fault rule holds now.
    bool RuleHolds() const { return m_ruleHolds; }
    // Whether a protective sequence of the agent has started (latched until its events close).
    bool SequenceStarted() const { return m_latched; }

private:
    int64_t m_onBatterySinceMs = -1;
    bool m_ruleHolds = false;
    bool m_latched = false;
};

// The words of ups.status: FSD, OL, OB, LB, OVER, RB, CAL, TRIM, BOOST, OFF (neither on mains nor on
// battery: the output is off). Only for a state with data and a link to the UPS.
std::string NutStatus(const TUpsState& state, const PowerRule& rule);

} // namespace zentrova
