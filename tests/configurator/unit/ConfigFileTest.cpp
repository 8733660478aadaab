// The configuration file as the utility reads and stores it: other programs' keys survive, lines
// move with their whole sections, passwords are kept as digests, failures are reported.
#include "configurator/core/ConfigFile.h"
#include "configurator/core/UpsLineTable.h"
#include "shared/AcPassHash.h"
#include "shared/Cp1251.h"
#include "shared/IniDocument.h"

#include "tests/support/TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace zentrova::tessbar {
namespace {

using test::TempProgramFolder;

// Three lines under an upper-case [HARVOLA], a hand-written comment, and a section of another
// program. Each line has its own SpinEditMinLoadEventFaul value (11, 22, 33) to trace where its
// section moves. Ups2 has an empty AcPass and Ups3 is an SNMP line. The agent ports 7050, 7060 and
// 7055 are out of order.
const char* kThreeLines = "; written by hand\n"
                          "[HARVOLA]\nLineCount=3\nComPortMax=6\nIPAddressDefault=10.0.0.5\nCommunity=secret\n\n"
                          "[Ups1]\nComPort=COM1\nUPSserverIP=127.0.0.1\nUDPport=7050\nUPSName=One\n"
                          "AcPass=0123456789ABCDEF\nSpinEditMinLoadEventFaul=11\nSmtpPass=first-secret\n\n"
                          "[Ups2]\nComPort=COM2\nUPSserverIP=127.0.0.1\nUDPport=7060\nUPSName=Two\nAcPass=\n"
                          "SpinEditMinLoadEventFaul=22\nSmtpPass=second-secret\n\n"
                          "[Ups3]\nComPort=SNMP:APC:10.0.0.9\nUPSserverIP=127.0.0.1\nUDPport=7055\nUPSName=Three\n"
                          "SpinEditMinLoadEventFaul=33\n\n"
                          "[Kivra]\nSomething=kept\n";

class ConfigFileTest : public testing::Test {
protected:
    std::string File() const { return folder.DataPath("Tessbar.ini"); }
    IniDocument Saved() const { return IniDocument(folder.ReadData("Tessbar.ini")); }
    std::string Key(const std::string& section, const std::string& key) const {
        return Saved().Get(section, key).value_or("<missing>");
    }
    // Writes the bytes, reads them through ReadConfig and loads the table. The load's flags are
    // dropped here; the tests that need them call ReadConfig directly.
    UpsLineTable Load(const std::string& bytes) {
        folder.WriteData("Tessbar.ini", bytes);
        UpsLineTable t;
        t.Load(ReadConfig(File()).config);
        return t;
    }
    // An ASSERT inside a helper only returns from the helper, so a failed save still lets the
    // calling test carry on to its checks.
    void Save(const UpsLineTable& t) { ASSERT_TRUE(SaveConfig(File(), t.Config()).ok); }
    TempProgramFolder folder;
};

// An empty file, a LineCount in the wrong section and unparsable bytes all give no rows and the
// defaults. A first new line therefore takes port 7051, one above 7050.
TEST_F(ConfigFileTest, FileWithoutServiceSectionGivesTheDefaults) {
    for (const char* bytes : {"", "[Other]\nLineCount=5\n", "\x01\x02\xff garbage\n[[[\n=\n"}) {
        UpsLineTable t = Load(bytes);
        EXPECT_EQ(t.RowCount(), 0);
        EXPECT_EQ(t.ComPortMax(), 4);
        EXPECT_EQ(t.IpAddressDefault(), "127.0.0.1");
        EXPECT_EQ(t.UdpPortInUseMax(), 7050);
    }
}

TEST_F(ConfigFileTest, RoundTripKeepsEveryOtherKeyAndTheDigests) {
    UpsLineTable t = Load(kThreeLines);
    // Key("Harvola", …) finds [HARVOLA] in these tests, so section names are matched without
    // regard to case.
    ASSERT_EQ(t.RowCount(), 3);
    EXPECT_EQ(t.ComPortMax(), 6);
    EXPECT_EQ(t.IpAddressDefault(), "10.0.0.5");
    // The highest port, 7060, is kept rather than the last one read, 7055; new lines count up from
    // it.
    EXPECT_EQ(t.UdpPortInUseMax(), 7060);
    EXPECT_EQ(t.Lines()[0].pass, "0123456789ABCDEF");
    // The password cell posted unchanged keeps the digest; it is not digested again.
    ASSERT_TRUE(t.SetCell(0, Column::Pass, "0123456789ABCDEF"));
    Save(t);
    std::string text = folder.ReadData("Tessbar.ini");
    EXPECT_NE(text.find("; written by hand"), std::string::npos);
    EXPECT_EQ(Key("Harvola", "Community"), "secret");
    EXPECT_EQ(Key("Kivra", "Something"), "kept");
    EXPECT_EQ(Key("Ups1", "AcPass"), "0123456789ABCDEF");
    EXPECT_EQ(Key("Ups1", "SmtpPass"), "first-secret");
    EXPECT_EQ(Key("Ups3", "SpinEditMinLoadEventFaul"), "33");
    EXPECT_EQ(Key("Harvola", "LineCount"), "3");
    // Nothing else changed: a second load and save gives the same bytes.
    UpsLineTable again;
    again.Load(ReadConfig(File()).config);
    Save(again);
    EXPECT_EQ(folder.ReadData("Tessbar.ini"), text);
}

TEST_F(ConfigFileTest, TypedPasswordIsStoredAsItsDigestOnly) {
    struct Case {
        const char* typed;
        std::string stored;
    } cases[] = {{"letmein", AcPassHash("letmein")}, {"", ""}, {"пароль", AcPassHash("пароль")}};
    for (const auto& c : cases) {
        UpsLineTable t = Load(kThreeLines);
        ASSERT_TRUE(t.SetCell(1, Column::Pass, c.typed));
        Save(t);
        EXPECT_EQ(Key("Ups2", "AcPass"), c.stored) << c.typed;
        // The empty case skips the search, because find("") always matches at 0.
        if (*c.typed) {
            EXPECT_EQ(folder.ReadData("Tessbar.ini").find(c.typed), std::string::npos);
        }
    }
}

// Each row carries its whole section, including keys the table never shows, such as
// SpinEditMinLoadEventFaul. When rows are reordered or removed, the sections are renumbered to
// match.
TEST_F(ConfigFileTest, SectionsMoveWithTheirRows) {
    struct Case {
        const char* name;
        void (*edit)(UpsLineTable&);
        std::vector<std::string> expectPorts;     // ComPort of Ups1..n
        std::vector<std::string> expectLoadEvent; // SpinEditMinLoadEventFaul of Ups1..n
    } cases[] = {
        {"delete first", [](UpsLineTable& t) { t.RemoveRow(0); }, {"COM2", "SNMP:APC:10.0.0.9"}, {"22", "33"}},
        {"move last up",
         [](UpsLineTable& t) { t.MoveRow(2, 0); },
         {"SNMP:APC:10.0.0.9", "COM1", "COM2"},
         {"33", "11", "22"}},
        {"insert first",
         [](UpsLineTable& t) {
             // The inserted row has a section with no SpinEditMinLoadEventFaul of its own, so Ups1
             // reads "<missing>" and the old three shift to Ups2 to Ups4.
             t.InsertRow(0);
             t.SetCell(0, Column::ComPort, "COM9");
         },
         {"COM9", "COM1", "COM2", "SNMP:APC:10.0.0.9"},
         {"<missing>", "11", "22", "33"}},
    };
    for (const auto& c : cases) {
        UpsLineTable t = Load(kThreeLines);
        c.edit(t);
        Save(t);
        EXPECT_EQ(Key("Harvola", "LineCount"), std::to_string(c.expectPorts.size())) << c.name;
        for (size_t i = 0; i < c.expectPorts.size(); ++i) {
            std::string s = "Ups" + std::to_string(i + 1);
            EXPECT_EQ(Key(s, "ComPort"), c.expectPorts[i]) << c.name << " " << s;
            EXPECT_EQ(Key(s, "SpinEditMinLoadEventFaul"), c.expectLoadEvent[i]) << c.name << " " << s;
        }
    }
}

TEST_F(ConfigFileTest, DeletedRowsLeaveTheSectionBeyondTheCountAndANewRowStartsClean) {
    UpsLineTable t = Load(kThreeLines);
    t.RemoveRow(0);
    Save(t);
    // Section 3 stays in the file, no longer read.
    EXPECT_EQ(Key("Ups3", "ComPort"), "SNMP:APC:10.0.0.9");
    t.Load(ReadConfig(File()).config);
    EXPECT_EQ(t.RowCount(), 2);
    // A row added now would take number 3, whose section still holds the old third UPS's settings:
    // nothing is written until the user agrees, then the row starts without them.
    ASSERT_TRUE(t.AddFound("COM4", "Four", ""));
    const std::string before = folder.ReadData("Tessbar.ini");
    // The plain save refuses, lists section 3 in heldSections, names it in the error, and does not
    // touch the file.
    ConfigSave refused = SaveConfig(File(), t.Config());
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.heldSections, std::vector<int>{3});
    EXPECT_NE(refused.error.find("[Ups3]"), std::string::npos) << refused.error;
    EXPECT_EQ(folder.ReadData("Tessbar.ini"), before);
    // The third argument agrees to overwrite. Row 3 is written without the old
    // SpinEditMinLoadEventFaul.
    ASSERT_TRUE(SaveConfig(File(), t.Config(), true).ok);
    EXPECT_EQ(Key("Ups3", "ComPort"), "COM4");
    EXPECT_EQ(Key("Ups3", "SpinEditMinLoadEventFaul"), "<missing>");
    EXPECT_EQ(Key("Ups1", "SmtpPass"), "second-secret");
}

TEST_F(ConfigFileTest, NewLinesTakeTheNextAgentPortAndEmptyPortsAreRefused) {
    // The highest port present is 7060, so AddFound gives 7061 and the next inserted row 7062. The
    // password is stored as its digest at once, and a found row starts in state "Ok".
    UpsLineTable t = Load("[Harvola]\nLineCount=2\n[Ups1]\nUDPport=7050\n[Ups2]\nUDPport=7060\n");
    ASSERT_TRUE(t.AddFound("COM3", "x", "pw"));
    EXPECT_EQ(t.Lines().back().udpPort, 7061);
    EXPECT_EQ(t.Lines().back().pass, AcPassHash("pw"));
    EXPECT_EQ(t.Lines().back().state, "Ok");
    t.InsertRow(t.RowCount());
    EXPECT_EQ(t.Lines().back().udpPort, 7062);
    // A second find of the same connect string adds nothing.
    EXPECT_FALSE(t.AddFound("com3", "x", ""));

    UpsLineTable empty = Load("");
    empty.InsertRow(0);
    EXPECT_EQ(empty.Lines()[0].udpPort, 7051);
    // An empty port is accepted into the cell but refused when saving, with an error naming the
    // TCP port. A number out of range, such as 70000, is refused by SetCell itself.
    ASSERT_TRUE(empty.SetCell(0, Column::UdpPort, ""));
    ConfigSave saved = SaveConfig(File(), empty.Config());
    EXPECT_FALSE(saved.ok);
    EXPECT_NE(saved.error.find("TCP порт"), std::string::npos);
    EXPECT_FALSE(empty.SetCell(0, Column::UdpPort, "70000"));
}

// An agent told to listen on "127.0.0.1<ESC>" never listens: no field takes a control character,
// whether typed or found in the file, and the refusal names the field.
TEST_F(ConfigFileTest, ControlCharactersAreRefusedInEveryField) {
    UpsLineTable t = Load(kThreeLines);
    // Four control characters are tried in each of five editable columns. Each refusal must leave
    // the cell as it was.
    for (Column c : {Column::ComPort, Column::UpsName, Column::ServerIp, Column::UdpPort, Column::Pass})
        for (const char* bad : {"127.0.0.1\x1b", "a\tb", "x\ny", "7051\r"}) {
            const std::string before = t.Cell(0, c);
            EXPECT_FALSE(t.SetCell(0, c, bad)) << static_cast<int>(c) << " " << bad;
            EXPECT_EQ(t.Cell(0, c), before);
        }
    const std::string planted =
        std::string(kThreeLines)
            .replace(std::string(kThreeLines).find("UPSserverIP=127.0.0.1"), 21, "UPSserverIP=127.0.0.1\x1b");
    UpsLineTable fromFile = Load(planted);
    ConfigSave saved = SaveConfig(File(), fromFile.Config());
    // A value that only came from the file is caught when saving. The error names row 1 and the
    // field, and the file is not rewritten.
    EXPECT_FALSE(saved.ok);
    EXPECT_NE(saved.error.find("строка 1, IP адрес агента"), std::string::npos) << saved.error;
    EXPECT_EQ(folder.ReadData("Tessbar.ini"), planted);
    ASSERT_TRUE(fromFile.SetCell(0, Column::ServerIp, "127.0.0.1"));
    EXPECT_TRUE(SaveConfig(File(), fromFile.Config()).ok);
    EXPECT_EQ(Key("Ups1", "UPSserverIP"), "127.0.0.1");
}

TEST_F(ConfigFileTest, ReadOnlyFileIsReportedAndLeftAlone) {
    UpsLineTable t = Load(kThreeLines);
    // Read-only for everyone. The mode is restored before any check, so the folder can still be
    // cleaned up whatever the outcome.
    chmod(File().c_str(), 0444);
    t.RemoveRow(0);
    ConfigSave saved = SaveConfig(File(), t.Config());
    chmod(File().c_str(), 0644);
    EXPECT_FALSE(saved.ok);
    EXPECT_NE(saved.error.find("zentrova"), std::string::npos);
    EXPECT_EQ(folder.ReadData("Tessbar.ini"), kThreeLines);
}

TEST_F(ConfigFileTest, UnwritableFolderIsReported) {
    UpsLineTable t = Load(kThreeLines);
    // A folder that cannot hold the temporary file: the save fails and says so.
    ConfigSave saved = SaveConfig("/proc/tessbar-nowhere/Tessbar.ini", t.Config());
    EXPECT_FALSE(saved.ok);
    EXPECT_FALSE(saved.error.empty());
}

TEST_F(ConfigFileTest, DamagedFileKeepsItsUnreadableLines) {
    // The length 10 is given explicitly because the literal starts with a NUL byte and would
    // otherwise be cut off at it.
    std::string bytes = std::string("\x00\x01\xfe binary", 10) + "\n[Harvola]\nLineCount=1\n[Ups1]\nComPort=COM1\n"
                                                                 "UDPport=7050\n\xff\xfe=\x01\n";
    UpsLineTable t = Load(bytes);
    ASSERT_EQ(t.RowCount(), 1);
    t.SetCell(0, Column::UpsName, "Новое имя");
    Save(t);
    std::string saved = folder.ReadData("Tessbar.ini");
    EXPECT_NE(saved.find(std::string("\x00\x01\xfe binary", 10)), std::string::npos);
    EXPECT_NE(saved.find("\xff\xfe=\x01"), std::string::npos);
    // The name is stored in CP1251, so the saved bytes are compared with the converted text, not
    // with UTF-8.
    EXPECT_EQ(Key("Ups1", "UPSName"), Utf8ToCp1251("Новое имя"));
}

TEST_F(ConfigFileTest, ALineCountBeyondTheSectionsPresentLoadsUpToTheLastAndSaysSo) {
    auto start = std::chrono::steady_clock::now();
    // The count claims 100000 lines, but only sections 1, 3 and 1200 exist. Loading stops at
    // section 3 and flags both the cut and the gap. The time bound checks that the huge count does
    // not make loading slow.
    folder.WriteData("Tessbar.ini", "[Harvola]\nLineCount=100000\n[Ups1]\nComPort=COM1\nUDPport=7050\n"
                                    "[Ups3]\nComPort=COM3\nUDPport=7052\n[Ups1200]\nComPort=COM9\n");
    ConfigLoad load = ReadConfig(File());
    EXPECT_TRUE(load.linesCut);
    EXPECT_TRUE(load.sectionsMissing);
    EXPECT_EQ(load.storedLineCount, 100000);
    EXPECT_EQ(load.lastSection, 3);
    ASSERT_EQ(load.config.lines.size(), 3u); // the gap at 2 stays an empty line
    EXPECT_EQ(load.config.lines[2].comPort, "COM3");
    const std::string notice = LoadNotice(load, File());
    EXPECT_NE(notice.find("100000"), std::string::npos) << notice;
    EXPECT_NE(notice.find("[Ups3]"), std::string::npos) << notice;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    folder.WriteData("Tessbar.ini", "[Harvola]\nLineCount=2\n[Ups1]\nComPort=COM1\n[Ups2]\nComPort=COM2\n");
    // A count that matches the sections present gives an empty notice, so nothing is shown to the
    // user.
    EXPECT_EQ(LoadNotice(ReadConfig(File()), File()), "");
}

TEST_F(ConfigFileTest, ASectionBeyondTheCountThatHoldsNothingIsNoHeldLine) {
    // [Ups2] lies past the count but holds only a comment, so no settings would be lost and the
    // save needs no agreement.
    UpsLineTable t = Load("[Harvola]\nLineCount=1\n[Ups1]\nComPort=COM1\nUDPport=7050\n[Ups2]\n; emptied\n");
    ASSERT_TRUE(t.AddFound("COM2", "Two", ""));
    ConfigSave saved = SaveConfig(File(), t.Config());
    EXPECT_TRUE(saved.ok) << saved.error;
    EXPECT_EQ(Key("Ups2", "ComPort"), "COM2");
}

TEST_F(ConfigFileTest, ASymlinkedFileIsWrittenThroughToItsTarget) {
    const std::string real = folder.Path() + "/etc-Tessbar.ini";
    test::WriteFileBytes(real, kThreeLines);
    std::filesystem::remove(File());
    std::filesystem::create_symlink(real, File());
    UpsLineTable t;
    t.Load(ReadConfig(File()).config);
    t.SetCell(0, Column::UpsName, "Linked");
    Save(t);
    // The link must still be a link after the save, and the new name must land in the target file.
    EXPECT_TRUE(std::filesystem::is_symlink(File()));
    EXPECT_EQ(IniDocument(test::ReadFileBytes(real)).Get("Ups1", "UPSName").value_or(""), "Linked");
}

TEST_F(ConfigFileTest, ComPortMappingsOfFoundDevicesAreWritten) {
    UpsLineTable t = Load("[ComPorts]\nCOM1=/dev/pts/9\n");
    // COM1's existing mapping must survive next to the new COM2 entry.
    t.AddFound("COM2", "x", "");
    t.AddComPortMapping("COM2", "/dev/serial/by-id/usb-UPS");
    Save(t);
    EXPECT_EQ(Key("ComPorts", "COM1"), "/dev/pts/9");
    EXPECT_EQ(Key("ComPorts", "COM2"), "/dev/serial/by-id/usb-UPS");
}

TEST_F(ConfigFileTest, NewFileIsNotWorldReadable) {
    UpsLineTable t;
    t.AddFound("COM1", "x", "");
    Save(t);
    struct stat st {};
    ASSERT_EQ(stat(File().c_str(), &st), 0);
    // The low three bits are the permissions for others; none may be set on a new file, whatever
    // the process's umask.
    EXPECT_EQ(st.st_mode & 0007, 0u);
}

TEST(UpsLineTableTest, TextsAreCutToTheirWidthsInCharacters) {
    UpsLineTable t;
    t.InsertRow(0);
    t.SetCell(0, Column::ComPort, std::string(40, 'C'));
    t.SetCell(0, Column::UpsName, std::string(150, 'n'));
    // Widths count characters, not bytes. "Ж" takes two bytes in UTF-8, yet the cut keeps it plus
    // 14 digits, 15 characters in all, while ComPort keeps 27 and the name 100.
    t.SetCell(0, Column::ServerIp, "Ж" + std::string(20, '1'));
    EXPECT_EQ(t.Lines()[0].comPort.size(), 27u);
    EXPECT_EQ(t.Lines()[0].upsName.size(), 100u);
    EXPECT_EQ(t.Lines()[0].serverIp, "Ж" + std::string(14, '1'));
    // The state column is set only by the program; SetCell refuses it.
    EXPECT_FALSE(t.SetCell(0, Column::State, "Ok"));
}

} // namespace
} // namespace zentrova::tessbar

namespace zentrova::tessbar {
namespace {

TEST(ConfigFileNewTest, NewFileStartsWithTheServiceSection) {
    test::TempProgramFolder folder;
    UpsLineTable t;
    t.AddFound("COM1", "x", "");
    ASSERT_TRUE(SaveConfig(folder.DataPath("Tessbar.ini"), t.Config()).ok);
    // A new file starts with [Harvola], holding the count and the two defaults, then the line with
    // port 7051 and an empty AcPass. Nothing else is written.
    EXPECT_EQ(folder.ReadData("Tessbar.ini"), "[Harvola]\nLineCount=1\nComPortMax=4\nIPAddressDefault=127.0.0.1\n"
                                              "[Ups1]\nComPort=COM1\nUPSserverIP=127.0.0.1\nUDPport=7051\nUPSName=x\n"
                                              "AcPass=\n");
}

} // namespace
} // namespace zentrova::tessbar
