/*
 * Drives a repeated command request as a phase machine. Begin yields the first send. OnFirstResult
 * either fails or schedules a repeat one kPause later. Due releases each repeat when its time has
 * come. OnRepeatResult ends on an executed answer or a failure, or schedules another repeat. A
 * result that arrives in the wrong phase is ignored and reports Running.
 */
#include "console/core/StepRequest.h"

#include <algorithm>
#include <cmath>

namespace zentrova::console {

TUpsCommand StepRequest::Begin(int code, int32_t cmdId) {
    m_command = TUpsCommand{};
    m_command.CmdId = cmdId;
    m_command.CommandIndex = code;
    m_repeats = 0;
    m_value = 0;
    m_phase = Phase::FirstInFlight;
    return m_command;
}

StepRequest::Outcome StepRequest::OnFirstResult(bool ok, TimePoint now) {
    if (m_phase != Phase::FirstInFlight)
        return Outcome::Running;
    if (!ok) {
        m_phase = Phase::Done;
        return Outcome::FirstFailed;
    }
    m_phase = Phase::Waiting;
    m_nextSend = now + kPause;
    return Outcome::Running;
}

bool StepRequest::Due(TimePoint now) {
    if (m_phase != Phase::Waiting || now < m_nextSend)
        return false;
    m_phase = Phase::RepeatInFlight;
    ++m_repeats;
    return true;
}

StepRequest::Outcome StepRequest::OnRepeatResult(bool ok, const TUpsCommand& answer, TimePoint now) {
    if (m_phase != Phase::RepeatInFlight)
        return Outcome::Running;
    // Only an executed answer carrying this command's CmdId counts. If its rParam is NaN, the step
    // ends as NotExecuted.
    if (ok && answer.CmdExecuted && answer.CmdId == m_command.CmdId) {
        if (auto v = ValueOf(answer.rParam)) {
            m_value = *v;
            m_phase = Phase::Done;
            return Outcome::Executed;
        }
        m_phase = Phase::Done;
        return Outcome::NotExecuted;
    }
    // A failed send ends the step at once. Otherwise Due's count ends it when the 21st repeat also
    // comes back unexecuted.
    if (!ok || m_repeats >= kRepeats) {
        m_phase = Phase::Done;
        return Outcome::NotExecuted;
    }
    m_phase = Phase::Waiting;
    m_nextSend = now + kPause;
    return Outcome::Running;
}

std::optional<int> StepRequest::ValueOf(double rParam) {
    if (std::isnan(rParam))
        return std::nullopt;
    // For example, 2.6 gives 3; −1 and −0.4 give 0; 70000 gives 65535.
    double r = std::clamp(std::round(rParam), -1.0, 65535.0);
    // −1 is the agent's "no pause" for the pause code; below 0 fits no field of any step.
    return std::max(static_cast<int>(r), 0);
}

} // namespace zentrova::console
