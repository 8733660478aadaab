#pragma once
// Field, range and bit helpers shared by the agent's drivers, the console and the utility.
// Texts are UTF-8; positions count characters, from 1.
#include <cstdint>
#include <string>
#include <string_view>

namespace zentrova {

std::string SplitField(std::string_view text, int n, char separator);
std::string CopyRange(std::string_view text, int a, int b);
std::string ReplaceAll(std::string_view text, std::string_view oldText, std::string_view newText);

bool IsBitSet(uint16_t word, int n);
int ByteBits(uint8_t byte, int n);
int HexTextToInt(std::string_view text);
uint8_t BinaryTextToByte(std::string_view text);
int64_t IntPower(int64_t a, int n);

// Blanks and control characters removed from both ends.
std::string Trim(std::string_view text);
// The text with &, <, >, " and ' as HTML character references, safe anywhere in an HTML body.
std::string HtmlEscape(std::string_view text);
std::string UpperAscii(std::string_view text);
// A whole decimal integer with an optional sign and surrounding blanks; false when the text is
// anything else or does not fit in 32 bits.
bool ParseInt(std::string_view text, int& value);
// Whether a text holds a control character (below a blank, or DEL; the tab included). Such a text
// is never a name, an address or a program path, and a line break in it would break its file.
bool HasControlCharacters(std::string_view text);
// The text with every control character written as \xNN (and \ as \\), for messages that must
// show a value exactly as stored without letting it act on a terminal.
std::string VisibleText(std::string_view text);

} // namespace zentrova
