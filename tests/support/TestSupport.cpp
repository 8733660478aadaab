/*
 * Scaffolding for tests that run the real programs: a throwaway program folder, byte-exact file
 * reads and writes, programs launched with posix_spawn into that folder, and polling waits.
 * ChildProcess keeps the pid and, once the child is reaped, its cached status. Running, Wait and
 * the destructor all reap through waitpid, after which Signal does nothing. Ports are found by
 * binding to port 0 and closing again, and /proc is scanned to find processes by their first
 * command-line argument.
 */
#include "tests/support/TestSupport.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace zentrova::test {

TempProgramFolder::TempProgramFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the six X's in place, which is
    // why the string's own buffer is passed.
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/zentrova-test-XXXXXX";
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = templ;
    std::filesystem::create_directory(m_path + "/Data");
}

TempProgramFolder::~TempProgramFolder() {
    std::error_code ec;
    // A test may have made Data/ read-only; give the owner its rights back before removing.
    std::filesystem::permissions(m_path + "/Data", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    // The error_code overloads keep the destructor from throwing when the folder is already gone.
    std::filesystem::remove_all(m_path, ec);
}

void TempProgramFolder::WriteData(const std::string& name, const std::string& bytes) const {
    WriteFileBytes(DataPath(name), bytes);
}

std::string TempProgramFolder::ReadData(const std::string& name) const {
    return ReadFileBytes(DataPath(name));
}

bool TempProgramFolder::DataExists(const std::string& name) const {
    return std::filesystem::exists(DataPath(name));
}

std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    // A missing or unreadable file gives an empty string.
    return s.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string ProgramPath(const std::string& name) {
    // A name containing any slash, relative or absolute, is used exactly as given.
    if (name.find('/') != std::string::npos)
        return name;
    return std::string(ZENTROVA_BIN_DIR) + "/" + name;
}

CommandResult RunShell(const std::string& command) {
    CommandResult r;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        r.output.append(buf, n);
    const int status = pclose(p);
    // Output is read from stdout only. A command ended by a signal, or one popen could not start,
    // reports -1.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

ChildProcess::~ChildProcess() {
    // Only a child that was started and not yet reaped is killed. It is then reaped so no zombie
    // is left behind.
    if (m_pid > 0 && !m_status) {
        ::kill(m_pid, SIGKILL);
        Wait(std::chrono::seconds(5));
    }
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::string& programFolder, const std::vector<std::string>& extraEnv) {
    std::string path = ProgramPath(program);
    std::vector<std::string> argvStore{path};
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
        // Any inherited ZENTROVA_HOME is dropped, so the child sees only the test folder's value
        // added next. extraEnv entries are added after it.
        if (std::string_view(*e).starts_with("ZENTROVA_HOME="))
            continue;
        envStore.emplace_back(*e);
    }
    envStore.push_back("ZENTROVA_HOME=" + programFolder);
    envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    static int counter = 0;
    // The pid and a per-process counter give each child its own stderr file, so several children
    // started in one folder do not overwrite each other's output.
    m_stderrPath = programFolder + "/stderr-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + ".txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, m_stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // On failure, m_pid and any earlier status are left as they were.
    if (rc != 0)
        return false;
    m_pid = pid;
    m_status.reset();
    return true;
}

bool ChildProcess::Running() {
    if (m_pid <= 0 || m_status)
        return false;
    int status = 0;
    // A child reaped here has its status cached, and later calls return false without calling
    // waitpid again.
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_status = status;
        return false;
    }
    return true;
}

void ChildProcess::Signal(int sig) {
    // A reaped child is not signalled, because its pid may already belong to another process.
    if (m_pid > 0 && !m_status)
        ::kill(m_pid, sig);
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds timeout) {
    if (m_status)
        return m_status;
    if (m_pid <= 0)
        return std::nullopt;
    // Waits by polling Running, which does the reaping. After a time-out m_status is still empty,
    // and so is the result.
    WaitFor([&] { return !Running(); }, timeout);
    return m_status;
}

std::string ChildProcess::Stderr() const {
    return ReadFileBytes(m_stderrPath);
}

int FreeTcpPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

int ConnectLoopback(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool WaitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (pred())
            return true;
        // The predicate is always checked at least once before the deadline is looked at, even
        // with a zero time-out.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::vector<pid_t> ProcessesWhere(const std::function<bool(const std::string& procFolder)>& pred) {
    std::vector<pid_t> pids;
    DIR* proc = opendir("/proc");
    if (!proc)
        return pids;
    while (dirent* e = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        // Only all-digit names are processes. Entries such as self leave end short of the
        // terminator and are skipped.
        if (*end != '\0' || pid <= 0)
            continue;
        if (pred(std::string("/proc/") + e->d_name))
            pids.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return pids;
}

std::vector<pid_t> ProcessesOf(const std::string& programPath) {
    return ProcessesWhere([&](const std::string& procFolder) {
        // Only the first NUL-terminated argument is compared, and it must equal programPath
        // exactly.
        std::string cmdline = ReadFileBytes(procFolder + "/cmdline");
        // A process that has ended but is not reaped yet has an empty command line.
        return cmdline.substr(0, cmdline.find('\0')) == programPath;
    });
}

} // namespace zentrova::test
