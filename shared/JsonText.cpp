/*
 * Builds the two JSON pieces the command-line output needs: a string literal with its escapes, and
 * a two-place decimal from an integer in hundredths.
 */
#include "shared/JsonText.h"

#include <cstdio>

namespace zentrova {

std::string JsonQuote(std::string_view utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(c));
                out += buf;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string Hundredths(uint32_t value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%u.%02u", value / 100, value % 100);
    return buf;
}

} // namespace zentrova
