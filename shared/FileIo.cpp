#include "shared/FileIo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>

namespace zentrova {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Opens a file to read it into image; a missing file leaves the image Missing, any other failure
// marks it Failed and is reported. -1 when not opened.
int OpenForReading(const std::string& path, FileImage& image) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) {
        image.status = ReadStatus::Failed;
        ReportFileError(path, "cannot read", errno);
    }
    return fd;
}

// Temporaries of a replacement: "." + the file's name + this + six characters of mkostemp. A name
// of their own, so the clean-up never takes an administrator's hidden file for one.
constexpr std::string_view kTempMark = ".zentrova-tmp-";

bool IsTemporaryName(std::string_view name) {
    if (name.size() < 1 + 1 + kTempMark.size() + 6 || name.front() != '.')
        return false;
    const std::string_view mark = name.substr(name.size() - 6 - kTempMark.size(), kTempMark.size());
    if (mark != kTempMark)
        return false;
    for (char c : name.substr(name.size() - 6))
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}

} // namespace

std::optional<std::string> ResolveWriteTarget(const std::string& path) {
    // Links are followed by hand rather than with realpath so that a link to a file not yet
    // created still names where the file goes. 40 links, as the kernel allows.
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        // As the kernel's protected_symlinks rule: a link is followed when it belongs to the
        // writer, to root or to the owner of its folder, so a member of a group that may write
        // Data/ cannot point a root agent's write at a file of the system.
        struct stat dir {};
        const bool trusted = st.st_uid == ::geteuid() || st.st_uid == 0 ||
                             (::stat(FolderOf(current).c_str(), &dir) == 0 && st.st_uid == dir.st_uid);
        if (!trusted)
            return std::nullopt;
        std::string link(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<size_t>(n) >= link.size())
            return current;
        link.resize(static_cast<size_t>(n));
        current = link.front() == '/' ? link : FolderOf(current) + "/" + link;
    }
    return current;
}

void ReportFileError(const std::string& path, const char* what, int err) {
    std::fprintf(stderr, "zentrova: %s %s: %s\n", what, path.c_str(), std::strerror(err));
}

std::string FolderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

FileImage ReadImage(const std::string& path, size_t maxSize) {
    FileImage image;
    int fd = OpenForReading(path, image);
    if (fd < 0)
        return image;
    auto fail = [&](const char* what, int err) {
        ReportFileError(path, what, err);
        ::close(fd);
        image.status = ReadStatus::Failed;
        image.bytes.clear();
        return image;
    };
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return fail("cannot read", errno);
    if (!S_ISREG(st.st_mode))
        return fail("refusing to read", EINVAL);
    if (static_cast<size_t>(st.st_size) > maxSize)
        return fail("refusing to read", EFBIG);
    image.mode = st.st_mode & 07777;
    image.bytes.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (true) {
        if (got == image.bytes.size())
            image.bytes.resize(got + 4096); // the file may have grown since fstat
        ssize_t n = ::read(fd, image.bytes.data() + got, image.bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail("cannot read", errno);
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
        if (got > maxSize)
            return fail("refusing to read", EFBIG);
    }
    image.bytes.resize(got);
    ::close(fd);
    image.status = ReadStatus::Ok;
    return image;
}

FileImage ReadPrefix(const std::string& path, size_t maxBytes) {
    FileImage image;
    int fd = OpenForReading(path, image);
    if (fd < 0)
        return image;
    struct stat st {};
    if (fstat(fd, &st) == 0)
        image.mode = st.st_mode & 07777;
    image.bytes.resize(maxBytes);
    size_t got = 0;
    while (got < maxBytes) {
        ssize_t n = ::read(fd, image.bytes.data() + got, maxBytes - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ReportFileError(path, "cannot read", errno);
            ::close(fd);
            image.status = ReadStatus::Failed;
            image.bytes.clear();
            return image;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    image.bytes.resize(got);
    image.status = ReadStatus::Ok;
    return image;
}

bool ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode, bool durable) {
    // A symlink an administrator set up stays a link: the file it names is replaced instead.
    const std::optional<std::string> resolved = ResolveWriteTarget(path);
    if (!resolved) {
        std::fprintf(stderr,
                     "zentrova: refusing to write %s: it is a symlink owned by another user than the writer, root "
                     "or the folder's owner\n",
                     path.c_str());
        return false;
    }
    const std::string& target = *resolved;
    struct stat kind {};
    if (::stat(target.c_str(), &kind) == 0 && !S_ISREG(kind.st_mode)) {
        // A device, FIFO or folder is never swapped for a regular file.
        std::fprintf(stderr, "zentrova: refusing to replace %s: it is not a regular file\n", path.c_str());
        return false;
    }
    const std::string folder = FolderOf(target);
    std::string temp = folder + "/." + target.substr(target.rfind('/') + 1) + std::string(kTempMark) + "XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        ReportFileError(path, "cannot write", errno);
        return false;
    }
    // The replacement keeps what the replaced file had: its mode and, where the process may give
    // it, its owner (a file an administrator handed to another user stays theirs).
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        mode = old.st_mode & 07777;
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
            (void)fchown(fd, old.st_uid, old.st_gid);
    }
    int err = 0;
    bool ok = WriteAll(fd, bytes) && fchmod(fd, mode) == 0 && (!durable || fsync(fd) == 0);
    if (!ok)
        err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        ReportFileError(path, "cannot write", err ? err : EIO);
        return false;
    }
    if (!durable)
        return true;
    // The rename itself must survive a power cut as well.
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

FolderLock::FolderLock(const std::string& folder) {
    m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0 && errno == ENOENT) {
        if (::mkdir(folder.c_str(), 0750) != 0 && errno != EEXIST) {
            ReportFileError(folder, "cannot create", errno);
            return;
        }
        m_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (m_fd < 0) {
        ReportFileError(folder, "cannot open", errno);
        return;
    }
    while (flock(m_fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ReportFileError(folder, "cannot lock", errno);
            ::close(m_fd);
            m_fd = -1;
            return;
        }
    }
}

FolderLock::~FolderLock() {
    if (m_fd >= 0)
        ::close(m_fd); // releases the lock
}

int RemoveStaleTemporaries(const std::string& folder) {
    constexpr time_t kStaleSeconds = 5;
    FolderLock lock(folder);
    if (!lock.Locked())
        return 0;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    int removed = 0;
    const time_t now = ::time(nullptr);
    while (dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!IsTemporaryName(name))
            continue;
        const std::string path = folder + "/" + std::string(name);
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || now - st.st_mtime < kStaleSeconds)
            continue;
        if (::unlink(path.c_str()) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

} // namespace zentrova
