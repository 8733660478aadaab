// The host service harvola as a program: started in a temporary program folder, with a stand-in
// agent that records its starts and stops, and once with the real agent.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

namespace zentrova::test {
namespace {

using namespace std::chrono_literals;

std::string Canonical(const std::string& path) {
    return std::filesystem::canonical(path).string();
}

std::vector<std::string> CommandLine(pid_t pid) {
    std::string raw = ReadFileBytes("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> args;
    std::istringstream in(raw);
    std::string arg;
    while (std::getline(in, arg, '\0'))
        args.push_back(arg);
    return args;
}

// The processes working in `folder`: the agents harvola started there, whatever their program.
std::vector<pid_t> ProcessesIn(const std::string& folder) {
    std::string wanted = Canonical(folder);
    return ProcessesWhere([&](const std::string& procFolder) {
        std::error_code ec;
        auto cwd = std::filesystem::read_symlink(procFolder + "/cwd", ec);
        return !ec && cwd == wanted;
    });
}

bool Exists(pid_t pid) {
    return kill(pid, 0) == 0 || errno != ESRCH;
}

class HarvolaTest : public ::testing::Test {
protected:
    // A failed test may leave harvola and its agents running: stop harvola first, so that it
    // starts nothing more, then whatever still works in the folder.
    void TearDown() override {
        m_harvola.Signal(SIGKILL);
        m_harvola.Wait(10s);
        for (pid_t pid : ProcessesIn(m_folder.Path()))
            kill(pid, SIGKILL);
    }

    void WriteLineCount(int lineCount) const {
        m_folder.WriteData("Tessbar.ini", "[Harvola]\r\nLineCount=" + std::to_string(lineCount) + "\r\n");
    }

    bool StartWithFakeAgent(const std::vector<std::string>& extraEnv = {}) {
        return m_harvola.Start("harvola", {"--agent", std::string(ZENTROVA_TEST_TOOLS_DIR) + "/fake-agent.sh"},
                               m_folder.Path(), extraEnv);
    }

    // Pids of the fake agents started for `line`, oldest first. The fake agent writes into its
    // working folder, so a record here also shows that it runs in the program folder.
    std::vector<pid_t> Records(const std::string& event, int line) const {
        std::istringstream in(ReadFileBytes(m_folder.Path() + "/fake-agent.log"));
        std::string word;
        int recordLine = 0;
        pid_t pid = 0;
        std::vector<pid_t> pids;
        while (in >> word >> recordLine >> pid) {
            if (word == event && recordLine == line)
                pids.push_back(pid);
        }
        return pids;
    }
    std::vector<pid_t> Starts(int line) const { return Records("start", line); }
    bool Stopped(int line, pid_t pid) const {
        std::vector<pid_t> stops = Records("stop", line);
        return std::find(stops.begin(), stops.end(), pid) != stops.end();
    }

    bool HasLogged(const std::string& text) const { return m_harvola.Stderr().find(text) != std::string::npos; }

    void ExpectCleanExit() {
        std::optional<int> status = m_harvola.Wait(40s);
        ASSERT_TRUE(status) << m_harvola.Stderr();
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status << "\n"
                                                                     << m_harvola.Stderr();
    }

    TempProgramFolder m_folder;
    ChildProcess m_harvola;
};

TEST_F(HarvolaTest, StartsOneAgentPerLineAndRestartsOneThatEnds) {
    WriteLineCount(2);
    ASSERT_TRUE(StartWithFakeAgent());
    ASSERT_TRUE(WaitFor([&] { return Starts(1).size() == 1 && Starts(2).size() == 1; })) << m_harvola.Stderr();
    pid_t first = Starts(1)[0];
    pid_t second = Starts(2)[0];

    kill(first, SIGKILL);
    ASSERT_TRUE(WaitFor([&] { return Starts(1).size() == 2; })) << m_harvola.Stderr();
    EXPECT_NE(Starts(1)[1], first);
    EXPECT_EQ(Starts(2), std::vector<pid_t>{second});
    EXPECT_TRUE(HasLogged("agent 1 (pid " + std::to_string(first) + ") ended by signal 9")) << m_harvola.Stderr();
}

// A reload stops the lines above the new count and restarts only those whose own section or used
// Harvola keys changed: an unchanged line keeps running (and, in a mains failure, its time on
// battery).
TEST_F(HarvolaTest, SighupStopsTheLinesAboveTheNewCountAndRestartsOnlyChangedLines) {
    WriteLineCount(2);
    ASSERT_TRUE(StartWithFakeAgent());
    ASSERT_TRUE(WaitFor([&] { return Starts(1).size() == 1 && Starts(2).size() == 1; })) << m_harvola.Stderr();
    pid_t first = Starts(1)[0];
    pid_t second = Starts(2)[0];

    WriteLineCount(1);
    m_harvola.Signal(SIGHUP);
    ASSERT_TRUE(WaitFor([&] {
        return Stopped(2, second) && HasLogged("agent 1 (pid " + std::to_string(first) + ") kept");
    })) << m_harvola.Stderr();
    EXPECT_FALSE(Stopped(1, first));

    // Line 1's own section changes: it is restarted; line 2 comes back.
    m_folder.WriteData("Tessbar.ini", "[Harvola]\r\nLineCount=2\r\n[Ups1]\r\nComPort=COM7\r\n");
    m_harvola.Signal(SIGHUP);
    ASSERT_TRUE(WaitFor([&] { return Starts(1).size() == 2 && Starts(2).size() == 2; })) << m_harvola.Stderr();
    EXPECT_TRUE(Stopped(1, first));

    // A setting of a protective action changes for line 2 only.
    m_folder.WriteData("Tessbar.ini",
                       "[Harvola]\r\nLineCount=2\r\n[Ups1]\r\nComPort=COM7\r\n[Ups2]\r\nSpinEditOverHeatVal=45\r\n");
    m_harvola.Signal(SIGHUP);
    ASSERT_TRUE(WaitFor([&] { return Starts(2).size() == 3; })) << m_harvola.Stderr();
    // A used Harvola key changes: every line is restarted.
    m_folder.WriteData("Tessbar.ini", "[Harvola]\r\nLineCount=2\r\nCommunity=private\r\n[Ups1]\r\nComPort=COM7\r\n"
                                      "[Ups2]\r\nSpinEditOverHeatVal=45\r\n");
    m_harvola.Signal(SIGHUP);
    ASSERT_TRUE(WaitFor([&] { return Starts(1).size() == 3 && Starts(2).size() == 4; })) << m_harvola.Stderr();
    // Line 1's mail settings edited by hand, then the notification service's address.
    m_folder.WriteData("Tessbar.ini", "[Harvola]\r\nLineCount=2\r\nCommunity=private\r\n[Ups1]\r\nComPort=COM7\r\n"
                                      "MessageToEdit=admin@example.org\r\n[Ups2]\r\nSpinEditOverHeatVal=45\r\n");
    m_harvola.Signal(SIGHUP);
    ASSERT_TRUE(WaitFor([&] { return Starts(1).size() == 4; })) << m_harvola.Stderr();
    m_folder.WriteData("Tessbar.ini", "[Harvola]\r\nLineCount=2\r\nCommunity=private\r\n"
                                      "NotifyServiceUrl=https://notify.example.org\r\n[Ups1]\r\nComPort=COM7\r\n"
                                      "MessageToEdit=admin@example.org\r\n[Ups2]\r\nSpinEditOverHeatVal=45\r\n");
    m_harvola.Signal(SIGHUP);
    ASSERT_TRUE(WaitFor([&] { return Starts(1).size() == 5 && Starts(2).size() == 5; })) << m_harvola.Stderr();

    m_harvola.Signal(SIGTERM);
    ExpectCleanExit();
    // Every agent ended because it was asked to; none was taken for a failure and restarted.
    EXPECT_FALSE(HasLogged("restarting")) << m_harvola.Stderr();
    EXPECT_EQ(Starts(1).size(), 5u);
    EXPECT_EQ(Starts(2).size(), 5u);
}

TEST_F(HarvolaTest, SigtermStopsEveryAgentAndEndsWithZero) {
    WriteLineCount(2);
    ASSERT_TRUE(StartWithFakeAgent());
    ASSERT_TRUE(WaitFor([&] { return Starts(1).size() == 1 && Starts(2).size() == 1; })) << m_harvola.Stderr();

    m_harvola.Signal(SIGTERM);
    ExpectCleanExit();
    for (int line : {1, 2}) {
        pid_t pid = Starts(line)[0];
        EXPECT_TRUE(Stopped(line, pid)) << "agent " << line;
        EXPECT_FALSE(Exists(pid)) << "agent " << line;
    }
}

TEST_F(HarvolaTest, AnAgentThatIgnoresSigtermIsKilledAfterItsGracePeriod) {
    WriteLineCount(1);
    ASSERT_TRUE(StartWithFakeAgent({"FAKE_AGENT_IGNORE_TERM=1"}));
    ASSERT_TRUE(WaitFor([&] { return Starts(1).size() == 1; })) << m_harvola.Stderr();

    m_harvola.Signal(SIGTERM);
    ExpectCleanExit();
    EXPECT_FALSE(Exists(Starts(1)[0]));
    EXPECT_TRUE(HasLogged("did not stop")) << m_harvola.Stderr();
}

TEST_F(HarvolaTest, AMissingAgentProgramDoesNotEndTheService) {
    WriteLineCount(1);
    ASSERT_TRUE(m_harvola.Start("harvola", {"--agent", m_folder.Path() + "/no-such-agent"}, m_folder.Path()));
    ASSERT_TRUE(WaitFor([&] { return HasLogged("cannot start agent 1"); })) << m_harvola.Stderr();
    EXPECT_TRUE(m_harvola.Running());

    m_harvola.Signal(SIGTERM);
    ExpectCleanExit();
}

struct ConfigurationCase {
    const char* name;
    bool removeDataFolder;
    std::optional<std::string> tessbarIni;
};

class HarvolaConfigurationTest : public HarvolaTest, public ::testing::WithParamInterface<ConfigurationCase> {};

TEST_P(HarvolaConfigurationTest, StartsNoAgentAndStillEndsCleanly) {
    if (GetParam().removeDataFolder)
        std::filesystem::remove_all(m_folder.Path() + "/Data");
    if (GetParam().tessbarIni)
        m_folder.WriteData("Tessbar.ini", *GetParam().tessbarIni);
    ASSERT_TRUE(StartWithFakeAgent());
    ASSERT_TRUE(WaitFor([&] { return HasLogged("starting 0 agent(s)"); })) << m_harvola.Stderr();
    // An administrator reading the journal learns why nothing runs and what to do.
    ASSERT_TRUE(WaitFor([&] { return HasLogged("no UPS line is configured in "); })) << m_harvola.Stderr();

    // Reading the configuration again must not trip over it either.
    m_harvola.Signal(SIGHUP);
    ASSERT_TRUE(WaitFor([&] { return HasLogged("configuration read again: 0 line(s)"); })) << m_harvola.Stderr();
    m_harvola.Signal(SIGTERM);
    ExpectCleanExit();
    EXPECT_TRUE(Starts(1).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HarvolaConfigurationTest,
    ::testing::Values(ConfigurationCase{"NoDataFolder", true, std::nullopt},
                      ConfigurationCase{"NoConfigurationFile", false, std::nullopt},
                      ConfigurationCase{"NoHarvolaSection", false, "[Ups1]\r\nComPort=COM1\r\n"},
                      ConfigurationCase{"LineCountNotANumber", false, "[Harvola]\r\nLineCount=two\r\n"},
                      ConfigurationCase{"NegativeLineCount", false, "[Harvola]\r\nLineCount=-2\r\n"}),
    [](const ::testing::TestParamInfo<ConfigurationCase>& info) { return info.param.name; });

TEST_F(HarvolaTest, HostsTheRealAgents) {
    m_folder.WriteData("Tessbar.ini", "[Harvola]\r\nLineCount=2\r\n"
                                      "[Ups1]\r\nComPort=\r\nUPSserverIP=127.0.0.1\r\nUDPport=" +
                                          std::to_string(FreeTcpPort()) +
                                          "\r\n"
                                          "[Ups2]\r\nComPort=\r\nUPSserverIP=127.0.0.1\r\nUDPport=" +
                                          std::to_string(FreeTcpPort()) + "\r\n");
    ASSERT_TRUE(m_harvola.Start("harvola", {}, m_folder.Path()));

    std::string nodrik = Canonical(ProgramPath("nodrik"));
    std::string folder = Canonical(m_folder.Path());
    auto agentLines = [&] {
        std::multiset<std::string> lines;
        for (pid_t pid : ProcessesOf(nodrik)) {
            std::error_code ec;
            auto cwd = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec);
            std::vector<std::string> args = CommandLine(pid);
            if (!ec && cwd == folder && args.size() == 3 && args[1] == "start")
                lines.insert(args[2]);
        }
        return lines;
    };
    ASSERT_TRUE(WaitFor(
        [&] {
            return agentLines() == std::multiset<std::string>{"1", "2"};
        },
        20s))
        << m_harvola.Stderr();

    m_harvola.Signal(SIGTERM);
    ExpectCleanExit();
    EXPECT_TRUE(agentLines().empty());
}

// An address with an escape in it (as an editor may have let through): the agent runs and
// protects, but says it cannot listen, with the address made visible and the reason, and the
// service says the line is up but deaf.
TEST_F(HarvolaTest, AnAgentThatCannotListenIsReportedDeaf) {
    const int port = FreeTcpPort();
    m_folder.WriteData("Tessbar.ini", "[Harvola]\r\nLineCount=1\r\n"
                                      "[Ups1]\r\nComPort=\r\nUPSserverIP=127.0.0.1\x1b\r\nUDPport=" +
                                          std::to_string(port) + "\r\n");
    ASSERT_TRUE(m_harvola.Start("harvola", {}, m_folder.Path()));
    ASSERT_TRUE(WaitFor(
        [&] {
            return HasLogged("cannot listen for consoles on \"127.0.0.1\\x1B\" port " + std::to_string(port) + ": ");
        },
        30s))
        << m_harvola.Stderr();
    ASSERT_TRUE(WaitFor(
        [&] {
            return HasLogged(") is up but deaf: its address \"127.0.0.1\\x1B\" port " + std::to_string(port) +
                             " holds control characters");
        },
        30s))
        << m_harvola.Stderr();
    m_harvola.Signal(SIGTERM);
    ExpectCleanExit();
}

} // namespace
} // namespace zentrova::test
