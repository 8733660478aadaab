#pragma once
// An ini file held as its lines, for lookups and edits by section and key. Lines are kept byte
// for byte, so an edit changes only the line of its key and lines the parser does not understand
// (a damaged or binary file) survive every write. Names and values are the file's own bytes
// (Windows-1251); names compare without regard to case; the first of duplicate sections or keys
// counts, as with the Windows profile functions.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova {

class IniDocument {
public:
    explicit IniDocument(std::string_view bytes);

    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    bool Contains(std::string_view section, std::string_view key) const { return FindKey(section, key).has_value(); }
    // Replaces the key's line, or adds the key after the last non-blank line of its section, or
    // adds the section at the end. Line breaks and NUL bytes in names and values become blanks.
    void Set(std::string_view section, std::string_view key, std::string_view value);
    void Remove(std::string_view section, std::string_view key);
    std::string Serialize() const;

    static bool SameName(std::string_view a, std::string_view b);
    // A name folded as SameName compares, for use as a key of a map.
    static std::string FoldedName(std::string_view name);
    // Section name of a header line.
    static std::optional<std::string_view> SectionOf(std::string_view line);
    // Key and value of a key line (value trimmed, one pair of enclosing quotes removed).
    static bool SplitKey(std::string_view line, std::string_view& key, std::string_view& value);

private:
    bool FindSection(std::string_view section, size_t& first, size_t& last) const;
    std::optional<size_t> FindKey(std::string_view section, std::string_view key) const;

    std::vector<std::string> m_lines; // without their '\n'; a '\r' before it stays in the line
    bool m_crlf = false;              // new lines follow the file's line ends
};

// Line breaks and NUL bytes replaced by blanks: what no line of a text file holds (a NUL would make
// the whole file read as binary).
std::string OneLine(std::string_view text);

} // namespace zentrova
