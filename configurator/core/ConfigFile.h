#pragma once
// Reading and storing the agent configuration file. Only the keys the utility edits are written;
// every other key, section and unreadable line of the file stays as it was.
#include "configurator/core/UpsLine.h"

#include <string>

namespace zentrova::tessbar {

struct ConfigLoad {
    TessbarConfig config;
    bool readFailed = false; // the file exists but could not be read (it is then never written)
    int storedLineCount = 0; // LineCount as the file says
    bool linesCut = false;   // LineCount exceeded kMaxLines or was negative
};

struct ConfigSave {
    bool ok = false;
    std::string error; // Russian, for the user
};

ConfigLoad ReadConfig(const std::string& fileName);

// One replacement of the file: LineCount, ComPortMax, IPAddressDefault, the five keys of each
// line in table order, [ComPorts] additions. A line whose section number changes takes its old
// section's keys with it; a new line gets a section without foreign keys. Sections beyond the new
// LineCount stay in the file and are no longer read.
ConfigSave SaveConfig(const std::string& fileName, const TessbarConfig& config);

} // namespace zentrova::tessbar
