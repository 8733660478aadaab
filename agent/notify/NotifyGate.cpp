/*
 * Counts messages in a one-hour window that begins at the first message after the previous window
 * expired.
 */
#include "agent/notify/NotifyGate.h"

namespace zentrova {

NotifyGate::NotifyGate(Clock clock) : m_clock(std::move(clock)), m_timeSendFirstEmailOnPeriod(m_clock()) {}

bool NotifyGate::Pass(uint16_t maxMessagePerHour) {
    if (maxMessagePerHour == 0)
        return true;
    const TDateTime now = m_clock();
    if (now > m_timeSendFirstEmailOnPeriod + 1.0 / 24.0) {
        m_sendEmailCountOnPeriod = 0;
        m_timeSendFirstEmailOnPeriod = now;
    }
    // The count is compared before the increment: with a limit of 2, counts 0, 1 and 2 pass, so
    // the fourth message fails.
    if (maxMessagePerHour >= m_sendEmailCountOnPeriod) {
        ++m_sendEmailCountOnPeriod;
        return true;
    }
    return false;
}

} // namespace zentrova
