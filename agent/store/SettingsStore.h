#pragma once
// The protective-action settings of a UPS line in the configuration file: one key per field of
// TUpsSetting in the line's section, read with their defaults written back, stored whole.
#include "shared/Records.h"

#include <string>

namespace zentrova {

// Reads every key in order (missing ones are written back with their defaults in one write) and
// marks the record ready. A key holding something that is not a number reads as its default.
TUpsSetting ReadSetting(const std::string& settingFile, const std::string& section);
// Writes every key in order from the record, in one replacement of the file.
bool StoreSetting(const std::string& settingFile, const std::string& section, const TUpsSetting& setting);

} // namespace zentrova
