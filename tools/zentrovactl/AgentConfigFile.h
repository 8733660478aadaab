#pragma once
// What the client reads and writes of the agents' configuration file (Data/Tessbar.ini): the UPS
// lines with their agents' addresses and stored passwords, and a line's password. Every access goes
// through the ini layer the agents use, so the file keeps its encoding and its other keys.
#include <optional>
#include <string>
#include <vector>

namespace zentrova::ctl {

struct ConfiguredLine {
    int lineNo = 0;         // N of [UpsN]
    std::string name;       // UPSName
    std::string host;       // where the agent answers: UPSserverIP, 127.0.0.1 when empty or any-address
    int port = 0;           // UDPport
    std::string storedPass; // AcPass as stored
};

// Nothing, with error saying why, when the file cannot be read or names no line.
std::optional<std::vector<ConfiguredLine>> ReadConfiguredLines(const std::string& path, std::string& error);
// Writes [UpsN] AcPass; false with error when the file cannot be read, has no such line, or
// cannot be written (the file is then left as it was).
bool WriteLinePassword(const std::string& path, int lineNo, const std::string& storedPass, std::string& error);
// Writes one key of [UpsN] under the same checks; notWritten ends the messages ("… не записан").
bool WriteLineValue(const std::string& path, int lineNo, const std::string& key, const std::string& value,
                    const std::string& notWritten, std::string& error);

} // namespace zentrova::ctl
