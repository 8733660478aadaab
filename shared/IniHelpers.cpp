/*
 * Each helper opens a ConfigurationIni on the file for one call; booleans are stored as the
 * integers 1 and 0 through the integer helpers.
 */
#include "shared/IniHelpers.h"

#include "shared/ConfigCheck.h"

namespace zentrova {

std::string IniReadString(const std::string& file, std::string_view section, std::string_view key,
                          std::string_view defaultValue) {
    return ConfigurationIni(file).ReadStringEx(section, key, defaultValue);
}

int IniReadInteger(const std::string& file, std::string_view section, std::string_view key, int defaultValue) {
    return ConfigurationIni(file).ReadIntegerEx(section, key, defaultValue);
}

bool IniWriteInteger(const std::string& file, std::string_view section, std::string_view key, int value) {
    return ConfigurationIni(file).WriteInteger(section, key, value);
}

bool IniReadBool(const std::string& file, std::string_view section, std::string_view key, bool defaultValue) {
    // The default maps to 1 or 0, so an absent key gives it back; any stored number other than 1,
    // such as 2, reads as false.
    return IniReadInteger(file, section, key, defaultValue ? 1 : 0) == 1;
}

bool IniWriteBool(const std::string& file, std::string_view section, std::string_view key, bool value) {
    return IniWriteInteger(file, section, key, value ? 1 : 0);
}

} // namespace zentrova
