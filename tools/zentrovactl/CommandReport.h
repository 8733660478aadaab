#pragma once
// How the client tells what a UPS command did: the agent's log rows it caused, which of them say
// the command failed, and the values a step changed, in the words of the state view.
#include "shared/Records.h"
#include "tools/zentrovactl/UpsCommandTable.h"

#include <optional>
#include <string>

namespace zentrova::ctl {

// Whether a log row says that a command did not reach the UPS or the UPS refused it.
bool IsRefusalRow(const std::string& text);
// The value of a stepped parameter before the step, from the state read before it; nothing for
// the switch-off pauses, which the state does not hold.
std::optional<double> StepValueBefore(const UpsStep& step, const TUpsState& state);
// "253 V", "При включении (2)", "180 s".
std::string StepValueText(const UpsStep& step, double value);
// "hi-transfer: 253 → 257 V"; "?" stands for an unknown old value.
std::string StepChangeText(const UpsStep& step, std::optional<double> before, double after);
// Whether any of the power-failure, overheat or planner events waits for an answer.
bool AnyEventOpen(const TUpsState& state);

} // namespace zentrova::ctl
