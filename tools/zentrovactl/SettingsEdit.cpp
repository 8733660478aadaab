#include "tools/zentrovactl/SettingsEdit.h"

#include "shared/TextUtils.h"
#include "tools/zentrovactl/JsonText.h"

#include <limits>
#include <sstream>

namespace zentrova::ctl {
namespace {

constexpr size_t kTextCapacity = 100;

size_t Utf8Length(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

template <typename T>
bool Fits(int n) {
    return n >= std::numeric_limits<T>::min() && n <= std::numeric_limits<T>::max();
}

// Narrowing is what the agent does with a stored value; here it would hide a typing error.
bool ValueFits(UpsSettingField::Kind kind, int n) {
    switch (kind) {
    case UpsSettingField::Bool:
        return n == 0 || n == 1;
    case UpsSettingField::Int16:
        return Fits<int16_t>(n);
    case UpsSettingField::UInt16:
        return Fits<uint16_t>(n);
    default:
        return true;
    }
}

} // namespace

std::optional<std::vector<SettingAssignment>> ParseSettingAssignments(const std::vector<std::string>& args,
                                                                      std::string& error) {
    std::vector<SettingAssignment> out;
    for (const auto& arg : args) {
        size_t eq = arg.find('=');
        if (eq == std::string::npos || eq == 0) {
            error = "ожидается КЛЮЧ=ЗНАЧЕНИЕ: " + arg;
            return std::nullopt;
        }
        std::string key = arg.substr(0, eq), value = arg.substr(eq + 1);
        const UpsSettingField* field = FindSettingField(key);
        if (!field) {
            error = "неизвестный ключ настроек: " + key + " (список ключей: zentrovactl settings)";
            return std::nullopt;
        }
        if (field->kind == UpsSettingField::Text) {
            if (Utf8Length(value) > kTextCapacity) {
                error = std::string(field->key) + ": текст длиннее 100 символов";
                return std::nullopt;
            }
        } else {
            int n = 0;
            if (!ParseInt(value, n) || !ValueFits(field->kind, n)) {
                error = std::string(field->key) + ": " +
                        (field->kind == UpsSettingField::Bool ? "ожидается 0 или 1" : "ожидается целое число") +
                        ", дано \"" + value + "\"";
                return std::nullopt;
            }
            value = std::to_string(n);
        }
        out.push_back({field, value});
    }
    return out;
}

void ApplySettingAssignments(TUpsSetting& setting, const std::vector<SettingAssignment>& assignments) {
    for (const auto& a : assignments)
        SetSettingField(setting, *a.field, a.value);
}

std::string FormatSettingsText(const TUpsSetting& setting) {
    std::ostringstream out;
    for (const auto& f : kUpsSettingFields)
        out << f.key << '=' << GetSettingField(setting, f) << '\n';
    return out.str();
}

std::string FormatSettingsJson(const TUpsSetting& setting) {
    std::ostringstream out;
    out << "{";
    bool first = true;
    for (const auto& f : kUpsSettingFields) {
        std::string value = GetSettingField(setting, f);
        out << (first ? "\n  " : ",\n  ") << JsonQuote(f.key) << ": ";
        first = false;
        if (f.kind == UpsSettingField::Text)
            out << JsonQuote(value);
        else if (f.kind == UpsSettingField::Bool)
            out << (value == "1" ? "true" : "false");
        else
            out << value;
    }
    out << "\n}\n";
    return out.str();
}

} // namespace zentrova::ctl
