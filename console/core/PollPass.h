#pragma once
// One polling pass over the agents, without threads or Qt: the poller runs it on its own thread.
// An agent that answers is asked on every pass, one that does not only on every fourth.
#include "console/core/UpsSlots.h"

#include "shared/Records.h"

#include <functional>
#include <string>
#include <vector>

namespace zentrova::console {

struct PollResult {
    int Slot = 0;
    bool Ok = false;
    TUpsState State{};
    std::string ErrorText;
};

class PollPass {
public:
    // The state request (command 2, 148 bytes) to one endpoint; false with an error text on failure.
    using Exchange = std::function<bool(const SlotEndpoint&, TUpsState& state, std::string& errorText)>;

    // New endpoints from a rebuild of the slots: every slot starts its phase at 0 and without data,
    // as the rebuild does.
    void SetEndpoints(std::vector<SlotEndpoint> endpoints);
    size_t Count() const { return m_targets.size(); }
    int ReadCountAttempt(int slot) const { return m_targets.at(static_cast<size_t>(slot - 1)).readCountAttempt; }

    // One pass; stop() is asked before each slot and ends the pass at once when true. Each slot
    // that was asked reports through done(). Returns the number of requests sent.
    int Run(const Exchange& exchange, const std::function<bool()>& stop,
            const std::function<void(const PollResult&)>& done);

private:
    struct Target {
        SlotEndpoint endpoint;
        int readCountAttempt = 0;
        bool dataReady = false;
    };
    std::vector<Target> m_targets;
};

} // namespace zentrova::console
