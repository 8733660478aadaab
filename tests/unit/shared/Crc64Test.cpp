#include "shared/Crc64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

namespace zentrova {
namespace {

// Expected values from a bit-by-bit reference in Python (reflected polynomial 0xC96C5795D7870F42,
// start 0xFFFFFFFFFFFFFFFF, no final XOR). "123456789" gives the complement of the published
// CRC-64/XZ check value 0x995DC9BBDF1939FA.
struct Crc64Case {
    const char* name;
    std::vector<uint8_t> data;
    uint64_t crc;
};

std::vector<uint8_t> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

std::vector<uint8_t> AllByteValues() {
    std::vector<uint8_t> bytes(256);
    std::iota(bytes.begin(), bytes.end(), 0);
    return bytes;
}

class Crc64Known : public testing::TestWithParam<Crc64Case> {};

TEST_P(Crc64Known, MatchesReference) {
    EXPECT_EQ(Crc64(GetParam().data.data(), GetParam().data.size()), GetParam().crc);
}

INSTANTIATE_TEST_SUITE_P(Crc64, Crc64Known,
                         testing::Values(Crc64Case{"Empty", {}, 0xFFFFFFFFFFFFFFFFULL},
                                         Crc64Case{"Abc", Bytes("abc"), 0xD327F6B5E5D889D8ULL},
                                         Crc64Case{"CheckString", Bytes("123456789"), 0x66A2364420E6C605ULL},
                                         Crc64Case{"SingleZeroByte", {0x00}, 0xE0525E8C9B98C0A6ULL},
                                         Crc64Case{"AllByteValues", AllByteValues(), 0x8DBEB4D09A24C54FULL}),
                         [](const testing::TestParamInfo<Crc64Case>& info) { return std::string(info.param.name); });

// An empty payload may come with no buffer at all.
TEST(Crc64, NullPointerWithZeroSizeIsTheInitialValue) {
    EXPECT_EQ(Crc64(nullptr, 0), 0xFFFFFFFFFFFFFFFFULL);
}

} // namespace
} // namespace zentrova
