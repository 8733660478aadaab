/*
 * Writes each table entry to Tessbar.ini in a temporary program folder and runs CheckConfiguration
 * on it with section Ups1. An accepted file must give an empty message, and a refused one a
 * message holding the expected fragment. Every case also checks that the file's bytes are
 * unchanged. A missing path and a directory in the file's place are checked last.
 */
#include "shared/ConfigCheck.h"

#include "tests/support/TestSupport.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace zentrova {
namespace {

using test::TempProgramFolder;

struct ConfigCase {
    const char* name;
    std::string bytes;    // empty with a null name part: see the special cases below
    // Matched with find, so the message may say more than this fragment.
    const char* expected; // a part of the message, or "" when the file is accepted
};

TEST(ConfigCheckTest, OnlyAReadableTextFileWithTheLinesSectionIsRead) {
    TempProgramFolder folder;
    const std::string path = folder.DataPath("Tessbar.ini");
    // Entries holding NUL bytes pass an explicit length, since building from a plain literal would
    // stop at the first NUL. The table shows that control bytes are accepted inside values but
    // refused in key names, headers and keyless lines, where the message names the line. TooLarge
    // is 7 bytes over kMaxConfigurationBytes.
    const ConfigCase cases[] = {
        {"Plain", "[Ups1]\nComPort=COM1\n", ""},
        {"CrLfAndBlanks", "[Harvola]\r\nLineCount=1\r\n  [ ups1 ]  \r\n", ""},
        {"OnlyTheSectionLine", "[Ups1]", ""},
        {"Cp1251Text", "[Ups1]\nUPSName=\xD1\xE5\xF0\xE2\xE5\xF0\xED\xE0\xFF\n", ""},
        {"NoSection", "[Ups2]\nComPort=COM1\n", "no section [Ups1]"},
        {"SectionInAValue", "[Ups2]\nName=[Ups1]\n", "no section [Ups1]"},
        {"Empty", "", "no section [Ups1]"},
        {"Binary", std::string("[Ups1]\n\x00\x01\x02", 10), "NUL bytes"},
        {"NulInAValue", std::string("[Ups1]\nUPSName=a\0b\n", 18), "NUL bytes"},
        // What an older writer stored inside a value is text: the line keeps running.
        {"EscapeInAValue", "[Ups1]\nEditRunBeforeShutDown=/opt/\x1b[1mx\n", ""},
        {"ControlsInValues", "[Ups1]\nA=\x01\x02\x7f\nB=tab\there\n", ""},
        {"ControlInAKeyName", "[Ups1]\nCom\x01Port=COM1\n", "line 2"},
        {"ControlInAHeader", "[Ups1]\n[Ups\x02]\n", "line 2"},
        {"ControlOnALineWithoutAKey", "[Ups1]\nComPort=COM1\n\x01\x02\x03\n", "line 3"},
        {"Utf16", std::string("\xFF\xFE[\0U\0p\0s\0001\0]\0", 14), "UTF-16"},
        {"Utf8", "[Ups1]\nUPSName=\xD0\xA1\xD0\xB5\xD1\x80\xD0\xB2\n", "UTF-8"},
        {"Utf8Bom", "\xEF\xBB\xBF[Ups1]\n", "UTF-8"},
        {"TooLarge", "[Ups1]\n" + std::string(kMaxConfigurationBytes, ';'), "at most"},
    };
    for (const ConfigCase& c : cases) {
        test::WriteFileBytes(path, c.bytes);
        const std::string problem = CheckConfiguration(path, "Ups1");
        if (std::string(c.expected).empty())
            EXPECT_EQ(problem, "") << c.name;
        else
            EXPECT_NE(problem.find(c.expected), std::string::npos) << c.name << ": " << problem;
        // Proves that CheckConfiguration only reads the file it checks.
        EXPECT_EQ(test::ReadFileBytes(path), c.bytes) << c.name; // never written
    }
    std::filesystem::remove(path);
    // After removal the path no longer exists; creating a directory under the same name then gives
    // the not-a-regular-file case.
    EXPECT_NE(CheckConfiguration(path, "Ups1").find("No such file"), std::string::npos);
    std::filesystem::create_directory(path);
    EXPECT_NE(CheckConfiguration(path, "Ups1").find("not a regular file"), std::string::npos);
}

} // namespace
} // namespace zentrova
