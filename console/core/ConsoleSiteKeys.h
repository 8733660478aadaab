#pragma once
// The [Main] keys of Kivra.ini that name outside web addresses, and the StartHide switch the tray
// rules write. The addresses have no built-in value: empty means nothing is sent anywhere and the
// menu items that would open them are disabled.
#include <string>

namespace zentrova::console {

struct ConsoleSiteKeys {
    std::string UpdateSite;        // base address of the version check, e.g. https://updates.example.org
    std::string WebSite;           // base address of the maker's pages (connection guide, site, questions)
    std::string NotifyServiceSite; // base address of the notification service's pages (mail tab links)

    static constexpr const char* kVersionPath = "/zentrova/scripts/checkversion.php";
    static constexpr const char* kConnectUpsPath = "/zentrova/connectups/";
    static constexpr const char* kSitePath = "/zentrova";
    static constexpr const char* kAskPath = "/questions/ask/";

    // Reads the address keys; never writes the file. Only http and https addresses count.
    static ConsoleSiteKeys Read(const std::string& kivraIni);
    // base + path with one slash between; empty when base is empty.
    static std::string Join(const std::string& base, const char* path);
    // Writes StartHide into [Main]; false when the file could not be written.
    static bool WriteStartHide(const std::string& kivraIni, int value);
};

} // namespace zentrova::console
