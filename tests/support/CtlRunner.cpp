/*
 * Runs zentrovactl through /bin/sh so that its standard output lands in a file of its own while
 * ChildProcess collects standard error, then returns the exit code and both streams.
 */
#include "tests/support/CtlRunner.h"

#include "tests/support/TestSupport.h"

#include <sys/wait.h>

namespace zentrova::test {

CtlRunner::Result CtlRunner::Run(const std::vector<std::string>& args, std::vector<std::string> env,
                                 const std::optional<std::string>& input) {
    // Each run gets a fresh output file: the first is ctl-out-1.txt, the next ctl-out-2.txt.
    const std::string outPath = m_folder + "/ctl-out-" + std::to_string(++m_runs) + ".txt";
    // Under sh -c the program path becomes $0 and the test's arguments become $@. The input line
    // travels in ZCTL_IN, so none of it is quoted into the script, and the pipeline's status is
    // zentrovactl's.
    const std::string script =
        input ? "printf '%s\\n' \"$ZCTL_IN\" | \"$0\" \"$@\" >\"$ZCTL_OUT\"" : "exec \"$0\" \"$@\" >\"$ZCTL_OUT\"";
    if (input)
        env.push_back("ZCTL_IN=" + *input);
    env.push_back("ZCTL_OUT=" + outPath);
    std::vector<std::string> shell{"-c", script, ProgramPath("zentrovactl")};
    shell.insert(shell.end(), args.begin(), args.end());
    ChildProcess ctl;
    Result r;
    if (!ctl.Start("/bin/sh", shell, m_folder, env))
        return r;
    // Generous: a busy two-core machine may hold up the agent or a handshake for seconds.
    auto status = ctl.Wait(std::chrono::seconds(120));
    // exitCode stays -1 when the start fails, when no status comes back in time, or when the
    // program ended by a signal.
    if (status && WIFEXITED(*status))
        r.exitCode = WEXITSTATUS(*status);
    r.out = ReadFileBytes(outPath);
    r.err = ctl.Stderr();
    return r;
}

} // namespace zentrova::test
