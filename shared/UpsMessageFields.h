#pragma once
// The fields of TUpsMessage (the notification settings) as they are stored, one key each in the
// UPS line's section of Data/Tessbar.ini, in the order in which they are read and written, with
// their defaults and the ranges the console's editor allows. The agent stores and loads the record
// through this table, and the command-line client names fields by it.
#include "shared/Records.h"
#include "shared/StoredFields.h"

#include <cstddef>
#include <string>

namespace zentrova {

// Keys as stored; two differ from the field names. UseInternalMailService has no default of its
// own: it follows the server key read just before it (kUseInternalMailServiceKey).
using UpsMessageField = StoredField<TUpsMessage>;

#define ZENTROVA_MESSAGE(key, field, kind, def, lo, hi)                                                                \
    UpsMessageField {                                                                                                  \
        key, UpsMessageField::kind, offsetof(TUpsMessage, field), def, lo, hi, 50, false                               \
    }

inline constexpr UpsMessageField kUpsMessageFields[] = {
    ZENTROVA_MESSAGE("MessageToEdit", MessageToEdit, Text, "", 0, 50),
    ZENTROVA_MESSAGE("CheckBoxSendInformMes", CheckBoxSendInformMes, Bool, "0", 0, 1),
    ZENTROVA_MESSAGE("CheckBoxSendWarnMes", CheckBoxSendWarnMes, Bool, "0", 0, 1),
    ZENTROVA_MESSAGE("CheckBoxSendCriticalMes", CheckBoxSendCriticalMes, Bool, "0", 0, 1),
    ZENTROVA_MESSAGE("MaxMessagePerHour", MaxMessagePerHour, UInt16, "0", 0, 65535),
    ZENTROVA_MESSAGE("SMTPServerEdit", SMTPServerEdit, Text, "", 0, 50),
    ZENTROVA_MESSAGE("TlsConnect", TlsConnect, Bool, "0", 0, 1),
    ZENTROVA_MESSAGE("IpPortSMTPMail", IpPortSMTPMail, UInt16, "25", 1, 65535),
    ZENTROVA_MESSAGE("MessageFromEdit", MessageFromEdit, Text, "", 0, 50),
    ZENTROVA_MESSAGE("MessageEmailEdit", MessageEmailEdit, Text, "", 0, 50),
    ZENTROVA_MESSAGE("AutorezCheckBox", AutorezCheckBox, Bool, "0", 0, 1),
    ZENTROVA_MESSAGE("EmailUserNameEdit", EmailUserNameEdit, Text, "", 0, 50),
    ZENTROVA_MESSAGE("EmailPasswordEdit", EmailPasswordEdit, Text, "", 0, 50),
    ZENTROVA_MESSAGE("AddMessageTextMemo", AddMessageTextEdit, Text, "", 0, 45),
    ZENTROVA_MESSAGE("UseInternalMailService", UseInternalMailServiceCheckBox, Bool, nullptr, 0, 1),
};

#undef ZENTROVA_MESSAGE

static_assert(std::size(kUpsMessageFields) == 15);

inline constexpr const char* kUseInternalMailServiceKey = "UseInternalMailService";

// What the agent answers in place of a stored SMTP password (request 11), and what a client sends
// back (request 12) to keep the stored one: a console that writes back what it read keeps working
// without ever holding the password.
inline constexpr const char* kStoredPasswordMarker = "{stored-password}";

inline std::string GetMessageField(const TUpsMessage& message, const UpsMessageField& field) {
    return GetStoredField(message, field);
}
inline bool SetMessageField(TUpsMessage& message, const UpsMessageField& field, const std::string& value) {
    return SetStoredField(message, field, value);
}
// By key, or by field name where the two differ; without regard to case.
const UpsMessageField* FindMessageField(const std::string& key);
inline bool MessageValueInRange(const UpsMessageField& field, const std::string& value) {
    return StoredValueInRange(field, value);
}
// The first text field of a record holding a control character, or nullptr. Such a record is not
// stored: a line break or an escape in a mail header or address is never what a user meant.
const UpsMessageField* FindMessageControlText(const TUpsMessage& message);

} // namespace zentrova
