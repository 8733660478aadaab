#pragma once
// How the client prints a record's stored keys: KEY=VALUE lines, or one JSON object whose booleans
// are true/false, numbers bare and texts quoted.
#include <string>
#include <vector>

namespace zentrova::ctl {

struct ShownKey {
    enum Kind { Text, Bool, Number };
    const char* key;
    Kind kind;
    std::string value; // as stored: "0"/"1", a decimal, or the text
};

std::string FormatKeyValuesText(const std::vector<ShownKey>& keys);
std::string FormatKeyValuesJson(const std::vector<ShownKey>& keys);

} // namespace zentrova::ctl
