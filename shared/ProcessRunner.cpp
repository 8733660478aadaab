#include "shared/ProcessRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace zentrova {

namespace {

// Enough for any answer we parse; a chatty program must not grow our memory without bound.
constexpr size_t kMaxCapturedOutput = 1u << 20;
constexpr size_t kMaxDrainReads = kMaxCapturedOutput / 4096 + 1;
// Only used where the kernel refuses a pidfd: how often to look whether the child has ended.
constexpr int kFallbackPollMs = 10;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

class SpawnAttributes {
public:
    SpawnAttributes() {
        posix_spawnattr_init(&m_attr);
        // Our daemons block their termination signals in every thread to take them synchronously,
        // and a mask survives exec: without this a child could never be stopped by SIGTERM.
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&m_attr, &none);
        // An ignored signal also survives exec.
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD})
            sigaddset(&defaults, sig);
        posix_spawnattr_setsigdefault(&m_attr, &defaults);
        posix_spawnattr_setflags(&m_attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&m_attr); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* Get() const { return &m_attr; }

private:
    posix_spawnattr_t m_attr;
};

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&m_actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&m_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* Get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

// stdoutFd < 0 leaves stdout inherited.
std::optional<pid_t> Spawn(const std::vector<std::string>& argv, const std::string& workingDir, int stdoutFd) {
    if (argv.empty() || argv[0].empty()) {
        errno = EINVAL;
        return std::nullopt;
    }
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    SpawnAttributes attributes;
    SpawnActions actions;
    if (!workingDir.empty())
        posix_spawn_file_actions_addchdir_np(actions.Get(), workingDir.c_str());
    posix_spawn_file_actions_addopen(actions.Get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(actions.Get(), stdoutFd, STDOUT_FILENO);
    // A descriptor someone opened without O_CLOEXEC (a listening socket, a serial port) must not
    // stay held by a program that outlives us.
    posix_spawn_file_actions_addclosefrom_np(actions.Get(), STDERR_FILENO + 1);

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], actions.Get(), attributes.Get(), args.data(), environ);
    if (rc != 0) {
        errno = rc;
        return std::nullopt;
    }
    return pid;
}

void Close(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// False at the end of the stream or on an error.
bool ReadSome(int fd, std::string& output) {
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
        return true;
    if (n <= 0)
        return false;
    size_t keep = std::min(static_cast<size_t>(n), kMaxCapturedOutput - std::min(kMaxCapturedOutput, output.size()));
    output.append(buffer, keep);
    return true;
}

// Through syscall(): the glibc 2.36 header declares pidfd_open without C linkage.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

void FillResult(RunResult& result, int status) {
    result.exited = true;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

std::vector<std::string> SplitCommandLine(std::string_view commandLine) {
    std::vector<std::string> args;
    std::string current;
    bool inArgument = false;
    bool inQuotes = false;
    for (size_t i = 0; i < commandLine.size(); ++i) {
        char c = commandLine[i];
        if (inQuotes) {
            if (c == '\\' && i + 1 < commandLine.size())
                current += commandLine[++i];
            else if (c == '"')
                inQuotes = false;
            else
                current += c;
        } else if (IsBlank(c)) {
            if (inArgument)
                args.push_back(std::move(current));
            current.clear();
            inArgument = false;
        } else {
            if (c == '"')
                inQuotes = true;
            else
                current += c;
            inArgument = true;
        }
    }
    if (inArgument)
        args.push_back(std::move(current));
    return args;
}

std::optional<pid_t> SpawnProcess(const std::vector<std::string>& argv, const std::string& workingDir) {
    return Spawn(argv, workingDir, -1);
}

RunResult RunAndWait(const std::vector<std::string>& argv, std::chrono::milliseconds timeout, bool captureOutput,
                     const std::string& workingDir) {
    RunResult result;
    int pipeFds[2] = {-1, -1};
    if (captureOutput && pipe2(pipeFds, O_CLOEXEC) != 0)
        return result;
    std::optional<pid_t> pid = Spawn(argv, workingDir, pipeFds[1]);
    Close(pipeFds[1]);
    int readFd = pipeFds[0];
    if (!pid) {
        Close(readFd);
        return result;
    }
    result.started = true;

    // A pidfd lets one poll() wait for the output and the end of the child together.
    int pidFd = OpenPidFd(*pid);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (true) {
        pid_t waited = waitpid(*pid, &status, WNOHANG);
        if (waited == *pid) {
            FillResult(result, status);
            break;
        }
        if (waited < 0 && errno != EINTR) {
            // Someone else reaped it (SIGCHLD ignored): it ended, how is unknown.
            result.exited = true;
            break;
        }
        auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (remaining.count() <= 0)
            break;
        pollfd fds[2];
        nfds_t count = 0;
        if (readFd >= 0)
            fds[count++] = {readFd, POLLIN, 0};
        if (pidFd >= 0)
            fds[count++] = {pidFd, POLLIN, 0};
        int waitMs = static_cast<int>(std::min<long long>(remaining.count(), 60'000));
        if (pidFd < 0)
            waitMs = std::min(waitMs, kFallbackPollMs);
        if (poll(fds, count, waitMs) > 0 && readFd >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            if (!ReadSome(readFd, result.output))
                Close(readFd);
        }
    }
    Close(pidFd);

    if (!result.exited) {
        kill(*pid, SIGKILL);
        while (waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (readFd >= 0) {
        // What the child wrote before it ended is in the pipe; a descendant that still holds the
        // pipe open (and may go on writing) must not keep us here.
        fcntl(readFd, F_SETFL, fcntl(readFd, F_GETFL) | O_NONBLOCK);
        for (size_t reads = 0; reads < kMaxDrainReads && ReadSome(readFd, result.output); ++reads) {
        }
        Close(readFd);
    }
    return result;
}

} // namespace zentrova
