#include "agent/protect/ProgramCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zentrova {
namespace {

// Why a folder on a program's path lets someone else replace the program, or empty: a folder
// others may write to (unless the sticky bit keeps them to their own entries, as in /tmp) or one
// another user owns, judged as OpenSSH judges the path of authorized_keys.
std::string FolderProblem(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0)
        return "folder " + folder + ": " + std::strerror(errno);
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return "folder " + folder + " is owned by user " + std::to_string(st.st_uid) +
               ", neither root nor the agent's user";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
        return "folder " + folder + " is writable by group or others";
    return {};
}

// Every folder from the file's own up to the root.
std::string PathProblem(const std::string& file) {
    std::string folder = file;
    while (true) {
        const size_t slash = folder.find_last_of('/');
        if (slash == std::string::npos)
            return {};
        folder.resize(slash == 0 ? 1 : slash);
        if (std::string problem = FolderProblem(folder); !problem.empty())
            return problem;
        if (folder == "/")
            return {};
    }
}

} // namespace

ProgramCheck CheckProgramToStart(const std::string& fileName, const std::string& programFolder) {
    ProgramCheck c;
    if (fileName.empty())
        return {ENOENT, "", "no program is named"};
    if (fileName.find('/') == std::string::npos)
        c.path = programFolder + "/" + fileName;
    else if (fileName.front() == '/')
        c.path = fileName;
    else
        return {EACCES, fileName, "a program must be an absolute path or a name in the program folder"};

    struct stat st {};
    if (::stat(c.path.c_str(), &st) != 0) {
        const int e = errno;
        return {std::min(e, 32), c.path, std::strerror(e)};
    }
    if (!S_ISREG(st.st_mode))
        c = {EACCES, c.path, "not a regular file"};
    else if (st.st_uid != 0 && st.st_uid != ::geteuid())
        c = {EACCES, c.path, "owned by user " + std::to_string(st.st_uid) + ", neither root nor the agent's user"};
    else if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        c = {EACCES, c.path, "writable by group or others"};
    if (c.result != 0)
        return c;
    // The folders of the name as given (a link there can be replaced) and of the file it leads to.
    std::string problem = PathProblem(c.path);
    if (problem.empty()) {
        if (char* real = ::realpath(c.path.c_str(), nullptr)) {
            problem = PathProblem(real);
            std::free(real);
        }
    }
    if (!problem.empty())
        c = {EACCES, c.path, problem};
    return c;
}

} // namespace zentrova
