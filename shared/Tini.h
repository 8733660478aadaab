#pragma once
// An ini file in the Windows private-profile dialect: sections and keys compared without regard
// to case, Windows-1251 on disk, every write reaching the file at once.
//
// Each operation reads the file afresh, so a reader always sees the other writers' work. A write
// is a read-modify-write under an exclusive lock on the file's folder (shared by every thread and
// process), replacing the file with a fully written temporary: two writers each leave a
// consistent file holding both writes, and a write that fails leaves the old file whole. Lines the
// parser does not understand are kept as they are, so nothing in a damaged file is lost by a write.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrova {

class Tini {
public:
    // A write whose result would exceed maxWrittenBytes is not made: a reader with a size limit
    // (the agent's start-up check) must never be handed a file it refuses.
    explicit Tini(std::string path, size_t maxWrittenBytes = kMaxFileSize);

    const std::string& Path() const { return m_path; }

    std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
    bool ValueExists(std::string_view section, std::string_view key) const;

    // False when the file could not be written, or the value holds a NUL byte (no text file holds
    // one); the cause goes to stderr and the old file stays.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);
    bool WriteInteger(std::string_view section, std::string_view key, int value);

    // Read, and write the default back when the key does not exist yet.
    std::string ReadStringEx(std::string_view section, std::string_view key, std::string_view defaultValue);
    // A key holding something other than an integer gives the default and is left as it is.
    int ReadIntegerEx(std::string_view section, std::string_view key, int defaultValue);

    // Several keys of one section in one replacement of the file, in the order given.
    bool WriteStrings(std::string_view section, const std::vector<std::pair<std::string, std::string>>& values);
    // ReadStringEx of several keys with one read, and one write for all the defaults that were missing.
    std::vector<std::string> ReadStringsEx(std::string_view section,
                                           const std::vector<std::pair<std::string, std::string>>& keysAndDefaults);

    // Files above this size are not read (defaults are returned) and not written.
    static constexpr size_t kMaxFileSize = 256u << 20;

private:
    std::string m_path;
    size_t m_maxWrittenBytes;
};

} // namespace zentrova
