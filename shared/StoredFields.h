#pragma once
// The one field table behind the records a UPS line stores one key per field in its section of
// Data/Tessbar.ini (TUpsSetting, TUpsMessage): each field's key, kind, place in the record, stored
// default and the editor's bounds, and the reads, writes and checks every such table shares.
#include "shared/CountedText.h"
#include "shared/TextUtils.h"
#include "shared/Tini.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

namespace zentrova {

template <typename Record>
struct StoredField {
    enum Kind { Text, Bool, Int16, UInt16, Int32 };
    const char* key;
    Kind kind;
    size_t offset;
    // As stored; null where the default follows another field (the reader of the record gives it).
    const char* defaultValue;
    // What the console's editor lets a user enter: the number box's bounds (0/1 for check boxes
    // and the two-entry method lists), or for a text its greatest length in characters.
    int minValue;
    int maxValue;
    // A text's capacity in the record, in characters.
    size_t capacity;
    // Switch-off pauses come from the UPS's own list of values and change only through the step
    // command, so the editor never types them; their range is the field's whole width.
    bool stepOnly;
};

// A field's value as it is stored ("1"/"0" for booleans, decimal, or the text).
template <typename Record>
std::string GetStoredField(const Record& record, const StoredField<Record>& f) {
    const auto* at = reinterpret_cast<const uint8_t*>(&record) + f.offset;
    auto read = [at]<typename T>(T) {
        T v;
        std::memcpy(&v, at, sizeof v);
        return std::to_string(v);
    };
    switch (f.kind) {
    case StoredField<Record>::Text:
        return LoadCountedText(at, f.capacity);
    case StoredField<Record>::Bool:
        return *at != 0 ? "1" : "0";
    case StoredField<Record>::Int16:
        return read(int16_t{});
    case StoredField<Record>::UInt16:
        return read(uint16_t{});
    case StoredField<Record>::Int32:
        return read(int32_t{});
    }
    return {};
}

// Stores a value given as it is stored: a boolean is true only when exactly 1, an integer is
// narrowed to the field's width as a value read from the file is, a text is cut to its capacity.
// False when a number field is given something that is not a number.
template <typename Record>
bool SetStoredField(Record& record, const StoredField<Record>& f, const std::string& value) {
    auto* at = reinterpret_cast<uint8_t*>(&record) + f.offset;
    if (f.kind == StoredField<Record>::Text) {
        StoreCountedText(at, f.capacity, value);
        return true;
    }
    int n = 0;
    if (!ParseInt(value, n))
        return false;
    auto write = [at](auto v) { std::memcpy(at, &v, sizeof v); };
    switch (f.kind) {
    case StoredField<Record>::Bool:
        write(static_cast<uint8_t>(n == 1 ? 1 : 0));
        break;
    case StoredField<Record>::Int16:
        write(static_cast<int16_t>(n));
        break;
    case StoredField<Record>::UInt16:
        write(static_cast<uint16_t>(n));
        break;
    default:
        write(static_cast<int32_t>(n));
        break;
    }
    return true;
}

// Whether a stored value is a number within the field's range, or a text no longer than its
// greatest length and free of control characters.
template <typename Record>
bool StoredValueInRange(const StoredField<Record>& f, const std::string& value) {
    if (f.kind == StoredField<Record>::Text) {
        if (HasControlCharacters(value))
            return false;
        uint8_t probe[256]{};
        StoreCountedText(probe, static_cast<size_t>(f.maxValue), value);
        // Store cuts at the length; a text that did not fit is longer than the editor takes.
        return LoadCountedText(probe, static_cast<size_t>(f.maxValue)) == value;
    }
    int n = 0;
    if (!ParseInt(value, n))
        return false;
    return n >= f.minValue && n <= f.maxValue;
}

// By key, without regard to case; nullptr when the table has none.
template <typename Record, size_t N>
const StoredField<Record>* FindStoredField(const StoredField<Record> (&table)[N], const std::string& key) {
    for (const auto& f : table)
        if (strcasecmp(f.key, key.c_str()) == 0)
            return &f;
    return nullptr;
}

// Reads every key of the table in its order, the missing ones written back with their defaults
// (one read and one write for all the fields that have a default of their own). A field without
// one is read after those with lateDefault(the record so far). A number key holding something that
// is not a number reads as its default.
template <typename Record, size_t N, typename LateDefault>
Record ReadStoredRecord(Tini& ini, std::string_view section, const StoredField<Record> (&table)[N],
                        LateDefault lateDefault) {
    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto& f : table)
        if (f.defaultValue)
            keys.emplace_back(f.key, f.defaultValue);
    const std::vector<std::string> values = ini.ReadStringsEx(section, keys);
    Record record{};
    size_t i = 0;
    for (const auto& f : table) {
        const std::string def = f.defaultValue ? f.defaultValue : lateDefault(record);
        const std::string value = f.defaultValue ? values[i++] : ini.ReadStringEx(section, f.key, def);
        if (!SetStoredField(record, f, value))
            SetStoredField(record, f, def);
    }
    return record;
}

// Writes every key of the table in its order from the record, in one replacement of the file.
template <typename Record, size_t N>
bool StoreStoredRecord(Tini& ini, std::string_view section, const StoredField<Record> (&table)[N],
                       const Record& record) {
    std::vector<std::pair<std::string, std::string>> values;
    for (const auto& f : table)
        values.emplace_back(f.key, GetStoredField(record, f));
    return ini.WriteStrings(section, values);
}

} // namespace zentrova
