/*
 * Table-driven and plain gtest checks pin down the shared text helpers: which field SplitField
 * returns, which characters CopyRange takes, how ReplaceAll scans, how bits are tested, and what
 * the hex, binary and decimal parsers accept or reject. Each parameterised suite feeds one struct
 * row through a single assertion, so a new edge case is one more row in its Values list.
 */
#include "shared/TextUtils.h"

#include <gtest/gtest.h>

namespace zentrova {
namespace {

// One SplitField row: n counts fields from 1, so "a:b:c" with n=1 gives "a".
struct SplitCase {
    const char* text;
    int n;
    char sep;
    const char* expected;
};

class SplitFieldTest : public testing::TestWithParam<SplitCase> {};

// Rows carry no names, so the text and n are streamed to identify a failing row.
TEST_P(SplitFieldTest, GivesTheField) {
    const auto& c = GetParam();
    EXPECT_EQ(SplitField(c.text, c.n, c.sep), c.expected) << c.text << " n=" << c.n;
}

// Beyond the marked rows: a text without the separator is one whole field, an empty text gives an
// empty field, blanks around a field are trimmed ("  ab  " gives "ab"), a quoted first field loses
// both quotes, and the separator may appear inside a later field's time text only when it differs
// from sep.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitFieldTest,
    testing::Values(SplitCase{"a:b:c", 1, ':', "a"}, SplitCase{"a:b:c", 2, ':', "b"}, SplitCase{"a:b:c", 3, ':', "c"},
                    SplitCase{"a:b:c", 4, ':', "c"}, // fewer fields: the last one
                    SplitCase{"a::c", 2, ':', ""}, SplitCase{"COM2", 2, ':', "COM2"}, SplitCase{"", 1, ':', ""},
                    SplitCase{"\"x y\":z", 1, ':', "x y"},
                    SplitCase{"a:\"q\"", 2, ':', "q\""}, // a quoted last field keeps its close
                    SplitCase{"0; ", 2, ';', " "},       // one character is not trimmed
                    SplitCase{"2;05.03.2021 14:07:09 Сбой; еще", 2, ';', "05.03.2021 14:07:09 Сбой"},
                    SplitCase{"SNMP:APC:10.0.0.7", 3, ':', "10.0.0.7"}, SplitCase{"  ab  :c", 1, ':', "ab"}));

// a and b are 1-based inclusive character positions: (2,4) on "abcdef" gives "bcd" and (6,6) gives
// "f".
struct RangeCase {
    const char* text;
    int a, b;
    const char* expected;
};

class CopyRangeTest : public testing::TestWithParam<RangeCase> {};

TEST_P(CopyRangeTest, GivesTheCharacters) {
    const auto& c = GetParam();
    EXPECT_EQ(CopyRange(c.text, c.a, c.b), c.expected);
}

// Rows show no clamping: a start of 0, an end past the text (4,7 on a six-character text) or a > b
// all give an empty string.
INSTANTIATE_TEST_SUITE_P(Cases, CopyRangeTest,
                         testing::Values(RangeCase{"abcdef", 2, 4, "bcd"}, RangeCase{"abcdef", 4, 7, ""},
                                         RangeCase{"abcdef", 0, 2, ""}, RangeCase{"abcdef", 3, 2, ""},
                                         RangeCase{"", 1, 1, ""}, RangeCase{"abcdef", 6, 6, "f"},
                                         RangeCase{"Привет", 2, 3, "ри"}, // positions count characters
                                         RangeCase{"Привет", 1, 6, "Привет"}));

// "aaa" with "a" to "aa" gives six letters, so inserted text is never searched again; "aaaa" with
// "aa" gives "bb", matches taken from the left without overlap; an empty pattern leaves the text
// unchanged.
TEST(ReplaceAllTest, ReplacesLeftToRightWithoutRescanning) {
    EXPECT_EQ(ReplaceAll("a:b:c", ":", "_"), "a_b_c");
    EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(ReplaceAll("aaaa", "aa", "b"), "bb");
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
}

// IsBitSet takes the bit number modulo 32: 16 is outside a 16-bit value so 0xFFFF reads false,
// while 32 wraps to bit 0 of 0x0001. ByteBits gives the single bit as 0 or 1.
TEST(BitHelpersTest, Bits) {
    EXPECT_TRUE(IsBitSet(0x8001, 0));
    EXPECT_TRUE(IsBitSet(0x8001, 15));
    EXPECT_FALSE(IsBitSet(0xFFFF, 16)); // beyond the word
    EXPECT_TRUE(IsBitSet(0x0001, 32));  // taken modulo 32
    EXPECT_EQ(ByteBits(0x80, 7), 1);
    EXPECT_EQ(ByteBits(0x80, 6), 0);
    EXPECT_EQ(ByteBits(0x01, 0), 1);
}

// HexTextToInt trims outer blanks and ignores letter case, and returns 0 for empty, non-hex,
// inner-blank or longer-than-eight-digit text, so 0 also stands for failure. BinaryTextToByte
// skips blanks and a leading 'b' and keeps the value modulo 256: "100000001" is 257, stored as 1.
TEST(NumberHelpersTest, HexBinaryAndPower) {
    EXPECT_EQ(HexTextToInt(" 1F "), 31);
    EXPECT_EQ(HexTextToInt("ff"), 255);
    EXPECT_EQ(HexTextToInt(""), 0);
    EXPECT_EQ(HexTextToInt("xyz"), 0);
    EXPECT_EQ(HexTextToInt("12 34"), 0);
    EXPECT_EQ(HexTextToInt("123456789"), 0); // more than 32 bits
    EXPECT_EQ(BinaryTextToByte("1 0 1"), 5);
    EXPECT_EQ(BinaryTextToByte("b11111111"), 255);
    EXPECT_EQ(BinaryTextToByte("100000001"), 1); // kept modulo 256
    EXPECT_EQ(BinaryTextToByte(""), 0);
    EXPECT_EQ(IntPower(2, 10), 1024);
    EXPECT_EQ(IntPower(7, 0), 1);
}

// ParseInt succeeds only for a whole trimmed decimal with at most one sign that fits an int; every
// text in the loop must fail, including an overflow, a hex prefix and an inner blank.
TEST(ParseIntTest, OnlyWholeDecimalIntegers) {
    int v = 0;
    EXPECT_TRUE(ParseInt(" 42 ", v));
    EXPECT_EQ(v, 42);
    EXPECT_TRUE(ParseInt("-7", v));
    EXPECT_EQ(v, -7);
    EXPECT_TRUE(ParseInt("+7", v));
    EXPECT_EQ(v, 7);
    for (const char* bad : {"", "abc", "12a", "+-1", "99999999999", "1 2", "0x10"})
        EXPECT_FALSE(ParseInt(bad, v)) << bad;
}

} // namespace
} // namespace zentrova
