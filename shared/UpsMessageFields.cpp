#include "shared/UpsMessageFields.h"

#include "shared/CountedText.h"
#include "shared/TextUtils.h"

#include <cstring>
#include <strings.h>

namespace zentrova {
namespace {

uint8_t* At(TUpsMessage& m, size_t offset) {
    return reinterpret_cast<uint8_t*>(&m) + offset;
}
const uint8_t* At(const TUpsMessage& m, size_t offset) {
    return reinterpret_cast<const uint8_t*>(&m) + offset;
}

// The field names of the two keys that differ from them.
const char* FieldNameOf(const UpsMessageField& f) {
    if (f.offset == offsetof(TUpsMessage, AddMessageTextEdit))
        return "AddMessageTextEdit";
    if (f.offset == offsetof(TUpsMessage, UseInternalMailServiceCheckBox))
        return "UseInternalMailServiceCheckBox";
    return f.key;
}

} // namespace

std::string GetMessageField(const TUpsMessage& m, const UpsMessageField& f) {
    switch (f.kind) {
    case UpsMessageField::Text:
        return LoadCountedText(At(m, f.offset), 50);
    case UpsMessageField::Bool:
        return *At(m, f.offset) != 0 ? "1" : "0";
    case UpsMessageField::UInt16: {
        uint16_t v;
        std::memcpy(&v, At(m, f.offset), sizeof v);
        return std::to_string(v);
    }
    }
    return {};
}

bool SetMessageField(TUpsMessage& m, const UpsMessageField& f, const std::string& value) {
    if (f.kind == UpsMessageField::Text) {
        StoreCountedText(At(m, f.offset), 50, value);
        return true;
    }
    int n = 0;
    if (!ParseInt(value, n))
        return false;
    if (f.kind == UpsMessageField::Bool) {
        *At(m, f.offset) = n == 1 ? 1 : 0; // only exactly 1 reads as true
    } else {
        auto v = static_cast<uint16_t>(n);
        std::memcpy(At(m, f.offset), &v, sizeof v);
    }
    return true;
}

const UpsMessageField* FindMessageField(const std::string& key) {
    for (const auto& f : kUpsMessageFields)
        if (strcasecmp(f.key, key.c_str()) == 0 || strcasecmp(FieldNameOf(f), key.c_str()) == 0)
            return &f;
    return nullptr;
}

bool MessageValueInRange(const UpsMessageField& f, const std::string& value) {
    if (f.kind == UpsMessageField::Text) {
        if (HasControlCharacters(value))
            return false;
        TUpsMessage probe{};
        StoreCountedText(At(probe, f.offset), static_cast<size_t>(f.maxValue), value);
        // Store cuts at the length; a text that did not fit is longer than the editor takes.
        return LoadCountedText(At(probe, f.offset), static_cast<size_t>(f.maxValue)) == value;
    }
    int n = 0;
    if (!ParseInt(value, n))
        return false;
    return n >= f.minValue && n <= f.maxValue;
}

const UpsMessageField* FindMessageControlText(const TUpsMessage& message) {
    for (const auto& f : kUpsMessageFields)
        if (f.kind == UpsMessageField::Text && HasControlCharacters(GetMessageField(message, f)))
            return &f;
    return nullptr;
}

} // namespace zentrova
