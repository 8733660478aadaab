#pragma once
// What each protective-action setting means, in the words of the console's editor, with its unit
// and range, for "zentrovactl settings describe".
#include "shared/UpsSettingFields.h"

#include <string>

namespace zentrova::ctl {

struct SettingDescription {
    const char* key;
    const char* unit; // "" for switches, lists and texts
    const char* text;
};

// Nothing for a key that has no description (every field of the table has one).
const SettingDescription* FindSettingDescription(const std::string& key);
// One line per field: key, range and unit, description; the step-only pauses say how they change.
std::string FormatSettingDescriptions();

} // namespace zentrova::ctl
