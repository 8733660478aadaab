#pragma once
// KEY=VALUE on the command line for a record stored one key per field (the protective and the
// notification settings): the parse every such editor shares, with the record's own value checks
// given by the caller, and what is printed of a record.
#include "shared/StoredFields.h"
#include "tools/zentrovactl/KeyValueFormat.h"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::ctl {

template <typename Record>
struct FieldAssignment {
    const StoredField<Record>* field;
    std::string value; // as stored
};

// find(key) gives the field or nullptr; what names the settings in the error for an unknown key and
// listCommand the command that lists their keys; check(field, value) says what is wrong with a
// value free of control characters, or returns "" and may put the value in its stored form.
template <typename Record, typename Find, typename Check>
std::optional<std::vector<FieldAssignment<Record>>>
ParseFieldAssignments(const std::vector<std::string>& args, std::string& error, Find find, const char* what,
                      const char* listCommand, Check check) {
    std::vector<FieldAssignment<Record>> out;
    for (const auto& arg : args) {
        size_t eq = arg.find('=');
        if (eq == std::string::npos || eq == 0) {
            error = "ожидается КЛЮЧ=ЗНАЧЕНИЕ: " + arg;
            return std::nullopt;
        }
        std::string key = arg.substr(0, eq), value = arg.substr(eq + 1);
        const StoredField<Record>* field = find(key);
        if (!field) {
            error = std::string("неизвестный ключ ") + what + ": " + key + " (список ключей: zentrovactl " +
                    listCommand + ")";
            return std::nullopt;
        }
        if (field->kind == StoredField<Record>::Text && HasControlCharacters(value)) {
            error = std::string(field->key) + ": текст не может содержать управляющие символы (перевод строки, "
                                              "табуляцию, ESC)";
            return std::nullopt;
        }
        if (std::string wrong = check(*field, value); !wrong.empty()) {
            error = std::string(field->key) + ": " + wrong;
            return std::nullopt;
        }
        out.push_back({field, value});
    }
    return out;
}

template <typename Record>
void ApplyFieldAssignments(Record& record, const std::vector<FieldAssignment<Record>>& assignments) {
    for (const auto& a : assignments)
        SetStoredField(record, *a.field, a.value);
}

// Every field of the table in its order, as shown(record, field) gives its value.
template <typename Record, size_t N, typename Shown>
std::vector<ShownKey> ShownFields(const Record& record, const StoredField<Record> (&table)[N], Shown shown) {
    std::vector<ShownKey> keys;
    for (const auto& f : table)
        keys.push_back({f.key,
                        f.kind == StoredField<Record>::Text   ? ShownKey::Text
                        : f.kind == StoredField<Record>::Bool ? ShownKey::Bool
                                                              : ShownKey::Number,
                        shown(record, f)});
    return keys;
}

} // namespace zentrova::ctl
