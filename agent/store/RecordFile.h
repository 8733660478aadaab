#pragma once
// A store's data file of fixed-size records, replaced whole on every write. A folder that cannot
// be written fails every write alike, so a failure is reported once, until a write succeeds again.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace zentrova {

class RecordFile {
public:
    explicit RecordFile(std::string path) : m_path(std::move(path)) {}

    const std::string& Path() const { return m_path; }
    // The mode the file had when it was read, kept by its replacements.
    void KeepMode(mode_t mode) { m_mode = mode; }
    // True when written. Otherwise the previous file stays whole, and `failure` receives the
    // description to report, the first time only.
    bool Replace(std::string_view bytes, bool durable, std::optional<std::string>& failure);

private:
    const std::string m_path;
    mode_t m_mode = 0640;
    bool m_writeFailed = false;
};

} // namespace zentrova
