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
    // LineCount named sections the file does not hold past the last one present: only the lines up
    // to that one are loaded (their number is lastSection).
    bool sectionsMissing = false;
    int lastSection = 0;
};

struct ConfigSave {
    bool ok = false;
    std::string error; // Russian, for the user
    // Sections [UpsN] beyond the file's LineCount that still hold keys (a line an administrator
    // disabled by lowering the count) and that a new line would have overwritten. Nothing is
    // written then; a save with overwriteHeld writes over them.
    std::vector<int> heldSections;
};

ConfigLoad ReadConfig(const std::string& fileName);
// What the user should learn of a load that was not whole (empty when it was), in Russian.
std::string LoadNotice(const ConfigLoad& load, const std::string& fileName);

// One replacement of the file: LineCount, ComPortMax, IPAddressDefault, the five keys of each
// line in table order, [ComPorts] additions. A line whose section number changes takes its old
// section's keys with it; a new line gets a section without foreign keys. Sections beyond the new
// LineCount stay in the file and are no longer read; a line never lands on one of those that still
// holds keys unless overwriteHeld says so (see ConfigSave::heldSections).
ConfigSave SaveConfig(const std::string& fileName, const TessbarConfig& config, bool overwriteHeld = false);

} // namespace zentrova::tessbar
