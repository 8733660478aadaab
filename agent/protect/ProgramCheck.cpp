#include "agent/protect/ProgramCheck.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zentrova {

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
    return c;
}

} // namespace zentrova
