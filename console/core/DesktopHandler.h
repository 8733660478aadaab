#pragma once
// Whether the desktop has a program for a kind of file, asked of xdg-mime; the console says "no
// program" itself rather than hand a file to a desktop that silently does nothing with it.
#include <optional>
#include <string>

namespace zentrova::console {

class DesktopHandler {
public:
    static constexpr const char* kSpreadsheetMime = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

    // True or false as xdg-mime answers; nothing when xdg-mime cannot be asked (then the desktop
    // open itself decides). Runs a program: call it on a worker.
    static std::optional<bool> HasDefault(const std::string& mimeType);
};

} // namespace zentrova::console
