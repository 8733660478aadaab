#pragma once
// How long harvola waits before it starts an ended agent again. An agent that fails at once (a
// port that is gone, a broken line of the configuration) is retried ever more rarely, so it
// neither burns the processor nor floods the journal; one that had been running for a while is
// back after a second.
#include <chrono>

namespace zentrova {

class RestartBackoff {
public:
    static constexpr std::chrono::seconds kFirstDelay{1};
    static constexpr std::chrono::seconds kMaxDelay{60};
    // An agent that ran at least this long before it ended counts as healthy again.
    static constexpr std::chrono::seconds kStableRun{60};

    // The delay before the next start of an agent that ended (or failed to start) after running for
    // ranFor; each call without a stable run in between doubles the delay up to kMaxDelay.
    std::chrono::seconds NextDelay(std::chrono::steady_clock::duration ranFor);
    void Reset() { m_lastDelay = std::chrono::seconds{0}; }

private:
    std::chrono::seconds m_lastDelay{0}; // 0: no failure since the last healthy run
};

} // namespace zentrova
