/*
 * Runs the shared start of a front end. ParseArguments reads the command line into the config
 * path, the --listen text and the program's own options; ReadConfig loads the configuration and
 * puts --listen over the section's Listen; PrepareForManyClients raises the descriptor limit and
 * ignores SIGPIPE. Prepare calls them in that order and stops at the first that ends the program,
 * handing back its exit code.
 */
#include "shared/FrontEndStart.h"

#include "shared/ProgramFolder.h"

#include <signal.h>
#include <sys/resource.h>

#include <cstdio>

namespace zentrova {

FrontEndStart::FrontEndStart(std::string program, std::string section, int defaultPort,
                             std::vector<ValueOption> options)
    : m_program(std::move(program)), m_section(std::move(section)), m_defaultPort(defaultPort),
      m_options(std::move(options)), m_configPath(DataPath("Tessbar.ini")) {}

void FrontEndStart::Usage() const {
    std::string usage = "usage: " + m_program + " [--config Data/Tessbar.ini] [--listen ADDR[:PORT],...]";
    for (const auto& o : m_options)
        usage += " [" + o.name + " " + o.valueName + "]";
    std::fprintf(stderr, "%s\n", usage.c_str());
}

std::optional<int> FrontEndStart::ParseArguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const ValueOption* own = nullptr;
        // The last own option with a matching name wins; --config and --listen are tested first,
        // so an own option of either name is never reached.
        for (const auto& o : m_options)
            if (o.name == a)
                own = &o;
        // An option that needs a value but is the last argument falls through to the usage, as
        // does any unknown argument, so both end with kExitUsage.
        if ((a == "--config" || a == "--listen") && i + 1 < argc) {
            (a == "--config" ? m_configPath : m_listen) = argv[++i];
        } else if (own && i + 1 < argc) {
            own->set(argv[++i]);
        } else if (a == "--version") {
            std::printf("%s %s\n", m_program.c_str(), ZENTROVA_VERSION);
            return 0;
        } else {
            Usage();
            return kExitUsage;
        }
    }
    // No exit code: the start goes on.
    return std::nullopt;
}

std::optional<FrontEndConfig> FrontEndStart::ReadConfig(int& exitCode) const {
    std::string error;
    auto config = ReadFrontEndConfig(m_configPath, m_section, m_defaultPort, error);
    if (!config) {
        Say(error);
        exitCode = kExitFailed;
        return std::nullopt;
    }
    // The file is read first, so a bad Listen in it fails the start even when --listen is given; a
    // good --listen then replaces the whole list.
    if (!m_listen.empty()) {
        auto parsed = ParseListen(m_listen, m_defaultPort);
        if (!parsed) {
            Say("--listen " + m_listen + " is not a list of addresses");
            // A bad --listen is a command-line error, hence kExitUsage rather than kExitFailed.
            exitCode = kExitUsage;
            return std::nullopt;
        }
        config->listen = *parsed;
    }
    return config;
}

std::optional<FrontEndConfig> FrontEndStart::Prepare(int argc, char** argv, int& exitCode) {
    if (auto end = ParseArguments(argc, argv)) {
        exitCode = *end;
        return std::nullopt;
    }
    auto config = ReadConfig(exitCode);
    // The process limits change only when the program goes on to serve.
    if (config)
        PrepareForManyClients();
    return config;
}

void FrontEndStart::Say(const std::string& text) const {
    std::fprintf(stderr, "%s: %s.\n", m_program.c_str(), text.c_str());
}

void FrontEndStart::SayServing(size_t lines, const std::vector<int>& ports) const {
    std::string list;
    for (int p : ports)
        list += (list.empty() ? "" : ", ") + std::to_string(p);
    Say("serving " + std::to_string(lines) + " UPS line(s) on port " + list);
}

void FrontEndStart::PrepareForManyClients() {
    // The soft limit of descriptors is often far below the hard one.
    rlimit lim{};
    // The soft limit is raised to the hard one; if setrlimit fails, its result is ignored and the
    // old limit stays.
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
    // A write to a client that has gone then fails with EPIPE instead of ending the process.
    signal(SIGPIPE, SIG_IGN);
}

} // namespace zentrova
