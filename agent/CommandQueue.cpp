/*
 * Keeps client UPS commands in a list ordered by arrival, under one mutex. Connection threads
 * queue commands or look them up by CmdId. The cycle thread runs pending commands through a
 * callback and expires old ones. Age is measured with the injected clock, while CmdDT records the
 * wall time from Now.
 */
#include "agent/CommandQueue.h"

#include "shared/DateTime.h"

namespace zentrova {

CommandQueue::CommandQueue(Clock clock) : m_clock(std::move(clock)) {}

void CommandQueue::AddCmdOrGetResult(TUpsCommand& command) {
    std::lock_guard lock(m_mutex);
    for (const Node& n : m_nodes) {
        if (n.command.CmdId == command.CmdId) {
            // A duplicate CmdId is never queued twice; the caller's record is replaced with the
            // stored one.
            command = n.command;
            return;
        }
    }
    // queuedAt comes from the injected clock, which is used for expiry. CmdExecuted is forced
    // false whatever the client sent.
    Node node{command, m_clock()};
    node.command.CmdDT = Now();
    node.command.CmdExecuted = false;
    m_nodes.push_back(node);
}

void CommandQueue::ExecuteCmds(const std::function<void(TUpsCommand&)>& execCmd) {
    // Only this thread removes nodes, so an iterator stays valid while the lock is released.
    std::unique_lock lock(m_mutex);
    for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it) {
        if (it->command.CmdExecuted)
            continue;
        TUpsCommand work = it->command;
        lock.unlock();
        execCmd(work);
        lock.lock();
        work.CmdExecuted = true;
        it->command = work;
    }
}

void CommandQueue::DeleteOldCmds() {
    std::lock_guard lock(m_mutex);
    const auto now = m_clock();
    for (auto it = m_nodes.begin(); it != m_nodes.end(); ++it) {
        // The list is oldest first, and the loop returns right after the erase, so the erased
        // iterator is never advanced.
        if (now - it->queuedAt > kLifetime) {
            m_nodes.erase(it);
            return;
        }
    }
}

size_t CommandQueue::Size() const {
    std::lock_guard lock(m_mutex);
    return m_nodes.size();
}

} // namespace zentrova
