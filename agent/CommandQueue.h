#pragma once
// UPS commands queued by clients (request 3) and executed by the cycle thread. A client finds its
// command again by CmdId to learn the result; a command leaves the queue 20 s after it was queued.
//
// Connection threads search and append; the cycle thread executes and expires. A command runs
// on a copy taken out of the queue, so a client asking meanwhile is answered at once with the
// record as it was queued, never half-written and never waiting for a command that runs minutes.
#include "shared/Records.h"

#include <chrono>
#include <functional>
#include <list>
#include <mutex>

namespace zentrova {

class CommandQueue {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds kLifetime{20000};

    explicit CommandQueue(Clock clock = std::chrono::steady_clock::now);

    // Request 3: answers with the queued record of that CmdId, or queues the command and leaves
    // the client's record as the answer.
    void AddCmdOrGetResult(TUpsCommand& command);
    // Runs every command not yet executed, oldest first, and marks it executed.
    void ExecuteCmds(const std::function<void(TUpsCommand&)>& execCmd);
    // Removes the oldest command queued more than 20 s ago, if any: at most one per tick.
    void DeleteOldCmds();
    size_t Size() const;

private:
    struct Node {
        TUpsCommand command;
        std::chrono::steady_clock::time_point queuedAt;
    };

    const Clock m_clock;
    mutable std::mutex m_mutex; // guards m_nodes and every record in it
    std::list<Node> m_nodes;    // oldest first
};

} // namespace zentrova
