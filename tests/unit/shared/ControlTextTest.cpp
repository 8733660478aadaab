// Control characters in the text fields of the settings and mail settings: refused by every writer,
// and a request that carries one is answered with the record that stays stored.
#include "agent/notify/Notifier.h"
#include "shared/ExchData.h"
#include "shared/ExchangePayloads.h"
#include "shared/UpsMessageFields.h"
#include "shared/UpsSettingFields.h"

#include "tests/support/TestSupport.h"

#include <cstring>

#include <gtest/gtest.h>

namespace zentrova {
namespace {

// kControlCases covers line feed, carriage return, tab, escape, bell, NUL, DEL and 0x1F. The NUL
// case is built with an explicit length of 3 so the byte stays in the string.
struct ControlCase {
    const char* name;
    std::string text;
};

const ControlCase kControlCases[] = {
    {"LineFeed", "a\nb"}, {"CarriageReturn", "a\rb"},      {"Tab", "a\tb"},     {"Escape", "a\x1b[1mb"},
    {"Bell", "\x07"},     {"Nul", std::string("a\0b", 3)}, {"Delete", "a\x7f"}, {"Unit", "x\x1f"},
};

// Each Text field must accept printable text with Cyrillic, spaces, quotes and slashes. It must
// refuse every control case, both as a single value and when found inside a whole record.
TEST(ControlTextTest, EveryTextFieldRefusesControlCharactersAndKeepsPrintableText) {
    for (const auto& f : kUpsSettingFields) {
        if (f.kind != UpsSettingField::Text)
            continue;
        EXPECT_TRUE(SettingValueInRange(f, "/opt/ИБП/save \"now\".sh")) << f.key;
        for (const ControlCase& c : kControlCases) {
            EXPECT_FALSE(SettingValueInRange(f, c.text)) << f.key << " " << c.name;
            TUpsSetting s{};
            // The record starts zeroed, so every field gets its default first. That way the field
            // set with control text is the only one out of range, and FindSettingOutOfRange must
            // point at it.
            for (const auto& d : kUpsSettingFields)
                SetSettingField(s, d, d.defaultValue);
            SetSettingField(s, f, c.text);
            EXPECT_EQ(FindSettingOutOfRange(s), &f) << f.key << " " << c.name;
        }
    }
    for (const auto& f : kUpsMessageFields) {
        if (f.kind != UpsMessageField::Text)
            continue;
        EXPECT_TRUE(MessageValueInRange(f, "ИБП <ups@example.org>")) << f.key;
        // A zeroed message record holds no control text, so any hit below comes from the field
        // just set.
        EXPECT_EQ(FindMessageControlText(TUpsMessage{}), nullptr);
        for (const ControlCase& c : kControlCases) {
            EXPECT_FALSE(MessageValueInRange(f, c.text)) << f.key << " " << c.name;
            TUpsMessage m{};
            SetMessageField(m, f, c.text);
            EXPECT_EQ(FindMessageControlText(m), &f) << f.key << " " << c.name;
        }
    }
}

// A write whose MessageFromEdit carries CR LF and an extra header line must be refused whole. The
// caller gets the stored record back, the file is not rewritten, and even the valid
// MaxMessagePerHour change is dropped.
TEST(ControlTextTest, AMailSettingWithAControlCharacterIsAnsweredWithTheStoredRecord) {
    test::TempProgramFolder folder;
    folder.WriteData("Tessbar.ini", "[Ups1]\nComPort=COM1\nMessageFromEdit=ups@example.org\n");
    Notifier::Options o;
    o.settingFile = folder.DataPath("Tessbar.ini");
    o.section = "Ups1";
    Notifier notifier(std::move(o));
    notifier.ReadMailSetting();
    // before and stored are taken after the first read, so every later comparison is against that
    // stored state.
    const std::string before = folder.ReadData("Tessbar.ini");
    const TUpsMessage stored = notifier.CopyMailSetting();

    TUpsMessage m = stored;
    m.MessageFromEdit.Store("ups@example.org\r\nBcc: all@example.org");
    m.MaxMessagePerHour = 5;
    TExchData packet{};
    packet.Command = kCmdWriteMailSetting;
    // The packet carries the record as raw bytes, the same way WriteMailSetting reads it.
    packet.SizeData = sizeof m;
    std::memcpy(packet.Data, &m, sizeof m);
    notifier.WriteMailSetting(packet);

    // The reply replaced the request's data with the stored record byte for byte.
    EXPECT_EQ(std::memcmp(packet.Data, &stored, sizeof stored), 0);
    EXPECT_EQ(folder.ReadData("Tessbar.ini"), before);
    EXPECT_EQ(notifier.CopyMailSetting().MaxMessagePerHour, stored.MaxMessagePerHour);
}

} // namespace
} // namespace zentrova
