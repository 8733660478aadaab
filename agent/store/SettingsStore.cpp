/*
 * Reads and stores a line's UPS settings record through the shared field table; each call loads
 * the configuration file afresh.
 */
#include "agent/store/SettingsStore.h"

#include "shared/ConfigCheck.h"
#include "shared/UpsSettingFields.h"

namespace zentrova {

TUpsSetting ReadSetting(const std::string& settingFile, const std::string& section) {
    Tini ini = ConfigurationIni(settingFile);
    // Every field has a default of its own.
    TUpsSetting setting = ReadStoredRecord(ini, section, kUpsSettingFields, [](const TUpsSetting&) { return ""; });
    // Ready is set unconditionally: a read never fails, because missing or non-numeric keys have
    // already taken their defaults.
    setting.UpsSettingReady = true;
    return setting;
}

bool StoreSetting(const std::string& settingFile, const std::string& section, const TUpsSetting& setting) {
    Tini ini = ConfigurationIni(settingFile);
    return StoreStoredRecord(ini, section, kUpsSettingFields, setting);
}

} // namespace zentrova
