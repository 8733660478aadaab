#pragma once
// Texts live in UTF-8 inside the programs; files and records carry Windows-1251, as the stored
// files and the consoles on the wire expect.
#include <string>
#include <string_view>

namespace zentrova {

// Characters Windows-1251 cannot hold become '?', as the Windows conversion does.
std::string Utf8ToCp1251(std::string_view utf8);
// The one byte without a character in Windows-1251 (0x98) becomes '?'.
std::string Cp1251ToUtf8(std::string_view cp1251);

} // namespace zentrova
