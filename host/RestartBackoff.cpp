/*
 * The delay doubles on each failure: 1, 2, 4 ... 32, then 60 s. A run of at least 60 s starts over
 * at 1 s.
 */
#include "host/RestartBackoff.h"

#include <algorithm>

namespace zentrova {

std::chrono::seconds RestartBackoff::NextDelay(std::chrono::steady_clock::duration ranFor) {
    if (ranFor >= kStableRun)
        Reset();
    m_lastDelay = m_lastDelay.count() == 0 ? kFirstDelay : std::min(m_lastDelay * 2, kMaxDelay);
    return m_lastDelay;
}

} // namespace zentrova
