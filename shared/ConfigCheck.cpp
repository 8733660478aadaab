/*
 * Decides whether the configuration file may be read, checking in this order: that it exists and
 * is a regular file, its size, that it opens and reads, UTF-16 marks, NUL bytes, control bytes
 * outside values, UTF-8, and last the line's section. The first check that fails returns its
 * message, and later checks are skipped. The file is read into memory only after the size check,
 * so every content check works on at most kMaxConfigurationBytes. The helpers walk the bytes line
 * by line, splitting on '\n'.
 */
#include "shared/ConfigCheck.h"

#include "shared/TextUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace zentrova {
namespace {

// A file with multi-byte UTF-8 sequences and no invalid ones: Cyrillic in Windows-1251 is never
// valid UTF-8 (its letters are lead bytes followed by lead bytes), so this is a UTF-8 file.
bool LooksLikeUtf8(std::string_view s) {
    // Requiring a multi-byte sequence keeps pure ASCII from counting as UTF-8, since ASCII is
    // equally valid Windows-1251.
    bool multiByte = false;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        // more is the number of continuation bytes the lead byte announces, or -1 for a byte that
        // cannot start a sequence.
        int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        // Leads C0 and C1 can only encode overlong ASCII. A sequence that runs past the end is
        // invalid. For example, D0 E0 fails in the loop below, because D0 announces one
        // continuation byte and E0 is not one.
        if (more < 0 || (more == 1 && c < 0xC2) || (more > 0 && i + static_cast<size_t>(more) >= s.size()))
            return false;
        for (int k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        multiByte = multiByte || more > 0;
        i += static_cast<size_t>(more) + 1;
    }
    return multiByte;
}

bool HasSection(std::string_view text, std::string_view section) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A last line without '\n' runs to the end of the text, because npos as the count takes
        // the rest.
        std::string line = Trim(std::string(text.substr(pos, end == std::string_view::npos ? end : end - pos)));
        // Header and section are compared after UpperAscii, with the header's name trimmed first.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']' &&
            UpperAscii(Trim(line.substr(1, line.size() - 2))) == UpperAscii(std::string(section)))
            return true;
        if (end == std::string_view::npos)
            break;
        pos = end + 1;
    }
    return false;
}

bool IsControl(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Tab and carriage return are allowed, so tab indents and CRLF line ends pass. DEL counts as a
    // control byte.
    return (u < 0x20 && c != '\t' && c != '\r') || u == 0x7F;
}

// The number (from 1) of the first line whose control bytes lie outside a key's value, or 0.
size_t LineWithStrayControls(std::string_view text) {
    size_t lineNo = 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        ++lineNo;
        const std::string_view line = text.substr(pos, end - pos);
        // pos steps past the newline; a text ending in '\n' therefore yields no extra empty line.
        pos = end + 1;
        const size_t eq = line.find('=');
        // For a key line, only the part before the first '=' is checked, so control bytes in the
        // value pass. A line with no '=' is checked whole.
        const std::string_view head = eq == std::string_view::npos ? line : line.substr(0, eq);
        const std::string trimmed = Trim(std::string(line));
        // A line counts as a header when its trimmed form starts with '['.
        const bool header = !trimmed.empty() && trimmed.front() == '[';
        // A header holds no value: a control byte anywhere in it is out of place.
        const std::string_view checked = header ? line : head;
        if (std::any_of(checked.begin(), checked.end(), IsControl))
            return lineNo;
    }
    return 0;
}

} // namespace

std::string CheckConfiguration(const std::string& path, const std::string& section) {
    const std::string mend =
        " Write the line's settings with tessbar, or mend the file by hand, then start the line again.";
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file passes the next check.
    if (::stat(path.c_str(), &st) != 0)
        return path + ": " + std::strerror(errno) + "." + mend;
    if (!S_ISREG(st.st_mode))
        return path + " is not a regular file." + mend;
    if (static_cast<unsigned long long>(st.st_size) > kMaxConfigurationBytes)
        return path + " is " + std::to_string(st.st_size) + " bytes; a configuration holds at most " +
               std::to_string(kMaxConfigurationBytes) +
               ". Remove what does not belong in it, then start the line again.";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return path + ": " + std::strerror(errno) + ". Give the agent's user read and write access to it.";
    // The buffer is sized from stat. A file that shrinks meanwhile hits end of file (n == 0) and
    // the resize keeps what was read; a file that grew is read only up to the size stat gave.
    std::string bytes(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    int readError = 0;
    while (got < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            readError = errno;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    if (readError != 0)
        return path + ": " + std::strerror(readError) + "." + mend;
    // The UTF-16 marks are tested before the NUL check, because UTF-16 ASCII text holds NUL bytes
    // and would otherwise get the vaguer message.
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
        return path + " is in UTF-16; the configuration is 8-bit text in Windows-1251. Convert it, e.g. "
                      "iconv -f UTF-16 -t CP1251, then start the line again.";
    if (bytes.find('\0') != std::string::npos)
        return path + " is not a text file (it holds NUL bytes)." + mend;
    if (const size_t line = LineWithStrayControls(bytes); line != 0)
        return path + " is not a text file (control bytes outside a value, line " + std::to_string(line) + ")." + mend;
    // A UTF-8 byte order mark alone is enough, even when only ASCII follows it.
    if (bytes.starts_with("\xEF\xBB\xBF") || LooksLikeUtf8(bytes))
        return path + " is in UTF-8; the configuration is 8-bit text in Windows-1251. Convert it, e.g. "
                      "iconv -f UTF-8 -t CP1251, then start the line again.";
    // An empty section skips this last check.
    if (!section.empty() && !HasSection(bytes, section))
        return path + " has no section [" + section + "] for this line." + mend;
    return {};
}

} // namespace zentrova
