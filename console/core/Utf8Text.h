#pragma once
#include <cstddef>
#include <string>

namespace zentrova::console {

// The first count characters of a UTF-8 text, cut on a character boundary (the fields of the list
// and the slots count characters, not bytes).
std::string FirstChars(const std::string& utf8, std::size_t count);

} // namespace zentrova::console
