#pragma once
// The fields of TUpsMessage (the notification settings) as they are stored, one key each in the
// UPS line's section of Data/Tessbar.ini, in the order in which they are read and written, with
// their defaults and the ranges the console's editor allows. The agent stores and loads the record
// through this table, and the command-line client names fields by it.
#include "shared/Records.h"

#include <cstddef>
#include <string>

namespace zentrova {

struct UpsMessageField {
    enum Kind { Text, Bool, UInt16 };
    const char* key; // as stored; two keys differ from the field names
    Kind kind;
    size_t offset;
    // As stored. Null for UseInternalMailService, whose default follows the server key read just
    // before it (kUseInternalMailServiceKey).
    const char* defaultValue;
    // The editor's bounds: 0/1 for check boxes, the number box's range, or a text's greatest length.
    int minValue;
    int maxValue;
};

#define ZENTROVA_MESSAGE(key, field, kind, def, lo, hi)                                                                \
    UpsMessageField {                                                                                                  \
        key, UpsMessageField::kind, offsetof(TUpsMessage, field), def, lo, hi                                          \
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

// A field's value as it is stored ("1"/"0" for booleans, decimal, or the text).
std::string GetMessageField(const TUpsMessage& message, const UpsMessageField& field);
// Stores a value given as it is stored: a boolean is true only when exactly 1, a number is narrowed
// to 16 bits as a value read from the file is, a text is cut to 50 characters. False when a number
// field is given something that is not a number.
bool SetMessageField(TUpsMessage& message, const UpsMessageField& field, const std::string& value);
// By key, or by field name where the two differ; without regard to case.
const UpsMessageField* FindMessageField(const std::string& key);
// Whether a stored value is a number within the field's range, or a text no longer than its length
// and free of control characters.
bool MessageValueInRange(const UpsMessageField& field, const std::string& value);
// The first text field of a record holding a control character, or nullptr. Such a record is not
// stored: a line break or an escape in a mail header or address is never what a user meant.
const UpsMessageField* FindMessageControlText(const TUpsMessage& message);

} // namespace zentrova
