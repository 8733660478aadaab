/*
 * Keeps the per-UPS event log file together with an index of where each RowN line and the
 * LogRowCount line sit, so rows are appended and read without parsing the whole file. Each public
 * method takes m_mutex and calls RefreshLocked, which rescans through ScanLocked when the file's
 * identity no longer matches. After that, rows are read with pread through the index and written
 * through WriteRowLocked. WriteRowLocked appends at the count line's offset when the scan found
 * that line last, and otherwise rewrites the whole ini file. Both paths leave the index and
 * m_identity matching the file. LogMessage calls the notify hook last, outside both locks.
 */
#include "agent/store/EventLog.h"

#include "shared/Cp1251.h"
#include "shared/ExchangePayloads.h"
#include "shared/FileIo.h"
#include "shared/IniDocument.h"
#include "shared/TextUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace zentrova {
namespace {

// A log of years is still far below this; a larger file is refused rather than read into memory.
constexpr size_t kMaxLogSize = size_t{1} << 32;
// An offset takes 40 bits and a length the 24 bits above it, so one uint64_t locates a line.
constexpr uint64_t kOffsetBits = 40;
constexpr uint64_t kOffsetMask = (uint64_t{1} << kOffsetBits) - 1;
constexpr uint64_t kMaxLineLength = (uint64_t{1} << 24) - 1;
// Row numbers up to this far past the dense end go into the vector; anything else into the map.
constexpr long long kDenseSlack = 1024;

// Mask off the length bits to get the byte offset of the line's start.
uint64_t RefOffset(uint64_t ref) {
    return ref & kOffsetMask;
}
// A line longer than kMaxLineLength keeps only that many bytes here, so reading it through its ref
// yields a cut line.
uint64_t RefLength(uint64_t ref) {
    return ref >> kOffsetBits;
}
// The offset is not masked, so ScanLocked checks that the end position survives a round trip
// before it allows appending.
uint64_t MakeRef(uint64_t offset, uint64_t length) {
    return offset | (std::min(length, kMaxLineLength) << kOffsetBits);
}

// "Row" followed by a row number in its canonical decimal form (key names compare without case).
std::optional<long long> RowNumberOf(std::string_view key) {
    // "row12" gives 12. "Row" with nothing after it, or a key not starting with those three
    // letters in any case, gives no row.
    if (key.size() < 4 || !IniDocument::SameName(key.substr(0, 3), "Row"))
        return std::nullopt;
    std::string_view digits = key.substr(3);
    long long n = 0;
    // from_chars accepts a leading '-', so "Row-5" gives -5, which RememberRowLocked files in the
    // map.
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc() || ptr != digits.data() + digits.size())
        return std::nullopt;
    if (std::to_string(n) != digits)
        return std::nullopt; // "Row007" is a key of its own, not row 7
    return n;
}

// Loops over partial writes and retries after EINTR. An error or a write of zero bytes gives
// false, and some bytes may already be in the file by then.
bool WriteAllAt(int fd, std::string_view bytes, off_t offset) {
    while (!bytes.empty()) {
        ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(n));
        offset += n;
    }
    return true;
}

} // namespace

EventLog::EventLog(std::string path, const std::atomic<bool>& upsReady, Clock clock)
    : m_path(std::move(path)), m_upsReady(upsReady), m_clock(std::move(clock)) {}

void EventLog::SetNotifyHook(NotifyHook hook) {
    std::lock_guard lock(m_hookMutex);
    m_notify = std::move(hook);
}

void EventLog::ResetSendedMessage() {
    std::lock_guard lock(m_mutex);
    m_sendedMessage.clear();
}

void EventLog::LogMessage(const std::string& subject, const std::string& descr, int importance) {
    {
        std::lock_guard lock(m_mutex);
        // The check is a substring search in m_sendedMessage, so a subject found inside an earlier
        // one also counts as already logged.
        if (!m_upsReady.load()) {
            // While the link is down each distinct message is logged once; a message without a
            // subject is not one of them and is logged every time.
            if (!subject.empty() && m_sendedMessage.find(subject) != std::string::npos)
                return;
            m_sendedMessage += " " + subject;
        }
        RefreshLocked();
        // The new row number is one past LogRowCount. A missing count is written as 0 first, so
        // the first row is 1.
        long long n = static_cast<long long>(ReadCountLocked()) + 1;
        std::string text = FormatDateTime(m_clock()) + " " + subject;
        if (!descr.empty())
            text += ": " + descr;
        // Example: importance 2 and text "T: d" become the value "2;T: d". OneLine keeps it on one
        // ini line, and it is stored in Windows-1251.
        std::string value = Utf8ToCp1251(OneLine(std::to_string(importance) + ";" + text));
        WriteRowLocked(n, value, std::to_string(n));
    }
    NotifyHook hook;
    {
        std::lock_guard lock(m_hookMutex);
        // The hook is copied and called outside the locks, so a hook that logs again or blocks
        // does not hold up the log.
        hook = m_notify;
    }
    if (hook)
        hook(subject, descr, importance);
}

void EventLog::ClearLog() {
    {
        std::lock_guard lock(m_mutex);
        // A file that is already gone is not an error; the next scan finds it missing.
        if (::unlink(m_path.c_str()) != 0 && errno != ENOENT)
            ReportFileError(m_path, "cannot delete", errno);
        m_identity = {};
        // With the file gone the index is emptied. LogMessage then finds no count, writes
        // LogRowCount=0 and takes row 1.
        ScanLocked();
    }
    LogMessage("Журнал событий очищен. ", "", 1);
}

void EventLog::GetLogLine(uint8_t* data, int32_t sizeData) {
    if (sizeData != static_cast<int32_t>(sizeof(TUpsLogLine)))
        return;
    TUpsLogLine line;
    // The payload is copied into a local struct and back, so its alignment in the buffer does not
    // matter.
    std::memcpy(&line, data, sizeof line);
    std::string value;
    {
        std::lock_guard lock(m_mutex);
        RefreshLocked();
        line.LogRowCount = ReadCountLocked();
        auto ref = FindRowLocked(line.RowNo);
        std::optional<std::string> stored = ref ? ReadLineValueLocked(*ref) : std::nullopt;
        if (stored) {
            value = Cp1251ToUtf8(*stored);
        } else {
            // Read with write-back, as every ini read of the agent: a missing row is written with the
            // default, and a later message taking that number replaces it.
            value = "0; ";
            // A row beyond the log's rows is answered empty and not written: a number from the
            // network must not grow the file.
            if (!ref && line.RowNo >= 1 && line.RowNo <= line.LogRowCount)
                WriteRowLocked(line.RowNo, value, std::nullopt);
        }
    }
    // A row text ends at the next ';' of the message; a lone blank is no text.
    line.RowText.Store(Trim(SplitField(value, 2, ';')));
    int importance = 0;
    // The first field is the importance; a value such as "0; " gives 0 and an empty text.
    line.Importance = static_cast<uint8_t>(ParseInt(SplitField(value, 1, ';'), importance) ? importance : 0);
    std::memcpy(data, &line, sizeof line);
}

long long EventLog::RowCount() {
    std::lock_guard lock(m_mutex);
    RefreshLocked();
    int n = 0;
    // Reads m_countValue directly rather than through ReadCountLocked, which would write a missing
    // count.
    return m_countValue && ParseInt(*m_countValue, n) ? n : 0;
}

std::vector<std::string> EventLog::RowTexts(long long newest, int count) {
    std::vector<std::string> texts;
    std::lock_guard lock(m_mutex);
    RefreshLocked();
    int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    // Walks downward, so with newest 2 and count 4 it also asks for rows 0 and -1, which give "".
    for (long long k = newest; k > newest - count; --k) {
        std::string text;
        auto ref = FindRowLocked(k);
        if (ref && fd >= 0) {
            std::string line(RefLength(*ref), '\0');
            ssize_t n = ::pread(fd, line.data(), line.size(), static_cast<off_t>(RefOffset(*ref)));
            // A failed or short read leaves a shorter line, which SplitKey may reject and which
            // then gives "".
            line.resize(n > 0 ? static_cast<size_t>(n) : 0);
            std::string_view key, value;
            if (IniDocument::SplitKey(line, key, value))
                text = SplitField(Cp1251ToUtf8(value), 2, ';');
        }
        texts.push_back(std::move(text));
    }
    if (fd >= 0)
        ::close(fd);
    return texts;
}

// --- file index ---------------------------------------------------------------------------------

void EventLog::RefreshLocked() {
    FileIdentity now;
    struct stat st {};
    if (::stat(m_path.c_str(), &st) == 0) {
        now.exists = true;
        now.dev = st.st_dev;
        now.ino = st.st_ino;
        now.size = st.st_size;
        now.mtime = st.st_mtim;
    }
    // A file that has vanished while an index is still held is rescanned too, so stale offsets are
    // never used.
    if (!(now == m_identity) || (!now.exists && (!m_rows.empty() || m_countValue)))
        ScanLocked();
}

void EventLog::ScanLocked() {
    m_rows.clear();
    m_otherRows.clear();
    m_countValue.reset();
    m_countLineOffset = 0;
    m_appendable = false;
    m_crlf = false;
    m_identity = {};

    int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    // The fstat is only for device, inode and time; the size is taken from the bytes actually
    // read.
    fstat(fd, &st);
    ::close(fd);
    FileImage image = ReadImage(m_path, kMaxLogSize);
    if (image.status != ReadStatus::Ok)
        return;
    m_identity = {true, st.st_dev, st.st_ino, static_cast<off_t>(image.bytes.size()), st.st_mtim};
    // The identity must describe what we read; re-stat in case the file changed in between.
    struct stat after {};
    // The stat is taken again after the read so that a change in between shows up at the next
    // refresh and forces another scan.
    if (::stat(m_path.c_str(), &after) == 0)
        m_identity = {true, after.st_dev, after.st_ino, after.st_size, after.st_mtim};

    const std::string_view bytes = image.bytes;
    enum { Before, Inside, After } where = Before;
    uint64_t lastContentEnd = 0; // end of the last line with anything but blanks
    uint64_t countLineEnd = 0;
    size_t pos = 0;
    bool first = true;
    while (pos < bytes.size()) {
        size_t nl = bytes.find('\n', pos);
        size_t end = nl == std::string_view::npos ? bytes.size() : nl;
        std::string_view line = bytes.substr(pos, end - pos);
        if (first) {
            // The first line decides the line end used for appended lines.
            m_crlf = !line.empty() && line.back() == '\r';
            first = false;
        }
        if (line.find_first_not_of(" \t\r") != std::string_view::npos)
            lastContentEnd = end;
        // Only the first ServiceLog section is indexed. Any later section ends it, and a second
        // ServiceLog section after that is ignored.
        if (auto section = IniDocument::SectionOf(line)) {
            if (where == Inside)
                where = After;
            else if (where == Before && IniDocument::SameName(*section, kSection))
                where = Inside;
        } else if (where == Inside) {
            std::string_view key, value;
            if (IniDocument::SplitKey(line, key, value)) {
                if (IniDocument::SameName(key, kCountKey)) {
                    // The first LogRowCount and the first line for each row number win; later
                    // duplicates are not indexed.
                    if (!m_countValue) {
                        m_countValue = std::string(value);
                        m_countLineOffset = pos;
                        countLineEnd = end;
                    }
                } else if (auto row = RowNumberOf(key)) {
                    if (!FindRowLocked(*row))
                        RememberRowLocked(*row, MakeRef(pos, end - pos));
                }
            }
        }
        pos = nl == std::string_view::npos ? bytes.size() : nl + 1;
    }
    // Appending is allowed when the count line is the last line with content and the end of the
    // file fits a 40-bit offset. Trailing blank lines are allowed.
    m_appendable = m_countValue && countLineEnd == lastContentEnd && RefOffset(MakeRef(pos, 0)) == pos;
}

std::optional<EventLog::LineRef> EventLog::FindRowLocked(long long row) const {
    // The vector holds ref + 1, so 0 marks a row number without a key.
    if (row >= 0 && static_cast<unsigned long long>(row) < m_rows.size()) {
        if (m_rows[static_cast<size_t>(row)] != 0)
            return m_rows[static_cast<size_t>(row)] - 1;
        return std::nullopt;
    }
    auto it = m_otherRows.find(row);
    if (it == m_otherRows.end())
        return std::nullopt;
    return it->second;
}

void EventLog::RememberRowLocked(long long row, LineRef ref) {
    // Example: with 10 slots, row 500 grows the vector to 501 slots, while row 2000 or a negative
    // row goes to the map.
    if (row >= 0 && row < static_cast<long long>(m_rows.size()) + kDenseSlack) {
        if (static_cast<size_t>(row) >= m_rows.size())
            m_rows.resize(static_cast<size_t>(row) + 1, 0);
        m_rows[static_cast<size_t>(row)] = ref + 1;
    } else {
        m_otherRows[row] = ref;
    }
}

std::optional<std::string> EventLog::ReadLineValueLocked(LineRef ref) const {
    // Each call opens the file afresh, so the read sees what RefreshLocked last checked.
    int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string line(RefLength(ref), '\0');
    ssize_t n = ::pread(fd, line.data(), line.size(), static_cast<off_t>(RefOffset(ref)));
    ::close(fd);
    if (n < 0)
        return std::nullopt;
    line.resize(static_cast<size_t>(n));
    std::string_view key, value;
    if (!IniDocument::SplitKey(line, key, value))
        return std::nullopt;
    return std::string(value);
}

int EventLog::ReadCountLocked() {
    if (!m_countValue) {
        // A missing count is written back as 0, as other ini reads of the agent do. The rewrite
        // also rescans the file, which sets m_countValue.
        RewriteLocked({{kCountKey, "0"}});
        return 0;
    }
    int n = 0;
    return ParseInt(*m_countValue, n) ? n : 0;
}

void EventLog::WriteRowLocked(long long row, const std::string& value1251, const std::optional<std::string>& newCount) {
    std::string count = newCount ? *newCount : m_countValue.value_or("0");
    // A row key that already exists (a placeholder) cannot be appended, since the old line would
    // stay. A failed append falls through to the full rewrite.
    if (m_appendable && !FindRowLocked(row) && AppendRowLocked(row, value1251, count))
        return;
    std::vector<std::pair<std::string, std::string>> sets{{"Row" + std::to_string(row), value1251}};
    if (newCount)
        sets.emplace_back(kCountKey, *newCount);
    RewriteLocked(sets);
}

bool EventLog::AppendRowLocked(long long row, const std::string& value1251, const std::string& count) {
    const std::string eol = m_crlf ? "\r\n" : "\n";
    const std::string rowLine = "Row" + std::to_string(row) + "=" + value1251;
    // Example: with "LogRowCount=9\n" at offset 100, row 10 "2;x" writes
    // "Row10=2;x\nLogRowCount=10\n" (25 bytes) at 100. Row 10 is then at offset 100 with length 9,
    // and the count line moves to 110.
    const std::string tail = rowLine + eol + kCountKey + "=" + count + eol;
    FolderLock folderLock(FolderOf(m_path));
    int fd = ::open(m_path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        ReportFileError(m_path, "cannot write", errno);
        return false;
    }
    const auto offset = static_cast<off_t>(m_countLineOffset);
    const off_t end = offset + static_cast<off_t>(tail.size());
    // The write replaces the old count line and any blank lines after it. The file is cut only
    // when the new tail ends before the old end.
    bool ok = WriteAllAt(fd, tail, offset) && (end >= m_identity.size || ftruncate(fd, end) == 0);
    if (!ok)
        ReportFileError(m_path, "cannot write", errno);
    struct stat st {};
    bool statted = fstat(fd, &st) == 0;
    ::close(fd);
    if (!ok || !statted) {
        ScanLocked(); // whatever reached the file, the index follows it
        return ok;
    }
    // A CR LF file counts the '\r' in the row's length, as ScanLocked measures lines up to the
    // '\n'.
    RememberRowLocked(row, MakeRef(m_countLineOffset, rowLine.size() + (m_crlf ? 1 : 0)));
    m_countLineOffset += rowLine.size() + eol.size();
    m_countValue = count;
    // Taking the identity from the written file keeps the next RefreshLocked from rescanning after
    // our own append.
    m_identity = {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    return true;
}

bool EventLog::RewriteLocked(const std::vector<std::pair<std::string, std::string>>& sets) {
    bool ok = false;
    {
        FolderLock folderLock(FolderOf(m_path));
        FileImage image = ReadImage(m_path, kMaxLogSize);
        // Nothing is written without the folder lock or after a failed read. The file is rescanned
        // either way.
        if (folderLock.Locked() && image.status != ReadStatus::Failed) {
            IniDocument doc(image.bytes);
            // LogRowCount goes last, so that the next rows can be appended in place.
            auto count = doc.Get(kSection, kCountKey);
            doc.Remove(kSection, kCountKey);
            bool countSet = false;
            for (const auto& [key, value] : sets) {
                doc.Set(kSection, key, value);
                countSet = countSet || key == kCountKey;
            }
            // The old count is set again after removal so it stays as the section's last key even
            // when `sets` does not change it.
            if (count && !countSet)
                doc.Set(kSection, kCountKey, *count);
            ok = ReplaceFile(m_path, doc.Serialize(), image.mode);
        }
    }
    ScanLocked();
    return ok;
}

} // namespace zentrova
