#include "agent/notify/MailSettingsStore.h"

#include "shared/ConfigCheck.h"
#include "shared/UpsMessageFields.h"

namespace zentrova {

TUpsMessage ReadMailSetting(const std::string& settingFile, const std::string& section) {
    Tini ini = ConfigurationIni(settingFile);
    TUpsMessage message{};
    // All keys but the last in one read; the last one's default depends on the server just read.
    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto& f : kUpsMessageFields)
        if (f.defaultValue)
            keys.emplace_back(f.key, f.defaultValue);
    std::vector<std::string> values = ini.ReadStringsEx(section, keys);
    size_t i = 0;
    for (const auto& f : kUpsMessageFields) {
        if (!f.defaultValue) {
            const bool noServer = message.SMTPServerEdit.Length() == 0;
            std::string value = ini.ReadStringEx(section, f.key, noServer ? "1" : "0");
            if (!SetMessageField(message, f, value))
                SetMessageField(message, f, noServer ? "1" : "0");
            continue;
        }
        if (!SetMessageField(message, f, values[i]))
            SetMessageField(message, f, f.defaultValue);
        ++i;
    }
    return message;
}

bool StoreMailSetting(const std::string& settingFile, const std::string& section, const TUpsMessage& message) {
    std::vector<std::pair<std::string, std::string>> values;
    for (const auto& f : kUpsMessageFields)
        values.emplace_back(f.key, GetMessageField(message, f));
    return ConfigurationIni(settingFile).WriteStrings(section, values);
}

} // namespace zentrova
