#pragma once
// Text fields of the wire records and data files: a length byte followed by Windows-1251 bytes.
// Programs hold UTF-8 and convert on every store and load.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zentrova {

// Converts to Windows-1251, keeps at most `capacity` characters, writes the length byte and zeroes
// the unused tail so that one text always gives the same bytes (and the same checksum).
void StoreCountedText(uint8_t* field, std::size_t capacity, std::string_view utf8);
// A length byte above the capacity comes from a damaged or foreign record; it is clamped rather
// than trusted.
std::string LoadCountedText(const uint8_t* field, std::size_t capacity);

// Capacity N occupies N + 1 bytes and has alignment 1, so it can sit at any offset of a record.
template <std::size_t N>
class CountedText {
    static_assert(N >= 1 && N <= 255, "the length must fit in the leading byte");

public:
    static constexpr std::size_t kCapacity = N;

    void Store(std::string_view utf8) { StoreCountedText(m_bytes, N, utf8); }
    std::string Load() const { return LoadCountedText(m_bytes, N); }
    // Number of characters a load yields.
    std::size_t Length() const { return m_bytes[0] <= N ? m_bytes[0] : N; }

private:
    uint8_t m_bytes[N + 1];
};

} // namespace zentrova
