// The notification logic without a network: the hourly gate, the kind filter, the message texts
// byte for byte, the mail as composed, the settings in the configuration file and over requests 11
// and 12, and the sender queue's bound.
#include "agent/notify/MailSettingsStore.h"
#include "agent/notify/MessageContent.h"
#include "agent/notify/Notifier.h"
#include "agent/notify/NotifyGate.h"
#include "agent/notify/NotifySender.h"
#include "agent/notify/SmtpSender.h"
#include "shared/ConfigCheck.h"
#include "shared/Cp1251.h"
#include "shared/Tini.h"
#include "shared/UpsMessageFields.h"

#include "tests/support/TestSupport.h"

#include <cstring>
#include <future>

#include <gtest/gtest.h>

namespace zentrova {
namespace {

using namespace std::chrono_literals;
using test::TempProgramFolder;

// Clocks here count in days, so an hour is 60 * kMinute.
constexpr double kMinute = 1.0 / (24 * 60);

// --- the hourly gate ----------------------------------------------------------------------------

struct GateCase {
    const char* name;
    uint16_t maxPerHour;
    // Each entry moves the clock and calls Pass once, and passes holds the expected result of each
    // call.
    std::vector<double> minutes; // when each message is logged, from the agent's start
    std::vector<bool> passes;
};
// gtest prints each case by its name.
void PrintTo(const GateCase& c, std::ostream* os) {
    *os << c.name;
}

class NotifyGateTest : public testing::TestWithParam<GateCase> {};

TEST_P(NotifyGateTest, LetsThroughAsCounted) {
    const GateCase& c = GetParam();
    double now = 1000.0;
    const double start = now;
    // The clock reads `now` by reference, so each assignment below moves the gate's time.
    NotifyGate gate([&] { return now; });
    std::vector<bool> passes;
    for (double m : c.minutes) {
        now = start + m * kMinute;
        passes.push_back(gate.Pass(c.maxPerHour));
    }
    EXPECT_EQ(passes, c.passes);
}

// Worked case WindowStartsWithItsFirstMessage with a limit of 1: messages at 0 and 0 pass. The one
// at 90 is past the hour, so it opens a window at 90, and 91 passes as the second. At 149 the
// window is still open and the count is spent. At 151 a new window opens. A limit of 0 passes
// everything.
INSTANTIATE_TEST_SUITE_P(
    Windows, NotifyGateTest,
    testing::Values(GateCase{"NoLimit", 0, {0, 0, 0, 0, 0}, {true, true, true, true, true}},
                    // The count is compared before it is raised: a limit of 2 lets three through.
                    GateCase{"TwoLetsThreeThrough", 2, {1, 2, 3, 4, 59}, {true, true, true, false, false}},
                    GateCase{"ZeroLimitOneLetsTwo", 1, {0, 0, 0}, {true, true, false}},
                    // The first window starts with the agent; a message after it ran out opens a new one.
                    GateCase{"NewWindowAfterAnHour",
                             2,
                             {1, 2, 3, 4, 61, 62, 63, 64},
                             {true, true, true, false, true, true, true, false}},
                    // Exactly 60 minutes is still the old window.
                    GateCase{"SixtyMinutesIsStillTheWindow", 1, {0, 0, 60}, {true, true, false}},
                    // The new window starts with the first message after the old one, not on the hour.
                    GateCase{"WindowStartsWithItsFirstMessage",
                             1,
                             {0, 0, 90, 91, 149, 151},
                             {true, true, true, true, false, true}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the kind filter ----------------------------------------------------------------------------

TEST(KindFilterTest, EachBoxLetsItsImportanceThroughAndTheTestMessageAlwaysPasses) {
    // inform, warn and critical each let one importance through, 1, 2 and 3. Importance 4 always
    // passes.
    struct Row {
        bool inform, warn, critical;
        std::vector<bool> passes; // importance 1, 2, 3, 4
    };
    const Row rows[] = {
        {false, false, false, {false, false, false, true}}, {true, false, false, {true, false, false, true}},
        {false, true, false, {false, true, false, true}},   {false, false, true, {false, false, true, true}},
        {true, true, true, {true, true, true, true}},
    };
    for (const auto& r : rows) {
        TUpsMessage m{};
        m.CheckBoxSendInformMes = r.inform;
        m.CheckBoxSendWarnMes = r.warn;
        m.CheckBoxSendCriticalMes = r.critical;
        std::vector<bool> passes;
        for (int importance = 1; importance <= 4; ++importance)
            passes.push_back(KindFilterPasses(m, importance));
        EXPECT_EQ(passes, r.passes) << r.inform << r.warn << r.critical;
        // Importances outside 1 to 4 never pass, whatever the boxes say.
        EXPECT_FALSE(KindFilterPasses(m, 0));
        EXPECT_FALSE(KindFilterPasses(m, 5));
    }
}

// --- the message texts --------------------------------------------------------------------------

MessageContext Context(bool dataReady, int rows) {
    // Voltage is in hundredths, so 22050 prints as "220,50". Charge 87 prints as "87,00".
    MessageContext c;
    c.addMessageText = "Серверная 2";
    c.ipServer = "127.0.0.1";
    c.ipPort = 7055;
    c.upsComPortOrIP = "COM1";
    // The mail text shows the values even when this is false
    // (MailTextWithoutRecentRowsGoesOnToTheDescription). The service text leaves them out.
    c.state.DataInUpsStateIsReady = dataReady;
    c.state.InVoltage_ = 22050;
    c.state.BatteryCharge = 87;
    c.state.MaxTimeWork = 5;
    // Rows are newest first: row i is 14:0(5-i). Up to five rows keep single-digit minutes.
    for (int i = 0; i < rows; ++i)
        c.recentRows.push_back("13.12.2026 14:0" + std::to_string(5 - i) + ":00 Событие " + std::to_string(5 - i));
    return c;
}

TEST(MessageContentTest, NumbersUseTwoDecimalsAndAComma) {
    // The input is whole hundredths. The output always has two decimals after a comma and at least
    // one digit before it.
    EXPECT_EQ(FormatHundredths(22000), "220,00");
    EXPECT_EQ(FormatHundredths(5), "0,05");
    EXPECT_EQ(FormatHundredths(123456), "1234,56");
    EXPECT_EQ(FormatHundredths(0), "0,00");
}

// The last event row has no CRLF, so the description follows it directly.
TEST(MessageContentTest, MailTextHasItsLinesAndTheFiveNewestRows) {
    std::string text = MessageContentSMTP(Context(true, 5), "Сбой питания. ", "Отключение напряжения сети.");
    EXPECT_EQ(text, "Серверная 2\r\n"
                    "127.0.0.1:7055 COM1\r\n"
                    "\r\n"
                    "Сбой питания. \r\n"
                    "***\r\n"
                    "Uвх: 220,50V\r\n"
                    "Заряд: 87,00%\r\n"
                    "Max time:  5,00мин.\r\n"
                    "\r\n"
                    "Последние события:\r\n"
                    "13.12.2026 14:05:00 Событие 5\r\n"
                    "13.12.2026 14:04:00 Событие 4\r\n"
                    "13.12.2026 14:03:00 Событие 3\r\n"
                    "13.12.2026 14:02:00 Событие 2\r\n"
                    "13.12.2026 14:01:00 Событие 1"
                    "Отключение напряжения сети.");
    // The voltage's first letter is the Latin U.
    EXPECT_NE(text.find("\r\nU\xD0\xB2\xD1\x85: "), std::string::npos);
}

// With no rows the heading is followed at once by the description.
TEST(MessageContentTest, MailTextWithoutRecentRowsGoesOnToTheDescription) {
    std::string text = MessageContentSMTP(Context(false, 0), "Тема", "Описание");
    EXPECT_TRUE(text.ends_with("Max time:  5,00мин.\r\n\r\nПоследние события:\r\nОписание")) << text;
}

// One line of <p> paragraphs, with a quote before "Max time" and the last row's paragraph left
// open.
TEST(MessageContentTest, ServiceTextIsOneLineOfParagraphs) {
    EXPECT_EQ(MessageContentHttp(Context(true, 5), "Сбой питания. ", "Описание"),
              "<p>Серверная 2 127.0.0.1:7055 COM1</p>"
              "<p>&nbsp;</p><p>Сбой питания. </p>"
              "<p>&nbsp;</p><p>Описание</p>"
              "<p>&nbsp;</p>"
              "<p>***</p><p>Uвх: 220,50V</p><p>Заряд: 87,00%</p><p>'Max time:  5,00мин.</p><p>&nbsp;</p>"
              "<p>Последние события:</p>"
              "<p>13.12.2026 14:05:00 Событие 5</p><p>13.12.2026 14:04:00 Событие 4</p>"
              "<p>13.12.2026 14:03:00 Событие 3</p><p>13.12.2026 14:02:00 Событие 2</p>"
              "<p>13.12.2026 14:01:00 Событие 1");
}

TEST(MessageContentTest, ServiceTextWithoutUpsDataOrRowsEndsWithTheClosedHeading) {
    EXPECT_EQ(MessageContentHttp(Context(false, 0), "Тема", "Описание"),
              "<p>Серверная 2 127.0.0.1:7055 COM1</p><p>&nbsp;</p><p>Тема</p><p>&nbsp;</p><p>Описание</p>"
              "<p>&nbsp;</p><p>Последние события:</p>");
}

// --- the mail as composed -----------------------------------------------------------------------

TUpsMessage MailSettings() {
    // The recipient list holds a blank entry and a trailing comma, which Compose drops. The sender
    // has a display name with the address in angle brackets.
    TUpsMessage m{};
    m.MessageToEdit.Store("admin@example.org, ,ops@example.org,");
    m.MessageFromEdit.Store("ИБП стойки <ups@example.org>");
    m.MessageEmailEdit.Store("reply@example.org");
    m.SMTPServerEdit.Store("127.0.0.1");
    m.IpPortSMTPMail = 25;
    return m;
}

std::string HeaderBlock(const SmtpMail& mail) {
    // Keeps the header lines with their CRLFs and drops the blank line that ends them.
    return mail.data.substr(0, mail.data.find("\r\n\r\n") + 2);
}

// The envelope sender is the address inside the brackets. The non-ASCII display name goes out as a
// windows-1251 encoded word. Disposition-Notification-To carries the setting unchanged, blanks and
// commas included.
TEST(SmtpComposeTest, HeadersEnvelopeAndBodyInTheMailsCodePage) {
    SmtpMail mail = SmtpSender::Compose(MailSettings(), "строка\r\nтекст", "Sun, 13 Dec 2026 14:00:00 +0000");
    EXPECT_EQ(mail.envelopeFrom, "ups@example.org");
    EXPECT_EQ(mail.recipients, (std::vector<std::string>{"admin@example.org", "ops@example.org"}));
    EXPECT_EQ(HeaderBlock(mail), "Date: Sun, 13 Dec 2026 14:00:00 +0000\r\n"
                                 "From: =?windows-1251?B?yMHPIPHy7unq6A==?= <ups@example.org>\r\n"
                                 "Reply-To: reply@example.org\r\n"
                                 "To: admin@example.org, ops@example.org\r\n"
                                 "Subject: Zentrova\r\n"
                                 "Disposition-Notification-To: admin@example.org, ,ops@example.org,\r\n"
                                 "X-Mailer: Zentrova\r\n"
                                 "MIME-Version: 1.0\r\n"
                                 "Content-Type: text/html; charset=windows-1251\r\n"
                                 "Content-Transfer-Encoding: 8bit\r\n");
    // The body is wrapped in <pre>, converted to windows-1251 and followed by CRLF.
    EXPECT_TRUE(mail.data.ends_with("\r\n\r\n" + Utf8ToCp1251("<pre>строка\r\nтекст</pre>") + "\r\n"));
}

// What a UPS reports (its model, its serial) reaches the mail through the log rows: text, never markup.
TEST(SmtpComposeTest, TheBodyIsEscapedInsideItsPre) {
    // &, <, >, " and ' are each turned into entities inside <pre>.
    SmtpMail mail = SmtpSender::Compose(MailSettings(), "ИБП: <img src=x onerror=alert(1)> SN: A&B \"'", "d");
    EXPECT_TRUE(mail.data.ends_with(
        Utf8ToCp1251("<pre>ИБП: &lt;img src=x onerror=alert(1)&gt; SN: A&amp;B &quot;&#39;</pre>") + "\r\n"));
    // The service text escapes the subject and description as well.
    std::string html = MessageContentHttp(Context(false, 0), "<b>", "</p><script>");
    EXPECT_EQ(html.find("<b>"), std::string::npos) << html;
    EXPECT_EQ(html.find("<script>"), std::string::npos) << html;
    EXPECT_NE(html.find("<p>&lt;b&gt;</p>"), std::string::npos) << html;
}

// CR and LF in the recipient, sender or reply settings must not start a line of their own.
// Recipients and envelope address keep no spaces or brackets.
TEST(SmtpComposeTest, LineBreaksInSettingsNeverStartAHeader) {
    TUpsMessage m = MailSettings();
    m.MessageToEdit.Store("a@example.org\r\nBcc: spy@evil.test");
    m.MessageFromEdit.Store("x@example.org>\r\nRCPT TO:<spy@evil.test");
    m.MessageEmailEdit.Store("r@example.org\nX-Injected: 1");
    SmtpMail mail = SmtpSender::Compose(m, "body", "d");
    const std::string headers = HeaderBlock(mail);
    EXPECT_EQ(headers.find("\r\nBcc:"), std::string::npos) << headers;
    EXPECT_EQ(headers.find("\nX-Injected"), std::string::npos) << headers;
    EXPECT_EQ(headers.find("\r\nRCPT"), std::string::npos) << headers;
    for (const auto& r : mail.recipients)
        EXPECT_EQ(r.find_first_of("\r\n <>"), std::string::npos) << r;
    EXPECT_EQ(mail.envelopeFrom.find_first_of("\r\n <>"), std::string::npos) << mail.envelopeFrom;
    // Every line of the header block is a header of ours.
    int lines = 0;
    for (size_t at = 0; (at = headers.find("\r\n", at)) != std::string::npos; at += 2)
        ++lines;
    // Ten CRLFs match the ten headers of the full example, Reply-To included.
    EXPECT_EQ(lines, 10);
}

// A bare address is used as the From header as is, and an empty reply address leaves Reply-To out.
TEST(SmtpComposeTest, ABareSenderAddressAndNoReplyAddress) {
    TUpsMessage m = MailSettings();
    m.MessageFromEdit.Store("ups@example.org");
    m.MessageEmailEdit.Store("");
    SmtpMail mail = SmtpSender::Compose(m, "", "d");
    EXPECT_NE(mail.data.find("\r\nFrom: ups@example.org\r\n"), std::string::npos);
    EXPECT_EQ(mail.data.find("Reply-To"), std::string::npos);
}

TEST(SmtpSendTest, SettingsThatCannotReachAServerSendNothing) {
    std::atomic<bool> abort{false};
    TUpsMessage m = MailSettings();
    SmtpMail mail = SmtpSender::Compose(m, "", "d");
    struct Row {
        const char* host;
        uint16_t port;
        const char* cause;
    };
    // The cases are an empty host, a host with a space, slash and question mark, and port 0. Each
    // must fail with a text naming the bad setting.
    for (const Row& r : {Row{"", 25, "host"}, Row{"bad host/path?x", 25, "host"}, Row{"127.0.0.1", 0, "port"}}) {
        m.SMTPServerEdit.Store(r.host);
        m.IpPortSMTPMail = r.port;
        EXPECT_NE(SmtpSender::Send(m, mail, {}, abort).find(r.cause), std::string::npos) << r.host;
    }
    m = MailSettings();
    // Only blanks and commas leave no recipient, so Send refuses before connecting.
    m.MessageToEdit.Store(" , ,");
    EXPECT_NE(SmtpSender::Send(m, SmtpSender::Compose(m, "", "d"), {}, abort).find("recipient"), std::string::npos);
}

// --- the settings in the file and over the wire -------------------------------------------------

TEST(MailSettingsStoreTest, ANewAgentWritesEveryKeyInOrderWithTheServiceOnWithoutAServer) {
    TempProgramFolder folder;
    const std::string ini = folder.DataPath("Tessbar.ini");
    folder.WriteData("Tessbar.ini", "[Ups1]\nComPort=COM1\n");
    // Reading a section without mail keys writes every key in a fixed order with defaults. The
    // internal service is on because no server is set.
    TUpsMessage m = ReadMailSetting(ini, "Ups1");
    EXPECT_TRUE(m.UseInternalMailServiceCheckBox);
    EXPECT_EQ(m.IpPortSMTPMail, 25);
    EXPECT_EQ(folder.ReadData("Tessbar.ini"),
              "[Ups1]\nComPort=COM1\nMessageToEdit=\nCheckBoxSendInformMes=0\nCheckBoxSendWarnMes=0\n"
              "CheckBoxSendCriticalMes=0\nMaxMessagePerHour=0\nSMTPServerEdit=\nTlsConnect=0\nIpPortSMTPMail=25\n"
              "MessageFromEdit=\nMessageEmailEdit=\nAutorezCheckBox=0\nEmailUserNameEdit=\nEmailPasswordEdit=\n"
              "AddMessageTextMemo=\nUseInternalMailService=1\n");

    folder.WriteData("Tessbar.ini", "[Ups1]\nSMTPServerEdit=mail.example.org\nTlsConnect=2\n");
    m = ReadMailSetting(ini, "Ups1");
    EXPECT_FALSE(m.UseInternalMailServiceCheckBox);
    EXPECT_FALSE(m.TlsConnect); // only exactly 1 is true
    // The service key is written back as 0 although the file had none.
    EXPECT_EQ(Tini(ini).ReadString("Ups1", "UseInternalMailService", "?"), "0");
}

TEST(MailSettingsStoreTest, LongTextsAreCutAndLineBreaksStayOnOneLine) {
    TempProgramFolder folder;
    const std::string ini = folder.DataPath("Tessbar.ini");
    folder.WriteData("Tessbar.ini", "[Ups1]\nAddMessageTextMemo=" + Utf8ToCp1251(std::string(60, 'x')) + "\n");
    TUpsMessage m = ReadMailSetting(ini, "Ups1");
    // Reading cuts the text to 50 characters. MessageValueInRange in UpsMessageFieldsTest uses its
    // own bound of 45.
    EXPECT_EQ(m.AddMessageTextEdit.Load(), std::string(50, 'x'));
    m.MessageToEdit.Store("a@b\r\nEmailPasswordEdit=stolen");
    ASSERT_TRUE(StoreMailSetting(ini, "Ups1", m));
    // The line break in the recipients does not create a password key: the key exists but stays
    // empty, since the default "?" is not returned.
    EXPECT_EQ(Tini(ini).ReadString("Ups1", "EmailPasswordEdit", "?"), "");
}

class NotifierRequestsTest : public testing::Test {
protected:
    std::unique_ptr<Notifier> Make() {
        Notifier::Options o;
        o.settingFile = folder.DataPath("Tessbar.ini");
        o.section = "Ups1";
        auto n = std::make_unique<Notifier>(std::move(o));
        n->ReadMailSetting();
        return n;
    }
    // The whole record is always copied, while SizeData is set on its own, so a test can send a
    // wrong size with a correct body.
    static TExchData Packet(int32_t command, const TUpsMessage& m, int32_t size = sizeof(TUpsMessage)) {
        TExchData p{};
        p.Command = command;
        p.SizeData = size;
        std::memcpy(p.Data, &m, sizeof m);
        return p;
    }
    TempProgramFolder folder;
};

TEST_F(NotifierRequestsTest, WrittenSettingsAreAnsweredStoredAndReadAfterARestart) {
    folder.WriteData("Tessbar.ini", "[Ups1]\nComPort=COM1\n");
    TUpsMessage m = MailSettings();
    m.TlsConnect = true;
    // 65535, the largest per-hour value accepted, and a password holding ';' and '=' must survive
    // the file.
    m.MaxMessagePerHour = 65535;
    m.CheckBoxSendWarnMes = true;
    m.EmailUserNameEdit.Store("user");
    m.EmailPasswordEdit.Store("пароль;=x");
    m.AddMessageTextEdit.Store("Стойка 3");
    TUpsMessage shown = m; // what a client sees: the password only as the marker
    shown.EmailPasswordEdit.Store(kStoredPasswordMarker);
    {
        auto n = Make();
        TExchData p = Packet(kCmdWriteMailSetting, m);
        n->WriteMailSetting(p);
        // The answer is written into the packet itself.
        EXPECT_EQ(std::memcmp(p.Data, &shown, sizeof shown), 0);
        TExchData ask = Packet(kCmdGetMailSetting, TUpsMessage{});
        n->SendMailSettingToClient(ask);
        EXPECT_EQ(std::memcmp(ask.Data, &shown, sizeof shown), 0);
    }
    auto restarted = Make();
    TUpsMessage after = restarted->CopyMailSetting();
    EXPECT_EQ(std::memcmp(&after, &m, sizeof m), 0);
}

// A write the file refuses (it would pass the 1 MB a start accepts) is answered with what stays
// stored, in memory as on disk, so the client can tell; a restart reads the same.
TEST_F(NotifierRequestsTest, AWriteThatCannotBeStoredIsAnsweredWithWhatStays) {
    const std::string head = "[Ups1]\nComPort=COM1\nAddMessageTextMemo=old\n[Filler]\n";
    std::string filler;
    // Filler stops about 60 bytes under the limit, so a 50-character text pushes the file over it.
    // Each key holds its position, so keys are unique.
    while (head.size() + filler.size() < kMaxConfigurationBytes - 60)
        filler += "Key" + std::to_string(filler.size()) + "=x\n";
    folder.WriteData("Tessbar.ini", head + filler);
    auto n = Make();
    const TUpsMessage before = n->CopyMailSetting();
    TUpsMessage m = before;
    m.AddMessageTextEdit.Store(std::string(50, 'n'));
    TExchData p = Packet(kCmdWriteMailSetting, m);
    n->WriteMailSetting(p);
    TUpsMessage answered;
    std::memcpy(&answered, p.Data, sizeof answered);
    EXPECT_EQ(answered.AddMessageTextEdit.Load(), "old");
    EXPECT_EQ(n->CopyMailSetting().AddMessageTextEdit.Load(), "old");
    // The file on disk never grows beyond the limit.
    EXPECT_LE(test::ReadFileBytes(folder.DataPath("Tessbar.ini")).size(), kMaxConfigurationBytes);
    EXPECT_EQ(Make()->CopyMailSetting().AddMessageTextEdit.Load(), "old");
}

// A console reads the settings, changes a field and writes the record back: the marker it got in
// place of the password keeps the stored one; a new password or an empty one replaces it.
TEST_F(NotifierRequestsTest, ThePasswordNeverLeavesAndTheMarkerKeepsIt) {
    folder.WriteData("Tessbar.ini", "[Ups1]\nComPort=COM1\nEmailUserNameEdit=user\nEmailPasswordEdit=s3cret\n");
    auto n = Make();
    auto read = [&] {
        TExchData ask = Packet(kCmdGetMailSetting, TUpsMessage{});
        n->SendMailSettingToClient(ask);
        TUpsMessage m;
        std::memcpy(&m, ask.Data, sizeof m);
        return m;
    };
    auto write = [&](const TUpsMessage& m) {
        TExchData p = Packet(kCmdWriteMailSetting, m);
        n->WriteMailSetting(p);
        TUpsMessage answer;
        std::memcpy(&answer, p.Data, sizeof answer);
        return answer;
    };
    TUpsMessage m = read();
    EXPECT_EQ(m.EmailPasswordEdit.Load(), kStoredPasswordMarker);
    m.AddMessageTextEdit.Store("Стойка 4");
    // A marker sent back keeps the stored password, in memory and in the file, while other fields
    // change.
    EXPECT_EQ(write(m).EmailPasswordEdit.Load(), kStoredPasswordMarker);
    EXPECT_EQ(n->CopyMailSetting().EmailPasswordEdit.Load(), "s3cret");
    EXPECT_EQ(Tini(folder.DataPath("Tessbar.ini")).ReadString("Ups1", "EmailPasswordEdit", ""), "s3cret");
    EXPECT_EQ(n->CopyMailSetting().AddMessageTextEdit.Load(), "Стойка 4");

    m.EmailPasswordEdit.Store("n3w");
    // A new password is stored, but the answer still shows only the marker.
    EXPECT_EQ(write(m).EmailPasswordEdit.Load(), kStoredPasswordMarker);
    EXPECT_EQ(n->CopyMailSetting().EmailPasswordEdit.Load(), "n3w");
    m.EmailPasswordEdit.Store("");
    // An empty password clears the stored one, and the answer and later reads show it empty, with
    // no marker.
    EXPECT_EQ(write(m).EmailPasswordEdit.Load(), "");
    EXPECT_EQ(read().EmailPasswordEdit.Load(), ""); // no password, no marker
}

struct ClearPasswordCase {
    const char* name;
    const char* keys;
    bool warned;
};

// The warning needs a server, a user name and TLS off together. It names the server and never the
// password.
TEST_F(NotifierRequestsTest, CredentialsWithoutTlsAreReportedOnceWithoutThePassword) {
    const ClearPasswordCase cases[] = {
        {"user without TLS", "SMTPServerEdit=mail.example.org\nEmailUserNameEdit=user\nTlsConnect=0\n", true},
        {"TLS on", "SMTPServerEdit=mail.example.org\nEmailUserNameEdit=user\nTlsConnect=1\n", false},
        {"no user", "SMTPServerEdit=mail.example.org\nTlsConnect=0\n", false},
        {"no server", "EmailUserNameEdit=user\nTlsConnect=0\n", false},
    };
    for (const auto& c : cases) {
        folder.WriteData("Tessbar.ini",
                         std::string("[Ups1]\nUseInternalMailService=0\nEmailPasswordEdit=s3cret\n") + c.keys);
        std::vector<std::string> lines;
        Notifier::Options o;
        o.settingFile = folder.DataPath("Tessbar.ini");
        o.section = "Ups1";
        o.errorSink = [&](const std::string& line) { lines.push_back(line); };
        Notifier n(std::move(o));
        n.ReadMailSetting();
        TExchData p = Packet(kCmdWriteMailSetting, n.CopyMailSetting());
        n.WriteMailSetting(p); // the same settings again: still once
        ASSERT_EQ(lines.size(), c.warned ? 1u : 0u) << c.name;
        if (c.warned) {
            EXPECT_NE(lines[0].find("mail.example.org"), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find("in clear"), std::string::npos) << lines[0];
            EXPECT_EQ(lines[0].find("s3cret"), std::string::npos) << lines[0];
        }
    }
}

TEST_F(NotifierRequestsTest, PacketsOfAnotherSizeAreAnsweredUnchanged) {
    folder.WriteData("Tessbar.ini", "[Ups1]\nComPort=COM1\n");
    auto n = Make();
    const std::string before = folder.ReadData("Tessbar.ini");
    // None of these sizes equals sizeof(TUpsMessage), so neither request may change the packet or
    // the file.
    for (int32_t size : {0, 367, 369}) {
        TExchData write = Packet(kCmdWriteMailSetting, MailSettings(), size);
        TExchData copy = write;
        n->WriteMailSetting(write);
        EXPECT_EQ(std::memcmp(&write, &copy, sizeof write), 0);
        TExchData read = Packet(kCmdGetMailSetting, MailSettings(), size);
        copy = read;
        n->SendMailSettingToClient(read);
        EXPECT_EQ(std::memcmp(&read, &copy, sizeof read), 0);
    }
    EXPECT_EQ(folder.ReadData("Tessbar.ini"), before);
    // The defaults read at start stay, with the internal service on because no server is set.
    EXPECT_TRUE(n->CopyMailSetting().UseInternalMailServiceCheckBox);
}

TEST(UpsMessageFieldsTest, KeysFieldNamesAndRanges) {
    // A lookup by field name and one by key in lower case find the same field.
    EXPECT_EQ(FindMessageField("AddMessageTextEdit"), FindMessageField("addmessagetextmemo"));
    EXPECT_EQ(FindMessageField("UseInternalMailServiceCheckBox")->key, std::string("UseInternalMailService"));
    EXPECT_EQ(FindMessageField("nope"), nullptr);
    const auto& text = *FindMessageField("AddMessageTextMemo");
    EXPECT_TRUE(MessageValueInRange(text, std::string(45, 'x')));
    EXPECT_FALSE(MessageValueInRange(text, std::string(46, 'x')));
    // Port 0 is out of range. The per-hour limit accepts 65535 and refuses 65536.
    EXPECT_FALSE(MessageValueInRange(*FindMessageField("IpPortSMTPMail"), "0"));
    EXPECT_TRUE(MessageValueInRange(*FindMessageField("MaxMessagePerHour"), "65535"));
    EXPECT_FALSE(MessageValueInRange(*FindMessageField("MaxMessagePerHour"), "65536"));
}

// Only warnings pass the kind filter, and the limit of 1 lets two messages through per window.
TEST_F(NotifierRequestsTest, TheGateCountsHeldBackMessagesButNotTheTestMessage) {
    // A mail server port nobody listens on: every attempt fails at once and is counted.
    folder.WriteData("Tessbar.ini", "[Ups1]\nMessageToEdit=a@example.org\nSMTPServerEdit=127.0.0.1\nIpPortSMTPMail=" +
                                        std::to_string(test::FreeTcpPort()) +
                                        "\nCheckBoxSendWarnMes=1\nMaxMessagePerHour=1\n");
    double now = 1000.0;
    Notifier::Options o;
    o.settingFile = folder.DataPath("Tessbar.ini");
    o.section = "Ups1";
    o.clock = [&] { return now; };
    o.errorSink = [](const std::string&) {};
    Notifier n(std::move(o));
    n.ReadMailSetting();
    auto attempts = [&] {
        return n.Sender().Queued() + n.Sender().Sent() + n.Sender().Failed() + n.Sender().Dropped();
    };
    // The info message uses up the window's first pass though the filter then holds it back.
    n.OnLogged("info", "", 1);    // counted, then held back by the kind filter
    n.OnLogged("warning", "", 2); // counted and sent: the window's second message
    n.OnLogged("warning", "", 2); // over the limit
    n.SendTestMail();             // neither counted nor limited
    // The two failures are the second warning and the test mail. attempts() counts everything
    // handed to the sender.
    EXPECT_TRUE(test::WaitFor([&] { return n.Sender().Failed() == 2; }, 10s));
    EXPECT_EQ(attempts(), 2u);
    // 61 minutes later a new window opens and the next warning is sent again.
    now += 61 * kMinute;
    n.OnLogged("warning", "", 2);
    EXPECT_TRUE(test::WaitFor([&] { return n.Sender().Failed() == 3; }, 10s));
    EXPECT_EQ(attempts(), 3u);
}

// --- the sender queue ---------------------------------------------------------------------------

TEST(NotifySenderTest, AFullQueueDropsTheOldestUnsentAndStopIsBounded) {
    // The queue holds two jobs besides the one running. Pushing 1 to 4 drops 1 and 2, the oldest
    // unsent, and keeps 3 and 4.
    std::vector<std::string> lines;
    std::mutex linesMutex;
    NotifySender sender(2, [&](const std::string& l) {
        std::lock_guard lock(linesMutex);
        lines.push_back(l);
    });
    std::promise<void> started;
    std::atomic<bool> release{false};
    std::vector<int> ran;
    std::mutex ranMutex;
    auto job = [&](int id) {
        // A job returns error text, and an empty text counts as sent.
        return [&, id](const std::atomic<bool>& abort) {
            {
                std::lock_guard lock(ranMutex);
                ran.push_back(id);
            }
            if (id == 0) {
                started.set_value();
                while (!release && !abort)
                    std::this_thread::sleep_for(1ms);
            }
            return id == 3 ? std::string("refused") : std::string();
        };
    };
    sender.Push(job(0));
    // Waiting here makes sure job 0 has left the queue before the others are pushed, so the drop
    // count is exact.
    started.get_future().wait(); // job 0 is running; the queue holds at most two more
    for (int id = 1; id <= 4; ++id)
        sender.Push(job(id));
    EXPECT_EQ(sender.Dropped(), 2u);
    release = true;
    ASSERT_TRUE(test::WaitFor([&] { return sender.Sent() + sender.Failed() == 3; }, 10s));
    EXPECT_EQ(ran, (std::vector<int>{0, 3, 4}));
    // Only job 3's failure produces a line, prefixed by the sender.
    EXPECT_EQ(lines, (std::vector<std::string>{"notification not sent: refused"}));

    // A job that never ends by itself is cut short when the wait runs out.
    sender.Push([](const std::atomic<bool>& abort) {
        while (!abort)
            std::this_thread::sleep_for(1ms);
        return std::string("aborted");
    });
    auto t0 = std::chrono::steady_clock::now();
    // Stop raises abort once the wait runs out, and the loop above returns on it.
    sender.Stop(200ms);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
}

} // namespace
} // namespace zentrova
