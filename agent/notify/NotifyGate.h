#pragma once
// The hourly limit in front of the notification senders. A window opens with the first message
// after the previous one ran out and lets MaxMessagePerHour + 1 messages through: the count is
// compared before it is raised, and every logged message counts, also those the kind filter then
// holds back. Not thread-safe: the owner serialises calls.
#include "shared/DateTime.h"

#include <cstdint>
#include <functional>

namespace zentrova {

class NotifyGate {
public:
    using Clock = std::function<TDateTime()>;

    // The first window starts at the agent's start.
    explicit NotifyGate(Clock clock = Now);

    // Whether the message goes on to the senders. 0 means no limit.
    bool Pass(uint16_t maxMessagePerHour);

    TDateTime TimeSendFirstEmailOnPeriod() const { return m_timeSendFirstEmailOnPeriod; }
    int32_t SendEmailCountOnPeriod() const { return m_sendEmailCountOnPeriod; }

private:
    Clock m_clock;
    TDateTime m_timeSendFirstEmailOnPeriod;
    int32_t m_sendEmailCountOnPeriod = 0;
};

} // namespace zentrova
