#pragma once
// How the port list and the search tell the same serial device behind different names apart: a
// by-id link, a /dev name and a [ComPorts] mapping all resolve to one real path.
#include <string>

namespace zentrova::tessbar {

// The path itself when it cannot be resolved, so a device that is gone still compares by its name.
std::string RealPath(const std::string& path);
bool IsCharDevice(const std::string& path);

} // namespace zentrova::tessbar
