#pragma once
// What a line of the search log reports, so the window can mark it: a UPS found or identified, a
// failure (a port that cannot be opened or written, a probe that got no answer, a refused connect
// string, nothing found), or neither (progress, headings, a UPS already in the table).
#include <string>

namespace zentrova::tessbar {

enum class LogLineKind { Plain, Success, Failure };

LogLineKind ClassifyLogLine(const std::string& line);

} // namespace zentrova::tessbar
