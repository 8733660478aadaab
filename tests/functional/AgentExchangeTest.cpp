// Consoles talking to the real agent over TCP on 127.0.0.1, with the simulated UPS behind it.
#include "shared/AcPassHash.h"
#include "shared/ConfigCheck.h"
#include "shared/Cp1251.h"
#include "shared/Crc64.h"
#include "shared/ExchangeClient.h"
#include "shared/ExchangePayloads.h"
#include "shared/Tini.h"
#include "shared/UpsSettingFields.h"

#include "tests/support/SimulatedUps.h"
#include "tests/support/TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include <gtest/gtest.h>

namespace zentrova::test {
namespace {

using namespace std::chrono_literals;

// Each test gets its own folder, a simulated UPS, a configuration naming the UPS link, a free TCP
// port and the hash of "s3cret", and a running agent. The agent is started only after the UPS is
// up and the file is written, since it reads all of these at start.
class AgentExchangeTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ups.Start()) << ups.Process().Stderr();
        // A port of its own per test process, so tests may run side by side.
        port = FreeTcpPort();
        folder.WriteData("Tessbar.ini", "[Harvola]\nLineCount=1\nWrite_Wait_ReadInterval=30\nUpsStateUpdateInterval=1\n"
                                        "[Ups1]\nComPort=" +
                                            ups.Link() + "\nUPSserverIP=127.0.0.1\nUDPport=" + std::to_string(port) +
                                            "\nAcPass=" + AcPassHash("s3cret") + "\n");
        StartAgent();
    }
    void StartAgent() {
        // StartAgent runs again after each restart. The log keeps rows from earlier runs, so the
        // wait needs one more "server started" row than before: 1 on the first start, 2 after one
        // restart.
        ASSERT_TRUE(agent.Start("nodrik", {"start", "1"}, folder.Path()));
        const int wanted = ++starts;
        ASSERT_TRUE(WaitFor([&] { return CountRows("TCP cервер запущен.") >= wanted; }, 20s)) << agent.Stderr();
    }
    // Slashes and colons in the link become underscores. For example, link /tmp/p with port 7050
    // gives Ups_tmp_p_7050.log.
    std::string LogName() const {
        std::string x = ups.Link() + "_" + std::to_string(port);
        for (char& c : x)
            if (c == '/' || c == ':')
                c = '_';
        return "Ups" + x + ".log";
    }
    // The log is read as an ini file: LogRowCount gives N, and rows Row1 to RowN under ServiceLog
    // are each counted when they contain the text anywhere.
    int CountRows(const std::string& text) {
        Tini log(folder.DataPath(LogName()));
        int n = 0, rows = log.ReadInteger("ServiceLog", "LogRowCount", 0);
        for (int i = 1; i <= rows; ++i)
            n += log.ReadString("ServiceLog", "Row" + std::to_string(i), "").find(text) != std::string::npos;
        return n;
    }
    // The payload is sent and overwritten in place by the answer. The default password matches the
    // configured hash, and the error text is discarded.
    template <typename Record>
    bool Exchange(int32_t code, Record& payload, const std::string& password = "s3cret") {
        std::string error;
        return client.SrvExchange("127.0.0.1", port, AcPassHash(password), error, code, sizeof payload, &payload);
    }
    // A failed exchange leaves a zeroed state, so a WaitFor predicate just sees false flags and
    // keeps polling.
    TUpsState State() {
        TUpsState s{};
        Exchange(kCmdGetUpsState, s);
        return s;
    }

    TempProgramFolder folder;
    SimulatedUps ups{folder.Path()};
    ChildProcess agent;
    ExchangeClient client{10000ms}; // a margin for a busy machine: the agent answers from memory
    int port = 0;
    int starts = 0;
};

TEST_F(AgentExchangeTest, TheStateOverTcpFollowsTheUps) {
    // Voltages travel as hundredths: the simulator's 229.4 reads 22940, and 215.5 reads 21550.
    ASSERT_TRUE(WaitFor([&] { return State().DataInUpsStateIsReady; }, 20s));
    TUpsState s = State();
    EXPECT_TRUE(s.UPSReady);
    EXPECT_TRUE(s.UpsServerReady);
    EXPECT_EQ(s.InVoltage_, 22940);
    EXPECT_EQ(s.UpsModel.Load(), "Simulated UPS 1500");
    ASSERT_EQ(ups.Control("voltage 215.5"), "OK voltage=215.5");
    EXPECT_TRUE(WaitFor([&] { return State().InVoltage_ == 21550; }, 20s));
    // Many requests from one host still log a single connection row.
    EXPECT_EQ(CountRows("Выполнено подключение к службе Zentrova с хоста 127.0.0.1"), 1);
}

TEST_F(AgentExchangeTest, AWrongChecksumGetsNoAnswerAndNoRowAWrongPasswordOneRowPerHost) {
    TExchData p{};
    p.PacketVersion = 15;
    p.Command = kCmdGetUpsState;
    // The checksum covers the 148 data bytes; flipping its lowest bit makes it wrong by exactly
    // one bit.
    p.SizeData = 148;
    p.PacketID = 99;
    p.CRC = Crc64(p.Data, 148) ^ 1;
    p.AcPass.Store(AcPassHash("s3cret"));
    bool connected = false;
    // The send itself succeeds, but PacketID reads 0 afterwards where the request carried 99.
    ASSERT_TRUE(client.TcpSendReceive("127.0.0.1", port, p, connected));
    EXPECT_EQ(p.PacketID, 0); // nothing came back in time

    TUpsState s{};
    std::string error;
    // Both wrong passwords get the bad-answer text, yet the log below holds one refusal row for
    // the host.
    EXPECT_FALSE(client.SrvExchange("127.0.0.1", port, AcPassHash("guess"), error, kCmdGetUpsState, sizeof s, &s));
    EXPECT_EQ(error, ExchangeClient::kBadAnswerText);
    EXPECT_FALSE(client.SrvExchange("127.0.0.1", port, AcPassHash("guess2"), error, kCmdGetUpsState, sizeof s, &s));
    EXPECT_TRUE(Exchange(kCmdGetUpsState, s)); // the right password afterwards is served
    EXPECT_EQ(CountRows("Отклонена попытка подключения к службе Zentrova с хоста 127.0.0.1: Неверный пароль."), 1);
    EXPECT_EQ(CountRows("Выполнено подключение"), 0); // a host is logged once, by its first request
    // The wrong checksum produced no row of its own.
    EXPECT_EQ(CountRows("не совпадают"), 0);
}

TEST_F(AgentExchangeTest, AnExpiredCommandRunsAgainWhenSentAgain) {
    TUpsCommand c{};
    // A fixed CmdId makes every resend refer to the same command.
    c.CmdId = 4242;
    c.CommandIndex = 1; // self test: "W"
    // The command is resent until CmdExecuted comes back set.
    ASSERT_TRUE(WaitFor(
        [&] {
            TUpsCommand ask = c;
            return Exchange(kCmdExecuteCommand, ask) && ask.CmdExecuted;
        },
        20s));
    EXPECT_EQ(ups.CountReceived('W'), 1);
    // Sent again now and then: answered from the queue until it expires 20 s after queuing,
    // then queued anew and run a second time.
    EXPECT_TRUE(WaitFor(
        [&] {
            TUpsCommand ask = c;
            Exchange(kCmdExecuteCommand, ask);
            return ups.CountReceived('W') == 2;
        },
        60s));
    EXPECT_TRUE(WaitFor([&] { return CountRows(" Выполнено самотестирование ИБП.") == 2; }, 10s));
}

TEST_F(AgentExchangeTest, StoredSettingsSurviveARestart) {
    TUpsSetting s{};
    ASSERT_TRUE(Exchange(kCmdGetSetting, s));
    EXPECT_TRUE(s.UpsSettingReady);
    // 180 is the stored value before any write.
    EXPECT_EQ(s.SpinEditPauseBeforeUPSTurnOff, 180);
    s.SpinEditPauseBeforeUPSTurnOff = 300;
    s.CheckBoxShutDownPCfaul = true;
    s.EditRunBeforeShutDown.Store("/opt/save/сохранить.sh");
    ASSERT_TRUE(Exchange(kCmdWriteSetting, s));
    // The write reaches the configuration at once, stored as the text "300".
    EXPECT_EQ(Tini(folder.DataPath("Tessbar.ini")).ReadString("Ups1", "SpinEditPauseBeforeUPSTurnOff", ""), "300");

    // The restart order is: stop, wait for exit, drop the client connection, then start again.
    // StartAgent then waits for the second "server started" row.
    agent.Signal(SIGTERM);
    ASSERT_TRUE(agent.Wait(10s).has_value());
    client.Close();
    StartAgent();
    TUpsSetting again{};
    ASSERT_TRUE(Exchange(kCmdGetSetting, again));
    EXPECT_EQ(again.SpinEditPauseBeforeUPSTurnOff, 300);
    EXPECT_TRUE(again.CheckBoxShutDownPCfaul);
    EXPECT_EQ(again.EditRunBeforeShutDown.Load(), "/opt/save/сохранить.sh");
}

TEST_F(AgentExchangeTest, AControlCharacterIsRefusedWithTheStoredRecordAndTheAgentStartsAgain) {
    const std::string before = folder.ReadData("Tessbar.ini");
    TUpsSetting s{};
    ASSERT_TRUE(Exchange(kCmdGetSetting, s));
    s.SpinEditPauseBeforeUPSTurnOff = 300;
    // The newlines would form new lines in the file. The write is refused, and the reply carries
    // the stored record instead: 180 and an empty path.
    s.EditRunBeforeShutDown.Store("/opt/x\n[Ups1]\nAcPass=");
    ASSERT_TRUE(Exchange(kCmdWriteSetting, s));
    EXPECT_EQ(s.SpinEditPauseBeforeUPSTurnOff, 180);
    EXPECT_EQ(s.EditRunBeforeShutDown.Load(), "");

    TUpsMessage m{};
    ASSERT_TRUE(Exchange(kCmdGetMailSetting, m));
    m.MaxMessagePerHour = 7;
    // An escape byte is refused the same way, and the reply holds the stored count of 0.
    m.MessageFromEdit.Store("ups@example.org\x1b[2J");
    ASSERT_TRUE(Exchange(kCmdWriteMailSetting, m));
    EXPECT_EQ(m.MaxMessagePerHour, 0);
    EXPECT_EQ(m.MessageFromEdit.Load(), "");
    // Neither refused write changed a byte of the configuration.
    EXPECT_EQ(folder.ReadData("Tessbar.ini"), before);

    agent.Signal(SIGTERM);
    ASSERT_TRUE(agent.Wait(10s).has_value());
    client.Close();
    StartAgent();
    TUpsSetting again{};
    ASSERT_TRUE(Exchange(kCmdGetSetting, again));
    // After a restart, the agent still starts on the unchanged record.
    EXPECT_EQ(again.SpinEditPauseBeforeUPSTurnOff, 180);
}

// A file an administrator linked from elsewhere, holding what an older writer stored and grown near
// the size limit: the agent starts on it, writes through the link, and starts again on what it wrote.
TEST_F(AgentExchangeTest, AFileTheAgentWroteIsOneItStartsOnAndALinkedFileStaysLinked) {
    // The agent is stopped before its file is replaced by a link.
    agent.Signal(SIGTERM);
    ASSERT_TRUE(agent.Wait(10s).has_value());
    client.Close();
    const std::string link = folder.DataPath("Tessbar.ini");
    const std::string real = folder.Path() + "/etc/Tessbar.ini";
    std::filesystem::create_directories(folder.Path() + "/etc");
    // No mail keys yet: the agent's write-back of their defaults would take the file past the limit.
    std::string bytes = "[Harvola]\nLineCount=1\nWrite_Wait_ReadInterval=30\nUpsStateUpdateInterval=1\n"
                        "[Ups1]\nComPort=" +
                        ups.Link() + "\nUPSserverIP=127.0.0.1\nUDPport=" + std::to_string(port) +
                        "\nAcPass=" + AcPassHash("s3cret") + "\nUPSName=old\x01name\n";
    // Every setting key is present at its default, so no setting defaults need writing back.
    for (const auto& f : kUpsSettingFields)
        bytes += std::string(f.key) + "=" + f.defaultValue + "\n";
    bytes += "[Notes]\n";
    // Comment lines of 80 bytes pad the file until it is within 100 bytes of the limit.
    while (bytes.size() < kMaxConfigurationBytes - 100)
        bytes += ";" + std::string(78, '-') + "\n";
    WriteFileBytes(real, bytes);
    std::filesystem::remove(link);
    std::filesystem::create_symlink(real, link);

    StartAgent();
    // Starting on this file left it within the limit.
    EXPECT_LE(std::filesystem::file_size(real), kMaxConfigurationBytes);
    TUpsSetting s{};
    ASSERT_TRUE(Exchange(kCmdGetSetting, s));
    s.SpinEditPauseBeforeUPSTurnOff = 300;
    ASSERT_TRUE(Exchange(kCmdWriteSetting, s));
    EXPECT_EQ(s.SpinEditPauseBeforeUPSTurnOff, 300);
    // The write went through the link, which is still a link and not a replaced file.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(Tini(real).ReadString("Ups1", "SpinEditPauseBeforeUPSTurnOff", ""), "300");
    EXPECT_LE(std::filesystem::file_size(real), kMaxConfigurationBytes);

    agent.Signal(SIGTERM);
    ASSERT_TRUE(agent.Wait(10s).has_value());
    client.Close();
    StartAgent();
    TUpsSetting again{};
    ASSERT_TRUE(Exchange(kCmdGetSetting, again));
    EXPECT_EQ(again.SpinEditPauseBeforeUPSTurnOff, 300);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
}

TEST_F(AgentExchangeTest, AThousandIdleConnectionsDoNotKeepAConsoleWaiting) {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    // The soft limit on open files is raised to at least 4096, capped at the hard limit, so that
    // 1000 sockets plus the test's own descriptors fit.
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
    setrlimit(RLIMIT_NOFILE, &files);
    std::vector<int> idle;
    for (int i = 0; i < 1000; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Every one of the thousand connections must be accepted.
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << i;
        idle.push_back(fd);
    }
    // One of them is half-way through a packet and stays silent.
    TExchData half{};
    // These 200 zero bytes start a packet that is never finished.
    ASSERT_EQ(write(idle[0], &half, 200), 200);

    TUpsState s{};
    // A console's exchange is still served within 10 s while the other connections stay open.
    EXPECT_TRUE(WaitFor([&] { return Exchange(kCmdGetUpsState, s); }, 10s));
    std::string status = ReadFileBytes("/proc/" + std::to_string(agent.Pid()) + "/status");
    long rssKb = 0;
    // VmRSS is read in kB from the process status, and the limit of 64 * 1024 kB is 64 MiB.
    std::sscanf(status.c_str() + status.find("VmRSS:"), "VmRSS: %ld", &rssKb);
    EXPECT_LT(rssKb, 64 * 1024) << "resident memory with 1000 connections";
    // The measured value is recorded with the test result as well.
    RecordProperty("agent_rss_kb_with_1000_connections", static_cast<int>(rssKb));
    for (int fd : idle)
        close(fd);
}

} // namespace
} // namespace zentrova::test
