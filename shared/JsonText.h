#pragma once
// The little JSON the command-line programs write: quoted texts and fixed-point numbers.
#include <cstdint>
#include <string>
#include <string_view>

namespace zentrova {

// A UTF-8 text as a JSON string, quotes included.
std::string JsonQuote(std::string_view utf8);
// A value held in hundredths as a decimal with two places: 22940 gives "229.40".
std::string Hundredths(uint32_t value);

} // namespace zentrova
