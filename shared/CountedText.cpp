#include "shared/CountedText.h"

#include "shared/Cp1251.h"

#include <algorithm>
#include <cstring>

namespace zentrova {

void StoreCountedText(uint8_t* field, std::size_t capacity, std::string_view utf8) {
    // Windows-1251 has one byte per character, so cutting the converted bytes cuts whole characters.
    const std::string encoded = Utf8ToCp1251(utf8);
    const std::size_t length = std::min(encoded.size(), capacity);
    field[0] = static_cast<uint8_t>(length);
    std::memcpy(field + 1, encoded.data(), length);
    std::memset(field + 1 + length, 0, capacity - length);
}

std::string LoadCountedText(const uint8_t* field, std::size_t capacity) {
    const std::size_t length = std::min<std::size_t>(field[0], capacity);
    return Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(field + 1), length));
}

} // namespace zentrova
