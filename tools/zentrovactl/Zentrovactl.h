#pragma once
// What one run of zentrovactl does with a parsed command line: the requests, the polling of UPS
// commands, the output and the exit code. main() only supplies the agent link, the clock, the
// streams and the interrupt flag.
#include "shared/ExchangePayloads.h"
#include "shared/Sleeper.h"
#include "tools/zentrovactl/AgentSession.h"
#include "tools/zentrovactl/CtlCommandLine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>

namespace zentrova::ctl {

enum ExitCode : int {
    kExitOk = 0,
    kExitFailed = 1,
    kExitUsage = 2,
    kExitNoAgent = 3,             // no connection to the agent
    kExitNoAnswer = 4,            // connected, but no valid answer: password or protocol version
    kExitNotExecuted = 5,         // a UPS command was not confirmed within the wait
    kExitNoUps = 6,               // the agent has no link to its UPS: the command was not sent, or the link fell
    kExitRefused = 7,             // the agent logged a refusal, or there was nothing to answer
    kExitConfig = 8,              // the agents' configuration file cannot be read or written
    kExitNoPassword = 9,          // no new password could be read (closed input, mismatch, empty)
    kExitUntrusted = 10,          // over TLS, the agent's certificate is neither pinned nor vouched for
    kExitCertificateChanged = 11, // over TLS, the agent shows another certificate than the one pinned
};

class Zentrovactl {
public:
    struct Environment {
        AgentSession& session;
        Sleeper& sleeper;
        std::function<int64_t()> nowMs;
        std::ostream& out;
        std::ostream& err;
        std::function<bool()> stopRequested = [] { return false; }; // ends log --follow
        std::function<int32_t()> newCmdId = {};                     // empty: random 0 ... 99 999 999
        std::function<std::string()> wallTime = {};                 // empty: the local time now
        // The stored form of a new password, read from the terminal without echo or from stdin.
        std::function<std::optional<std::string>()> readNewPassword = {};
        // The crypt(3) hash of a new NUT user's password, read from the terminal without echo or from stdin.
        std::function<std::optional<std::string>()> readNewNutPasswordHash = {};
        // A link to another agent, for metrics of several lines.
        std::function<std::unique_ptr<AgentLink>(const std::string& host, int port)> openLink = {};
    };

    static constexpr int kFollowIntervalMs = 1000;

    explicit Zentrovactl(Environment env);
    int Run(const CtlCommandLine& cmd);

private:
    int State(const CtlCommandLine& cmd);
    int List(const CtlCommandLine& cmd);
    int Log(const CtlCommandLine& cmd);
    int ClearLog(const CtlCommandLine& cmd);
    int Settings(const CtlCommandLine& cmd);
    int UpsCommand(const CtlCommandLine& cmd);
    int HashPassword(const CtlCommandLine& cmd);
    int ConfigSetPassword(const CtlCommandLine& cmd);
    int Metrics(const CtlCommandLine& cmd);
    int NutUserAdd(const CtlCommandLine& cmd);
    int TlsFingerprint(const CtlCommandLine& cmd);
    int ConfigSetTls(const CtlCommandLine& cmd);
    // Reads the log's row count; false (with the exit code) when the agent does not answer.
    bool LogRowCount(const CtlCommandLine& cmd, int& count, int& exitCode);
    // After a command ran: prints the rows logged since, and the exit code they call for.
    int ReportCommandRows(const CtlCommandLine& cmd, int countBefore);
    void AwaitSelfTestResult(const CtlCommandLine& cmd);
    std::string WallTime();
    // Reads the settings; false (with the exit code in exitCode) when they cannot be used.
    bool FetchSettings(const CtlCommandLine& cmd, TUpsSetting& setting, int& exitCode);
    // Prints rows first ... last; row 1's answer may be handed in to save a request.
    int PrintLogRows(const CtlCommandLine& cmd, int first, int last, const TUpsLogLine* row1);
    int Failure(const CtlCommandLine& cmd, ExchangeStatus status);
    int32_t NewCmdId();

    Environment m_env;
};

} // namespace zentrova::ctl
