#pragma once
// What the agent checks of its configuration file before it reads a key: that it is a readable
// text file of reasonable size in the ini code page and holds the line's section. Every key read
// writes a missing key back, so a file that fails these checks is never read at all.
#include <cstddef>
#include <string>

namespace zentrova {

// Files above this are refused rather than parsed for seconds.
inline constexpr std::size_t kMaxConfigurationBytes = 1024 * 1024;

// Empty when the file may be read; otherwise what is wrong and how to mend it, for standard error.
std::string CheckConfiguration(const std::string& path, const std::string& section);

} // namespace zentrova
