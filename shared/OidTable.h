#pragma once
// The SNMP object-identifier table "Data/upssnmp.ini": comma-separated, the header line
// "OIDNAME,OIDVALUE", one row per key (the model family, the value's name and "OID"). A key that is
// asked for and missing is appended with an empty value, and the table is written back whole when
// it is closed, so after a first run the file lists every key the agent needs. Lines that are not
// rows are kept as they are. Thread-safe.
#include <mutex>
#include <string>
#include <vector>

namespace zentrova {

class OidTable {
public:
    static constexpr const char* kHeader = "OIDNAME,OIDVALUE";
    static constexpr size_t kMaxColumn = 80;

    // Opens the table; a missing file is an empty table. A file that cannot be read is used as
    // empty and is never written back, so nothing in it is lost.
    explicit OidTable(std::string path);
    ~OidTable();
    OidTable(const OidTable&) = delete;
    OidTable& operator=(const OidTable&) = delete;

    // The OIDVALUE of the row named upsModel + oidName (exact match); appends the row with an
    // empty value and returns "" when there is none.
    std::string GetOIDValue(const std::string& upsModel, const std::string& oidName);
    // Writes the table back when rows were appended (atomically; a read-only file is left alone).
    // Returns false when a changed table could not be written.
    bool Close();
    // Copies the table shipped beside the executables (shippedPath) to tablePath when that is
    // missing, so that a first run does not start an empty table that the shipped one then never
    // replaces. Both the agent and the configuration utility call it before opening the table.
    static void ProvideShipped(const std::string& tablePath, const std::string& shippedPath);
    bool Changed() const;
    const std::string& Path() const { return m_path; }

private:
    struct Line {
        std::string name, value; // a row
        std::string raw;         // a line that is not a row, kept verbatim
        bool isRow = false;
    };

    std::string m_path;
    mutable std::mutex m_mutex; // guards everything below
    std::vector<Line> m_lines;
    bool m_changed = false;
    bool m_unreadable = false;
};

} // namespace zentrova
