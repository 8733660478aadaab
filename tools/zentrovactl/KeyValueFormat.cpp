/*
 * Turns a list of shown keys into text, either as KEY=VALUE lines or as one JSON object, in the
 * order the list gives.
 */
#include "tools/zentrovactl/KeyValueFormat.h"

#include "shared/JsonText.h"

#include <sstream>

namespace zentrova::ctl {

std::string FormatKeyValuesText(const std::vector<ShownKey>& keys) {
    std::ostringstream out;
    for (const auto& k : keys)
        out << k.key << '=' << k.value << '\n';
    return out.str();
}

std::string FormatKeyValuesJson(const std::vector<ShownKey>& keys) {
    std::ostringstream out;
    out << "{";
    bool first = true;
    for (const auto& k : keys) {
        // The separator goes before each member, so there is never a trailing comma; with no keys
        // at all the output is "{", a newline and "}".
        out << (first ? "\n  " : ",\n  ") << JsonQuote(k.key) << ": ";
        first = false;
        if (k.kind == ShownKey::Text)
            out << JsonQuote(k.value);
        else if (k.kind == ShownKey::Bool)
            out << (k.value == "1" ? "true" : "false");
        else
            out << k.value;
    }
    out << "\n}\n";
    return out.str();
}

} // namespace zentrova::ctl
