#pragma once
// What the client writes into the agents' configuration file (Data/Tessbar.ini): a line's
// password, through the ini layer the agents use, so the file keeps its encoding and its other
// keys. The lines themselves are read with shared/ConfiguredLines.
#include <string>

namespace zentrova::ctl {

// Writes [UpsN] AcPass; false with error when the file cannot be read, has no such line, or
// cannot be written (the file is then left as it was).
bool WriteLinePassword(const std::string& path, int lineNo, const std::string& storedPass, std::string& error);
// Writes one key of [UpsN] under the same checks; notWritten ends the messages ("… не записан").
bool WriteLineValue(const std::string& path, int lineNo, const std::string& key, const std::string& value,
                    const std::string& notWritten, std::string& error);

} // namespace zentrova::ctl
