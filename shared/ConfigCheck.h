#pragma once
// What the agent checks of its configuration file before it reads a key: that it is a readable
// text file of reasonable size in the ini code page and holds the line's section. Every key read
// writes a missing key back, so a file that fails these checks is never read at all. The client
// checks the same before it writes the file, and every writer of the file keeps within the size,
// so a file the agent or a client wrote is one the agent accepts at its next start.
#include "shared/Tini.h"

#include <cstddef>
#include <string>

namespace zentrova {

// Files above this are refused rather than parsed for seconds.
inline constexpr std::size_t kMaxConfigurationBytes = 1024 * 1024;

// Empty when the file may be read; otherwise what is wrong and how to mend it, for standard error.
// An empty section checks the file alone.
// A file is binary when it holds what no text file does: a NUL byte, or control bytes outside the
// value of a key (in a section header, a key name, a line that is no key); a control character
// inside a value is text an older writer stored and is accepted.
std::string CheckConfiguration(const std::string& path, const std::string& section);

// The ini layer over the configuration file, never writing it past kMaxConfigurationBytes.
inline Tini ConfigurationIni(const std::string& path) {
    return Tini(path, kMaxConfigurationBytes);
}

} // namespace zentrova
