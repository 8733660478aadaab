// nodrik: the agent of one UPS line, started by the host service as "nodrik start N".
#include "agent/Agent.h"
#include "agent/AgentCommandLine.h"
#include "shared/ProgramFolder.h"

#include <sys/resource.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

int main(int argc, char** argv) {
    using namespace zentrova;
    std::vector<std::string> args(argv + 1, argv + argc);
    AgentCommandLine cmd = ParseAgentCommandLine(args);
    if (!cmd.start || cmd.lineNumber == 0)
        return 0;

    // The close request arrives as a signal; every thread blocks it and main waits for it, so the
    // close runs on the main thread as the window close would.
    sigset_t closeSignals;
    sigemptyset(&closeSignals);
    sigaddset(&closeSignals, SIGTERM);
    sigaddset(&closeSignals, SIGINT);
    sigaddset(&closeSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &closeSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // Every console connection holds a descriptor; the usual soft limit of 1024 is too few for an
    // agent that many consoles, or idle connections, may reach.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    // Start-up may wait on a UPS that does not answer; a close request meanwhile is honoured within
    // two seconds. If start-up has not finished by then the process ends as it stands: every file
    // is replaced whole, so nothing is left torn.
    std::mutex startupMutex;
    std::condition_variable startupEnded;
    bool startupDone = false; // guarded by startupMutex
    std::atomic<int> closeDuringStartup{0};
    std::thread startupWatch([&] {
        pthread_setname_np(pthread_self(), "startup-watch");
        const timespec poll{0, 100 * 1000 * 1000};
        while (true) {
            {
                std::lock_guard lock(startupMutex);
                if (startupDone)
                    return;
            }
            int sig = sigtimedwait(&closeSignals, nullptr, &poll);
            if (sig <= 0 || sig == SIGHUP)
                continue;
            closeDuringStartup = sig;
            std::unique_lock lock(startupMutex);
            if (!startupEnded.wait_for(lock, std::chrono::milliseconds(1500), [&] { return startupDone; })) {
                std::fflush(nullptr);
                std::quick_exit(0);
            }
            return;
        }
    });
    auto endStartup = [&] {
        {
            std::lock_guard lock(startupMutex);
            startupDone = true;
        }
        startupEnded.notify_all();
        startupWatch.join();
    };

    Agent::Options options;
    options.programFolder = ProgramFolder();
    Agent agent(std::move(options));
    Agent::RunState state = agent.RunUpsControlProcess(cmd.lineNumber);
    endStartup();
    if (state == Agent::RunState::Ended)
        return 0;
    if (state == Agent::RunState::Refused)
        return 78; // EX_CONFIG: the host service restarts the line with its back-off

    int sig = closeDuringStartup.load();
    while (sig == 0 || sig == SIGHUP) // the agent reads its configuration only at start
        sigwait(&closeSignals, &sig);

    if (state == Agent::RunState::Running)
        agent.FormCloseQuery();
    // A protective sequence may still hold the cycle thread in one of its waits; the process ends
    // anyway, as the window's close would end it.
    std::fflush(nullptr);
    std::quick_exit(0);
}
