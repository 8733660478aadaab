#include "shared/ProgramFolder.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace zentrova {

std::string ExecutableFolder() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    std::string path(buf, static_cast<size_t>(n));
    auto slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string ProgramFolder() {
    const char* home = std::getenv(kProgramFolderVariable);
    if (home && *home) {
        std::string folder(home);
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        return folder;
    }
    return ExecutableFolder();
}

std::string DataPath(std::string_view name) {
    return ProgramFolder() + "/Data/" + std::string(name);
}

} // namespace zentrova
