/*
 * Holds an ini file as its lines and answers lookups and edits on them. The constructor splits the
 * bytes at '\n'; FindSection and FindKey locate the first matching header and key line with case
 * folding; Get, Set and Remove work on that line; Serialize joins the lines again. Each lookup
 * scans from the top, so the first of duplicate sections or keys is the one read and edited.
 */
#include "shared/IniDocument.h"

namespace zentrova {
namespace {

// Case folding of Windows-1251: ASCII letters, the Cyrillic block and Ё/ё.
unsigned char Fold(unsigned char c) {
    // Lower-case letters sit 32 above their capitals: 'a' becomes 'A', and every byte from 0xE0 up
    // moves to 0xC0–0xDF.
    if ((c >= 'a' && c <= 'z') || c >= 0xE0)
        return static_cast<unsigned char>(c - 32);
    if (c == 0xB8)
        return 0xA8;
    return c;
}

std::string_view TrimView(std::string_view s) {
    // '\r' counts as blank, so the trailing '\r' of a CRLF line never ends up in a name or value.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    size_t b = 0, e = s.size();
    while (b < e && blank(s[b]))
        ++b;
    while (e > b && blank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

} // namespace

std::string OneLine(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\r' || c == '\n' || c == '\0')
            c = ' ';
    return out;
}

IniDocument::IniDocument(std::string_view bytes) {
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t nl = bytes.find('\n', pos);
        // A last line without '\n' is kept as it is, and Serialize then ends it with one; a file
        // ending in '\n' gets no extra empty line, and empty input gives no lines.
        if (nl == std::string_view::npos) {
            m_lines.emplace_back(bytes.substr(pos));
            break;
        }
        m_lines.emplace_back(bytes.substr(pos, nl - pos));
        pos = nl + 1;
    }
    // The line-end style is judged from the first line only: if it ends in '\r', every added line
    // gets one.
    m_crlf = !m_lines.empty() && !m_lines.front().empty() && m_lines.front().back() == '\r';
}

bool IniDocument::SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string IniDocument::FoldedName(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        c = static_cast<char>(Fold(static_cast<unsigned char>(c)));
    return out;
}

std::optional<std::string_view> IniDocument::SectionOf(std::string_view line) {
    std::string_view t = TrimView(line);
    // The name lies between the first '[' and the first ']', trimmed; text after ']' is ignored,
    // so "[ Nut ] ; x" gives "Nut".
    if (t.empty() || t.front() != '[')
        return std::nullopt;
    size_t close = t.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return TrimView(t.substr(1, close - 1));
}

bool IniDocument::SplitKey(std::string_view line, std::string_view& key, std::string_view& value) {
    size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return false;
    key = TrimView(line.substr(0, eq));
    // A line without '=' or with a key starting with ';' is not a key line, so "; a=b" stays a
    // comment.
    if (key.empty() || key.front() == ';')
        return false;
    value = TrimView(line.substr(eq + 1));
    // Only a matched pair is removed: "\"x\"" gives x, while a lone "\"" stays as it is.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return true;
}

bool IniDocument::FindSection(std::string_view section, size_t& first, size_t& last) const {
    for (size_t i = 0; i < m_lines.size(); ++i) {
        auto name = SectionOf(m_lines[i]);
        if (!name || !SameName(*name, section))
            continue;
        // The range excludes the header and stops before the next header line or at the end of the
        // file.
        first = i + 1;
        last = first;
        while (last < m_lines.size() && !SectionOf(m_lines[last]))
            ++last;
        return true;
    }
    return false;
}

std::optional<size_t> IniDocument::FindKey(std::string_view section, std::string_view key) const {
    size_t first = 0, last = 0;
    if (!FindSection(section, first, last))
        return std::nullopt;
    for (size_t i = first; i < last; ++i) {
        std::string_view k, v;
        if (SplitKey(m_lines[i], k, v) && SameName(k, key))
            return i;
    }
    return std::nullopt;
}

std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const {
    auto i = FindKey(section, key);
    if (!i)
        return std::nullopt;
    std::string_view k, v;
    SplitKey(m_lines[*i], k, v);
    return std::string(v);
}

void IniDocument::Set(std::string_view sectionIn, std::string_view keyIn, std::string_view valueIn) {
    const std::string section = OneLine(sectionIn), key = OneLine(keyIn), value = OneLine(valueIn);
    const std::string cr = m_crlf ? "\r" : "";
    if (auto i = FindKey(section, key)) {
        std::string_view line = m_lines[*i];
        // The key keeps its spelling but loses the blanks around it: "Key = old" becomes
        // "Key=new".
        std::string keyText(TrimView(line.substr(0, line.find('='))));
        m_lines[*i] = keyText + "=" + value + cr;
        return;
    }
    std::string newLine = key + "=" + value + cr;
    size_t first = 0, last = 0;
    if (FindSection(section, first, last)) {
        // After the section's last non-blank line, so blank separators stay between sections.
        size_t at = last;
        // For the lines [Nut], A=1, blank, [Web], first is 1 and last is 3; the blank line steps
        // at back to 2, so the key goes before the blank.
        while (at > first && TrimView(m_lines[at - 1]).empty())
            --at;
        m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), newLine);
        return;
    }
    // A new section is added at the end with no blank line before it.
    m_lines.push_back("[" + section + "]" + cr);
    m_lines.push_back(newLine);
}

void IniDocument::Remove(std::string_view section, std::string_view key) {
    // Only the first matching key goes; a later duplicate then becomes the one read.
    if (auto i = FindKey(section, key))
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(*i));
}

std::string IniDocument::Serialize() const {
    size_t size = 0;
    for (const auto& line : m_lines)
        size += line.size() + 1;
    std::string out;
    out.reserve(size);
    for (const auto& line : m_lines) {
        out += line;
        out += '\n';
    }
    return out;
}

} // namespace zentrova
