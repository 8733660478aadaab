// Every program reads the lines of the configuration file through one reader: these are its answers.
#include "shared/ConfiguredLines.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace zentrova {
namespace {

// One row holds the expected fields of one ConfiguredLine. clientHost is what ClientHost()
// returns, and tls is the Tls field.
struct LineCase {
    const char* name;
    const char* file;
    int lineNo;
    bool hasSection, hasConnect;
    const char* connect;
    const char* address;
    const char* clientHost;
    int port;
    bool portGiven;
    const char* storedPass;
    const char* upsName;
    int tls;
};

TEST(ConfiguredLinesTest, ReadsEachLineAsEveryProgramSeesIt) {
    const LineCase cases[] = {
        {"AllKeys",
         "[Harvola]\nLineCount=1\n[Ups1]\nComPort=COM3\nUPSserverIP=192.0.2.7\nUDPport=7051\nAcPass=0123456789ABCDEF\n"
         "UPSName=Server room\nTls=1\n",
         1, true, true, "COM3", "192.0.2.7", "192.0.2.7", 7051, true, "0123456789ABCDEF", "Server room", 1},
        {"AnyAddressIsTheLoopbackForClients", "[Ups1]\nComPort=COM1\nUPSserverIP=0.0.0.0\n", 1, true, true, "COM1",
         "0.0.0.0", "127.0.0.1", 7050, false, "", "", 0},
        {"Ipv6AnyAddress", "[Ups1]\nComPort=COM1\nUPSserverIP=::\n", 1, true, true, "COM1", "::", "::1", 7050, false,
         "", "", 0},
        {"NoAddress", "[Ups1]\nComPort=COM1\n", 1, true, true, "COM1", "", "127.0.0.1", 7050, false, "", "", 0},
        {"MissingSection", "[Harvola]\nLineCount=3\n[Ups1]\nComPort=COM1\n", 2, false, false, "", "", "127.0.0.1", 7050,
         false, "", "", 0},
        {"SectionWithoutComPort", "[Ups2]\nUDPport=7052\n", 2, true, false, "", "", "127.0.0.1", 7052, true, "", "", 0},
        {"OddNumbers", "[Ups1]\nComPort=\nUDPport=70x1\nTls=yes\n", 1, true, true, "", "", "127.0.0.1", 7050, false, "",
         "", 0},
        {"BlanksAndCaseOfNames", "[UPS1]\n  comport = MODBUS:COM2 \nudpPORT= +7053\n", 1, true, true, "MODBUS:COM2", "",
         "127.0.0.1", 7053, true, "", "", 0},
        {"FirstOfDuplicateSections", "[Ups1]\nComPort=COM1\n[ups1]\nComPort=COM9\n", 1, true, true, "COM1", "",
         "127.0.0.1", 7050, false, "", "", 0},
        {"Windows1251Name", "[Ups1]\nComPort=COM1\nUPSName=\xD1\xE5\xF0\xE2\xE5\xF0\n", 1, true, true, "COM1", "",
         "127.0.0.1", 7050, false, "", "Сервер", 0},
    };
    for (const LineCase& c : cases) {
        // Parses the text directly, so no file is involved here.
        const ConfiguredLine line = ConfiguredLines(c.file).Line(c.lineNo);
        EXPECT_EQ(line.lineNo, c.lineNo) << c.name;
        // hasConnect follows the presence of the ComPort key: in OddNumbers an empty ComPort still
        // gives true.
        EXPECT_EQ(line.hasSection, c.hasSection) << c.name;
        EXPECT_EQ(line.hasConnect, c.hasConnect) << c.name;
        EXPECT_EQ(line.connect, c.connect) << c.name;
        EXPECT_EQ(line.address, c.address) << c.name;
        EXPECT_EQ(line.ClientHost(), c.clientHost) << c.name;
        EXPECT_EQ(line.port, c.port) << c.name;
        EXPECT_EQ(line.portGiven, c.portGiven) << c.name;
        EXPECT_EQ(line.storedPass, c.storedPass) << c.name;
        EXPECT_EQ(line.name, c.upsName) << c.name;
        EXPECT_EQ(line.Tls, c.tls) << c.name;
    }
}

// LineCount is 0 without a Harvola section or with a count that is not a number, but a negative
// count is kept as it is. Lines(10) gives min(count, 10) lines even when sections are missing, so
// 500 gives 10 and -3 gives 0. SectionNumbers lists only existing sections numbered up to the
// count; Ups01, Ups, Ups-1 and UpsX are not lines, while lowercase ups3 is.
TEST(ConfiguredLinesTest, LineCountAndTheSectionsThere) {
    struct CountCase {
        const char* name;
        const char* file;
        int lineCount;
        size_t linesUpToTen;
        std::vector<int> sectionsUpToCount;
    };
    const CountCase cases[] = {
        {"NoFileContents", "", 0, 0, {}},
        {"NoHarvolaSection", "[Ups1]\nComPort=COM1\n", 0, 0, {}},
        {"CountAsSections", "[Harvola]\nLineCount=2\n[Ups1]\n[Ups2]\n[Ups3]\n", 2, 2, {1, 2}},
        {"CountBeyondTheSections", "[Harvola]\nLineCount=500\n[Ups1]\n[Ups4]\n", 500, 10, {1, 4}},
        {"NegativeCount", "[Harvola]\nLineCount=-3\n[Ups1]\n", -3, 0, {}},
        {"CountNotANumber", "[Harvola]\nLineCount=two\n[Ups1]\n", 0, 0, {}},
        {"SectionNamesThatAreNoLine", "[Harvola]\nLineCount=9\n[Ups01]\n[Ups]\n[Ups-1]\n[UpsX]\n[ups3]\n", 9, 9, {3}},
    };
    for (const CountCase& c : cases) {
        const ConfiguredLines file(c.file);
        EXPECT_EQ(file.LineCount(), c.lineCount) << c.name;
        EXPECT_EQ(file.Lines(10).size(), c.linesUpToTen) << c.name;
        EXPECT_EQ(file.SectionNumbers(file.LineCount()), c.sectionsUpToCount) << c.name;
    }
}

TEST(ConfiguredLinesTest, AgentLinesAreThoseWithinTheCountThatHoldComPort) {
    test::TempProgramFolder folder;
    const std::string path = folder.DataPath("Tessbar.ini");
    std::string error;

    // The file does not yet exist, so the read fails with the read-error message.
    EXPECT_FALSE(ConfiguredLines::ReadAgentLines(path, error));
    EXPECT_NE(error.find("не удалось прочитать файл конфигурации"), std::string::npos) << error;

    // The count of 3 covers Ups1 and Ups3, but neither has ComPort, so no agent line exists.
    folder.WriteData("Tessbar.ini", "[Harvola]\nLineCount=3\n[Ups1]\nUDPport=7051\n[Ups3]\n");
    error.clear();
    EXPECT_FALSE(ConfiguredLines::ReadAgentLines(path, error));
    EXPECT_NE(error.find("нет ни одной линии ИБП"), std::string::npos) << error;

    // A stray count costs nothing: only the sections there are get looked at.
    folder.WriteData("Tessbar.ini", "[Harvola]\nLineCount=2000000000\n[Ups3]\nComPort=SNMP:APC:10.0.0.5:public\n"
                                    "UPSserverIP=0.0.0.0\nUDPport=7053\n[Ups1]\nComPort=COM1\n[Ups2]\nUDPport=7052\n");
    const auto lines = ConfiguredLines::ReadAgentLines(path, error);
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 2u);
    EXPECT_EQ((*lines)[0].lineNo, 1);
    EXPECT_EQ((*lines)[1].lineNo, 3);
    EXPECT_EQ((*lines)[1].ClientHost(), "127.0.0.1");
    EXPECT_EQ((*lines)[1].port, 7053);
}

TEST(ConfiguredLinesTest, TheAgentCompletesOnlyTheKeysItAsksFor) {
    test::TempProgramFolder folder;
    const std::string path = folder.DataPath("Tessbar.ini");
    folder.WriteData("Tessbar.ini", "[Harvola]\n[Ups1]\nComPort=COM1\nUDPport=abc\n");
    using Key = ConfiguredLines::Key;
    // Only keys that are absent get written. UDPport is present with a bad value, so it is left
    // alone, while the missing UPSserverIP is appended empty.
    const ConfiguredLine line = ConfiguredLines::ReadCompleting(path, 1, {Key::Address, Key::Port, Key::Connect});
    EXPECT_EQ(line.connect, "COM1");
    EXPECT_EQ(line.port, 7050); // not a number: the default, and the value is left as it is
    // The Harvola section has no LineCount, so 0 is returned and LineCount=0 is written right
    // after its header.
    EXPECT_EQ(ConfiguredLines::ReadLineCountCompleting(path), 0);
    EXPECT_EQ(folder.ReadData("Tessbar.ini"),
              "[Harvola]\nLineCount=0\n[Ups1]\nComPort=COM1\nUDPport=abc\nUPSserverIP=\n");
}

} // namespace
} // namespace zentrova
