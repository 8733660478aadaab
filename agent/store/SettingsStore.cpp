#include "agent/store/SettingsStore.h"

#include "shared/ConfigCheck.h"
#include "shared/TextUtils.h"
#include "shared/UpsSettingFields.h"

namespace zentrova {

TUpsSetting ReadSetting(const std::string& settingFile, const std::string& section) {
    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto& f : kUpsSettingFields)
        keys.emplace_back(f.key, f.defaultValue);
    std::vector<std::string> values = ConfigurationIni(settingFile).ReadStringsEx(section, keys);

    TUpsSetting setting{};
    for (size_t i = 0; i < std::size(kUpsSettingFields); ++i) {
        const auto& f = kUpsSettingFields[i];
        if (!SetSettingField(setting, f, values[i]))
            SetSettingField(setting, f, f.defaultValue);
    }
    setting.UpsSettingReady = true;
    return setting;
}

bool StoreSetting(const std::string& settingFile, const std::string& section, const TUpsSetting& setting) {
    std::vector<std::pair<std::string, std::string>> values;
    for (const auto& f : kUpsSettingFields)
        values.emplace_back(f.key, GetSettingField(setting, f));
    return ConfigurationIni(settingFile).WriteStrings(section, values);
}

} // namespace zentrova
