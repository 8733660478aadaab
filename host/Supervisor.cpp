/*
 * Runs one agent process for each configured line and keeps it running. Signals arrive through a
 * signalfd and wake one poll loop, which reaps ended children, applies a shutdown or a reload,
 * then fires due timers. Each slot moves between running, waiting to restart and stopping. An
 * agent that ends by itself restarts after its backoff; one the supervisor asked to stop restarts
 * at once, or its slot is removed. The poll timeout is the nearest restart or kill deadline.
 */
#include "host/Supervisor.h"

#include "host/LineFingerprint.h"
#include "shared/ConfiguredLines.h"
#include "shared/ProcessRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

namespace zentrova {

namespace {

// Under systemd stderr is the journal. One write per line keeps lines whole.
void Log(const std::string& text) {
    std::string line = "harvola: " + text + "\n";
    fwrite(line.data(), 1, line.size(), stderr);
}

std::string HowItEnded(int status) {
    if (WIFEXITED(status))
        return "with exit code " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        // sigabbrev_np gives the name without the SIG prefix, or null for an unknown number. For
        // example, a SIGKILL gives "by signal 9 (SIGKILL)".
        const char* name = sigabbrev_np(WTERMSIG(status));
        return "by signal " + std::to_string(WTERMSIG(status)) + (name ? std::string(" (SIG") + name + ")" : "");
    }
    return "with status " + std::to_string(status);
}

std::string AgentName(int line, pid_t pid) {
    return "agent " + std::to_string(line) + " (pid " + std::to_string(pid) + ")";
}

} // namespace

Supervisor::Supervisor(std::string agentProgram, std::string programFolder)
    : m_agentProgram(std::move(agentProgram)), m_programFolder(std::move(programFolder)),
      m_configPath(m_programFolder + "/Data/Tessbar.ini") {}

// signalfd receives these signals only while they are blocked in the thread's signal mask; this
// returns the set for both.
sigset_t Supervisor::HandledSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD})
        sigaddset(&set, sig);
    return set;
}

// A read failure gives 0 lines. A count above kMaxLines is capped to it, and a negative count
// becomes 0.
int Supervisor::ReadLineCount(const std::string& configPath) {
    // The administrator should learn why nothing runs.
    std::string why;
    const std::optional<ConfiguredLines> config = ConfiguredLines::Read(configPath, &why);
    if (!config) {
        Log("cannot read " + configPath + ": " + why + "; no agent is started");
        return 0;
    }
    int count = config->LineCount();
    if (count > kMaxLines) {
        Log("LineCount " + std::to_string(count) + " in " + configPath + " is too large; starting " +
            std::to_string(kMaxLines) + " agents");
        return kMaxLines;
    }
    return std::max(count, 0);
}

int Supervisor::Run() {
    sigset_t signals = HandledSignals();
    // Non-blocking, so the read after poll never stalls; close-on-exec keeps the descriptor out of
    // the spawned agents.
    int signalFd = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (signalFd < 0) {
        Log(std::string("cannot receive signals: ") + strerror(errno));
        return 1;
    }

    m_lineCount = ReadLineCount(m_configPath);
    Log("starting " + std::to_string(m_lineCount) + " agent(s) of " + m_configPath + " with " + m_agentProgram);
    if (m_lineCount == 0)
        Log("no UPS line is configured in " + m_configPath +
            ": idle until lines are added (tessbar, or tessbar --scan --add) and harvola is reloaded");
    Clock::time_point now = Clock::now();
    for (int line = 1; line <= m_lineCount; ++line) {
        AgentSlot& slot = m_slots[line];
        slot.line = line;
        StartAgent(slot, now);
    }

    // The loop ends only after a shutdown was asked and the last slot is gone; agents that are
    // still stopping keep it reaping.
    while (!(m_shuttingDown && m_slots.empty())) {
        int timeoutMs = -1;
        if (std::optional<Clock::time_point> next = NextTimer()) {
            // Rounded up so the poll never wakes early and spins. A past deadline clamps to 0, and
            // no timer at all waits indefinitely (-1).
            auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
            timeoutMs = static_cast<int>(std::clamp<long long>(wait, 0, INT_MAX));
        }
        pollfd pfd{signalFd, POLLIN, 0};
        int ready = poll(&pfd, 1, timeoutMs);

        bool reload = false;
        bool terminate = false;
        if (ready > 0) {
            signalfd_siginfo infos[8];
            // A read takes at most 8 queued signals. Any left over keep the descriptor readable
            // and wake the next poll at once.
            ssize_t n = read(signalFd, infos, sizeof infos);
            // A failed read gives a negative n, which skips the loop. SIGCHLD sets no flag; it
            // only wakes the loop so that it reaps.
            for (ssize_t i = 0; n > 0 && i < n / static_cast<ssize_t>(sizeof infos[0]); ++i) {
                if (infos[i].ssi_signo == SIGHUP)
                    reload = true;
                else if (infos[i].ssi_signo == SIGTERM || infos[i].ssi_signo == SIGINT)
                    terminate = true;
            }
        }
        // Reaping on every wake-up costs one system call, and the SIGCHLDs of several agents that
        // end together arrive as one: the loop in ReapChildren takes them all.
        now = Clock::now();
        // Reaping first lets the shutdown and the reload see the agents that have already ended.
        ReapChildren(now);
        // A termination in the same batch as a SIGHUP wins, and the reload is skipped.
        if (terminate)
            BeginShutdown(now);
        else if (reload && !m_shuttingDown)
            Reload(now);
        RunDueTimers(now);
    }
    close(signalFd);
    Log("all agents stopped");
    return 0;
}

std::string Supervisor::ReadFingerprint(int line) const {
    const std::optional<ConfiguredLines> config = ConfiguredLines::Read(m_configPath);
    if (!config)
        return {}; // unknown: the next reload restarts the line
    return LineFingerprint(*config, line);
}

void Supervisor::StartAgent(AgentSlot& slot, Clock::time_point now) {
    slot.killed = false;
    // The fingerprint is taken at spawn, from the configuration in force when the agent starts.
    slot.fingerprint = ReadFingerprint(slot.line);
    std::optional<pid_t> pid = SpawnProcess({m_agentProgram, "start", std::to_string(slot.line)}, m_programFolder);
    if (pid) {
        slot.state = SlotState::kRunning;
        slot.pid = *pid;
        slot.startedAt = now;
        Log(AgentName(slot.line, slot.pid) + " started");
        return;
    }
    int error = errno;
    // A failed spawn counts as a run of zero length, so repeated failures wait 1, 2, 4 s and so
    // on, up to 60 s.
    std::chrono::seconds delay = slot.backoff.NextDelay(Clock::duration::zero());
    slot.state = SlotState::kWaitingRestart;
    slot.pid = -1;
    slot.due = now + delay;
    Log("cannot start agent " + std::to_string(slot.line) + " (" + m_agentProgram + "): " + strerror(error) +
        "; retrying in " + std::to_string(delay.count()) + " s");
}

// The agent gets kStopGrace to end; killed is cleared so that RunDueTimers sends SIGKILL at most
// once.
void Supervisor::StopAgent(AgentSlot& slot, Clock::time_point now) {
    kill(slot.pid, SIGTERM);
    slot.state = SlotState::kStopping;
    slot.due = now + kStopGrace;
    slot.killed = false;
}

void Supervisor::ReapChildren(Clock::time_point now) {
    int status = 0;
    pid_t pid;
    // WNOHANG makes waitpid return 0 once no more ended children are waiting, which ends the loop
    // without blocking.
    while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
        // A child that matches no running or stopping slot is reaped and otherwise ignored.
        auto it = std::find_if(m_slots.begin(), m_slots.end(), [&](const auto& entry) {
            return entry.second.state != SlotState::kWaitingRestart && entry.second.pid == pid;
        });
        if (it != m_slots.end())
            OnAgentEnded(it->first, status, now);
    }
}

void Supervisor::OnAgentEnded(int line, int status, Clock::time_point now) {
    AgentSlot& slot = m_slots[line];
    std::string name = AgentName(line, slot.pid);
    // The agent ended by itself. For example, two quick crashes in a row wait 1 s and then 2 s,
    // while a crash after five minutes of running waits 1 s.
    if (slot.state == SlotState::kRunning) {
        std::chrono::seconds delay = slot.backoff.NextDelay(now - slot.startedAt);
        slot.state = SlotState::kWaitingRestart;
        slot.pid = -1;
        slot.due = now + delay;
        Log(name + " ended " + HowItEnded(status) + "; restarting in " + std::to_string(delay.count()) + " s");
        return;
    }
    Log(name + " stopped " + HowItEnded(status));
    // The supervisor asked for this stop. The agent restarts at once, unless a shutdown is under
    // way or the reload removed its line.
    if (!m_shuttingDown && line <= m_lineCount) {
        // Asked to stop so that it takes up a changed configuration: start it afresh at once.
        slot.backoff.Reset();
        StartAgent(slot, now);
    } else {
        m_slots.erase(line);
    }
}

void Supervisor::Reload(Clock::time_point now) {
    m_lineCount = ReadLineCount(m_configPath);
    Log("configuration read again: " + std::to_string(m_lineCount) + " line(s)");
    for (auto it = m_slots.begin(); it != m_slots.end();) {
        AgentSlot& slot = it->second;
        // A pending restart of a removed line is dropped. A running agent of a removed line fails
        // the test below, is stopped, and its slot is erased when it ends.
        if (slot.state == SlotState::kWaitingRestart && slot.line > m_lineCount) {
            it = m_slots.erase(it);
            continue;
        }
        // Every agent reads its section only at start: a line whose settings changed is restarted to
        // take them up; an unchanged one keeps running, with its open events and time on battery.
        // A stopping agent is started again once it has ended.
        if (slot.state == SlotState::kRunning) {
            const std::string print = ReadFingerprint(slot.line);
            // An empty fingerprint, from a configuration that could not be read, always counts as
            // changed.
            if (slot.line <= m_lineCount && !print.empty() && print == slot.fingerprint)
                Log(AgentName(slot.line, slot.pid) + " kept: its settings did not change");
            else
                StopAgent(slot, now);
        } else if (slot.state == SlotState::kWaitingRestart) {
            // A changed configuration may be what the failing agent needed: no reason to wait.
            slot.backoff.Reset();
            StartAgent(slot, now);
        }
        ++it;
    }
    for (int line = 1; line <= m_lineCount; ++line) {
        if (m_slots.count(line) != 0)
            continue;
        AgentSlot& slot = m_slots[line];
        slot.line = line;
        StartAgent(slot, now);
    }
}

// Pending restarts are dropped and running agents get SIGTERM. Stopping agents keep their current
// deadline, and the loop exits once the last one is reaped.
void Supervisor::BeginShutdown(Clock::time_point now) {
    if (m_shuttingDown)
        return;
    m_shuttingDown = true;
    Log("stopping the agents");
    for (auto it = m_slots.begin(); it != m_slots.end();) {
        if (it->second.state == SlotState::kWaitingRestart) {
            it = m_slots.erase(it);
            continue;
        }
        if (it->second.state == SlotState::kRunning)
            StopAgent(it->second, now);
        ++it;
    }
}

void Supervisor::RunDueTimers(Clock::time_point now) {
    for (auto& [line, slot] : m_slots) {
        // A running slot's stale due time passes through both state checks and does nothing.
        if (slot.due > now)
            continue;
        if (slot.state == SlotState::kWaitingRestart) {
            StartAgent(slot, now);
        } else if (slot.state == SlotState::kStopping && !slot.killed) {
            Log(AgentName(line, slot.pid) + " did not stop within " + std::to_string(kStopGrace.count()) +
                " s; killing it");
            // SIGKILL is sent once. The slot stays stopping until ReapChildren sees the child end,
            // and NextTimer no longer counts it.
            kill(slot.pid, SIGKILL);
            slot.killed = true;
        }
    }
}

std::optional<Supervisor::Clock::time_point> Supervisor::NextTimer() const {
    std::optional<Clock::time_point> next;
    for (const auto& [line, slot] : m_slots) {
        // A killed stopping slot has no deadline left; it waits only for its SIGCHLD.
        bool timed = slot.state == SlotState::kWaitingRestart || (slot.state == SlotState::kStopping && !slot.killed);
        if (timed && (!next || slot.due < *next))
            next = slot.due;
    }
    return next;
}

} // namespace zentrova
