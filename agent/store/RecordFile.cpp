/*
 * Replaces the record file whole with the kept mode, and turns a run of failed writes into one
 * failure description, re-armed by the next success.
 */
#include "agent/store/RecordFile.h"

#include "shared/FileIo.h"

#include <cerrno>
#include <system_error>

namespace zentrova {

bool RecordFile::Replace(std::string_view bytes, bool durable, std::optional<std::string>& failure) {
    // errno is cleared first, so a failure that sets none is reported as EIO rather than as a
    // stale code.
    errno = 0;
    if (ReplaceFile(m_path, bytes, m_mode, durable)) {
        m_writeFailed = false;
        return true;
    }
    const int err = errno != 0 ? errno : EIO;
    if (!m_writeFailed)
        failure = m_path + ": " + std::error_code(err, std::generic_category()).message();
    m_writeFailed = true;
    return false;
}

} // namespace zentrova
