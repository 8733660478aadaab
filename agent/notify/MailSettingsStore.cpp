#include "agent/notify/MailSettingsStore.h"

#include "shared/ConfigCheck.h"
#include "shared/UpsMessageFields.h"

namespace zentrova {

TUpsMessage ReadMailSetting(const std::string& settingFile, const std::string& section) {
    Tini ini = ConfigurationIni(settingFile);
    // UseInternalMailService, the one field without a default of its own: the notification
    // service for an agent without an SMTP server.
    return ReadStoredRecord(ini, section, kUpsMessageFields,
                            [](const TUpsMessage& m) { return m.SMTPServerEdit.Length() == 0 ? "1" : "0"; });
}

bool StoreMailSetting(const std::string& settingFile, const std::string& section, const TUpsMessage& message) {
    Tini ini = ConfigurationIni(settingFile);
    return StoreStoredRecord(ini, section, kUpsMessageFields, message);
}

} // namespace zentrova
