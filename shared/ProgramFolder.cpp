/*
 * Picks the folder a program reads and writes. A non-empty ZENTROVA_HOME comes first. Next is the
 * executable's folder, when a Data subfolder sits beside it or no build-time default exists.
 * Otherwise the build-time default is used. ProgramFolder gathers these facts from the environment
 * and the filesystem and hands them to ChooseProgramFolder, which holds the rule alone; DataPath
 * appends "/Data/" and a name.
 */
#include "shared/ProgramFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#ifndef ZENTROVA_DEFAULT_HOME
#define ZENTROVA_DEFAULT_HOME ""
#endif

namespace zentrova {

namespace {

std::string WithoutTrailingSlashes(std::string folder) {
    // Stopping at one character keeps the root: "/" stays "/", while "/srv/z//" becomes "/srv/z".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

} // namespace

std::string ExecutableFolder() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    std::string path(buf, static_cast<size_t>(n));
    auto slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string DefaultProgramFolder() {
    return ZENTROVA_DEFAULT_HOME;
}

std::string ChooseProgramFolder(const char* home, const std::string& executableFolder, bool dataBesideExecutable,
                                const std::string& defaultFolder) {
    if (home && *home)
        return WithoutTrailingSlashes(home);
    if (dataBesideExecutable || defaultFolder.empty())
        return executableFolder;
    return WithoutTrailingSlashes(defaultFolder);
}

std::string ProgramFolder() {
    const char* home = std::getenv(kProgramFolderVariable);
    const std::string executable = ExecutableFolder();
    const std::string fallback = DefaultProgramFolder();
    bool dataBeside = false;
    // Data/ is looked for only when its answer can change the choice.
    if (!(home && *home) && !fallback.empty()) {
        struct stat st;
        dataBeside = ::stat((executable + "/Data").c_str(), &st) == 0;
    }
    return ChooseProgramFolder(home, executable, dataBeside, fallback);
}

std::string DataPath(std::string_view name) {
    return ProgramFolder() + "/Data/" + std::string(name);
}

} // namespace zentrova
