// Notifications end to end: the real agent with the simulated UPS and a mail server on aiosmtpd.
// A mains failure arrives by mail; the mail settings survive a restart; a mail server that never
// answers costs the agent's cycle and its consoles nothing.
#include "shared/Cp1251.h"
#include "shared/ExchangeClient.h"
#include "shared/ExchangePayloads.h"
#include "shared/Records.h"
#include "shared/Tini.h"

#include "tests/support/PeerServer.h"
#include "tests/support/SimulatedUps.h"
#include "tests/support/TestSupport.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstring>

#include <gtest/gtest.h>

namespace zentrova::test {
namespace {

using namespace std::chrono_literals;

class NotifyFlowTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ups.Start()) << ups.Process().Stderr(); }

    void StartAgent(const std::string& upsKeys) {
        port = FreeTcpPort();
        folder.WriteData("Tessbar.ini", "[Harvola]\nLineCount=1\nWrite_Wait_ReadInterval=30\nUpsStateUpdateInterval=1\n"
                                        "[Ups1]\nComPort=" +
                                            ups.Link() + "\nUPSserverIP=127.0.0.1\nUDPport=" + std::to_string(port) +
                                            "\n" + upsKeys);
        Launch();
    }
    void Launch() {
        ASSERT_TRUE(agent.Start("nodrik", {"start", "1"}, folder.Path()));
        ASSERT_TRUE(WaitFor([&] { return State().DataInUpsStateIsReady; }, 30s)) << agent.Stderr();
    }
    template <typename Record>
    bool Exchange(int32_t code, Record& payload) {
        std::string error;
        return client.SrvExchange("127.0.0.1", port, "", error, code, sizeof payload, &payload);
    }
    TUpsState State() {
        TUpsState s{};
        Exchange(kCmdGetUpsState, s);
        return s;
    }
    std::string SmtpKeys(const std::string& more) {
        return "MessageToEdit=admin@example.org\nSMTPServerEdit=127.0.0.1\nIpPortSMTPMail=" +
               std::to_string(smtp.Port()) + "\nMessageFromEdit=Zentrova <ups@example.org>\n" + more;
    }
    // Steady-clock times at which the agent asked the UPS for its input voltage: once a state cycle.
    std::vector<long long> VoltageReads() {
        std::vector<long long> at;
        for (const auto& b : ups.Received())
            if (b.byte == 'L')
                at.push_back(b.ms);
        return at;
    }

    TempProgramFolder folder;
    SimulatedUps ups{folder.Path()};
    PeerServer smtp{folder.Path() + "/smtp"};
    ChildProcess agent;
    ExchangeClient client{10000ms}; // a margin for a busy machine: the agent answers from memory
    int port = 0;
};

TEST_F(NotifyFlowTest, AMainsFailureArrivesByMail) {
    ASSERT_TRUE(smtp.Start("smtp-peer.py", {"--dir", smtp.Folder()})) << smtp.Stderr();
    StartAgent(SmtpKeys("CheckBoxSendWarnMes=1\nAddMessageTextMemo=" + Utf8ToCp1251("Серверная") + "\n"));
    ASSERT_EQ(ups.Control("mains off"), "OK mains=off");
    // Other important messages (a console connecting) may come first.
    const std::string head = "Сбой питания. Отключение напряжения сети.\r\n***\r\nUвх: ";
    std::string mail, env;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (int i = 1; smtp.Has("msg-" + std::to_string(i) + ".env"); ++i) {
                mail = Cp1251ToUtf8(smtp.File("msg-" + std::to_string(i) + ".eml"));
                env = smtp.File("msg-" + std::to_string(i) + ".env");
                if (mail.find(head) != std::string::npos)
                    return true;
            }
            return false;
        },
        30s))
        << agent.Stderr() << mail;
    EXPECT_EQ(env, "ehlo=Zentrova\nfrom=ups@example.org\nrcpt=admin@example.org\ntls=0\nlogin=\n");
    EXPECT_NE(
        mail.find("\r\n\r\n<pre>Серверная\r\n127.0.0.1:" + std::to_string(port) + " " + ups.Link() + "\r\n\r\n" + head),
        std::string::npos)
        << mail;
    // The newest of the recent rows is the message itself.
    const size_t rows = mail.find("Последние события:\r\n");
    ASSERT_NE(rows, std::string::npos) << mail;
    EXPECT_NE(mail.find(" Сбой питания. Отключение напряжения сети.: Отключение напряжения сети.\r\n", rows),
              std::string::npos)
        << mail;
    EXPECT_TRUE(mail.ends_with("Отключение напряжения сети.</pre>\r\n")) << mail;
    EXPECT_NE(mail.find("\r\nFrom: \"Zentrova\" <ups@example.org>\r\n"), std::string::npos) << mail;
}

TEST_F(NotifyFlowTest, MailSettingsGoThroughRequestsElevenAndTwelveAndSurviveARestart) {
    StartAgent("");
    TUpsMessage m{};
    ASSERT_TRUE(Exchange(kCmdGetMailSetting, m));
    EXPECT_TRUE(m.UseInternalMailServiceCheckBox);
    EXPECT_EQ(m.IpPortSMTPMail, 25);
    m.MessageToEdit.Store("admin@example.org");
    m.SMTPServerEdit.Store("mail.example.org");
    m.IpPortSMTPMail = 587;
    m.TlsConnect = true;
    m.MaxMessagePerHour = 10;
    m.AddMessageTextEdit.Store("Стойка 1");
    m.UseInternalMailServiceCheckBox = false;
    TUpsMessage answer = m;
    ASSERT_TRUE(Exchange(kCmdWriteMailSetting, answer));
    EXPECT_EQ(std::memcmp(&answer, &m, sizeof m), 0);

    agent.Signal(SIGTERM);
    ASSERT_TRUE(agent.Wait(20s));
    Launch();
    TUpsMessage after{};
    ASSERT_TRUE(Exchange(kCmdGetMailSetting, after));
    EXPECT_EQ(std::memcmp(&after, &m, sizeof m), 0);
    EXPECT_EQ(Tini(folder.DataPath("Tessbar.ini")).ReadString("Ups1", "AddMessageTextMemo", ""), "Стойка 1");
}

TEST_F(NotifyFlowTest, AMailServerThatNeverAnswersDoesNotHoldUpTheAgent) {
    ASSERT_TRUE(smtp.Start("smtp-peer.py", {"--dir", smtp.Folder(), "--mode", "silent"})) << smtp.Stderr();
    StartAgent(SmtpKeys("CheckBoxSendInformMes=1\nCheckBoxSendWarnMes=1\nCheckBoxSendCriticalMes=1\n"));
    // Messages from a console's thread and from the cycle: the first one holds the sender for its
    // whole time-out, the rest queue behind it.
    for (int i = 0; i < 5; ++i) {
        TUpsLogLine none{};
        ASSERT_TRUE(Exchange(kCmdClearLog, none));
    }
    ASSERT_EQ(ups.Control("mains off"), "OK mains=off");
    const size_t before = VoltageReads().size();
    // The cycle goes on and consoles get their answers at once while the server stays silent.
    for (int i = 0; i < 10; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        TUpsState s{};
        ASSERT_TRUE(Exchange(kCmdGetUpsState, s));
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s); // far below the mail server's 10 s connect time-out
    }
    ASSERT_TRUE(WaitFor([&] { return VoltageReads().size() >= before + 5; }, 20s));
    ASSERT_TRUE(WaitFor([&] { return State().EventPowerFault; }, 20s));
    EXPECT_FALSE(smtp.Has("msg-1.env"));
    // Closing waits a bounded while for the queue, then cuts the attempt short.
    auto t0 = std::chrono::steady_clock::now();
    agent.Signal(SIGTERM);
    ASSERT_TRUE(agent.Wait(20s));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 15s);
}

TEST_F(NotifyFlowTest, ZentrovactlSetsTheMailSettingsAndSendsATestMail) {
    ASSERT_TRUE(smtp.Start("smtp-peer.py", {"--dir", smtp.Folder()})) << smtp.Stderr();
    StartAgent("");
    auto ctl = [&](std::vector<std::string> args) {
        static int runs = 0;
        const std::string out = folder.Path() + "/ctl-" + std::to_string(++runs) + ".txt";
        std::vector<std::string> shell{"-c",      "exec \"$0\" \"$@\" >\"" + out + "\"", ProgramPath("zentrovactl"),
                                       "--agent", "127.0.0.1:" + std::to_string(port),   "--timeout",
                                       "10000"}; // a margin for a busy machine
        shell.insert(shell.end(), args.begin(), args.end());
        ChildProcess p;
        EXPECT_TRUE(p.Start("/bin/sh", shell, folder.Path()));
        auto status = p.Wait(60s);
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << p.Stderr();
        return ReadFileBytes(out);
    };
    std::string shown =
        ctl({"mail-settings", "set", "SMTPServerEdit=127.0.0.1", "IpPortSMTPMail=" + std::to_string(smtp.Port()),
             "MessageToEdit=admin@example.org", "MessageFromEdit=ups@example.org", "UseInternalMailService=0",
             "EmailPasswordEdit=s3cret", "AddMessageTextMemo=Стойка 1"});
    EXPECT_NE(shown.find("SMTPServerEdit=127.0.0.1\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("EmailPasswordEdit=***\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
    // Every kind box is clear, and the test message still goes out.
    EXPECT_NE(shown.find("CheckBoxSendInformMes=0\nCheckBoxSendWarnMes=0\nCheckBoxSendCriticalMes=0\n"),
              std::string::npos);
    ctl({"test-mail"});
    ASSERT_TRUE(WaitFor([&] { return smtp.Has("msg-1.env"); }, 30s)) << agent.Stderr();
    const std::string mail = Cp1251ToUtf8(smtp.File("msg-1.eml"));
    EXPECT_NE(mail.find("\r\n\r\nZentrova. Стойка 1 Тестовое сообщение\r\n***\r\n"), std::string::npos) << mail;
    EXPECT_TRUE(mail.ends_with("Тестовое сообщение</pre>\r\n")) << mail;
}

} // namespace
} // namespace zentrova::test
