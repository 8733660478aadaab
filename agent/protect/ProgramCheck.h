#pragma once
// Whether a program named in the UPS line's settings may be started. Those settings can be written
// over the network and the agent usually runs as root, so a program is judged as cron and sudo
// judge scripts: an absolute path or a bare name in the program folder, a regular file, owned by
// root or by the agent's own user, and writable by nobody else; and every folder on its path (as
// named and as links resolve it) owned by root or the agent's user and writable by nobody else,
// unless its sticky bit keeps others to their own entries.
#include <string>

namespace zentrova {

struct ProgramCheck {
    // 0: may be started; otherwise the number logged for the refusal (2 no such file, 13 refused).
    int result = 0;
    std::string path;   // the file that would be started
    std::string reason; // why it is refused, for standard error
};

ProgramCheck CheckProgramToStart(const std::string& fileName, const std::string& programFolder);

} // namespace zentrova
