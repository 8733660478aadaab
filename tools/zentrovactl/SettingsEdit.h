#pragma once
// The protective-action settings on the command line: KEY=VALUE in the keys and stored forms of
// the agent's configuration file, checked before anything is sent.
#include "shared/Records.h"
#include "shared/UpsSettingFields.h"
#include "tools/zentrovactl/FieldAssignments.h"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::ctl {

// The value as stored: 0 or 1, a decimal integer that fits the field, or a text.
using SettingAssignment = FieldAssignment<TUpsSetting>;

// Nothing, with error saying which argument is wrong, for an unknown key, a missing "=", a number
// field given something else than a number of its width, a boolean other than 0 or 1, or a text
// longer than a field holds.
std::optional<std::vector<SettingAssignment>> ParseSettingAssignments(const std::vector<std::string>& args,
                                                                      std::string& error);
void ApplySettingAssignments(TUpsSetting& setting, const std::vector<SettingAssignment>& assignments);

// The 28 stored fields in the order of the configuration file.
std::string FormatSettingsText(const TUpsSetting& setting);
std::string FormatSettingsJson(const TUpsSetting& setting);

} // namespace zentrova::ctl
