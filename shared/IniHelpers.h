#pragma once
// One-shot ini helpers: each call opens its own Tini, does one thing and keeps nothing, so they
// may be called from any thread.
#include <string>
#include <string_view>

namespace zentrova {

std::string IniReadString(const std::string& file, std::string_view section, std::string_view key,
                          std::string_view defaultValue);
int IniReadInteger(const std::string& file, std::string_view section, std::string_view key, int defaultValue);
bool IniWriteInteger(const std::string& file, std::string_view section, std::string_view key, int value);
// True only when the stored value is exactly 1.
bool IniReadBool(const std::string& file, std::string_view section, std::string_view key, bool defaultValue);
bool IniWriteBool(const std::string& file, std::string_view section, std::string_view key, bool value);

} // namespace zentrova
