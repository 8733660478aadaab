// zentrovactl: the agent's exchange protocol from a shell, for administrators and scripts.
#include "tools/zentrovactl/AgentSession.h"
#include "tools/zentrovactl/CtlCommandLine.h"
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

std::atomic<bool> g_stop{false};

void RequestStop(int) {
    g_stop.store(true);
}

} // namespace

int main(int argc, char** argv) {
    using namespace zentrova::ctl;
    std::string error;
    auto cmd = CtlCommandLine::Parse({argv + 1, argv + argc}, error);
    if (!cmd) {
        std::cerr << "zentrovactl: " << error << "\nСправка: zentrovactl --help\n";
        return kExitUsage;
    }

    PasswordChoice password = ResolvePassword(*cmd, std::getenv(kPasswordVariable));
    std::string prompt = "Пароль агента " + cmd->host + ":" + std::to_string(cmd->port) + ": ";
    // Commands that never reach an agent ask for no agent password.
    using Action = CtlCommandLine::Action;
    const bool local = cmd->action == Action::Help || cmd->action == Action::HashPassword ||
                       cmd->action == Action::ConfigSetPassword || cmd->action == Action::SettingsDescribe ||
                       cmd->action == Action::NutUserAdd;
    if (cmd->askPassword && !local) {
        auto stored = AskStoredPassword(prompt);
        if (!stored) {
            std::cerr << "zentrovactl: пароль не введён.\n";
            return kExitUsage;
        }
        password = {*stored, true};
    }
    AgentSession::PasswordPrompt askAfterRefusal;
    if (!password.given && isatty(STDIN_FILENO))
        askAfterRefusal = [prompt] { return AskStoredPassword(prompt); };

    if (cmd->follow) {
        std::signal(SIGINT, RequestStop);
        std::signal(SIGTERM, RequestStop);
    }

    TcpAgentLink link(cmd->host, cmd->port, std::chrono::milliseconds(cmd->timeoutMs));
    AgentSession session(link, password.storedPass, askAfterRefusal);
    zentrova::Sleeper sleeper;
    Zentrovactl app({session,
                     sleeper,
                     [] {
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
                         return std::make_unique<TcpAgentLink>(host, port, std::chrono::milliseconds(cmd->timeoutMs));
                     }});
    return app.Run(*cmd);
}
