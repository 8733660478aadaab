/*
 * Supplies the two RecordKind descriptions that RecordTab is built with: the request codes, the
 * not-fetched message, the slot member, the conversion and comparison functions, and a character
 * limit looked up by field name.
 */
#include "console/ui/RecordTab.h"

#include "shared/ExchData.h"
#include "shared/UpsMessageFields.h"
#include "shared/UpsSettingFields.h"

namespace zentrova::console {

RecordKind<TUpsSetting> SettingRecordKind() {
    return {kCmdGetSetting,
            kCmdWriteSetting,
            "Настройки ИБП не получены от агента: ",
            &TUPSData::UpsSetting,
            &SettingRecord,
            &FirstSettingDifference,
            [](const std::string& key) {
                const UpsSettingField* f = FindSettingField(key);
                // A key that names no setting field falls back to a limit of 100; the mail kind
                // below uses 50.
                return f ? f->maxValue : 100;
            }};
}

RecordKind<TUpsMessage> MailRecordKind() {
    return {kCmdGetMailSetting,
            kCmdWriteMailSetting,
            "Настройки сообщений не получены от агента: ",
            &TUPSData::UpsMessage,
            &MessageRecord,
            &FirstMessageDifference,
            [](const std::string& key) {
                const UpsMessageField* f = FindMessageField(key);
                return f ? f->maxValue : 50;
            }};
}

} // namespace zentrova::console
