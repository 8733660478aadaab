/*
 * Manages the per-user XDG autostart entry for the console. The path comes from XDG_CONFIG_HOME or
 * HOME, the entry is a small desktop file whose Exec value comes from DesktopExecQuote, and being
 * present just means that the file exists. Each function computes the path again, so they all act
 * on the same file only while the environment stays unchanged.
 */
#include "console/core/Autostart.h"

#include "shared/FileIo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace zentrova::console {

std::string AutostartPath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string config;
    // Only an absolute XDG_CONFIG_HOME counts; a relative or empty value falls back to
    // HOME/.config, and to /tmp/.config when HOME is unset or empty.
    if (xdg && *xdg == '/') {
        config = xdg;
    } else {
        const char* home = std::getenv("HOME");
        config = std::string(home && *home ? home : "/tmp") + "/.config";
    }
    return config + "/autostart/zentrova-kivra.desktop";
}

bool AutostartPresent() {
    return ::access(AutostartPath().c_str(), F_OK) == 0;
}

std::string DesktopExecQuote(const std::string& path) {
    std::string quoted = "\"";
    for (char c : path) {
        // Inside quotes these four are escaped with a backslash; a % is doubled as a field code.
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += "\\\\";
        if (c == '%')
            quoted += '%';
        // Line breaks are dropped because a desktop entry value cannot span lines.
        if (c == '\n' || c == '\r')
            continue;
        quoted += c;
    }
    return quoted + "\"";
}

bool WriteAutostart(const std::string& exePath) {
    std::string path = AutostartPath();
    std::string folder = FolderOf(path);
    ::mkdir(FolderOf(folder).c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    std::string entry =
        "[Desktop Entry]\nType=Application\nName=Zentrova\nIcon=zentrova-kivra\nExec=" + DesktopExecQuote(exePath) +
        "\nX-GNOME-Autostart-enabled=true\n";
    return ReplaceFile(path, entry, 0644);
}

void DeleteAutostart() {
    ::unlink(AutostartPath().c_str());
}

} // namespace zentrova::console
