#pragma once
// The notification settings on the command line: "mail-settings" shows them and
// "mail-settings set KEY=VALUE ..." changes them, in the keys and stored forms of the agent's
// configuration file, checked against what the console's editor allows before anything is sent.
// The SMTP password is never printed: the output says only whether one is set.
#include "shared/ExchData.h"
#include "shared/Records.h"
#include "shared/UpsMessageFields.h"
#include "tools/zentrovactl/AgentSession.h"
#include "tools/zentrovactl/FieldAssignments.h"

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zentrova::ctl {

using MailAssignment = FieldAssignment<TUpsMessage>;

// Nothing, with error saying which argument is wrong, for an unknown key, a missing "=", a number
// out of the editor's range, a boolean other than 0 or 1, a text longer than the editor takes, or
// a text holding a line break.
std::optional<std::vector<MailAssignment>> ParseMailAssignments(const std::vector<std::string>& args,
                                                                std::string& error);
void ApplyMailAssignments(TUpsMessage& message, const std::vector<MailAssignment>& assignments);

std::string FormatMailSettingsText(const TUpsMessage& message);
std::string FormatMailSettingsJson(const TUpsMessage& message);

// Reads the settings (request 11), applies the assignments when there are any and stores the
// whole record (request 12), checking that the agent kept every value; prints the result.
// `failure` turns a failed exchange into the run's exit code and message.
int RunMailSettings(AgentSession& session, const std::vector<MailAssignment>& assignments, bool json, std::ostream& out,
                    std::ostream& err, const std::function<int(ExchangeStatus)>& failure);

} // namespace zentrova::ctl
