// The section-indexed ini file answers and edits exactly as the line-based one does.
#include "shared/IniSections.h"
#include "shared/IniDocument.h"

#include <gtest/gtest.h>

namespace zentrova {
namespace {

// One scenario: the starting file text and the Set calls that are applied in order to both
// implementations.
struct EditCase {
    const char* name;
    const char* file;
    std::vector<std::tuple<const char*, const char*, std::string>> sets; // section, key, value
};

TEST(IniSectionsTest, GetsAndEditsMatchTheLineBasedDocument) {
    // The cases cover mixed letter case, blank lines, duplicate sections and keys, CRLF endings,
    // text before any header, damaged lines and values holding a line break or NUL. Only agreement
    // with IniDocument is asserted, never a particular result.
    const EditCase cases[] = {
        {"Empty", "", {{"UpsList", "LineCount", "2"}, {"Ups1", "Key_ID", "1"}}},
        {"ReplaceKeepsTheKeysSpelling", "[ups1]\n  KEY_id = 7\nOther=x\n", {{"UPS1", "Key_ID", "8"}}},
        {"AddAfterTheLastNonBlankLine", "[A]\nx=1\n\n\n[B]\ny=2\n", {{"a", "z", "3"}, {"B", "w", "4"}}},
        {"FirstDuplicateCounts", "[A]\nx=1\n[A]\nx=2\nx=3\n", {{"A", "x", "9"}}},
        {"TextBeforeAnyHeaderAndCrLf", "; note\r\n[A]\r\nx=1\r\n", {{"A", "y", "2"}, {"New", "k", "v"}}},
        {"LineBreakInAValue", "[A]\n", {{"A", "x", "1\n[B]\ny=2"}}},
        {"NulInAValue", "[A]\n", {{"A", "x", std::string("a\0b", 3)}}},
        {"DamagedLines", "\x01\x02\n[A]\n=\nnoequals\nx=1\n", {{"A", "x", "5"}}},
    };
    for (const EditCase& c : cases) {
        IniDocument lines(c.file);
        IniSections sections(c.file);
        // Every probe key is paired with every section, including absent ones, so misses must
        // agree as well as hits.
        for (const char* probe : {"x", "y", "KEY_ID", "LineCount"})
            for (const char* sec : {"A", "B", "UPS1", "UpsList"})
                EXPECT_EQ(sections.Get(sec, probe), lines.Get(sec, probe)) << c.name << " " << sec << " " << probe;
        for (const auto& [section, key, value] : c.sets) {
            lines.Set(section, key, value);
            sections.Set(section, key, value);
        }
        EXPECT_EQ(sections.Serialize(), lines.Serialize()) << c.name;
        // Whatever is done with a NUL in a value, the serialized text must not contain one.
        EXPECT_EQ(sections.Serialize().find('\0'), std::string::npos) << c.name;
        EXPECT_EQ(sections.Get("A", "x"), lines.Get("A", "x")) << c.name;
    }
}

} // namespace
} // namespace zentrova
