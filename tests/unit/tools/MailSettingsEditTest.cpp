// zentrovactl's mail settings: what "mail-settings set" accepts, and what it prints.
#include "tools/zentrovactl/MailSettingsEdit.h"
#include "tools/zentrovactl/CtlCommandLine.h"

#include <gtest/gtest.h>

namespace zentrova::ctl {
namespace {

// name becomes the test name; error is a fragment expected somewhere in the parse message.
struct MailCase {
    const char* name;
    std::vector<std::string> args;
    const char* error; // "" when accepted
};
// Prints only the name, so gtest output does not dump the argument vector.
void PrintTo(const MailCase& c, std::ostream* os) {
    *os << c.name;
}

class MailAssignmentTest : public testing::TestWithParam<MailCase> {};

// On acceptance the message is streamed to explain an unexpected refusal.
TEST_P(MailAssignmentTest, ChecksKeyAndValueAgainstTheEditorsRanges) {
    std::string error;
    auto parsed = ParseMailAssignments(GetParam().args, error);
    if (std::string(GetParam().error).empty()) {
        EXPECT_TRUE(parsed) << error;
    } else {
        EXPECT_FALSE(parsed);
        EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
    }
}

// The accepted row sits on the upper edges (limit 65535, 45 characters); each refusal row is one
// past an edge or carries CR, LF, ESC or TAB in a text value.
INSTANTIATE_TEST_SUITE_P(
    Cases, MailAssignmentTest,
    testing::Values(MailCase{"Accepted",
                             {"SMTPServerEdit=mail.example.org", "IpPortSMTPMail=587", "TlsConnect=1",
                              "MaxMessagePerHour=65535", "AddMessageTextEdit=" + std::string(45, 'x'),
                              "UseInternalMailServiceCheckBox=0"},
                             ""},
                    MailCase{"PortZero", {"IpPortSMTPMail=0"}, "1 ... 65535"},
                    MailCase{"LimitTooLarge", {"MaxMessagePerHour=65536"}, "0 ... 65535"},
                    MailCase{"BooleanTwo", {"TlsConnect=2"}, "0 или 1"},
                    MailCase{"PlaceTooLong", {"AddMessageTextMemo=" + std::string(46, 'x')}, "длиннее 45"},
                    MailCase{"TextTooLong", {"MessageToEdit=" + std::string(51, 'a')}, "длиннее 50"},
                    MailCase{"LineBreak", {"MessageFromEdit=a@b\r\nBcc: c@d"}, "управляющие символы"},
                    MailCase{"EscapeInTheServer", {"SMTPServerEdit=mail\x1b[2J"}, "управляющие символы"},
                    MailCase{"TabInThePassword", {"EmailPasswordEdit=pa\tss"}, "управляющие символы"},
                    MailCase{"UnknownKey", {"Nope=1"}, "неизвестный ключ"},
                    MailCase{"NoEquals", {"TlsConnect"}, "КЛЮЧ=ЗНАЧЕНИЕ"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both the text and the JSON forms show "***" in place of the stored password.
TEST(MailSettingsFormat, ThePasswordIsNeverPrinted) {
    TUpsMessage m{};
    m.EmailPasswordEdit.Store("s3cret");
    m.IpPortSMTPMail = 25;
    for (const std::string& text : {FormatMailSettingsText(m), FormatMailSettingsJson(m)}) {
        EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
        EXPECT_NE(text.find("***"), std::string::npos) << text;
    }
    EXPECT_NE(FormatMailSettingsText(m).find("IpPortSMTPMail=25\n"), std::string::npos);
}

// The global --json may come before the command; "set" with no assignments is refused.
TEST(MailSettingsFormat, TheCommandLineKnowsMailSettings) {
    std::string error;
    auto cmd = CtlCommandLine::Parse({"--json", "mail-settings", "set", "TlsConnect=1"}, error);
    ASSERT_TRUE(cmd) << error;
    EXPECT_EQ(cmd->action, CtlCommandLine::Action::MailSettingsSet);
    ASSERT_EQ(cmd->mailAssignments.size(), 1u);
    EXPECT_FALSE(CtlCommandLine::Parse({"mail-settings", "set"}, error));
}

} // namespace
} // namespace zentrova::ctl
