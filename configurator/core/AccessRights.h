#pragma once
// What this process may do: write the configuration file, and control the agent host service
// (root, or a member of the group zentrova that the polkit rule lets control harvola.service).
#include <string>

namespace zentrova::tessbar {

inline constexpr const char* kAdminGroup = "zentrova";

struct AccessRights {
    bool canWriteConfig = false;
    bool canControlService = false;
    // Empty when both hold; otherwise what to do, in Russian.
    std::string warning;
};

AccessRights CheckAccessRights(const std::string& configFile, const std::string& group = kAdminGroup);

} // namespace zentrova::tessbar
