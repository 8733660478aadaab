#pragma once
// The command line of zentrovactl: which agent, which password, what to do. Everything that can
// be wrong with it is found here, before any request leaves.
#include "tools/zentrovactl/MailSettingsEdit.h"
#include "tools/zentrovactl/SettingsEdit.h"
#include "tools/zentrovactl/UpsCommandTable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::ctl {

inline constexpr int kDefaultAgentPort = 7050;
inline constexpr const char* kPasswordVariable = "ZENTROVA_PASSWORD";

struct CtlCommandLine {
    enum class Action {
        Help,
        State,
        List,
        Log,
        ClearLog,
        Settings,
        SettingsSet,
        UpsCommand,
        SettingsDescribe,
        HashPassword,
        ConfigSetPassword,
        Metrics,
        MailSettings,
        MailSettingsSet,
        NutUserAdd,
        TlsFingerprint,
        ConfigSetTls,
    };

    std::string host = "127.0.0.1";
    int port = kDefaultAgentPort;
    std::optional<std::string> password;     // as typed; only its stored form is ever sent
    std::optional<std::string> passwordHash; // the stored form, sent as it is
    bool askPassword = false;
    int timeoutMs = 500;
    int waitSeconds = 30;
    bool json = false;
    bool raw = false; // state: the record's own field names and codes
    bool yes = false;
    bool tls = false;      // reach the agent over TLS (local lines: also when their Tls says so)
    bool trustNew = false; // pin an agent certificate seen for the first time

    Action action = Action::Help;
    std::string command; // the command word as typed, for messages

    // log
    int from = 0;  // first row, 1-based; 0: not given
    int count = 0; // at most this many rows; 0: all
    bool follow = false;

    // UPS commands
    const UpsCommandSpec* upsCommand = nullptr;
    const UpsStep* step = nullptr; // step: the parameter
    int32_t commandIndex = 0;
    std::string sParam;
    int32_t iParam = 0;

    // settings set
    std::vector<SettingAssignment> assignments;
    // mail-settings set
    std::vector<MailAssignment> mailAssignments;

    // config set-password, metrics --all: the agents' configuration file; empty: Data/Tessbar.ini
    std::string configPath;
    int line = 0;    // config set-password, config set-tls, tls fingerprint: the UPS line N of [UpsN]
    int tlsMode = 0; // config set-tls: 0 plain, 1 TLS and plain, 2 TLS only

    // nut-user add NAME: the user, and the users file (--users; empty: [Nut] Users of the configuration file)
    std::string nutUser;
    std::string usersPath;

    // metrics
    bool allLines = false;
    std::string outputPath; // empty: standard output

    // Nothing, with error saying what is wrong, for a command line that cannot be carried out.
    static std::optional<CtlCommandLine> Parse(const std::vector<std::string>& args, std::string& error);
};

const char* UsageText();

// The password's stored form to send, and whether the user chose one at all (an empty one
// included): a refused request then says the password is wrong rather than asking for one.
struct PasswordChoice {
    std::string storedPass;
    bool given = false;
};
PasswordChoice ResolvePassword(const CtlCommandLine& cmd, const char* passwordVariable);

} // namespace zentrova::ctl
