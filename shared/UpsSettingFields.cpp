/*
 * Checks each TUpsSetting field against its table range by reading the raw bytes at the field's
 * offset, and reports the first field that fails.
 */
#include "shared/UpsSettingFields.h"

#include "shared/TextUtils.h"

namespace zentrova {
bool SettingFieldInRange(const TUpsSetting& s, const UpsSettingField& f) {
    const auto* at = reinterpret_cast<const uint8_t*>(&s) + f.offset;
    long value = 0;
    switch (f.kind) {
    case UpsSettingField::Text:
        if (HasControlCharacters(GetSettingField(s, f)))
            return false;
        // A text is judged by its stored length byte, not its characters: a length byte of 101 in
        // a field whose range is 0 to 100 fails.
        value = at[0]; // the length byte
        break;
    case UpsSettingField::Bool:
        value = at[0];
        break;
    default:
        value = std::stol(GetSettingField(s, f));
        break;
    }
    return value >= f.minValue && value <= f.maxValue;
}

const UpsSettingField* FindSettingOutOfRange(const TUpsSetting& setting) {
    for (const auto& f : kUpsSettingFields)
        if (!SettingFieldInRange(setting, f))
            return &f;
    return nullptr;
}

} // namespace zentrova
