#pragma once
// The records carry time as a TDateTime: a double counting days since 1899-12-30 00:00 local time,
// the fraction being the time of day.
#include <chrono>
#include <string>

namespace zentrova {

using TDateTime = double;

TDateTime ToDateTime(std::chrono::system_clock::time_point tp);
std::chrono::system_clock::time_point FromDateTime(TDateTime dt);
TDateTime Now();

// "dd.MM.yyyy HH:mm:ss", the date and time of every log row.
std::string FormatDateTime(TDateTime dt);

} // namespace zentrova
