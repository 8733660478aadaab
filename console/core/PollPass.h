#pragma once
// One polling pass over the agents, without threads or Qt: the poller runs it on its own thread.
// An agent that answers is asked on every pass, one that does not only on every fourth. The
// requests of a pass run side by side, at most a set number at once, so a pass costs about its
// slowest request rather than the sum of them: an agent that hangs holds up nobody else. An agent
// has at most one request of the pass under way, and slots of one agent are asked in slot order.
#include "console/core/PollExchanges.h"
#include "console/core/UpsSlots.h"

#include <chrono>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zentrova::console {

class PollPass {
public:
    using TimePoint = PollExchanges::TimePoint;
    using Now = std::function<TimePoint()>;

    static constexpr int kDefaultMaxInFlight = 64;
    // How often a pass looks at its stop and pause conditions while it waits for answers.
    static constexpr std::chrono::milliseconds kCheckEvery{50};

    struct Controls {
        // Ends the pass: nothing more is begun and what is under way is dropped.
        std::function<bool()> stop = [] { return false; };
        // A long transfer holds this agent: nothing is begun to it and what is under way is
        // dropped; its slots keep their phase, so the pass after the transfer asks them as due.
        std::function<bool(const SlotEndpoint&)> held = [](const SlotEndpoint&) { return false; };
        std::function<void(const PollResult&)> done = [](const PollResult&) {};
        // After the results of one wake-up were handed to done: a caller that passes results on
        // to another thread sends them together.
        std::function<void()> flush = [] {};
    };

    struct Outcome {
        int requests = 0; // begun
        std::chrono::milliseconds duration{0};
        int maxInFlight = 0;
    };

    explicit PollPass(Now now = &std::chrono::steady_clock::now) : m_now(std::move(now)) {}

    // New endpoints from a rebuild of the slots (slot i at i - 1): every slot starts its phase at 0
    // and without data, as the rebuild does. A slot whose endpoint cannot be asked at all (no
    // address, no port: EndpointProblem) is left out, so it costs the pass nothing; its row shows
    // why from the rebuild on.
    void SetEndpoints(std::vector<SlotEndpoint> endpoints);
    void SetMaxInFlight(int count) { m_maxInFlight = count < 1 ? 1 : count; }
    // Slots the pass asks.
    size_t Count() const { return m_targets.size(); }
    // 0 for a slot the pass leaves out.
    int ReadCountAttempt(int slot) const;

    // One pass. Each slot asked reports through controls.done unless the pass drops it.
    Outcome Run(PollExchanges& exchanges, const Controls& controls);

private:
    struct Target {
        SlotEndpoint endpoint;
        std::string agent; // address and port: one agent, whatever password a row gives
        int slot = 0;
        int readCountAttempt = 0;
        bool dataReady = false;
    };

    Now m_now;
    int m_maxInFlight = kDefaultMaxInFlight;
    std::vector<Target> m_targets;            // the slots asked, in slot order
    std::unordered_map<int, size_t> m_target; // slot -> its index in m_targets
};

} // namespace zentrova::console
