#pragma once
// What the settings and mail editors need beyond the shared field tables: the values of a record
// as texts keyed by field, back to a record with the texts checked (a path or mail text that is
// too long or holds a character Windows-1251 lacks is refused, never stored cut or with "?"),
// the enabling rules, and the comparison of what was sent with what the agent kept.
#include "shared/Records.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::console {

using FieldValues = std::map<std::string, std::string>; // field key -> value as stored ("1", "20", text)

// Why a text cannot go into its field as it stands.
enum class TextProblem { None, TooLong, NotCp1251 };
TextProblem CheckText(const std::string& utf8, int maxChars);

FieldValues SettingValues(const TUpsSetting& setting);
FieldValues MessageValues(const TUpsMessage& message);

struct FieldRefusal {
    std::string Key;
    TextProblem Problem = TextProblem::None;
};
// The record from the values over base (fields not given keep base's value); numbers clamped to
// the editor's ranges. A refused text names its field and nothing is returned.
std::optional<TUpsSetting> SettingRecord(const TUpsSetting& base, const FieldValues& values, FieldRefusal& refusal);
std::optional<TUpsMessage> MessageRecord(const TUpsMessage& base, const FieldValues& values, FieldRefusal& refusal);

// The first field whose kept value differs from the sent one; empty when the agent kept all.
std::string FirstSettingDifference(const TUpsSetting& sent, const TUpsSetting& kept);
std::string FirstMessageDifference(const TUpsMessage& sent, const TUpsMessage& kept);

// The enabling rules: a check box enables (or, inverted, disables) the controls named after it.
struct EnablingRule {
    const char* CheckBox;
    std::vector<const char*> Dependents;
    bool Inverted = false;
};
const std::vector<EnablingRule>& SettingEnablingRules();
const std::vector<EnablingRule>& MessageEnablingRules();
// Whether each dependent control is enabled for the check boxes' states (by control name).
std::map<std::string, bool> EnabledControls(const std::vector<EnablingRule>& rules, const FieldValues& values);

} // namespace zentrova::console
