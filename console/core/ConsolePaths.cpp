/*
 * Picks the folder for the console's own files and builds the file paths from it; every path
 * function runs ConsoleDataFolder again, including its mkdir calls.
 */
#include "console/core/ConsolePaths.h"

#include "shared/ProgramFolder.h"

#include <sys/stat.h>

#include <cstdlib>

namespace zentrova::console {

std::string ConsoleDataFolder() {
    std::string folder;
    const char* home = std::getenv(kProgramFolderVariable);
    // When the program-folder variable is set, Data under ProgramFolder() is used with mode 0755;
    // otherwise a private 0700 folder under the XDG config folder is used.
    if (home && *home) {
        folder = ProgramFolder() + "/Data";
        ::mkdir(folder.c_str(), 0755);
        return folder;
    }
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string config;
    if (xdg && *xdg == '/') {
        config = xdg;
    } else {
        const char* user = std::getenv("HOME");
        config = std::string(user && *user ? user : "/tmp") + "/.config";
    }
    ::mkdir(config.c_str(), 0700);
    folder = config + "/zentrova";
    ::mkdir(folder.c_str(), 0700);
    return folder;
}

std::string KivraIniPath() {
    return ConsoleDataFolder() + "/Kivra.ini";
}

std::string WindowMemoryPath() {
    return ConsoleDataFolder() + "/KivraWindow.ini";
}

std::string TessbarIniPath() {
    return DataPath("Tessbar.ini");
}

} // namespace zentrova::console
