#pragma once
// TUpsState for people (labelled lines with units) and for scripts (JSON with the record's field
// names). Values held in hundredths are shown as decimals in both.
#include "shared/Records.h"

#include <string>

namespace zentrova::ctl {

std::string FormatStateText(const TUpsState& state);
std::string FormatStateJson(const TUpsState& state);
// The cause of the last transfer to battery as the agent's log words it; empty for unknown codes.
std::string FaulInfoText(uint8_t code);

} // namespace zentrova::ctl
