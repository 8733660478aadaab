// The real tessbar's headless scan against the simulated UPS on a pseudo-terminal mapped through
// [ComPorts], with a recording systemctl stand-in; then the real agent of the new line.
#include "shared/IniDocument.h"
#include "shared/ProcessRunner.h"
#include "shared/Tini.h"

#include "tests/support/SimulatedUps.h"
#include "tests/support/TestSupport.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace zentrova::test {
namespace {

using namespace std::chrono_literals;

// Each test gets its own temporary program folder and a simulated UPS started inside it; tessbar,
// the agent and zentrovactl all run with that folder as their working folder, so every file they
// read or write stays in it.
class TessbarScanTest : public testing::Test {
protected:
    // The simulator has to be running before a test writes its configuration. The empty by-id and
    // dev folders, passed to tessbar through Env(), mean that device discovery sees only the links
    // a test creates itself.
    void SetUp() override {
        ASSERT_TRUE(ups.Start()) << ups.Process().Stderr();
        std::filesystem::create_directories(folder.Path() + "/by-id");
        std::filesystem::create_directories(folder.Path() + "/dev");
    }
    // exitCode stays -1 when the shell cannot be started, when the 60 s wait runs out, or when the
    // program ends on a signal. took runs from just before the start to the end of the wait.
    struct Result {
        int exitCode = -1;
        std::string out, err;
        std::chrono::milliseconds took{};
    };
    // ZENTROVA_SYSTEMCTL names the script in the test tools folder, and that script appends each
    // call to FAKE_SYSTEMCTL_LOG. Tests read the service's stop and start order from that log
    // instead of touching the system service.
    std::vector<std::string> Env() const {
        return {"ZENTROVA_SYSTEMCTL=" + std::string(ZENTROVA_TEST_TOOLS_DIR) + "/fake-systemctl.sh",
                "FAKE_SYSTEMCTL_LOG=" + folder.Path() + "/systemctl.log",
                "ZENTROVA_SERIAL_BY_ID=" + folder.Path() + "/by-id", "ZENTROVA_DEV_FOLDER=" + folder.Path() + "/dev"};
    }
    // tessbar runs under /bin/sh so that its standard output goes to a file. Its standard error is
    // still collected by ChildProcess, so out and err come back separately.
    Result Tessbar(std::vector<std::string> args) {
        std::string outPath = folder.Path() + "/tessbar-out.txt";
        // With -c, the word after the script becomes $0 and the rest become "$@". For example,
        // {"-c", script, path, "--scan"} runs path --scan. exec replaces the shell, so the status
        // waited on is tessbar's own.
        std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" >\"$TB_OUT\"", ProgramPath("tessbar")};
        shell.insert(shell.end(), args.begin(), args.end());
        auto env = Env();
        env.push_back("TB_OUT=" + outPath);
        ChildProcess p;
        Result r;
        auto start = std::chrono::steady_clock::now();
        if (!p.Start("/bin/sh", shell, folder.Path(), env))
            return r;
        // An empty status means the wait timed out; exitCode then keeps -1.
        auto status = p.Wait(60s);
        r.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // Only a normal exit sets exitCode. A death by signal leaves -1, which fails every check
        // for 0, 1 or 2.
        if (status && WIFEXITED(*status))
            r.exitCode = WEXITSTATUS(*status);
        r.out = ReadFileBytes(outPath);
        r.err = p.Stderr();
        return r;
    }
    // The file is parsed again from disk on each call, so a check always sees what the last run
    // saved. An absent section or key compares as the text "<missing>".
    std::string Key(const std::string& section, const std::string& key) const {
        return IniDocument(folder.ReadData("Tessbar.ini")).Get(section, key).value_or("<missing>");
    }
    std::string SystemctlCalls() const { return ReadFileBytes(folder.Path() + "/systemctl.log"); }
    // Gives a path inside the folder that is never created, so the port is mapped in [ComPorts]
    // but nothing exists to open.
    std::string Missing(int n) const { return folder.Path() + "/missing" + std::to_string(n); }

    // folder must be declared before ups: members are initialised in declaration order, and ups is
    // built from folder.Path().
    TempProgramFolder folder;
    SimulatedUps ups{folder.Path()};
};

// Only COM3 leads to the simulator. COM1, COM2 and COM4 are absent and produce no log line.
// [Other] belongs to nobody here and must come through the save unchanged.
TEST_F(TessbarScanTest, FindsTheSmartUpsOnTheThirdPortAndAddsItsLine) {
    folder.WriteData("Tessbar.ini", "[ComPorts]\nCOM1=" + Missing(1) + "\nCOM2=" + Missing(2) + "\nCOM3=" + ups.Link() +
                                        "\nCOM4=" + Missing(4) + "\n[Other]\nKeep=1\n");
    Result r = Tessbar({"--scan", "--add", "--json", "--no-modbus"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "Поиск ИБП...\nCOM3...ok\nПоиск ИБП завершен...\n");
    // The first line in a file with no [Harvola] gets agent port 7051, one above the default
    // highest port 7050, on 127.0.0.1.
    EXPECT_EQ(r.out, "{\"found\":[{\"connect\":\"COM3\",\"name\":\"Simulated UPS 1500\",\"line\":1,"
                     "\"address\":\"127.0.0.1\",\"port\":7051}],\"saved\":true}\n");
    EXPECT_EQ(Key("Harvola", "LineCount"), "1");
    EXPECT_EQ(Key("Ups1", "ComPort"), "COM3");
    EXPECT_EQ(Key("Ups1", "UDPport"), "7051");
    EXPECT_EQ(Key("Ups1", "UPSName"), "Simulated UPS 1500");
    EXPECT_EQ(Key("Other", "Keep"), "1");
    std::string calls = SystemctlCalls();
    // Finding "stop" before the last "start" shows the service was stopped for the scan and
    // started again afterwards.
    ASSERT_NE(calls.find("stop"), std::string::npos) << calls;
    EXPECT_LT(calls.find("stop"), calls.rfind("start")) << calls;
    // The search's own pauses: 3 x 0.6 s for the missing ports, 1.3 s for the UPS.
    std::printf("[ figure ] 4-port search (3 missing + simulator), whole program: %lld ms\n",
                static_cast<long long>(r.took.count()));

    // A second scan finds the same UPS and adds nothing.
    Result again = Tessbar({"--scan", "--add", "--no-modbus"});
    // The same UPS is found again but matches the existing line, so nothing is added; exit code 1
    // is also what a scan that finds nothing returns.
    EXPECT_EQ(again.exitCode, 1) << again.err;
    EXPECT_EQ(again.err, "Поиск ИБП...\nCOM3...ok, ИБП уже есть в таблице (COM3)\nПоиск ИБП завершен...\n");
    EXPECT_EQ(Key("Harvola", "LineCount"), "1");

    // The agent of the new line answers.
    ups.Stop();
    ASSERT_TRUE(ups.Start());
    // The agent is moved off the saved 7051 to a port that is free on this machine, so it can
    // listen.
    int port = FreeTcpPort();
    ASSERT_TRUE(Tini(folder.DataPath("Tessbar.ini")).WriteInteger("Ups1", "UDPport", port));
    // Short intervals let the agent report ready data well inside the 30 s wait below.
    ASSERT_TRUE(Tini(folder.DataPath("Tessbar.ini")).WriteInteger("Harvola", "Write_Wait_ReadInterval", 30));
    ASSERT_TRUE(Tini(folder.DataPath("Tessbar.ini")).WriteInteger("Harvola", "UpsStateUpdateInterval", 1));
    ChildProcess agent;
    // The agent runs in the same folder, so it reads the Tessbar.ini the scan has just written.
    ASSERT_TRUE(agent.Start("nodrik", {"start", "1"}, folder.Path()));
    EXPECT_TRUE(WaitFor(
        [&] {
            // The same exec trick, here with zentrovactl's standard error sent to /dev/null. Each
            // poll is limited to 10 s and repeats until the raw state reports that data is ready.
            RunResult ctl = RunAndWait({"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>/dev/null", ProgramPath("zentrovactl"),
                                        "--agent", "127.0.0.1:" + std::to_string(port), "state", "--raw"},
                                       10s, true);
            return ctl.exited && ctl.exitCode == 0 && ctl.output.find("Данные готовы: да") != std::string::npos;
        },
        30s))
        << agent.Stderr();
}

TEST_F(TessbarScanTest, AScanNeverAddsALineOverADisabledLinesSectionAndReportsNothingAdded) {
    // Line 2 disabled by lowering the count: its section keeps its settings.
    const std::string bytes = "[Harvola]\nLineCount=1\n[ComPorts]\nCOM1=" + ups.Link() +
                              "\n[Ups1]\nComPort=SNMP:APC:10.0.0.9\nUDPport=7050\n"
                              "[Ups2]\nComPort=COM7\nUDPport=7060\nSpinEditMinLoadEventFaul=22\n";
    folder.WriteData("Tessbar.ini", bytes);
    Result r = Tessbar({"--scan", "--add", "--json", "--no-modbus", "--ports", "1"});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("[Ups2]"), std::string::npos) << r.err;
    // The found entry has no line, address or port, because nothing was saved.
    EXPECT_EQ(r.out, "{\"found\":[{\"connect\":\"COM1\",\"name\":\"Simulated UPS 1500\"}],\"saved\":false}\n");
    EXPECT_EQ(folder.ReadData("Tessbar.ini"), bytes);
    // Without --json the same refusal prints the found UPS as a tab-separated connect string and
    // model.
    Result plain = Tessbar({"--scan", "--add", "--no-modbus", "--ports", "1"});
    EXPECT_EQ(plain.out, "COM1\tSimulated UPS 1500\n");
}

// Both mapped ports are absent and ComPortMax is 2. The UPS is reachable only through a by-id
// link, so it takes the next name, COM3, and gets a [ComPorts] entry for the link.
TEST_F(TessbarScanTest, UpsOnABeyondTheComPortsDeviceGetsAComPortsEntry) {
    folder.WriteData("Tessbar.ini",
                     "[Harvola]\nComPortMax=2\n[ComPorts]\nCOM1=" + Missing(1) + "\nCOM2=" + Missing(2) + "\n");
    std::string link = folder.Path() + "/by-id/usb-Sim_UPS_SIM0001234-if00-port0";
    // canonical resolves the simulator's link to the real terminal device, so the by-id link
    // points at the device itself rather than at another link.
    std::filesystem::create_symlink(std::filesystem::canonical(ups.Link()), link);
    Result r = Tessbar({"--scan", "--add", "--no-modbus"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find(link + "...ok"), std::string::npos) << r.err;
    // The plain output gives the port name, the model, the device path, and the new line's section
    // with its agent address.
    EXPECT_EQ(r.out, "COM3\tSimulated UPS 1500\t" + link + "\tUps1 127.0.0.1:7051\n");
    EXPECT_EQ(Key("ComPorts", "COM3"), link);
    EXPECT_EQ(Key("Ups1", "ComPort"), "COM3");
}

// A directory and a regular file are mapped as ports; neither is a terminal, so nothing is found
// and the exit code is 1.
TEST_F(TessbarScanTest, NothingFoundSaysSoAndBadPortsAreLogged) {
    std::filesystem::create_directories(folder.Path() + "/a-directory");
    folder.WriteData("plain-file", "not a terminal");
    folder.WriteData("Tessbar.ini", "[ComPorts]\nCOM1=" + folder.Path() +
                                        "/a-directory\nCOM2=" + folder.DataPath("plain-file") + "\n");
    Result r = Tessbar({"--scan", "--json", "--ports", "2", "--no-modbus"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_EQ(r.err, "Поиск ИБП...\nИБП не найдены...\n");
    EXPECT_EQ(r.out, "{\"found\":[],\"saved\":false}\n");
}

// Help prints the usage and exits 0 before the service is ever stopped, so the call log stays
// empty.
TEST_F(TessbarScanTest, HelpPrintsTheUsageWithoutAWindowOrTheService) {
    Result r = Tessbar({"--help"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("Usage: tessbar [/s]\n")) << r.out;
    EXPECT_NE(r.out.find("--scan"), std::string::npos);
    EXPECT_EQ(SystemctlCalls(), "");
}

// Thirty absent ports would take about 18 s. SIGTERM, sent once the log shows a completed call,
// must end the scan early and still leave the service started.
TEST_F(TessbarScanTest, TerminationEndsTheScanAndStartsTheService) {
    std::string ini = "[ComPorts]\n";
    for (int n = 1; n <= 30; ++n)
        ini += "COM" + std::to_string(n) + "=" + Missing(n) + "\n";
    folder.WriteData("Tessbar.ini", ini);
    ChildProcess p;
    ASSERT_TRUE(p.Start("tessbar", {"--scan", "--ports", "30"}, folder.Path(), Env()));
    ASSERT_TRUE(WaitFor([&] { return SystemctlCalls().find("done") != std::string::npos; }));
    p.Signal(SIGTERM);
    auto status = p.Wait(5s);
    ASSERT_TRUE(status.has_value());
    std::string calls = SystemctlCalls();
    EXPECT_LT(calls.find("stop"), calls.rfind("start")) << calls;
    // Ended after the port it was on, well before the 30 ports' 18 s.
    EXPECT_NE(p.Stderr().find("ИБП не найдены..."), std::string::npos) << p.Stderr();
}

// The window opens offscreen, stops the service, and must not start it while it stays open.
// SIGTERM then gives a normal exit, the service is started, and the file is left unchanged.
TEST_F(TessbarScanTest, WindowStopsTheServiceAndStartsItAgainOnSigterm) {
    folder.WriteData("Tessbar.ini", "[Harvola]\nLineCount=1\n[Ups1]\nComPort=COM1\nUDPport=7050\n");
    auto env = Env();
    env.push_back("QT_QPA_PLATFORM=offscreen");
    ChildProcess p;
    ASSERT_TRUE(p.Start("tessbar", {}, folder.Path(), env));
    ASSERT_TRUE(WaitFor([&] { return SystemctlCalls().find("done") != std::string::npos; })) << p.Stderr();
    EXPECT_EQ(SystemctlCalls().find("start"), std::string::npos);
    p.Signal(SIGTERM);
    auto status = p.Wait(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status)) << p.Stderr();
    std::string calls = SystemctlCalls();
    EXPECT_LT(calls.find("stop"), calls.rfind("start")) << calls;
    EXPECT_EQ(Key("Ups1", "ComPort"), "COM1"); // nothing saved, nothing lost
}

} // namespace
} // namespace zentrova::test
