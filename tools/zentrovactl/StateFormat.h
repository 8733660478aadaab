#pragma once
// TUpsState for people and scripts. The readable forms lead with one status line and give values
// under stable dotted names with units, code values decoded into the console's texts; the raw forms
// keep the record's own field names. Values held in hundredths are shown as decimals in all forms.
#include "shared/Records.h"
#include "shared/UpsStateValues.h"

#include <string>
#include <vector>

namespace zentrova::ctl {

using zentrova::StateValue;
using zentrova::StateValues;
using zentrova::StatusWords;

// The words of StatusWords for people, joined: "от сети, требуется замена батарей".
std::string StatusText(const TUpsState& state);

// readAt: when the client read the state, shown in the status line.
std::string FormatStateText(const TUpsState& state, const std::string& readAt);
std::string FormatStateJson(const TUpsState& state, const std::string& readAt);
std::string FormatRawStateText(const TUpsState& state);
std::string FormatRawStateJson(const TUpsState& state);

} // namespace zentrova::ctl
