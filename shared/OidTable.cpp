/*
 * Reads the OID table once into a list of lines. Two-column CSV lines become rows and anything
 * else is kept verbatim. Lookups are served from the list under the mutex, and a missing key is
 * appended as an empty row. Close, also run by the destructor, writes the whole list back only
 * when something was appended. ProvideShipped seeds a missing table from the shipped copy.
 */
#include "shared/OidTable.h"

#include "shared/FileIo.h"
#include "shared/TextUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zentrova {
namespace {

// The read limit for both the table and the shipped copy.
constexpr size_t kMaxFileSize = 1 << 20;

// A CSV column: surrounding blanks off, one level of double quotes off ("" inside is a quote).
std::string Column(std::string_view s) {
    std::string t = Trim(s);
    // Example: the column ` "a""b" ` becomes a"b.
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"')
        t = ReplaceAll(std::string_view(t).substr(1, t.size() - 2), "\"\"", "\"");
    return t;
}

std::string Quoted(const std::string& s) {
    // The reverse of Column: a"b is written as "a""b", so a row reads back unchanged.
    if (s.find_first_of(",\"") == std::string::npos)
        return s;
    return "\"" + ReplaceAll(s, "\"", "\"\"") + "\"";
}

} // namespace

OidTable::OidTable(std::string path) : m_path(std::move(path)) {
    FileImage image = ReadImage(m_path, kMaxFileSize);
    // Every other status is parsed from image.bytes.
    if (image.status == ReadStatus::Failed) {
        m_unreadable = true;
        return;
    }
    std::string_view rest = image.bytes;
    bool first = true;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // The header is recognised only on the first line, in any case; it is dropped because
        // Close writes it anew.
        const bool header = first && UpperAscii(Trim(line)) == kHeader;
        first = false;
        if (header || Trim(line).empty())
            continue;
        Line l;
        size_t comma = line.find(',');
        // A row has both columns, a name of at most 80 characters and no control bytes; anything
        // else is a damaged line and stays in the file untouched.
        bool clean = comma != std::string_view::npos;
        // Bytes from 0x80 upward pass; only those below a space mark the line as damaged.
        for (unsigned char c : line)
            clean = clean && c >= 0x20;
        if (clean) {
            l.name = Column(line.substr(0, comma));
            l.value = Column(line.substr(comma + 1));
            clean = !l.name.empty() && l.name.size() <= kMaxColumn && l.value.size() <= kMaxColumn;
        }
        l.isRow = clean;
        if (!clean)
            l.raw = std::string(line);
        m_lines.push_back(std::move(l));
    }
}

OidTable::~OidTable() {
    Close();
}

std::string OidTable::GetOIDValue(const std::string& upsModel, const std::string& oidName) {
    // No separator: model "X" and name "Load" form the key "XLoad".
    const std::string key = upsModel + oidName;
    std::lock_guard lock(m_mutex);
    for (const Line& l : m_lines)
        if (l.isRow && l.name == key)
            return l.value;
    // A longer name would come back from the file as a damaged line rather than a row, so it is
    // not appended.
    if (key.size() <= kMaxColumn) {
        Line l;
        l.isRow = true;
        l.name = key;
        m_lines.push_back(std::move(l));
        m_changed = true;
    }
    return {};
}

bool OidTable::Changed() const {
    std::lock_guard lock(m_mutex);
    return m_changed;
}

bool OidTable::Close() {
    std::lock_guard lock(m_mutex);
    if (!m_changed)
        return true;
    if (m_unreadable)
        return false;
    // A file marked read-only is left alone, also for a user whose rights would let it write.
    struct stat st {};
    // The file counts as read-only when it has no write bit at all or this process lacks write
    // access. A file that cannot be stat'ed is simply written.
    if (stat(m_path.c_str(), &st) == 0 && ((st.st_mode & 0222) == 0 || access(m_path.c_str(), W_OK) != 0)) {
        std::fprintf(stderr, "nodrik: %s is read-only; the keys asked for stay unlisted\n", m_path.c_str());
        return false;
    }
    std::string bytes = std::string(kHeader) + "\r\n";
    for (const Line& l : m_lines)
        bytes += (l.isRow ? Quoted(l.name) + "," + Quoted(l.value) : l.raw) + "\r\n";
    FolderLock folderLock(FolderOf(m_path));
    if (!ReplaceFile(m_path, bytes, 0640))
        return false;
    // The flag is cleared only after a successful write, so a later Close tries again.
    m_changed = false;
    return true;
}

void OidTable::ProvideShipped(const std::string& tablePath, const std::string& shippedPath) {
    if (access(tablePath.c_str(), F_OK) == 0)
        return;
    FileImage shipped = ReadImage(shippedPath, kMaxFileSize);
    if (shipped.status != ReadStatus::Ok)
        return;
    FolderLock lock(FolderOf(tablePath));
    // Checked again while the folder lock is held, so a table created in between is not
    // overwritten.
    if (access(tablePath.c_str(), F_OK) != 0)
        ReplaceFile(tablePath, shipped.bytes, 0640);
}

} // namespace zentrova
