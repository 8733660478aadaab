#pragma once
// The stored form of an access password: what the utility and the console keep in their files,
// what the console sends and what the agent compares. The typed password never travels.
#include <string>
#include <string_view>

namespace zentrova {

// Sixteen upper-case hexadecimal digits, or the empty text for an empty password. Malformed UTF-8
// counts as U+FFFD per bad byte. Stops the program if OpenSSL offers no MD5.
std::string AcPassHash(std::string_view passwordUtf8);

} // namespace zentrova
