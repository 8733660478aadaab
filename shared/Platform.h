#pragma once
// The few calls into the operating system that the protective actions need. Shutdown,
// hibernation and beeps run commands taken from section Harvola of Data/Tessbar.ini, so an
// administrator chooses how this machine does them and tests put a recording stand-in there.
#include <string>

namespace zentrova {

// The platform identifier the stored files and peers expect: the NT-family value.
int PlatformId();

// Key names and defaults of the commands (section Harvola of Data/Tessbar.ini). The beep command
// receives {freq} and {ms} substituted inside its arguments; empty means no beep.
inline constexpr const char* kShutdownCommandKey = "ShutdownCommand";
inline constexpr const char* kShutdownCommandDefault = "systemctl poweroff";
inline constexpr const char* kForceShutdownCommandKey = "ForceShutdownCommand";
inline constexpr const char* kForceShutdownCommandDefault = "systemctl poweroff --ignore-inhibitors";
inline constexpr const char* kHibernateCommandKey = "HibernateCommand";
inline constexpr const char* kHibernateCommandDefault = "systemctl hibernate";
inline constexpr const char* kBeepCommandKey = "BeepCommand";
inline constexpr const char* kBeepCommandDefault = "";

// The commands come from settingFile, by default Data/Tessbar.ini of the program folder.

// Hibernates (or suspends) the computer through the configured command; true when the command
// ran and succeeded.
bool SetSuspendStateDynamic(bool hibernate, bool force, bool disableWakeEvent, const std::string& settingFile = {});
// Shuts the computer down through the configured command (the force variant on request).
bool ShutDownComputer(bool force, const std::string& settingFile = {});
// Sounds a beep through the configured command, if any, waiting for it to end.
void Beep(int frequencyHz, int durationMs, const std::string& settingFile = {});

} // namespace zentrova
