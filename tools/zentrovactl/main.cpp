// zentrovactl: the agent's exchange protocol from a shell, for administrators and scripts.
#include "shared/ConfiguredLines.h"
#include "shared/FileIo.h"
#include "shared/ProgramFolder.h"
#include "shared/TlsIdentity.h"
#include "tools/zentrovactl/AgentSession.h"
#include "tools/zentrovactl/CtlCommandLine.h"
#include "tools/zentrovactl/KnownAgents.h"
#include "tools/zentrovactl/TcpAgentLink.h"
#include "tools/zentrovactl/TerminalPassword.h"
#include "tools/zentrovactl/Zentrovactl.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <memory>

namespace {

// Set from the SIGINT and SIGTERM handler and read through the environment's stopRequested. The
// handlers are installed only for --follow. The flag is atomic so the handler's store is seen by
// the polling loop.
std::atomic<bool> g_stop{false};

// Only stores the flag, so the handler does nothing beyond an atomic store.
void RequestStop(int) {
    g_stop.store(true);
}

// How an agent is reached: over TLS when asked, or when it is a line of this computer's
// configuration whose Tls is on; a local line is pinned by its agent's certificate file.
zentrova::ctl::LinkTls TlsFor(const zentrova::ctl::CtlCommandLine& cmd, const std::string& host, int port) {
    using namespace zentrova;
    // Starts from the command line's flags. A matching configured line can switch TLS on but never
    // off.
    ctl::LinkTls tls;
    tls.on = cmd.tls;
    tls.trustNew = cmd.trustNew;
    tls.knownAgentsPath = ctl::KnownAgents::DefaultPath();
    tls.note = &std::cerr;
    // With no --config path the default data file is read.
    const std::string config = cmd.configPath.empty() ? DataPath("Tessbar.ini") : cmd.configPath;
    std::string error;
    // When the file cannot be read the loop runs over an empty list and the error is dropped, so
    // the link keeps the command line's TLS choice and has no pin.
    auto lines = ConfiguredLines::ReadAgentLines(config, error);
    for (const auto& line : lines ? *lines : std::vector<ConfiguredLine>{}) {
        // A line matches only on both port and client host. The first match decides, and the break
        // skips any later duplicate.
        if (line.port != port || line.ClientHost() != host)
            continue;
        // Example: no --tls, but the line has Tls 1. TLS is then on, and the pin is the
        // fingerprint of that line's certificate file.
        tls.on = tls.on || line.Tls != 0;
        if (tls.on)
            tls.pin = TlsIdentity::FileFingerprint(
                TlsIdentity::FilesOfLine(config, line.lineNo, FolderOf(config)).certificate);
        break;
    }
    return tls;
}

} // namespace

int main(int argc, char** argv) {
    using namespace zentrova::ctl;
    std::string error;
    // argv + 1 skips the program name.
    auto cmd = CtlCommandLine::Parse({argv + 1, argv + argc}, error);
    if (!cmd) {
        std::cerr << "zentrovactl: " << error << "\nСправка: zentrovactl --help\n";
        return kExitUsage;
    }

    // The environment variable may be unset, in which case getenv gives null to ResolvePassword.
    PasswordChoice password = ResolvePassword(*cmd, std::getenv(kPasswordVariable));
    std::string prompt = "Пароль агента " + cmd->host + ":" + std::to_string(cmd->port) + ": ";
    // Commands that never reach an agent ask for no agent password.
    using Action = CtlCommandLine::Action;
    // For these actions TlsFor is never called and no prompt is shown, so the configuration is not
    // read for them.
    const bool local = cmd->action == Action::Help || cmd->action == Action::HashPassword ||
                       cmd->action == Action::ConfigSetPassword || cmd->action == Action::SettingsDescribe ||
                       cmd->action == Action::NutUserAdd || cmd->action == Action::TlsFingerprint ||
                       cmd->action == Action::ConfigSetTls;
    // An explicit ask comes before any connection. Closed or empty input ends the run with the
    // usage code.
    if (cmd->askPassword && !local) {
        auto stored = AskStoredPassword(prompt);
        if (!stored) {
            std::cerr << "zentrovactl: пароль не введён.\n";
            return kExitUsage;
        }
        password = {*stored, true};
    }
    // A second prompt after a refusal is offered only when no password was given and stdin is a
    // terminal. A script with redirected input is therefore never left waiting.
    AgentSession::PasswordPrompt askAfterRefusal;
    if (!password.given && isatty(STDIN_FILENO))
        askAfterRefusal = [prompt] { return AskStoredPassword(prompt); };

    // Without --follow, Ctrl-C keeps its default action and ends the process at once.
    if (cmd->follow) {
        std::signal(SIGINT, RequestStop);
        std::signal(SIGTERM, RequestStop);
    }

    // Local actions get a default LinkTls, so their link does not use TLS.
    TcpAgentLink link(cmd->host, cmd->port, std::chrono::milliseconds(cmd->timeoutMs),
                      local ? LinkTls{} : TlsFor(*cmd, cmd->host, cmd->port));
    AgentSession session(link, password.storedPass, askAfterRefusal);
    zentrova::Sleeper sleeper;
    // The two empty functions leave newCmdId and wallTime to the Environment defaults: a random id
    // and the local time.
    Zentrovactl app({session,
                     sleeper,
                     [] {
                         // A steady clock, so waits and polling intervals do not jump when the
                         // wall clock is set.
                         return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                         std::chrono::steady_clock::now().time_since_epoch())
                                                         .count());
                     },
                     std::cout,
                     std::cerr,
                     [] { return g_stop.load(); },
                     {},
                     {},
                     ReadNewStoredPassword,
                     ReadNewNutPasswordHash,
                     [&cmd](const std::string& host, int port) -> std::unique_ptr<AgentLink> {
                         // Each extra agent gets TLS resolved for its own host and port, with the
                         // same timeout. cmd is captured by reference, which holds because app.Run
                         // finishes inside main.
                         return std::make_unique<TcpAgentLink>(host, port, std::chrono::milliseconds(cmd->timeoutMs),
                                                               TlsFor(*cmd, host, port));
                     }});
    return app.Run(*cmd);
}
