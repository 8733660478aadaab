#include "shared/UpsSettingFields.h"

#include "shared/TextUtils.h"

#include <cstring>
#include <strings.h>

namespace zentrova {
namespace {

template <typename T>
T Read(const TUpsSetting& s, size_t offset) {
    T v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&s) + offset, sizeof v);
    return v;
}

template <typename T>
void Write(TUpsSetting& s, size_t offset, T v) {
    std::memcpy(reinterpret_cast<uint8_t*>(&s) + offset, &v, sizeof v);
}

} // namespace

std::string GetSettingField(const TUpsSetting& s, const UpsSettingField& f) {
    switch (f.kind) {
    case UpsSettingField::Text:
        return reinterpret_cast<const CountedText<100>*>(reinterpret_cast<const uint8_t*>(&s) + f.offset)->Load();
    case UpsSettingField::Bool:
        return Read<uint8_t>(s, f.offset) != 0 ? "1" : "0";
    case UpsSettingField::Int16:
        return std::to_string(Read<int16_t>(s, f.offset));
    case UpsSettingField::UInt16:
        return std::to_string(Read<uint16_t>(s, f.offset));
    case UpsSettingField::Int32:
        return std::to_string(Read<int32_t>(s, f.offset));
    }
    return {};
}

bool SetSettingField(TUpsSetting& s, const UpsSettingField& f, const std::string& value) {
    if (f.kind == UpsSettingField::Text) {
        reinterpret_cast<CountedText<100>*>(reinterpret_cast<uint8_t*>(&s) + f.offset)->Store(value);
        return true;
    }
    int n = 0;
    if (!ParseInt(value, n))
        return false;
    switch (f.kind) {
    case UpsSettingField::Bool:
        Write<uint8_t>(s, f.offset, n == 1 ? 1 : 0); // only exactly 1 reads as true
        break;
    case UpsSettingField::Int16:
        Write<int16_t>(s, f.offset, static_cast<int16_t>(n));
        break;
    case UpsSettingField::UInt16:
        Write<uint16_t>(s, f.offset, static_cast<uint16_t>(n));
        break;
    default:
        Write<int32_t>(s, f.offset, n);
        break;
    }
    return true;
}

const UpsSettingField* FindSettingField(const std::string& key) {
    for (const auto& f : kUpsSettingFields)
        if (strcasecmp(f.key, key.c_str()) == 0)
            return &f;
    return nullptr;
}

bool SettingFieldInRange(const TUpsSetting& s, const UpsSettingField& f) {
    const auto* at = reinterpret_cast<const uint8_t*>(&s) + f.offset;
    long value = 0;
    switch (f.kind) {
    case UpsSettingField::Text:
        if (HasControlCharacters(GetSettingField(s, f)))
            return false;
        value = at[0]; // the length byte
        break;
    case UpsSettingField::Bool:
        value = Read<uint8_t>(s, f.offset);
        break;
    case UpsSettingField::Int16:
        value = Read<int16_t>(s, f.offset);
        break;
    case UpsSettingField::UInt16:
        value = Read<uint16_t>(s, f.offset);
        break;
    case UpsSettingField::Int32:
        value = Read<int32_t>(s, f.offset);
        break;
    }
    return value >= f.minValue && value <= f.maxValue;
}

bool SettingValueInRange(const UpsSettingField& f, const std::string& value) {
    if (f.kind == UpsSettingField::Text) {
        if (HasControlCharacters(value))
            return false;
        TUpsSetting probe{};
        reinterpret_cast<CountedText<100>*>(reinterpret_cast<uint8_t*>(&probe) + f.offset)->Store(value);
        // Store cuts at the capacity; a text that did not fit is longer than any the editor takes.
        return GetSettingField(probe, f) == value;
    }
    int n = 0;
    if (!ParseInt(value, n))
        return false;
    return n >= f.minValue && n <= f.maxValue;
}

const UpsSettingField* FindSettingOutOfRange(const TUpsSetting& setting) {
    for (const auto& f : kUpsSettingFields)
        if (!SettingFieldInRange(setting, f))
            return &f;
    return nullptr;
}

} // namespace zentrova
