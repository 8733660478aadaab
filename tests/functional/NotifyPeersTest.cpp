// The notification senders against real peers on 127.0.0.1: a mail server on aiosmtpd (STARTTLS
// on a certificate made for the test, AUTH LOGIN, or none of them, or silence) and an HTTP server
// that keeps the posted form.
#include "agent/notify/HttpNotifySender.h"
#include "agent/notify/Notifier.h"
#include "agent/notify/SmtpSender.h"
#include "shared/Cp1251.h"
#include "shared/Tini.h"

#include "tests/support/PeerServer.h"
#include "tests/support/TestSupport.h"

#include <cstring>
#include <mutex>

#include <gtest/gtest.h>

namespace zentrova::test {
namespace {

using namespace std::chrono_literals;

// The fixture builds a Notifier straight from a written configuration, with a fixed message
// context and short time-outs, and collects every error line it reports; both peers keep their
// files under the test folder.
class NotifyPeersTest : public testing::Test {
protected:
    // A notifier on settings written to the test folder's configuration file.
    std::unique_ptr<Notifier> MakeNotifier(const std::string& upsKeys, const std::string& harvolaKeys = "") {
        // harvolaKeys go between [Harvola] and [Ups1], so they must end with a newline.
        folder.WriteData("Tessbar.ini", "[Harvola]\n" + harvolaKeys + "[Ups1]\nComPort=COM1\n" + upsKeys);
        Notifier::Options o;
        o.settingFile = folder.DataPath("Tessbar.ini");
        o.section = "Ups1";
        // The context is fixed: the mails show InVoltage_ 23000 as "230,00V", charge 100 as
        // "100,00%" and MaxTimeWork 12 as "12,00мин.".
        o.context = [] {
            MessageContext c;
            c.ipServer = "127.0.0.1";
            c.ipPort = 7055;
            c.upsComPortOrIP = "COM1";
            c.state.DataInUpsStateIsReady = true;
            c.state.InVoltage_ = 23000;
            c.state.BatteryCharge = 100;
            c.state.MaxTimeWork = 12;
            return c;
        };
        // Short limits make a silent peer fail within seconds, well inside the 20 s the tests
        // wait.
        o.limits.connectTimeout = 2s;
        o.limits.totalTimeout = 3s;
        // Lines can come from the sender's own thread, hence the mutex around the list.
        o.errorSink = [this](const std::string& line) {
            std::lock_guard lock(m_errorsMutex);
            m_errors.push_back(line);
        };
        auto n = std::make_unique<Notifier>(std::move(o));
        // Reads the mail settings from the file just written, so each test's keys are in force
        // before its first OnLogged call.
        n->ReadMailSetting();
        return n;
    }
    // UseInternalMailService=0 selects the SMTP server given here; `to` may hold a comma-separated
    // list.
    std::string SmtpKeys(const PeerServer& peer, const std::string& more = "",
                         const std::string& to = "admin@example.org") {
        return "MessageToEdit=" + to + "\nSMTPServerEdit=127.0.0.1\nIpPortSMTPMail=" + std::to_string(peer.Port()) +
               "\nMessageFromEdit=ups@example.org\nUseInternalMailService=0\n" + more;
    }
    // Waits until the notifier's sender has nothing left to do.
    static bool Settled(Notifier& n, size_t attempts) {
        // Counts finished attempts, sent or failed, so a test waiting for N of them can then read
        // the peer's files.
        return WaitFor([&] { return n.Sender().Sent() + n.Sender().Failed() >= attempts; }, 20s);
    }
    // Returns a copy taken under the lock, so the caller can iterate while the sender adds lines.
    std::vector<std::string> Errors() {
        std::lock_guard lock(m_errorsMutex);
        return m_errors;
    }

    TempProgramFolder folder;
    PeerServer smtp{folder.Path() + "/smtp"};
    PeerServer http{folder.Path() + "/http"};

private:
    std::mutex m_errorsMutex;
    std::vector<std::string> m_errors;
};

// The recipient list has an empty entry between its commas: the envelope gets two recipients, the
// To header joins them with ", ", while Disposition-Notification-To keeps the raw text.
TEST_F(NotifyPeersTest, ALoggedEventArrivesByMailAsComposed) {
    ASSERT_TRUE(smtp.Start("smtp-peer.py", {"--dir", smtp.Folder()})) << smtp.Stderr();
    auto n = MakeNotifier(SmtpKeys(smtp, "CheckBoxSendWarnMes=1\nAddMessageTextMemo=" + Utf8ToCp1251("Стойка 3") + "\n",
                                   "admin@example.org,,ops@example.org"));
    // Kind 2 matches CheckBoxSendWarnMes; the first text heads the body, the second appears under
    // the recent events.
    n->OnLogged("Сбой питания. ", "Отключение напряжения сети.", 2);
    ASSERT_TRUE(Settled(*n, 1));
    ASSERT_TRUE(smtp.Has("msg-1.env")) << ::testing::PrintToString(Errors());
    EXPECT_EQ(smtp.File("msg-1.env"),
              "ehlo=Zentrova\nfrom=ups@example.org\nrcpt=admin@example.org\nrcpt=ops@example.org\ntls=0\nlogin=\n");
    const std::string mail = smtp.File("msg-1.eml");
    // The peer stores raw bytes and the mail is in CP1251, so the expected body is converted too;
    // numbers use a decimal comma.
    const std::string body = Utf8ToCp1251("<pre>Стойка 3\r\n127.0.0.1:7055 COM1\r\n\r\nСбой питания. \r\n***\r\n"
                                          "Uвх: 230,00V\r\nЗаряд: 100,00%\r\nMax time:  12,00мин.\r\n\r\n"
                                          "Последние события:\r\nОтключение напряжения сети.</pre>\r\n");
    EXPECT_TRUE(mail.ends_with("\r\n\r\n" + body)) << mail;
    for (const char* header :
         {"\r\nFrom: ups@example.org\r\n", "\r\nTo: admin@example.org, ops@example.org\r\n",
          "\r\nSubject: Zentrova\r\n", "\r\nDisposition-Notification-To: admin@example.org,,ops@example.org\r\n",
          "\r\nX-Mailer: Zentrova\r\n", "\r\nContent-Type: text/html; charset=windows-1251\r\n",
          "\r\nContent-Transfer-Encoding: 8bit\r\n"})
        EXPECT_NE(mail.find(header), std::string::npos) << header;
    EXPECT_TRUE(mail.starts_with("Date: ")) << mail;
}

// The kinds 1, 2 and 3 are filtered by the inform, warn and critical boxes; only the warn box is
// set here.
TEST_F(NotifyPeersTest, TheKindFilterAndTheTestMessage) {
    ASSERT_TRUE(smtp.Start("smtp-peer.py", {"--dir", smtp.Folder()})) << smtp.Stderr();
    auto n = MakeNotifier(SmtpKeys(smtp, "CheckBoxSendWarnMes=1\nAddMessageTextMemo=Rack\n"));
    n->OnLogged("info", "", 1);     // held back
    n->OnLogged("critical", "", 3); // held back
    n->OnLogged("warning", "", 2);
    ASSERT_TRUE(Settled(*n, 1));
    EXPECT_NE(smtp.File("msg-1.eml").find("\r\nwarning\r\n"), std::string::npos);

    // All three boxes cleared: only the test message goes out.
    TExchData p{};
    // WriteMailSetting takes the record as a console sends it: SizeData holds the record size and
    // Data the record itself.
    p.SizeData = sizeof(TUpsMessage);
    TUpsMessage m = n->CopyMailSetting();
    m.CheckBoxSendWarnMes = false;
    std::memcpy(p.Data, &m, sizeof m);
    n->WriteMailSetting(p);
    // With every box clear this warning is held back while the test mail still goes out, so msg-2
    // is the test mail and no msg-3 follows.
    n->OnLogged("warning again", "", 2);
    n->SendTestMail();
    ASSERT_TRUE(Settled(*n, 2));
    const std::string test = smtp.File("msg-2.eml");
    EXPECT_NE(test.find(Utf8ToCp1251("\r\nZentrova. Rack Тестовое сообщение\r\n")), std::string::npos) << test;
    EXPECT_TRUE(test.ends_with(Utf8ToCp1251("Тестовое сообщение</pre>\r\n"))) << test;
    EXPECT_FALSE(smtp.Has("msg-3.eml"));
}

// One row of the TLS and login table below.
struct TlsCase {
    const char* name;
    const char* peerMode;
    bool tlsConnect;
    bool withUser;
    bool delivered;
    const char* tls;  // expected "tls=" of the delivery
    const char* auth; // expected auth.log, "" when nobody logged in
};
// Lets gtest print a case by its name in failure messages.
void PrintTo(const TlsCase& c, std::ostream* os) {
    *os << c.name;
}

class NotifyTlsTest : public NotifyPeersTest, public testing::WithParamInterface<TlsCase> {};

TEST_P(NotifyTlsTest, StartTlsWhenOfferedAndNoCredentialsInClearAfterTlsWasAsked) {
    const TlsCase& c = GetParam();
    // The peer offers STARTTLS unless its mode is "notls", and accepts only this user and
    // password.
    ASSERT_TRUE(
        smtp.Start("smtp-peer.py", {"--dir", smtp.Folder(), "--mode", c.peerMode, "--tls", "--auth", "mailer:пароль"}))
        << smtp.Stderr();
    std::string keys = SmtpKeys(smtp, "CheckBoxSendCriticalMes=1\n");
    keys += std::string("TlsConnect=") + (c.tlsConnect ? "1" : "0") + "\n";
    if (c.withUser)
        keys += "EmailUserNameEdit=mailer\nEmailPasswordEdit=" + Utf8ToCp1251("пароль") + "\n";
    auto n = MakeNotifier(keys);
    n->OnLogged("event", "", 3);
    ASSERT_TRUE(Settled(*n, 1));
    EXPECT_EQ(smtp.Has("msg-1.env"), c.delivered) << ::testing::PrintToString(Errors());
    if (c.delivered) {
        EXPECT_NE(smtp.File("msg-1.env").find(c.tls), std::string::npos) << smtp.File("msg-1.env");
    }
    // auth.log exists only when someone logged in.
    EXPECT_EQ(smtp.Has("auth.log") ? smtp.File("auth.log") : "", c.auth);
    size_t clearWarnings = 0;
    for (const auto& e : Errors()) {
        EXPECT_EQ(e.find("пароль"), std::string::npos) << e;
        clearWarnings += e.find("travels in clear") != std::string::npos ? 1 : 0;
    }
    // A user name without TLS is said once, at start; a failed send is the only other line.
    EXPECT_EQ(clearWarnings, !c.tlsConnect && c.withUser ? 1u : 0u);
    // Apart from the clear-text warning, exactly one error line appears, and only when delivery
    // failed.
    EXPECT_EQ(Errors().size() - clearWarnings, c.delivered ? 0u : 1u);
}

// NotOfferedWithUser: TLS was asked for but not offered while credentials are set, so nothing is
// sent and nobody logs in; without credentials the same peer still gets the mail in plain text.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotifyTlsTest,
    testing::Values(TlsCase{"OfferedWithUser", "normal", true, true, true, "tls=1", "LOGIN mailer tls=1 ok=1\n"},
                    TlsCase{"OfferedWithoutUser", "normal", true, false, true, "tls=1", ""},
                    TlsCase{"NotOfferedWithUser", "notls", true, true, false, "", ""},
                    TlsCase{"NotOfferedWithoutUser", "notls", true, false, true, "tls=0", ""},
                    TlsCase{"NotAskedWithUser", "normal", false, true, true, "tls=0", "LOGIN mailer tls=0 ok=1\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NotifyPeersTest, AServerThatNeverAnswersSpeaksGarbageOrHangsUpCostsTheCallerNothing) {
    for (const char* mode : {"silent", "garbage", "hangup", "midway"}) {
        PeerServer peer(folder.Path() + "/" + mode);
        ASSERT_TRUE(peer.Start("smtp-peer.py", {"--dir", peer.Folder(), "--mode", mode})) << peer.Stderr();
        auto n = MakeNotifier(SmtpKeys(peer, "CheckBoxSendInformMes=1\n"));
        // Logging never waits for the server, however many messages come.
        auto t0 = std::chrono::steady_clock::now();
        // Two hundred events are logged at once while the first attempt hangs on the peer.
        for (int i = 0; i < 200; ++i)
            n->OnLogged("event " + std::to_string(i), "", 1);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s) << mode;
        // The queue holds at most 64: with one attempt in flight and 64 waiting, at least 200 - 64
        // - 1 = 135 are dropped.
        EXPECT_LE(n->Sender().Queued(), 64u);
        EXPECT_GE(n->Sender().Dropped(), 200u - 64u - 1u);
        // The first attempt ends with the time-out (or the junk) and is dropped with one line.
        ASSERT_TRUE(WaitFor([&] { return n->Sender().Failed() >= 1; }, 20s)) << mode;
        EXPECT_EQ(n->Sender().Sent(), 0u);
        // Stop with no grace cuts the running attempt short before the peer goes out of scope.
        n->Stop(0ms);
    }
    // A host that does not resolve fails like any other unreachable server.
    auto n = MakeNotifier("MessageToEdit=a@example.org\nSMTPServerEdit=no-such-host.invalid\nUseInternalMailService=0\n"
                          "CheckBoxSendInformMes=1\n");
    n->OnLogged("event", "", 1);
    ASSERT_TRUE(WaitFor([&] { return n->Sender().Failed() == 1; }, 20s));
    auto errors = Errors();
    // Each of the four modes and the unresolved host added at least one line; the first comes from
    // the silent peer's time-out.
    ASSERT_GE(errors.size(), 5u) << ::testing::PrintToString(errors);
    EXPECT_NE(errors[0].find("notification not sent: Timeout"), std::string::npos) << errors[0];
}

// With no SMTP server set but NotifyServiceUrl in [Harvola], messages go to the HTTP service.
TEST_F(NotifyPeersTest, TheServiceGetsTheFormFieldByField) {
    ASSERT_TRUE(http.Start("http-form-peer.py", {http.Folder()})) << http.Stderr();
    auto n = MakeNotifier(
        "MessageToEdit=owner@example.org\nCheckBoxSendWarnMes=1\nAddMessageTextMemo=" + Utf8ToCp1251("Стойка 3") + "\n",
        "NotifyServiceUrl=http://127.0.0.1:" + std::to_string(http.Port()) + "/\n");
    ASSERT_TRUE(n->CopyMailSetting().UseInternalMailServiceCheckBox); // no SMTP server: the service
    n->OnLogged("info", "", 1);                                       // held back by the filter
    n->OnLogged("Сбой питания. ", "Описание", 2);
    ASSERT_TRUE(Settled(*n, 1)) << ::testing::PrintToString(Errors());
    ASSERT_TRUE(WaitFor([&] { return http.Has("post-1.path"); }, 10s));
    EXPECT_FALSE(http.Has("post-2.path"));
    // The service path is appended to the configured base URL.
    EXPECT_EQ(http.File("post-1.path"), "/notifyservice/SendEmailAccSet.php");
    // The peer lists each field as name|content type|encoding, in the order posted.
    const std::string kind = "|text/plain; charset=utf-8|8bit\n";
    EXPECT_EQ(http.File("post-1.fields"), "EmailTo" + kind + "EmailSubject" + kind + "EmailText" + kind + "Template" +
                                              kind + "ServiceName" + kind + "TelegramText" + kind + "VKText" + kind);
    EXPECT_EQ(http.File("post-1.EmailTo"), "owner@example.org");
    EXPECT_EQ(http.File("post-1.EmailSubject"), "Стойка 3 Сбой питания. ");
    EXPECT_EQ(http.File("post-1.TelegramText"), "Стойка 3 Сбой питания. ");
    EXPECT_EQ(http.File("post-1.VKText"), "Стойка 3 Сбой питания. ");
    EXPECT_EQ(http.File("post-1.Template"), "TemplNotif.htm");
    EXPECT_EQ(http.File("post-1.ServiceName"), "Zentrova");
    // Here the text is UTF-8 HTML paragraphs, with "&nbsp;" paragraphs as blank lines, unlike the
    // CP1251 mail body.
    EXPECT_EQ(http.File("post-1.EmailText"),
              "<p>Стойка 3 127.0.0.1:7055 COM1</p><p>&nbsp;</p><p>Сбой питания. </p><p>&nbsp;</p><p>Описание</p>"
              "<p>&nbsp;</p><p>***</p><p>Uвх: 230,00V</p><p>Заряд: 100,00%</p><p>'Max time:  12,00мин.</p>"
              "<p>&nbsp;</p><p>Последние события:</p>");
}

// With neither an SMTP server nor a service URL nothing is queued, not even the test mail.
TEST_F(NotifyPeersTest, WithoutAServiceAddressNothingIsPosted) {
    auto n = MakeNotifier("MessageToEdit=owner@example.org\nCheckBoxSendWarnMes=1\n");
    n->OnLogged("event", "", 2);
    n->SendTestMail();
    EXPECT_EQ(n->Sender().Queued() + n->Sender().Sent() + n->Sender().Failed(), 0u);
    // A service that is down is an error text, as the caller drops it.
    std::atomic<bool> abort{false};
    bool ok = true;
    // FreeTcpPort gives a port with nothing listening, so the static call fails to connect.
    std::string answer = HttpNotifySender::SendNotifyAccountSetting("http://127.0.0.1:" + std::to_string(FreeTcpPort()),
                                                                    {}, {}, abort, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(answer.starts_with("Ошибка отправки CurlError: ")) << answer;
}

} // namespace
} // namespace zentrova::test
