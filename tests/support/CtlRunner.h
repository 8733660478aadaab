#pragma once
// zentrovactl run to its end by a test, in a program folder, with its standard output and error
// kept apart. Its stdin is never a terminal, so it never prompts.
#include <optional>
#include <string>
#include <vector>

namespace zentrova::test {

class CtlRunner {
public:
    struct Result {
        int exitCode = -1;
        std::string out, err;
    };

    explicit CtlRunner(std::string programFolder) : m_folder(std::move(programFolder)) {}

    // args: everything after the program's name; env: added to the program's environment;
    // input: given, one line on stdin, otherwise stdin is /dev/null.
    Result Run(const std::vector<std::string>& args, std::vector<std::string> env = {},
               const std::optional<std::string>& input = std::nullopt);

private:
    const std::string m_folder;
    int m_runs = 0;
};

} // namespace zentrova::test
