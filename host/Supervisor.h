#pragma once
// The agent host service: keeps one agent process ("<agent> start N") running for every UPS line
// 1 ... LineCount of section Harvola of Data/Tessbar.ini.
//
// One thread does everything: it sleeps in poll() on a signalfd until a signal arrives or the
// next timer (a due restart, a stop grace period running out) is reached.
//   SIGCHLD          reap; an agent that ended by itself is started again after a back-off
//   SIGHUP           read LineCount again; stop the lines above it, restart those whose settings
//                    changed (LineFingerprint), start new
//   SIGTERM, SIGINT  stop every agent (SIGTERM, SIGKILL after a grace period), then return
// A while after each start it tries the line's listening address once and says when nothing
// answers there: the agent runs and protects, but no console can reach it.
#include "host/RestartBackoff.h"

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace zentrova {

class Supervisor {
public:
    using Clock = std::chrono::steady_clock;

    // Agents save their data when they close; this is how long they get before SIGKILL.
    static constexpr std::chrono::seconds kStopGrace{10};
    // How long an agent has to listen for consoles before the service says it does not: its start
    // may first wait for its UPS.
    static constexpr std::chrono::seconds kListenGrace{10};
    // A LineCount above this is taken as a damaged file rather than as a wish for more processes.
    static constexpr int kMaxLines = 256;

    // agentProgram: the agent executable; programFolder: its working folder, holding Data/.
    Supervisor(std::string agentProgram, std::string programFolder);

    // The signals Run() takes through its signalfd. The caller blocks them in every thread before
    // it starts any other thread or child, so none is lost or delivered elsewhere.
    static sigset_t HandledSignals();

    // Runs until SIGTERM or SIGINT and all agents are gone; the exit code of the service.
    int Run();

    // LineCount of the configuration file, 0 ... kMaxLines; 0 (logged) when the file cannot be read.
    static int ReadLineCount(const std::string& configPath);

private:
    enum class SlotState { kRunning, kStopping, kWaitingRestart };

    struct AgentSlot {
        int line = 0;
        SlotState state = SlotState::kWaitingRestart;
        pid_t pid = -1;
        Clock::time_point startedAt{};
        Clock::time_point due{}; // kWaitingRestart: next start; kStopping: when to send SIGKILL
        bool killed = false;     // kStopping: SIGKILL sent
        RestartBackoff backoff;
        std::string fingerprint;  // LineFingerprint of the configuration the agent was started on
        bool listenCheck = false; // kRunning: whether it listens is still to be checked at startedAt + kListenGrace
    };

    void StartAgent(AgentSlot& slot, Clock::time_point now);
    void StopAgent(AgentSlot& slot, Clock::time_point now);
    void ReapChildren(Clock::time_point now);
    void OnAgentEnded(int line, int status, Clock::time_point now);
    void Reload(Clock::time_point now);
    std::string ReadFingerprint(int line) const;
    void BeginShutdown(Clock::time_point now);
    // Empty when something accepts connections where the line's agent should listen; else why not.
    std::string ListenProblem(int line) const;
    void RunDueTimers(Clock::time_point now);
    std::optional<Clock::time_point> NextTimer() const;

    std::string m_agentProgram;
    std::string m_programFolder;
    std::string m_configPath;
    int m_lineCount = 0;
    bool m_shuttingDown = false;
    std::map<int, AgentSlot> m_slots; // by line; a line without a process of its own has no slot
};

} // namespace zentrova
