#pragma once
// Helpers for tests that start the real programs: a temporary program folder with its own Data/,
// child processes stopped by pid, and waits on a condition with a time bound instead of sleeps.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::test {

// A fresh folder under $TMPDIR with an empty Data/ inside; removed with everything in it.
class TempProgramFolder {
public:
    TempProgramFolder();
    ~TempProgramFolder();
    TempProgramFolder(const TempProgramFolder&) = delete;
    TempProgramFolder& operator=(const TempProgramFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string DataPath(const std::string& name) const { return m_path + "/Data/" + name; }
    // Writes bytes as they are (the caller encodes Windows-1251 where it matters).
    void WriteData(const std::string& name, const std::string& bytes) const;
    std::string ReadData(const std::string& name) const;
    bool DataExists(const std::string& name) const;

private:
    std::string m_path;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// A program started with ZENTROVA_HOME pointing at a test folder. Killed on destruction if still
// running.
class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // program: a path, or a bare name of one of our programs (looked up in the build's bin/).
    // Stderr goes to a file in the program folder, readable with Stderr().
    bool Start(const std::string& program, const std::vector<std::string>& args, const std::string& programFolder,
               const std::vector<std::string>& extraEnv = {});
    pid_t Pid() const { return m_pid; }
    bool Running();
    void Signal(int sig);
    // Exit status as from waitpid (WIFEXITED etc. apply), or nothing after the time-out.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    std::string Stderr() const;

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
    std::string m_stderrPath;
};

std::string ProgramPath(const std::string& name);

struct CommandResult {
    int exitCode = -1; // -1 when the command could not start or did not exit
    std::string output;
};
// A command line through /bin/sh, to its end; what it wrote on stdout.
CommandResult RunShell(const std::string& command);

// A TCP port on 127.0.0.1 that nothing listens on right now, chosen by the system.
int FreeTcpPort();
// A blocking TCP connection to 127.0.0.1:port, or -1.
int ConnectLoopback(int port);

// Polls pred every few milliseconds until it holds or the time is up.
bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Pids of the processes for which pred holds; pred gets the process's /proc folder.
std::vector<pid_t> ProcessesWhere(const std::function<bool(const std::string& procFolder)>& pred);
// Pids of the processes whose command line starts with the given program path.
std::vector<pid_t> ProcessesOf(const std::string& programPath);

} // namespace zentrova::test
