/*
 * Byte-level string helpers that handle UTF-8 by finding where each character starts, plus small
 * number and bit conversions. SplitField and CopyRange count characters through CharStarts.
 * ParseInt and HexTextToInt trim first and accept only a text that is read to its end. No function
 * keeps state between calls.
 */
#include "shared/TextUtils.h"

#include <charconv>
#include <vector>

namespace zentrova {
namespace {

// UTF-8 continuation bytes have the form 10xxxxxx.
bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Byte offsets of the first byte of every character, so positions can count characters.
std::vector<size_t> CharStarts(std::string_view text) {
    std::vector<size_t> starts;
    for (size_t i = 0; i < text.size(); ++i)
        if (!IsContinuation(text[i]))
            starts.push_back(i);
    return starts;
}

bool IsBlankOrControl(char c) {
    // All bytes up to the blank are included (NUL and tab too), and DEL; bytes from 0x80 up are
    // kept, so UTF-8 letters at the ends survive.
    return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
}

} // namespace

std::string Trim(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && IsBlankOrControl(text[b]))
        ++b;
    while (e > b && IsBlankOrControl(text[e - 1]))
        --e;
    return std::string(text.substr(b, e - b));
}

std::string UpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool ParseInt(std::string_view text, int& value) {
    std::string t = Trim(text);
    std::string_view s = t;
    // std::from_chars refuses a leading '+', so it is taken off here; "+-5" is refused because
    // from_chars would accept the minus. A value outside int fails with result_out_of_range.
    bool plus = !s.empty() && s[0] == '+';
    if (plus)
        s.remove_prefix(1);
    if (s.empty() || (plus && s[0] == '-'))
        return false;
    int v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size())
        return false;
    value = v;
    return true;
}

// For "a,b,c" with n = 2, the candidate is "b," when the second separator raises the counter to 3
// and ends the loop. Its trailing comma is blanked and trimmed, giving "b". For "a,,c" the second
// comma clears the candidate, so the empty field gives "".
std::string SplitField(std::string_view text, int n, char separator) {
    if (text.empty())
        return {};
    std::string acc, candidate;
    int counter = 1;
    const std::string sepAlone(1, separator);
    for (char c : text) {
        if (acc.empty() && c == separator)
            candidate.clear();
        acc += c;
        if (acc != sepAlone)
            candidate = acc;
        if (c == separator) {
            acc.clear();
            ++counter;
        }
        if (counter > n)
            break;
    }

    auto starts = CharStarts(candidate);
    // A candidate of one character or none is returned as it stands.
    if (starts.size() <= 1)
        return candidate;
    // The candidate carries the separator that ended its field, and a quoted field its quotes;
    // blanking them and trimming leaves the field's own text.
    if (candidate.front() == '"')
        candidate.front() = ' ';
    if (candidate.back() == separator)
        candidate.back() = ' ';
    // When a field ends in its separator, the character before that separator is the closing
    // quote: "\"ab\"," becomes "  ab  " and then "ab".
    size_t secondToLast = starts[starts.size() - 2];
    if (candidate[secondToLast] == '"')
        candidate[secondToLast] = ' ';
    return Trim(candidate);
}

// a and b are inclusive character positions counted from 1. For "Привет", a = 2 and b = 3 give
// "ри". A b past the last character gives "".
std::string CopyRange(std::string_view text, int a, int b) {
    if (text.empty() || a < 1 || b < a)
        return {};
    auto starts = CharStarts(text);
    if (static_cast<size_t>(b) > starts.size())
        return {};
    size_t from = starts[static_cast<size_t>(a - 1)];
    // The end is the start of character b + 1, or the end of the text when b is the last
    // character.
    size_t to = static_cast<size_t>(b) < starts.size() ? starts[static_cast<size_t>(b)] : text.size();
    return std::string(text.substr(from, to - from));
}

std::string ReplaceAll(std::string_view text, std::string_view oldText, std::string_view newText) {
    // An empty pattern would match at every position without moving forward.
    if (oldText.empty())
        return std::string(text);
    std::string out;
    size_t pos = 0;
    while (true) {
        size_t hit = text.find(oldText, pos);
        if (hit == std::string_view::npos)
            break;
        out.append(text.substr(pos, hit - pos));
        out.append(newText);
        // The search resumes after the matched text, so replacing "aa" with "b" in "aaa" gives
        // "ba".
        pos = hit + oldText.size();
    }
    out.append(text.substr(pos));
    return out;
}

bool IsBitSet(uint16_t word, int n) {
    // n is taken modulo 32, with negatives wrapped: -1 becomes 31 and 33 becomes 1. Bits 16 to 31
    // always read as clear.
    int bit = ((n % 32) + 32) % 32;
    return bit < 16 && ((word >> bit) & 1) != 0;
}

int ByteBits(uint8_t byte, int n) {
    return n >= 0 && n <= 7 ? (byte >> n) & 1 : 0;
}

int HexTextToInt(std::string_view text) {
    std::string t = Trim(text);
    // Nine or more hex digits would not fit in 32 bits. Failure returns 0, the same as for "0",
    // and "FFFFFFFF" comes out as -1.
    if (t.empty() || t.size() > 8)
        return 0;
    uint32_t v = 0;
    // Base 16 in from_chars takes no "0x" prefix, so "0x1F" fails.
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v, 16);
    if (ec != std::errc() || ptr != t.data() + t.size())
        return 0;
    return static_cast<int>(v);
}

uint8_t BinaryTextToByte(std::string_view text) {
    unsigned v = 0;
    // Characters other than 0 and 1 are skipped, and only the last eight bits are kept: "101x1"
    // gives 11, and "100000001" gives 1.
    for (char c : text)
        if (c == '0' || c == '1')
            v = (v * 2 + static_cast<unsigned>(c - '0')) & 0xFF;
    return static_cast<uint8_t>(v);
}

int64_t IntPower(int64_t a, int n) {
    int64_t r = 1;
    // An n of zero or below gives 1.
    for (int i = 0; i < n; ++i)
        r *= a;
    return r;
}

bool HasControlCharacters(std::string_view text) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F)
            return true;
    }
    return false;
}

std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string VisibleText(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // A newline becomes "\x0A". Doubling the backslash keeps a literal "\x41" in the text
        // apart from an escaped byte.
        if (u < 0x20 || u == 0x7F) {
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace zentrova
