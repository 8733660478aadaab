#include "shared/AcPassHash.h"

#include <gtest/gtest.h>

#include <string>

namespace zentrova {
namespace {

// Golden forms computed once in Python, independently of this code:
//   u = pw.encode("utf-16-le"); n = len(u) // 2
//   a, b = struct.unpack("<II", hashlib.md5(u[:n]).digest()[:8])
//   "%08X%08X" % ((a + b) & 0xFFFFFFFF, b)
// Odd and even lengths matter: for an odd n the last letter is hashed without its zero byte.
struct PassCase {
    const char* name;
    std::string password;
    std::string stored;
};

class AcPassHashKnown : public testing::TestWithParam<PassCase> {};

TEST_P(AcPassHashKnown, MatchesStoredForm) {
    EXPECT_EQ(AcPassHash(GetParam().password), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(
    AcPassHash, AcPassHashKnown,
    testing::Values(PassCase{"Empty", "", ""}, PassCase{"OneLetter", "a", "622CB2CCA8B6F1C0"},
                    PassCase{"TwoLetters", "ab", "20C8B2358AE76DF4"},
                    PassCase{"ThreeLetters", "abc", "D1F2F19771E3BC27"},
                    PassCase{"EightLetters", "password", "9006D786CA88BFDC"},
                    PassCase{"MixedOddLength", "Secret7", "4B813B5B5E6210BE"},
                    // Cyrillic letters hash their UTF-16 bytes, not their UTF-8 or Windows-1251 bytes.
                    PassCase{"Cyrillic", "пароль", "BAAE15914BD95C1A"},
                    // A character outside the basic plane counts as two UTF-16 units: n = 3.
                    PassCase{"SurrogatePair", "\U0001F600a", "BACFF88FDAAC7FCC"}),
    [](const testing::TestParamInfo<PassCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace zentrova
