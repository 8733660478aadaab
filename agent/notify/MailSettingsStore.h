#pragma once
// The notification settings of a UPS line in the configuration file: one key per field of
// TUpsMessage in the line's section, read with their defaults written back, stored whole.
#include "shared/Records.h"

#include <string>

namespace zentrova {

// Reads every key in order (missing ones are written back with their defaults). An agent without
// an SMTP server defaults to the notification service. A number key holding something that is not
// a number reads as its default.
TUpsMessage ReadMailSetting(const std::string& settingFile, const std::string& section);
// Writes every key in order from the record, in one replacement of the file.
bool StoreMailSetting(const std::string& settingFile, const std::string& section, const TUpsMessage& message);

} // namespace zentrova
