#pragma once
// An ini file held as its sections, for files of thousands of sections (the console's list): a
// lookup or an edit costs the size of its own section, not of the whole file, so reading or
// writing every key of every section stays linear. Same dialect as IniDocument: lines kept byte
// for byte, names without regard to case, the first of duplicate sections or keys counts.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zentrova {

class IniSections {
public:
    explicit IniSections(std::string_view bytes);

    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    bool HasSection(std::string_view section) const { return Find(section) != nullptr; }
    // The names of the sections, the first of duplicates only, in no particular order.
    std::vector<std::string> SectionNames() const;
    // Replaces the key's line, or adds the key after the last non-blank line of its section, or
    // adds the section at the end. Line breaks and NUL bytes in names and values become blanks.
    void Set(std::string_view section, std::string_view key, std::string_view value);
    std::string Serialize() const;

private:
    // The lines of one section, its header first; the first block holds what precedes any header.
    using Block = std::vector<std::string>;
    const Block* Find(std::string_view section) const;

    std::vector<Block> m_blocks;
    std::unordered_map<std::string, size_t> m_first; // folded name -> first block of that name
    bool m_crlf = false;
};

} // namespace zentrova
