#pragma once
// The start of a front end serving the UPS lines to clients of its own protocol (zentrova-nutd,
// zentrova-web): the command line both take (--config, --listen, --version, and options of the
// program's own), the configuration with --listen over the section's Listen, and the process
// settings for many idle clients. Every message goes to stderr as "<program>: <text>.".
#include "shared/FrontEndConfig.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zentrova {

class FrontEndStart {
public:
    // An option of the program's own that takes a value, such as "--idle-timeout" "SECONDS".
    struct ValueOption {
        std::string name, valueName;
        std::function<void(const std::string&)> set;
    };
    static constexpr int kExitFailed = 1; // the configuration or the start failed
    static constexpr int kExitUsage = 2;  // the command line is wrong

    FrontEndStart(std::string program, std::string section, int defaultPort, std::vector<ValueOption> options = {});

    // The command line read, the configuration with --listen applied, the process made ready for
    // many clients. Nothing, with exitCode, when the program ends here: 0 after --version,
    // kExitUsage after the usage or a bad --listen, kExitFailed after saying why the configuration
    // cannot be read.
    std::optional<FrontEndConfig> Prepare(int argc, char** argv, int& exitCode);
    void Say(const std::string& text) const;
    void SayServing(size_t lines, const std::vector<int>& ports) const;

private:
    std::optional<int> ParseArguments(int argc, char** argv);
    std::optional<FrontEndConfig> ReadConfig(int& exitCode) const;
    // Every idle client holds a descriptor, and a client gone mid-answer must not end the program.
    static void PrepareForManyClients();
    void Usage() const;

    const std::string m_program, m_section;
    const int m_defaultPort;
    const std::vector<ValueOption> m_options;
    std::string m_configPath, m_listen;
};

} // namespace zentrova
