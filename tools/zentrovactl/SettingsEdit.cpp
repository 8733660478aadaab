/*
 * Turns KEY=VALUE arguments into TUpsSetting assignments through the shared ParseFieldAssignments.
 * The validator rejects step-only pauses, overlong texts, values outside the field's C++ type and
 * values outside the editor's bounds. It also rewrites each accepted number in one canonical
 * decimal spelling. Printing goes through ShownFields and the shared key-value formatters, so the
 * text and JSON forms list the same fields in the order of kUpsSettingFields.
 */
#include "tools/zentrovactl/SettingsEdit.h"

#include "shared/TextUtils.h"
#include "tools/zentrovactl/KeyValueFormat.h"

#include <cstdint>
#include <limits>

namespace zentrova::ctl {
namespace {

// Measured in characters, not bytes; see Utf8Length.
constexpr size_t kTextCapacity = 100;

// Counts UTF-8 characters by counting every byte that is not a continuation byte (10xxxxxx): "ИБП"
// is 6 bytes but 3 characters.
size_t Utf8Length(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

// For example, Range<int16_t>() gives "-32768 ... 32767" and Range<uint16_t>() gives "0 ...
// 65535".
template <typename T>
std::string Range() {
    return std::to_string(std::numeric_limits<T>::min()) + " ... " + std::to_string(std::numeric_limits<T>::max());
}

// Narrowing is what the agent does with a stored value; here it would hide a typing error. Empty
// when the value fits the field, otherwise what it should be.
std::string CheckValue(UpsSettingField::Kind kind, const std::string& text) {
    int n = 0;
    bool number = ParseInt(text, n);
    // Each kind is bounded by its C++ type; for example, "70000" for a UInt16 field fails with the
    // 0 ... 65535 message. The remaining kinds accept any value ParseInt yields.
    switch (kind) {
    case UpsSettingField::Bool:
        return number && (n == 0 || n == 1) ? "" : "ожидается 0 или 1";
    case UpsSettingField::Int16:
        return number && n >= INT16_MIN && n <= INT16_MAX ? "" : "ожидается целое " + Range<int16_t>();
    case UpsSettingField::UInt16:
        return number && n >= 0 && n <= UINT16_MAX ? "" : "ожидается целое " + Range<uint16_t>();
    default:
        return number ? "" : "ожидается целое " + Range<int32_t>();
    }
}

} // namespace

std::optional<std::vector<SettingAssignment>> ParseSettingAssignments(const std::vector<std::string>& args,
                                                                      std::string& error) {
    // The validator may rewrite value in place and returns the error text, with an empty string
    // meaning the value is accepted.
    return ParseFieldAssignments<TUpsSetting>(
        args, error, FindSettingField, "настроек", "settings",
        [](const UpsSettingField& field, std::string& value) -> std::string {
            // Step-only fields are refused whatever value is given.
            if (field.stepOnly)
                return std::string("пауза перед отключением меняется только по шагам списка ИБП: zentrovactl step ") +
                       (std::string(field.key) == "SpinEditPauseBeforeOverHeatUPSOff" ? "overheat-off-delay"
                                                                                      : "off-delay");
            // Text fields skip the numeric checks, and only their character count is limited.
            if (field.kind == UpsSettingField::Text)
                return Utf8Length(value) > kTextCapacity ? "текст длиннее 100 символов" : "";
            if (std::string expected = CheckValue(field.kind, value); !expected.empty())
                return expected + ", дано \"" + value + "\"";
            // This parse succeeds because CheckValue already accepted the text. The value is then
            // rewritten as std::to_string gives it, so the range check and the stored text see the
            // same spelling.
            int n = 0;
            ParseInt(value, n);
            value = std::to_string(n);
            // The console's editor offers nothing outside these bounds, and the agent acts on what
            // it stores (a pause of 0 s, a charge threshold of 500 %).
            if (!SettingValueInRange(field, value))
                return "допустимо от " + std::to_string(field.minValue) + " до " + std::to_string(field.maxValue) +
                       ", дано " + value;
            return "";
        });
}

// Applies the checked assignments through the shared ApplyFieldAssignments, with no further
// checks.
void ApplySettingAssignments(TUpsSetting& setting, const std::vector<SettingAssignment>& assignments) {
    ApplyFieldAssignments(setting, assignments);
}

namespace {

// Pairs each field of kUpsSettingFields with its current value, read through GetSettingField.
std::vector<ShownKey> Shown(const TUpsSetting& setting) {
    return ShownFields(setting, kUpsSettingFields, GetSettingField);
}

} // namespace

std::string FormatSettingsText(const TUpsSetting& setting) {
    return FormatKeyValuesText(Shown(setting));
}

std::string FormatSettingsJson(const TUpsSetting& setting) {
    return FormatKeyValuesJson(Shown(setting));
}

} // namespace zentrova::ctl
