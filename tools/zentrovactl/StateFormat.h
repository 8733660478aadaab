#pragma once
// TUpsState for people and scripts. The readable forms lead with one status line and give values
// under stable dotted names with units, code values decoded into the console's texts; the raw forms
// keep the record's own field names. Values held in hundredths are shown as decimals in all forms.
#include "shared/Records.h"

#include <string>
#include <vector>

namespace zentrova::ctl {

// One value of the readable state.
struct StateValue {
    std::string name; // dotted, stable: input.voltage, battery.charge, ...
    enum Kind { Flag, Number, Decimal2, Text } kind;
    std::string unit;  // "" for none
    std::string value; // as printed: "229.40", "1", "Simulated UPS 1500"; a flag is "1" or "0"
};

// Status words of the status line and of ups.status, in the order of importance: OL (on mains),
// OB (on battery), LB (low battery), OVER (overload or overheat), RB (replace battery), CAL,
// TRIM, BOOST, NOLINK (the agent has no link to the UPS), NODATA (the agent has not yet polled).
std::vector<std::string> StatusWords(const TUpsState& state);
// The words of StatusWords for people, joined: "от сети, требуется замена батарей".
std::string StatusText(const TUpsState& state);
std::vector<StateValue> StateValues(const TUpsState& state);

// readAt: when the client read the state, shown in the status line.
std::string FormatStateText(const TUpsState& state, const std::string& readAt);
std::string FormatStateJson(const TUpsState& state, const std::string& readAt);
std::string FormatRawStateText(const TUpsState& state);
std::string FormatRawStateJson(const TUpsState& state);

} // namespace zentrova::ctl
