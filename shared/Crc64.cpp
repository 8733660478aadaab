/*
 * Computes a table-driven reflected CRC-64: the table, built at compile time, holds each byte
 * value's remainder after eight shift steps, so Crc64 advances one whole byte per lookup.
 */
#include "shared/Crc64.h"

#include <array>

namespace zentrova {
namespace {

constexpr uint64_t kPolynomial = 0xC96C5795D7870F42ULL;

constexpr std::array<uint64_t, 256> BuildTable() {
    std::array<uint64_t, 256> table{};
    for (uint64_t i = 0; i < table.size(); ++i) {
        uint64_t value = i;
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 1) != 0 ? (value >> 1) ^ kPolynomial : value >> 1;
        }
        table[i] = value;
    }
    return table;
}

// Built by the compiler, so no thread can see it half filled.
constexpr std::array<uint64_t, 256> kTable = BuildTable();

} // namespace

uint64_t Crc64(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint64_t crc = ~0ULL;
    for (std::size_t i = 0; i < size; ++i) {
        // The input byte XORed into the low byte of crc picks the entry; the other 56 bits shift
        // down and are XORed with it.
        crc = kTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    }
    return crc;
}

} // namespace zentrova
