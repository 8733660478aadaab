/*
 * Tests SplitCommandLine's quoting rules from a table of cases, then RunAndWait and SpawnProcess
 * for exit reporting, output capture, timeouts, failed starts, working folder and the state a
 * child starts in. RunResult keeps started, exited with exitCode, and the captured output apart: a
 * death by signal counts as exited with exitCode -1, and a timeout leaves exited false. TearDown
 * checks after every RunAndWait test that no child is left unreaped, so a helper that forgets to
 * wait fails even when its result looks right.
 */
#include "shared/ProcessRunner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace zentrova {
namespace {

using namespace std::chrono_literals;

// One table row: the name appended to the test name, the line to split and the arguments it must
// give.
struct SplitCase {
    const char* name;
    std::string_view commandLine;
    std::vector<std::string> arguments;
};

class SplitCommandLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLineTest, GivesTheArguments) {
    EXPECT_EQ(SplitCommandLine(GetParam().commandLine), GetParam().arguments);
}

// Outside quotes a backslash is kept as text, so in BackslashIsPlainOutsideQuotes the \"a gives a
// kept backslash, then a quote running to the end, joined into "\a".
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLineTest,
    ::testing::Values(SplitCase{"Empty", "", {}}, SplitCase{"OnlyBlanks", " \t  ", {}},
                      SplitCase{"BlanksSeparate",
                                "  systemctl  poweroff\t--ignore-inhibitors ",
                                {"systemctl", "poweroff", "--ignore-inhibitors"}},
                      SplitCase{"QuotesGroup", R"("/opt/my tools/beep" -f 440)", {"/opt/my tools/beep", "-f", "440"}},
                      SplitCase{"QuotesJoinAdjacentText", R"(--name="a b"c)", {"--name=a bc"}},
                      SplitCase{"EmptyQuotesGiveEmptyArgument", R"(a "" b)", {"a", "", "b"}},
                      SplitCase{"BackslashEscapesInsideQuotes", R"("say \"hi\" \\ now")", {R"(say "hi" \ now)"}},
                      SplitCase{"BackslashIsPlainOutsideQuotes", R"(C:\dir\x.exe \"a)", {R"(C:\dir\x.exe)", R"(\a)"}},
                      SplitCase{"UnterminatedQuoteRunsToTheEnd", R"(a "b  c)", {"a", "b  c"}},
                      SplitCase{"ShellSyntaxIsPlainText", "rm $(x) | echo;>f *", {"rm", "$(x)", "|", "echo;>f", "*"}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

class RunAndWaitTest : public ::testing::Test {
protected:
    // Whatever a test started must have been reaped: no zombie stays behind.
    void TearDown() override {
        // Cleared first so that the check below sees the errno set by this waitpid and not one
        // left over from the test.
        errno = 0;
        // With pid -1 and WNOHANG, waitpid fails with ECHILD only when the process has no children
        // at all; a zombie or a still-running child would give its pid or 0 instead.
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }
};

TEST_F(RunAndWaitTest, ReportsHowTheProgramEnded) {
    RunResult r = RunAndWait({"/bin/sh", "-c", "exit 3"}, 30s);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 3);

    // The shell kills itself with SIGKILL, which must be reported as exited with exitCode -1.
    r = RunAndWait({"/bin/sh", "-c", "kill -9 $$"}, 30s);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, -1);
}

TEST_F(RunAndWaitTest, CapturesOutputOfAProgramFoundInPath) {
    RunResult r = RunAndWait({"echo", "hello  world"}, 30s, true);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output, "hello  world\n");
}

TEST_F(RunAndWaitTest, CapturesMoreOutputThanAPipeHolds) {
    // 200000 bytes is more than a Linux pipe holds by default (64 KiB), so the output has to be
    // drained while the child runs, or head would block until the timeout.
    RunResult r = RunAndWait({"head", "-c", "200000", "/dev/zero"}, 30s, true);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.output.size(), 200000u);
}

TEST_F(RunAndWaitTest, KillsAndReapsAProgramThatOverrunsItsTime) {
    auto start = std::chrono::steady_clock::now();
    // The 200 ms limit must end the 60 s sleep; the 50 s bound only proves that RunAndWait did not
    // wait for the sleep to finish.
    RunResult r = RunAndWait({"sleep", "60"}, 200ms, true);
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 50s);
}

TEST_F(RunAndWaitTest, ReturnsWhenTheProgramEndsThoughADescendantHoldsItsOutput) {
    // The backgrounded sleep inherits the output pipe and keeps it open, so RunAndWait has to
    // return when the shell exits rather than at end of file on the pipe.
    RunResult r = RunAndWait({"/bin/sh", "-c", "sleep 60 & echo $!"}, 40s, true);
    // The shell printed the sleep's pid; it is killed so it does not outlive the test. atoi gives
    // 0 when there is no number, and the last check catches that.
    pid_t descendant = static_cast<pid_t>(std::atoi(r.output.c_str()));
    if (descendant > 0)
        kill(descendant, SIGKILL);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_GT(descendant, 0);
}

TEST_F(RunAndWaitTest, AProgramThatCannotBeStartedIsReportedAsSuch) {
    // An absolute path that does not exist, a name not found in PATH, an empty argument list and
    // an empty program name must all count as not started.
    for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
             {"/nonexistent/zentrova-program"}, {"zentrova-no-such-program-in-path"}, {}, {""}}) {
        SCOPED_TRACE(argv.empty() ? "(no arguments)" : argv[0]);
        RunResult r = RunAndWait(argv, 30s, true);
        EXPECT_FALSE(r.started);
        EXPECT_FALSE(r.exited);
    }
    // A failed start gives an empty optional, and errno must be left at ENOENT.
    errno = 0;
    EXPECT_FALSE(SpawnProcess({"/nonexistent/zentrova-program"}));
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(RunAndWaitTest, RunsInTheWorkingFolder) {
    // canonical resolves any symlink in the temp path, so the folder string matches what pwd
    // prints.
    std::string folder = std::filesystem::canonical(std::filesystem::temp_directory_path()).string();
    RunResult r = RunAndWait({"pwd"}, 30s, true, folder);
    EXPECT_EQ(r.output, folder + "\n");

    // "sh" fills $0, so the folder arrives as $1; the test command exits 0 only if the child's
    // working directory equals it.
    std::optional<pid_t> pid = SpawnProcess({"/bin/sh", "-c", "[ \"$(pwd)\" = \"$1\" ]", "sh", folder}, folder);
    ASSERT_TRUE(pid);
    int status = 0;
    ASSERT_EQ(waitpid(*pid, &status, 0), *pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // A working folder that does not exist must make the start fail instead of running in the
    // current folder.
    EXPECT_FALSE(RunAndWait({"pwd"}, 30s, true, folder + "/zentrova-no-such-folder").started);
}

// Reads a hex mask from a /proc status line; for example "SigIgn:\t0000000000001000" gives 0x1000,
// bit 12, which is signal 13 (SIGPIPE), because stoull skips the leading tab.
unsigned long long StatusMask(const std::string& status, const std::string& field) {
    std::istringstream in(status);
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(field + ":"))
            return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    }
    // A missing field fails the test and returns all bits set, so the mask checks that follow fail
    // too instead of passing on 0.
    ADD_FAILURE() << field << " missing in:\n" << status;
    return ~0ull;
}

// A daemon blocks its termination signals to take them synchronously and ignores SIGPIPE; none of
// that, nor its descriptors, may reach the programs it starts.
TEST_F(RunAndWaitTest, TheChildStartsWithCleanSignalsStdinAndDescriptors) {
    sigset_t blocked, old;
    sigemptyset(&blocked);
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGCHLD})
        sigaddset(&blocked, sig);
    // The signal mask survives fork and exec, so RunAndWait has to clear it in the child for
    // SigBlk to read 0.
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &old), 0);
    struct sigaction ignore {
    }, oldPipe{};
    ignore.sa_handler = SIG_IGN;
    // An ignored disposition also survives exec, unlike a handler, so the child has to put SIGPIPE
    // back to default itself.
    sigaction(SIGPIPE, &ignore, &oldPipe);
    // Its descriptor number is put into the script; if /proc/self/fd shows it in the child, the
    // script prints "leaked".
    int inherited = open("/dev/null", O_RDONLY); // deliberately without O_CLOEXEC

    // The builtins run in the shell itself, so /proc/self is the process that was started.
    std::string script = "while read -r l; do case $l in Sig*) echo \"$l\";; esac; done </proc/self/status; "
                         "echo \"stdin:$(readlink /proc/self/fd/0)\"; "
                         "[ -e /proc/self/fd/" +
                         std::to_string(inherited) + " ] && echo leaked; exit 0";
    RunResult r = RunAndWait({"/bin/sh", "-c", script}, 30s, true);

    // The test process gets its descriptor, SIGPIPE disposition and mask back before any assertion
    // can return early.
    close(inherited);
    sigaction(SIGPIPE, &oldPipe, nullptr);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);

    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(StatusMask(r.output, "SigBlk"), 0u) << r.output;
    unsigned long long ignored = StatusMask(r.output, "SigIgn");
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGCHLD})
        EXPECT_EQ(ignored & (1ull << (sig - 1)), 0u) << "signal " << sig << " ignored: " << r.output;
    EXPECT_NE(r.output.find("stdin:/dev/null"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("leaked"), std::string::npos) << r.output;
}

} // namespace
} // namespace zentrova
