#pragma once
// Sends a UPS command and learns what became of it. The agent answers a new command at once and
// runs it on its next tick; repeating the request with the same CmdId returns the queued record,
// which tells whether it has run and carries its result.
#include "shared/Records.h"
#include "shared/Sleeper.h"
#include "tools/zentrovactl/AgentSession.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace zentrova::ctl {

class CommandPoller {
public:
    static constexpr int kPollMs = 500;
    // The agent forgets a command 20 s after queuing it, and a repeat arriving after that queues
    // it as new, so it would run twice: repeats stop well before.
    static constexpr int kRepeatWindowMs = 15'000;

    struct Outcome {
        enum Kind {
            Executed,        // command holds the agent's record with its results
            ServerRestarted, // the agent stopped answering while the command ran and answers again
            NotConfirmed,    // the wait ended without either
            FirstSendFailed, // the command never reached the agent
        } kind = NotConfirmed;
        ExchangeStatus status = ExchangeStatus::Ok; // of the last request
        TUpsCommand command{};
        TUpsState state{}; // for ServerRestarted: the state read once the agent was back
    };

    CommandPoller(AgentSession& session, Sleeper& sleeper, std::function<int64_t()> nowMs);

    // serverStopsWhileRunning: the command (battery health to maximum) closes the agent's server
    // for minutes and ends long after its 20 s in the queue; its end shows as the server's return.
    Outcome Run(const TUpsCommand& command, std::chrono::milliseconds wait, bool serverStopsWhileRunning);

private:
    AgentSession& m_session;
    Sleeper& m_sleeper;
    std::function<int64_t()> m_nowMs;
};

} // namespace zentrova::ctl
