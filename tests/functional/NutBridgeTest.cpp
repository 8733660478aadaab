// zentrova-nutd against NUT clients nobody here wrote (upsc, python3-nut's PyNUT, upsmon as a
// secondary), with the real agent on the simulated UPS, and against a table of bad input. upsmon's
// shutdown command is a recording stand-in and its power-down flag lives in the test folder.
#include "tests/support/AgentLine.h"
#include "tests/support/LineClient.h"
#include "tests/support/TestSupport.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace zentrova::test {
namespace {

using namespace std::chrono_literals;

class NutBridgeTest : public testing::Test {
protected:
    void SetUp() override {
        // The simulator must be running before SetUp returns, because Start launches the agent
        // against it. If it fails to start, its stderr is shown.
        ASSERT_TRUE(upsLine.StartUps()) << ups.Process().Stderr();
        // One port per test. Start writes it into the [Nut] Listen key, and Status, Where and
        // every LineClient connect to it.
        nutPort = FreeTcpPort();
        // The script is called with a file path followed by the call's arguments. The tests treat
        // an empty file as "that command never ran".
        recorder = std::filesystem::path(ZENTROVA_TEST_TOOLS_DIR) / "record-call.sh";
        agentCalls = folder.Path() + "/agent-calls.txt";
        usersPath = folder.Path() + "/nut.users";
        // The user the way an administrator adds one (the password from stdin, as in scripts).
        CommandResult added = RunShell("printf 's3cret\\n' | " + ProgramPath("zentrovactl") +
                                       " nut-user add mon --users " + usersPath + " 2>&1");
        // The password comes from stdin through printf. A non-zero exit fails SetUp, and the
        // tool's combined output is shown.
        ASSERT_EQ(added.exitCode, 0) << added.output;
        // The users file must be readable and writable by its owner only, so only the low nine
        // permission bits are compared.
        struct stat st {};
        ASSERT_EQ(stat(usersPath.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // The file holds a line that starts with the user name and then a hash marker, not the
        // plain password.
        EXPECT_TRUE(ReadFileBytes(usersPath).starts_with("mon:$y$"));
    }
    void TearDown() override {
        // upsmon runs only in the secondary test. SIGTERM and a 5 s wait stop it before the
        // fixture's folder goes away.
        if (upsmon.Running()) {
            upsmon.Signal(SIGTERM);
            upsmon.Wait(5s);
        }
        // upsmon 2.8.0 keeps its pid file in /run/nut whatever its state path; leave none of ours.
        if (upsmonPid > 0 && ReadFileBytes("/run/nut/upsmon.pid").starts_with(std::to_string(upsmonPid)))
            std::filesystem::remove("/run/nut/upsmon.pid");
    }

    // Line 1: the agent on the simulated UPS; line 2: an agent that never runs. The agent keeps its
    // default wait for the UPS's answers: on a loaded machine a shorter one loses answers, and the
    // agent takes a lost charge reading for an empty battery.
    void Start(const std::string& upsKeys = "") {
        // The ini layout is as follows. [Harvola] declares two lines and sends the agent's
        // shutdown command to the recorder. [Ups1] comes from AgentLine plus the name and the
        // test's extra keys. [Ups2] names a port that was free when it was picked and has no agent
        // behind it. [Nut] gives the listen address and the users file.
        folder.WriteData(
            "Tessbar.ini",
            AgentLine::HarvolaSection(2, "ShutdownCommand=" + recorder + " " + agentCalls + " shutdown\n") +
                upsLine.Section("UPSName=Server room\n" + upsKeys) +
                "[Ups2]\nComPort=COM9\nUPSserverIP=127.0.0.1\nUDPport=" + std::to_string(FreeTcpPort()) +
                "\n[Nut]\nListen=127.0.0.1:" + std::to_string(nutPort) + "\nUsers=" + usersPath + "\n");
        ASSERT_TRUE(upsLine.StartAgent(folder.Path()));
        ASSERT_TRUE(bridge.Start("zentrova-nutd", {}, folder.Path()));
        // "OL" for ups1 can only appear once data has flowed from the simulator through the agent
        // to the bridge. The 40 s allow for the agent's default answer wait on a loaded machine.
        ASSERT_TRUE(WaitFor([&] { return Status() == "OL"; }, 40s)) << agent.Stderr() << bridge.Stderr();
    }
    // Returns the text between the quotes of the VAR reply. The head is 21 characters, so `VAR
    // ups1 ups.status "OB LB"` yields `OB LB`: substr starts at 21 and drops the closing quote.
    // Returns an empty string when the connection fails, the reply is an ERR line, or no reply
    // comes.
    std::string Status() {
        LineClient c(nutPort);
        auto answer = c.Connected() ? c.Ask("GET VAR ups1 ups.status") : std::nullopt;
        const std::string head = "VAR ups1 ups.status \"";
        return answer && answer->starts_with(head) ? answer->substr(head.size(), answer->size() - head.size() - 1) : "";
    }
    // This is the host:port form that upsc expects after "ups1@".
    std::string Where() const { return "127.0.0.1:" + std::to_string(nutPort); }

    TempProgramFolder folder;
    AgentLine upsLine{1, folder.Path()};
    SimulatedUps& ups = upsLine.Ups();
    ChildProcess& agent = upsLine.Agent();
    ChildProcess bridge, upsmon;
    pid_t upsmonPid = -1;
    int nutPort = 0;
    std::string recorder, agentCalls, usersPath;
};

TEST_F(NutBridgeTest, ALineTakingTlsOnlyIsReadOverTlsPinnedByTheAgentsCertificateFile) {
    Start("Tls=2\n"); // Start waits for upsc's status through the bridge
    // 100 is the simulator's full charge. A non-zero exit would mean upsc could not read the
    // variable through the bridge.
    CommandResult charge = RunShell("timeout 20 upsc ups1@" + Where() + " battery.charge 2>/dev/null");
    EXPECT_EQ(charge.exitCode, 0) << charge.output;
    EXPECT_EQ(charge.output, "100\n");
    // The agent's stderr must not mention a plain connection, which shows that the bridge reached
    // the TLS-only line over TLS.
    EXPECT_EQ(agent.Stderr().find("plain connection"), std::string::npos) << agent.Stderr();
}

TEST_F(NutBridgeTest, UpscAndPyNutReadTheSimulatorAndAreRefusedChanges) {
    Start();
    // With no variable named, upsc prints every variable as "name: value" lines. Each line
    // expected below is looked for anywhere in that output.
    CommandResult all = RunShell("timeout 20 upsc ups1@" + Where() + " 2>/dev/null");
    EXPECT_EQ(all.exitCode, 0);
    for (const char* line : {"device.type: ups\n", "driver.name: zentrova\n", "ups.status: OL\n",
                             "ups.model: Simulated UPS 1500\n", "ups.serial: SIM0001234\n", "battery.charge: 100\n",
                             "input.voltage: 229.40\n", "battery.date: 12/03/21\n", "ups.load: 23.40\n"})
        EXPECT_NE(all.output.find(line), std::string::npos) << line << all.output;
    // The runtime estimate varies from run to run, so only the key's presence is checked.
    EXPECT_NE(all.output.find("battery.runtime: "), std::string::npos);

    // The -l option lists both configured lines in ini order, including the one whose agent never
    // runs.
    EXPECT_EQ(RunShell("timeout 20 upsc -l " + Where() + " 2>/dev/null").output, "ups1\nups2\n");
    // ups2 has no agent behind it, so the bridge reports stale data and upsc exits non-zero.
    CommandResult dead = RunShell("timeout 20 upsc ups2@" + Where() + " ups.status 2>&1");
    EXPECT_NE(dead.exitCode, 0);
    EXPECT_NE(dead.output.find("Data stale"), std::string::npos) << dead.output;
    // A name that is not in the ini at all gives a different error from a silent line.
    CommandResult unknown = RunShell("timeout 20 upsc ups7@" + Where() + " 2>&1");
    EXPECT_NE(unknown.output.find("Unknown UPS"), std::string::npos) << unknown.output;

    // The script logs in as the SetUp user, lists the UPSes with their descriptions and reads
    // ups1's variables. It then tries to set a writable variable and to run an instant command,
    // printing whatever each attempt raises.
    const std::string script = R"(
import PyNUT, sys
c = PyNUT.PyNUTClient(host='127.0.0.1', port=int(sys.argv[1]), login='mon', password='s3cret')
print(sorted(c.GetUPSList().items()))
v = c.GetUPSVars('ups1')
print(v[b'ups.status'], v[b'battery.charge'])
for attempt in (lambda: c.SetRWVar('ups1', 'ups.delay.start', '30'), lambda: c.RunUPSCommand('ups1', 'load.off')):
    try:
        print(attempt())
    except Exception as e:
        print('refused', e)
)";
    // The script is written into the test folder so it is removed along with everything else.
    WriteFileBytes(folder.Path() + "/client.py", script);
    CommandResult py =
        RunShell("timeout 30 /usr/bin/python3 " + folder.Path() + "/client.py " + std::to_string(nutPort) + " 2>&1");
    // The exact output shows four things: ups2's description when it has no agent, ups1's status
    // and charge, and one refusal for each write attempt in the form PyNUT reports it.
    EXPECT_EQ(py.output, "[(b'ups1', b'Server room'), (b'ups2', b'Unavailable')]\n"
                         "b'OL' b'100'\n"
                         "refused b'ERR ACCESS-DENIED\\n'\n"
                         "refused b'ERR ACCESS-DENIED'\n");
}

TEST_F(NutBridgeTest, ASecondaryUpsmonShutsDownWithTheAgent) {
    // These extra [Ups1] keys are what make lowering the charge to 45 further down lead the agent
    // to run its shutdown command.
    Start("CheckBoxShutDownPCfaul=1\nMaxWrkTimeAtBatEdit=60\nSpinEditMinLoadEventFaul=50\n");
    const std::string conf = folder.Path() + "/nut", state = folder.Path() + "/nut-state";
    const std::string upsmonCalls = folder.Path() + "/upsmon-calls.txt", notes = folder.Path() + "/upsmon-notes.txt";
    std::filesystem::create_directories(conf);
    std::filesystem::create_directories(state);
    // The state folder is kept to its owner, like the config file below, because it is where
    // upsmon keeps its state and power-down flag.
    chmod(state.c_str(), 0700);
    // finalDelay goes into upsmon's FINALDELAY and also into the timing bound checked at the end.
    const int finalDelay = 2;
    // The config makes upsmon a secondary on ups1 with SetUp's credentials, sends its shutdown to
    // the recorder and its power-down flag to the state folder, and uses one-second polling so the
    // test runs in seconds.
    std::string text = "MONITOR ups1@" + Where() +
                       " 1 mon s3cret secondary\nMINSUPPLIES 1\n"
                       "SHUTDOWNCMD \"" +
                       recorder + " " + upsmonCalls +
                       " shutdown\"\n"
                       "NOTIFYCMD \"" +
                       recorder + " " + notes +
                       "\"\n"
                       "POWERDOWNFLAG " +
                       state +
                       "/killpower\n"
                       "POLLFREQ 1\nPOLLFREQALERT 1\nHOSTSYNC 5\nDEADTIME 5\nFINALDELAY " +
                       std::to_string(finalDelay) + "\n";
    // Only the stand-in hears about events: no wall messages on this machine's terminals.
    for (const char* event :
         {"ONLINE", "ONBATT", "LOWBATT", "FSD", "COMMOK", "COMMBAD", "SHUTDOWN", "REPLBATT", "NOCOMM", "NOPARENT"})
        text += std::string("NOTIFYFLAG ") + event + " EXEC\n";
    WriteFileBytes(conf + "/upsmon.conf", text);
    chmod((conf + "/upsmon.conf").c_str(), 0600);
    // -p: one process, no privilege drop to a "nut" user the test folder would not let in.
    ASSERT_TRUE(upsmon.Start("/lib/nut/upsmon", {"-D", "-p"}, folder.Path(),
                             {"NUT_CONFPATH=" + conf, "NUT_STATEPATH=" + state}));
    // The pid is kept so TearDown removes the shared pid file only when it belongs to this
    // process.
    upsmonPid = upsmon.Pid();
    // A login count of 1 means upsmon has logged in to ups1 through the bridge. Cutting mains
    // before that point could go unseen by upsmon.
    ASSERT_TRUE(WaitFor(
        [&] {
            LineClient c(nutPort);
            return c.Ask("GET NUMLOGINS ups1") == "NUMLOGINS ups1 1";
        },
        20s))
        << upsmon.Stderr();

    // The simulator's control answer confirms the new mains state.
    ASSERT_EQ(ups.Control("mains off"), "OK mains=off");
    // upsmon's ONBATT notification goes only to the notes file. Waiting for it shows that upsmon
    // has seen the change, not just the bridge.
    ASSERT_TRUE(WaitFor([&] { return ReadFileBytes(notes).find("on battery") != std::string::npos; }, 30s))
        << upsmon.Stderr() << ReadFileBytes(notes);
    EXPECT_EQ(Status(), "OB");
    // Being on battery alone must not trigger either shutdown command.
    EXPECT_EQ(ReadFileBytes(upsmonCalls), "");
    EXPECT_EQ(ReadFileBytes(agentCalls), "");

    ASSERT_EQ(ups.Control("charge 45"), "OK charge=45.0");
    // These record the first poll at which each file turned non-empty, so both times are accurate
    // only to WaitFor's polling interval.
    std::optional<std::chrono::steady_clock::time_point> agentAt, upsmonAt;
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto now = std::chrono::steady_clock::now();
            if (!agentAt && !ReadFileBytes(agentCalls).empty())
                agentAt = now;
            if (!upsmonAt && !ReadFileBytes(upsmonCalls).empty())
                upsmonAt = now;
            return agentAt && upsmonAt;
        },
        60s))
        << upsmon.Stderr() << agent.Stderr();
    // upsmon's recorded call begins with the argument from its SHUTDOWNCMD.
    EXPECT_TRUE(ReadFileBytes(upsmonCalls).starts_with("shutdown | ")) << ReadFileBytes(upsmonCalls);
    // upsmon acts on FSD after its FINALDELAY; the bridge sees the agent's rule within its poll
    // second, upsmon polls every second.
    const auto apart = std::chrono::abs(*upsmonAt - *agentAt);
    // With finalDelay 2, the two shutdowns may be at most 5 s apart: FINALDELAY plus a poll second
    // on each side plus slack.
    EXPECT_LE(apart, std::chrono::seconds(finalDelay + 3))
        << std::chrono::duration_cast<std::chrono::milliseconds>(apart).count() << " ms";
    // The bridge now reports a forced shutdown together with on-battery and low-battery.
    EXPECT_EQ(Status(), "FSD OB LB");
    // POWERDOWNFLAG points into the state folder, so nothing may appear at the system-wide path.
    EXPECT_FALSE(std::filesystem::exists("/etc/killpower"));
}

TEST_F(NutBridgeTest, StartTlsWithACertificateEncryptsTheRestOfTheConnection) {
    const std::string cert = folder.Path() + "/cert.pem", key = folder.Path() + "/key.pem";
    // The certificate's CN is localhost to match the server_hostname the script verifies against.
    ASSERT_EQ(RunShell("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + key + " -out " + cert +
                       " -days 2 -subj /CN=localhost 2>&1")
                  .exitCode,
              0);
    // One line with no agent behind it, so ups1 is listed as Unavailable. The certificate and key
    // sit under [Nut].
    folder.WriteData("Tessbar.ini",
                     "[Harvola]\nLineCount=1\n[Ups1]\nComPort=COM9\nUDPport=" + std::to_string(FreeTcpPort()) +
                         "\n[Nut]\nListen=127.0.0.1:" + std::to_string(nutPort) + "\nCertificate=" + cert +
                         "\nKey=" + key + "\n");
    ASSERT_TRUE(bridge.Start("zentrova-nutd", {}, folder.Path()));
    // The bridge counts as ready once a TCP connection succeeds, since no UPS data is expected.
    ASSERT_TRUE(WaitFor([&] { return LineClient(nutPort).Connected(); }, 10s)) << bridge.Stderr();
    // The script sends STARTTLS in plain text and then does a TLS handshake verified against the
    // certificate file. Inside TLS it sends a second STARTTLS and LIST UPS, reading until the list
    // ends, because the replies may arrive in several records.
    const std::string script = R"(
import socket, ssl, sys
s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))
s.sendall(b'STARTTLS\n')
print(s.recv(100))
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
ctx.load_verify_locations(sys.argv[2])
t = ctx.wrap_socket(s, server_hostname='localhost')
t.sendall(b'STARTTLS\nLIST UPS\n')
data = b''
while not data.endswith(b'END LIST UPS\n'):
    data += t.recv(1000)
print(data)
)";
    WriteFileBytes(folder.Path() + "/tls.py", script);
    CommandResult r = RunShell("timeout 20 /usr/bin/python3 " + folder.Path() + "/tls.py " + std::to_string(nutPort) +
                               " " + cert + " 2>&1");
    // The second STARTTLS is refused inside the encrypted stream, and the request after it is
    // still answered.
    EXPECT_EQ(r.output, "b'OK STARTTLS\\n'\n"
                        "b'ERR ALREADY-SSL-MODE\\nBEGIN LIST UPS\\nUPS ups1 \"Unavailable\"\\nEND LIST UPS\\n'\n");
}

// Each case has a name for SCOPED_TRACE, the raw bytes to send, and the reply lines expected in
// order.
struct BadInputCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> answers;
};

TEST_F(NutBridgeTest, BadInputIsAnsweredAndEveryoneElseIsStillServed) {
    Start();
    // "GET VAR ups1 " is 13 characters, so padding with 1024-13 characters makes a 1024-character
    // line: the longest accepted, answered about the variable rather than the length. The junk
    // case gives its length, 11, explicitly because it starts with a NUL byte.
    const std::vector<BadInputCase> cases = {
        {"OverLongLine", "GET VAR ups1 " + std::string(2000, 'x') + "\n", {"ERR TOO-LONG"}},
        {"HugeLineInPieces", std::string(100'000, 'y') + "\n", {"ERR TOO-LONG"}},
        {"LongestLineIsAccepted", "GET VAR ups1 " + std::string(1024 - 13, 'z') + "\n", {"ERR VAR-NOT-SUPPORTED"}},
        {"UnknownWords", "REQ ups1 ups.status\nHELLO\n", {"ERR UNKNOWN-COMMAND", "ERR UNKNOWN-COMMAND"}},
        {"UnterminatedQuote", "GET VAR \"ups1 ups.status\n", {"ERR INVALID-ARGUMENT"}},
        {"BinaryJunk", std::string("\x00\xff\x01\x02 junk\r\n", 11), {"ERR UNKNOWN-COMMAND"}},
        {"CrLfLines", "NETVER\r\nLIST CMD ups1\r\n", {"1.2", "BEGIN LIST CMD ups1", "END LIST CMD ups1"}},
        {"ChangesAreRefused",
         "SET VAR ups1 ups.delay.start 30\nINSTCMD ups1 load.off\nFSD ups1\n",
         {"ERR ACCESS-DENIED", "ERR ACCESS-DENIED", "ERR ACCESS-DENIED"}},
        {"StartTlsIsAnsweredAtOnce", "STARTTLS\n", {"ERR FEATURE-NOT-CONFIGURED"}},
    };
    // Each case gets a fresh connection. After the expected replies, that same connection must
    // still answer a normal query.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LineClient client(nutPort);
        ASSERT_TRUE(client.Send(c.bytes));
        for (const auto& want : c.answers)
            EXPECT_EQ(client.ReadLine(), want);
        EXPECT_EQ(client.Ask("GET VAR ups1 ups.status"), "VAR ups1 ups.status \"OL\"");
    }

    // A thousand idle clients and one that asks without ever reading its answers.
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    lim.rlim_cur = lim.rlim_max;
    setrlimit(RLIMIT_NOFILE, &lim);
    ASSERT_GE(lim.rlim_cur, 1100u);
    std::vector<std::unique_ptr<LineClient>> idle;
    for (int i = 0; i < 1000; ++i) {
        idle.push_back(std::make_unique<LineClient>(nutPort));
        ASSERT_TRUE(idle.back()->Connected()) << i;
    }
    // This client floods requests and never reads, so the bridge's replies to it pile up.
    LineClient greedy(nutPort);
    // The burst is 2000 requests of 14 bytes each, 28000 bytes per call.
    std::string burst;
    for (int i = 0; i < 2000; ++i)
        burst += "LIST VAR ups1\n";
    // Sends until the bridge stops reading it: its answers wait unread, then its requests do.
    size_t sent = 0;
    // SendWhatFits returns the bytes the socket took without blocking. At 0 the loop waits up to
    // 200 ms for room and ends if none appears. The round cap bounds the loop if the bridge never
    // pushes back.
    for (int round = 0; round < 100000; ++round) {
        const size_t n = greedy.SendWhatFits(burst);
        if (n == 0) {
            if (WaitFor([&] { return greedy.SendWhatFits(burst) > 0; }, 200ms))
                continue;
            break;
        }
        sent += n;
    }
    // More than 64 KiB accepted shows the bridge read and answered for a while before it stopped
    // reading this client.
    EXPECT_GT(sent, 64u * 1024);
    LineClient good(nutPort);
    const auto t0 = std::chrono::steady_clock::now();
    // A well-behaved client must still get 20 answers in under 2 s while the flooding client is
    // stalled.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(good.Ask("GET VAR ups1 battery.charge"), "VAR ups1 battery.charge \"100\"");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
    EXPECT_TRUE(bridge.Running());
    // The first and last idle connections are still served after all of this.
    EXPECT_EQ(idle.front()->Ask("NETVER"), "1.2");
    EXPECT_EQ(idle.back()->Ask("NETVER"), "1.2");
}

} // namespace
} // namespace zentrova::test
