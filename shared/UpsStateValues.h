#pragma once
// The UPS state under stable dotted names with units: one table for every reader that is not the
// console, so zentrovactl's readable state and the NUT bridge never disagree about a value. Rows
// carry who shows them: the command-line client, NUT clients (whose standard names these are), or
// both. Values held in hundredths are shown as decimals.
#include "shared/Records.h"

#include <string>
#include <vector>

namespace zentrova {

// One value of the readable state.
struct StateValue {
    std::string name; // dotted, stable: input.voltage, battery.charge, ...
    enum Kind { Flag, Number, Decimal2, Text } kind;
    std::string unit;  // "" for none
    std::string value; // as printed: "229.40", "1", "Simulated UPS 1500"; a flag is "1" or "0"
    enum Audience { Both, CtlOnly, NutOnly } audience = Both;
};

// Status words, in the order of importance: OL (on mains), OB (on battery), LB (low battery), OVER
// (overload or overheat), RB (replace battery), CAL, TRIM, BOOST, NOLINK (the agent has no link to
// the UPS), NODATA (the agent has not yet polled).
std::vector<std::string> StatusWords(const TUpsState& state);
// Every row; callers keep the ones for their audience.
std::vector<StateValue> StateValues(const TUpsState& state);
// The value as NUT clients expect it: times in seconds where the state holds minutes.
std::string NutValue(const StateValue& value);
// How the agent reaches its UPS, for people.
const char* ConnectTypeText(uint8_t type);

} // namespace zentrova
