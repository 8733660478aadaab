/*
 * Holds an ini file as blocks, one per section header plus a leading block for the lines before
 * the first header. A map from each folded section name to the index of its block lets lookups go
 * straight to a section rather than scan the file. Get and Set search the key lines after a
 * block's header, Set appends a missing section as a new block, and Serialize writes every block
 * back in order.
 */
#include "shared/IniSections.h"

#include "shared/IniDocument.h"

namespace zentrova {
namespace {

bool Blank(std::string_view line) {
    for (char c : line)
        if (c != ' ' && c != '\t' && c != '\r')
            return false;
    return true;
}

} // namespace

IniSections::IniSections(std::string_view bytes) {
    // Block 0 collects the lines before any header; it has no header and no entry in m_first.
    m_blocks.emplace_back();
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t nl = bytes.find('\n', pos);
        std::string_view line = bytes.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? bytes.size() : nl + 1;
        if (auto name = IniDocument::SectionOf(line)) {
            // emplace keeps an existing entry, so a duplicate section gets its own block, but
            // lookups still reach the first.
            m_first.emplace(IniDocument::FoldedName(*name), m_blocks.size());
            m_blocks.emplace_back();
        }
        m_blocks.back().emplace_back(line);
    }
    for (const Block& b : m_blocks)
        if (!b.empty()) {
            // Line ends follow the first line of the file; block 0 is skipped when the file starts
            // with a header.
            m_crlf = !b.front().empty() && b.front().back() == '\r';
            break;
        }
}

const IniSections::Block* IniSections::Find(std::string_view section) const {
    auto it = m_first.find(IniDocument::FoldedName(section));
    return it == m_first.end() ? nullptr : &m_blocks[it->second];
}

std::optional<std::string> IniSections::Get(std::string_view section, std::string_view key) const {
    const Block* b = Find(section);
    if (!b)
        return std::nullopt;
    // Index 0 is the header: a found block always starts with one.
    for (size_t i = 1; i < b->size(); ++i) {
        std::string_view k, v;
        if (IniDocument::SplitKey((*b)[i], k, v) && IniDocument::SameName(k, key))
            return std::string(v);
    }
    return std::nullopt;
}

void IniSections::Set(std::string_view sectionIn, std::string_view keyIn, std::string_view valueIn) {
    const std::string section = OneLine(sectionIn), key = OneLine(keyIn), value = OneLine(valueIn);
    const std::string cr = m_crlf ? "\r" : "";
    auto it = m_first.find(IniDocument::FoldedName(section));
    if (it == m_first.end()) {
        m_first.emplace(IniDocument::FoldedName(section), m_blocks.size());
        m_blocks.push_back({"[" + section + "]" + cr, key + "=" + value + cr});
        return;
    }
    Block& b = m_blocks[it->second];
    for (size_t i = 1; i < b.size(); ++i) {
        std::string_view k, v;
        if (IniDocument::SplitKey(b[i], k, v) && IniDocument::SameName(k, key)) {
            const std::string_view line = b[i];
            std::string keyText(line.substr(0, line.find('=')));
            // The text before '=' is trimmed at both ends but keeps its spelling: " Key = old"
            // becomes "Key=new".
            while (!keyText.empty() && (keyText.back() == ' ' || keyText.back() == '\t'))
                keyText.pop_back();
            size_t lead = keyText.find_first_not_of(" \t");
            b[i] = keyText.substr(lead == std::string::npos ? 0 : lead) + "=" + value + cr;
            return;
        }
    }
    // After the section's last non-blank line, so blank separators stay between sections.
    size_t at = b.size();
    // Stopping at 1 keeps the new key below the header, even in a section of blank lines only.
    while (at > 1 && Blank(b[at - 1]))
        --at;
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), key + "=" + value + cr);
}

std::vector<std::string> IniSections::SectionNames() const {
    std::vector<std::string> names;
    names.reserve(m_first.size());
    // Each distinct folded name gives one entry, spelled as its first header, so a duplicate
    // section is listed once.
    for (const auto& [folded, index] : m_first)
        if (auto name = IniDocument::SectionOf(m_blocks[index].front()))
            names.emplace_back(*name);
    return names;
}

std::string IniSections::Serialize() const {
    size_t size = 0;
    // The reserve is exact: each line of every block plus its '\n'.
    for (const Block& b : m_blocks)
        for (const auto& line : b)
            size += line.size() + 1;
    std::string out;
    out.reserve(size);
    for (const Block& b : m_blocks)
        for (const auto& line : b) {
            out += line;
            out += '\n';
        }
    return out;
}

} // namespace zentrova
