// harvola: the host service. Keeps one agent running per UPS line of Data/Tessbar.ini.
#include "host/Supervisor.h"
#include "shared/ProgramFolder.h"

#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

void PrintUsage(FILE* to) {
    std::fputs("usage: harvola [--agent PATH]\n"
               "  Starts \"PATH start N\" for every UPS line N of Data/Tessbar.ini in the program folder\n"
               "  (ZENTROVA_HOME or the folder of this program) and keeps the agents running.\n"
               "  --agent PATH  the agent program (default: nodrik beside this program)\n"
               "  SIGHUP reads the configuration again; SIGTERM stops the agents and ends.\n",
               to);
}

} // namespace

int main(int argc, char** argv) {
    std::string agent;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--agent" && i + 1 < argc) {
            agent = argv[++i];
        } else if (arg.starts_with("--agent=")) {
            agent = arg.substr(8);
        } else if (arg == "--help" || arg == "-h") {
            PrintUsage(stdout);
            return 0;
        } else {
            std::fprintf(stderr, "harvola: unknown argument \"%s\"\n", argv[i]);
            PrintUsage(stderr);
            return 2;
        }
    }
    if (agent.empty())
        agent = zentrova::ExecutableFolder() + "/nodrik";
    // The agents run in the program folder; a relative path must keep meaning what it meant here.
    agent = std::filesystem::absolute(agent).string();

    // Before anything else, so no signal slips past the supervisor's signalfd.
    sigset_t handled = zentrova::Supervisor::HandledSignals();
    sigprocmask(SIG_BLOCK, &handled, nullptr);
    // A closed journal stream must not end the service; the agents get SIGPIPE back by default.
    signal(SIGPIPE, SIG_IGN);

    zentrova::Supervisor supervisor(agent, zentrova::ProgramFolder());
    return supervisor.Run();
}
