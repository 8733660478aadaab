#pragma once
// The agent's event log: an ini-format file per UPS (section ServiceLog, key LogRowCount and one
// key RowN per row) that grows for years and is read row by row by the consoles.
//
// A plain ini rewrite per row would cost time in proportion to the whole log. The file is kept
// with LogRowCount as its last line, so a new row is one write at that line's offset (the row,
// then the count again) and a row is read with one pread through an index of line offsets. Any
// other layout (a file edited by hand, a placeholder row about to be overwritten) goes through a
// full ini rewrite that restores the appendable layout. Another program still sees a normal ini
// file. The index is checked against the file's identity, size and time before every use and
// rebuilt when anything else has touched the file.
#include "shared/DateTime.h"

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zentrova {

class EventLog {
public:
    using NotifyHook = std::function<void(const std::string& subject, const std::string& descr, int importance)>;
    using Clock = std::function<TDateTime()>;

    // upsReady is the agent's link flag: while it is false each distinct subject is logged once.
    EventLog(std::string path, const std::atomic<bool>& upsReady, Clock clock = Now);

    const std::string& Path() const { return m_path; }

    void LogMessage(const std::string& subject, const std::string& descr, int importance);
    // Deletes the log and starts a new one whose first row says so.
    void ClearLog();
    // Answers exchange request 8 in place: `data` is the request's payload of `sizeData` bytes.
    void GetLogLine(uint8_t* data, int32_t sizeData);
    // The number of rows written so far (LogRowCount), read without writing anything.
    long long RowCount();
    // The texts of rows `newest`, `newest` - 1, ... (`count` of them), each the row's second
    // ';'-field in full. Reads only, with one opening of the file: a missing row gives "".
    std::vector<std::string> RowTexts(long long newest, int count);

    // Called when a connection to the UPS succeeds, and at start-up.
    void ResetSendedMessage();
    // The notification gate; it runs on the logging thread, outside the log's lock.
    void SetNotifyHook(NotifyHook hook);

    static constexpr const char* kSection = "ServiceLog";
    static constexpr const char* kCountKey = "LogRowCount";

private:
    struct FileIdentity {
        bool exists = false;
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        timespec mtime{};
        bool operator==(const FileIdentity& o) const {
            return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
                   mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
        }
    };
    // Where a line is: offset in the low 40 bits, length in the high 24.
    using LineRef = uint64_t;

    void RefreshLocked();
    void ScanLocked();
    std::optional<LineRef> FindRowLocked(long long row) const;
    void RememberRowLocked(long long row, LineRef ref);
    std::optional<std::string> ReadLineValueLocked(LineRef ref) const;
    int ReadCountLocked();
    bool AppendRowLocked(long long row, const std::string& value1251, const std::string& count);
    bool RewriteLocked(const std::vector<std::pair<std::string, std::string>>& sets);
    void WriteRowLocked(long long row, const std::string& value1251, const std::optional<std::string>& newCount);

    const std::string m_path;
    const std::atomic<bool>& m_upsReady;
    const Clock m_clock;

    mutable std::mutex m_hookMutex; // guards m_notify
    NotifyHook m_notify;

    // Guards everything below and every access to the file, so two rows never take one number.
    mutable std::mutex m_mutex;
    std::string m_sendedMessage; // subjects logged while the UPS was not ready, each after a blank
    FileIdentity m_identity;     // of the file as last scanned or written by us
    std::vector<LineRef> m_rows; // index = row number; 0 = no such key
    std::unordered_map<long long, LineRef> m_otherRows; // row keys far outside the dense range
    std::optional<std::string> m_countValue;            // raw LogRowCount text
    uint64_t m_countLineOffset = 0;
    bool m_appendable = false; // LogRowCount's line is the last with content in the file
    bool m_crlf = false;
};

} // namespace zentrova
