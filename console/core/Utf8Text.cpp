/*
 * Cuts a UTF-8 text after a given number of characters, reading the length of each sequence from
 * its lead byte.
 */
#include "console/core/Utf8Text.h"

#include <algorithm>

namespace zentrova::console {

std::string FirstChars(const std::string& utf8, std::size_t count) {
    std::size_t i = 0, chars = 0;
    while (i < utf8.size() && chars < count) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        // Lead byte 110xxxxx means 2 bytes, 1110xxxx 3, and 11110xxx 4; any other non-ASCII byte
        // counts as a one-byte character.
        i += c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        ++chars;
    }
    // min clamps a last sequence that was cut short by the end of the string.
    return utf8.substr(0, std::min(i, utf8.size()));
}

} // namespace zentrova::console
