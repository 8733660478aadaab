#pragma once
// Starting other programs: always posix_spawn with an argument vector, never a shell, so no text
// from a file or a peer can change what runs.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova {

// Splits a configured command line into arguments: blanks separate, double quotes group, a
// backslash inside quotes escapes the next character. No other shell syntax means anything.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// Starts argv[0] (looked up in PATH when it holds no '/') in workingDir (empty: the current
// folder). Returns the child's pid, or nothing when it could not be started (errno then says why).
// The child starts with no blocked signals, SIGTERM, SIGINT, SIGHUP, SIGPIPE and SIGCHLD at their
// defaults, stdin on /dev/null, stdout and stderr inherited, no other descriptor open, and this
// process's environment. The caller reaps it.
std::optional<pid_t> SpawnProcess(const std::vector<std::string>& argv, const std::string& workingDir = {});

struct RunResult {
    bool started = false; // the program could be started
    bool exited = false;  // it ended within the time-out (it is killed otherwise)
    int exitCode = -1;    // its exit code when it exited normally, -1 when killed by a signal
    std::string output;   // what it wrote to stdout, when asked for
};

// Runs a program to its end, at most `timeout`; stdin is /dev/null.
RunResult RunAndWait(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                     bool captureOutput = false, const std::string& workingDir = {});

} // namespace zentrova
