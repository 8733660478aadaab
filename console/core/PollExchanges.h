#pragma once
// What a polling pass needs of the network: state requests begun without waiting and results
// collected as they come. PollConnections does it over non-blocking sockets; tests plug in fakes
// that run on a clock of their own.
#include "console/core/UpsSlots.h"

#include "shared/Records.h"

#include <chrono>
#include <string>
#include <vector>

namespace zentrova::console {

struct PollResult {
    int Slot = 0;
    bool Ok = false;
    TUpsState State{};
    std::string ErrorText;
    bool TlsRefused = false; // nothing was sent: the agent's certificate is not trusted
    TlsPeerCheck Tls;        // what was seen, when TlsRefused
};

class PollExchanges {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~PollExchanges() = default;
    // Begins the state request (command 2, 148 bytes) of slot to its agent. The pass never begins
    // a second one to an agent that has one under way.
    virtual void Begin(int slot, const SlotEndpoint& endpoint) = 0;
    // Drops the request of slot under way; no result comes for it.
    virtual void Abandon(int slot) = 0;
    // Waits until requests end or until the given time, and appends the results of those that
    // ended. Every request begun ends, within its time-outs, unless it is abandoned.
    virtual void WaitForResults(TimePoint until, std::vector<PollResult>& results) = 0;
};

} // namespace zentrova::console
