#include "shared/AcPassHash.h"

#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace zentrova {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at `pos`; a malformed one yields U+FFFD and consumes one byte, so
// a password with broken bytes still hashes to something stable.
char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
    const auto lead = static_cast<uint8_t>(text[pos]);
    int extra = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
        minimum = 0x10000;
    } else {
        ++pos;
        return kReplacement;
    }
    if (text.size() - pos <= static_cast<std::size_t>(extra)) {
        ++pos;
        return kReplacement;
    }
    for (int i = 1; i <= extra; ++i) {
        const auto next = static_cast<uint8_t>(text[pos + i]);
        if ((next & 0xC0) != 0x80) {
            ++pos;
            return kReplacement;
        }
        cp = (cp << 6) | (next & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return kReplacement;
    }
    pos += extra + 1;
    return cp;
}

// The password's characters are counted and encoded as UTF-16 code units, as the programs that
// first produced the stored passwords held their texts.
std::vector<uint8_t> Utf16LeBytes(std::string_view utf8, std::size_t& units) {
    std::vector<uint8_t> bytes;
    units = 0;
    auto push = [&](uint16_t unit) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
        ++units;
    };
    for (std::size_t pos = 0; pos < utf8.size();) {
        const char32_t cp = NextCodePoint(utf8, pos);
        if (cp >= 0x10000) {
            push(static_cast<uint16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            push(static_cast<uint16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            push(static_cast<uint16_t>(cp));
        }
    }
    return bytes;
}

uint32_t LittleEndian32(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

} // namespace

std::string AcPassHash(std::string_view passwordUtf8) {
    if (passwordUtf8.empty()) {
        return {};
    }
    std::size_t units = 0;
    const std::vector<uint8_t> encoded = Utf16LeBytes(passwordUtf8, units);
    // Only the first `units` bytes (half the encoding) are hashed: the stored passwords in the
    // field were made that way, and every party must keep producing the same form.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestSize = 0;
    if (EVP_Digest(encoded.data(), units, digest, &digestSize, EVP_md5(), nullptr) != 1 || digestSize < 8) {
        // Without MD5 (a FIPS-only OpenSSL) no password can be stored or checked; an empty or made-up
        // form would quietly open the agent, so the program stops instead.
        std::fputs("zentrova: MD5 is not available from OpenSSL; access passwords cannot be hashed\n", stderr);
        std::abort();
    }
    const uint32_t a = LittleEndian32(digest);
    const uint32_t b = LittleEndian32(digest + 4);
    char text[17];
    std::snprintf(text, sizeof text, "%08X%08X", static_cast<unsigned>(a + b), static_cast<unsigned>(b));
    return text;
}

} // namespace zentrova
