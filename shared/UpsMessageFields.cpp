/*
 * Looks up notification-setting fields by stored key or by field name without regard to case, and
 * finds the first text field whose value holds a control character. Both walk kUpsMessageFields in
 * table order and return a pointer into it, or nullptr.
 */
#include "shared/UpsMessageFields.h"

#include "shared/TextUtils.h"

#include <strings.h>

namespace zentrova {
namespace {

// The field names of the two keys that differ from them.
const char* FieldNameOf(const UpsMessageField& f) {
    if (f.offset == offsetof(TUpsMessage, AddMessageTextEdit))
        return "AddMessageTextEdit";
    if (f.offset == offsetof(TUpsMessage, UseInternalMailServiceCheckBox))
        return "UseInternalMailServiceCheckBox";
    return f.key;
}

} // namespace

const UpsMessageField* FindMessageField(const std::string& key) {
    // Either spelling matches, so "addmessagetextedit" and "AddMessageTextMemo" both find the same
    // row.
    for (const auto& f : kUpsMessageFields)
        if (strcasecmp(f.key, key.c_str()) == 0 || strcasecmp(FieldNameOf(f), key.c_str()) == 0)
            return &f;
    return nullptr;
}

const UpsMessageField* FindMessageControlText(const TUpsMessage& message) {
    for (const auto& f : kUpsMessageFields)
        if (f.kind == UpsMessageField::Text && HasControlCharacters(GetMessageField(message, f)))
            return &f;
    return nullptr;
}

} // namespace zentrova
