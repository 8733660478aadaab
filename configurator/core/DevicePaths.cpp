/*
 * Resolves a path through links to one canonical form, falling back to the path as given, and
 * tells whether a path is a character device.
 */
#include "configurator/core/DevicePaths.h"

#include <sys/stat.h>

#include <filesystem>

namespace zentrova::tessbar {

std::string RealPath(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::canonical(path, ec);
    return ec ? path : p.string();
}

bool IsCharDevice(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

} // namespace zentrova::tessbar
