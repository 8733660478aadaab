#include "shared/Cp1251.h"

#include <iconv.h>

#include <cerrno>

namespace zentrova {
namespace {

// iconv descriptors are costly to open and not safe to share between threads, so each thread
// keeps its own pair for the life of the thread.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter() {
        if (m_cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts what it can; at a sequence it cannot convert it writes '?' and skips `skip(in)`
    // bytes of input.
    template <typename Skip>
    std::string Convert(std::string_view input, Skip skip) {
        std::string out;
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            return std::string(input);
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        out.resize(input.size() * 4 + 4);
        char* in = const_cast<char*>(input.data());
        size_t inLeft = input.size();
        char* dst = out.data();
        size_t outLeft = out.size();
        while (inLeft > 0) {
            if (iconv(m_cd, &in, &inLeft, &dst, &outLeft) != static_cast<size_t>(-1))
                break;
            if (errno == E2BIG) // cannot happen with the 4x buffer; stop rather than loop
                break;
            // EILSEQ or EINVAL (a sequence cut off at the end): replace and move on.
            size_t n = std::min(inLeft, skip(std::string_view(in, inLeft)));
            in += n;
            inLeft -= n;
            *dst++ = '?';
            --outLeft;
        }
        out.resize(out.size() - outLeft);
        return out;
    }

private:
    iconv_t m_cd;
};

size_t Utf8SequenceLength(std::string_view s) {
    auto lead = static_cast<unsigned char>(s[0]);
    size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    if (n > s.size())
        return 1;
    // A lead byte without its continuation bytes is skipped alone, so good text after it survives.
    for (size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            return 1;
    return n;
}

} // namespace

std::string Utf8ToCp1251(std::string_view utf8) {
    for (char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80)
            goto convert;
    return std::string(utf8); // plain ASCII, the common case of keys and numbers
convert:
    thread_local Converter converter("CP1251", "UTF-8");
    return converter.Convert(utf8, Utf8SequenceLength);
}

std::string Cp1251ToUtf8(std::string_view cp1251) {
    for (char c : cp1251)
        if (static_cast<unsigned char>(c) >= 0x80)
            goto convert;
    return std::string(cp1251);
convert:
    thread_local Converter converter("UTF-8", "CP1251");
    return converter.Convert(cp1251, [](std::string_view) { return size_t{1}; });
}

} // namespace zentrova
