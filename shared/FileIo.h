#pragma once
// Whole-file reads and crash-safe replacement, shared by the ini layer and the event log.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace zentrova {

enum class ReadStatus { Ok, Missing, Failed };

struct FileImage {
    ReadStatus status = ReadStatus::Missing;
    std::string bytes;
    mode_t mode = 0640; // a new file: the configuration holds credentials
};

// Reads a regular file of at most maxSize bytes. Failures other than a missing file are reported
// on stderr; the caller must then not replace the file, or its contents would be lost.
FileImage ReadImage(const std::string& path, size_t maxSize);

// Reads at most maxBytes from the start of a regular file: a data file longer than its store
// loads its first records instead of being refused.
FileImage ReadPrefix(const std::string& path, size_t maxBytes);

// Replaces the file with a fully written temporary in the same folder (rename), so readers see the
// old or the new contents and a failure leaves the old file whole. A symlink is written through:
// the file it names is replaced and the link stays. Anything other than a regular file (a device,
// a FIFO, a folder) is refused and left as it is. The replacement keeps the mode
// and owner of the file it replaces; mode applies to a new file. Reports on stderr. A durable
// replacement also survives a power cut (fsync of the file and its folder); a snapshot that is
// rewritten every few seconds need not be.
bool ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode, bool durable = true);

// Exclusive lock on a folder: it outlives the rename that replaces a file in it, and, being a
// separate open file description per object, it serialises threads as well as processes. The
// folder is created (one level) when missing.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool Locked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// The path a write of path reaches: path itself, or the end of its chain of symlinks (which may not
// exist yet). Nothing when a link on the way belongs to another user than the writer, root or the
// owner of the link's folder: such a link is not followed, and the write is refused.
std::optional<std::string> ResolveWriteTarget(const std::string& path);

// Removes, under the folder lock, the temporaries an interrupted replacement (a killed process)
// left in folder: only files with the temporaries' own name (".<file>.zentrova-tmp-XXXXXX"), so an
// administrator's hidden files stay. Only those older than a few seconds go, so a replacement in progress in another
// process keeps its own. Returns how many were removed.
int RemoveStaleTemporaries(const std::string& folder);

std::string FolderOf(const std::string& path);
void ReportFileError(const std::string& path, const char* what, int err);

} // namespace zentrova
