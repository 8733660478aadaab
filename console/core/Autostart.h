#pragma once
// The console's autostart entry: an XDG autostart file in place of the Windows Run key, so the
// desktop starts kivra when the user logs in.
#include <string>

namespace zentrova::console {

// $XDG_CONFIG_HOME/autostart/zentrova-kivra.desktop (~/.config when the variable is not set).
std::string AutostartPath();
bool AutostartPresent();
// The entry runs the executable at exePath; false when it could not be written.
bool WriteAutostart(const std::string& exePath);
void DeleteAutostart();
// The Exec value for a path: quoted and escaped as desktop entries require.
std::string DesktopExecQuote(const std::string& path);

} // namespace zentrova::console
