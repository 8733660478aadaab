#pragma once
// Where the console keeps its files. It runs as a desktop user, so its own files (the list and the
// window memory) go to Data/ of $ZENTROVA_HOME when that is set, else to $XDG_CONFIG_HOME/zentrova
// (~/.config/zentrova). The agents' configuration is read from the program folder.
#include <string>

namespace zentrova::console {

// The folder of the console's own files, created when missing.
std::string ConsoleDataFolder();
std::string KivraIniPath();     // ConsoleDataFolder()/Kivra.ini
std::string WindowMemoryPath(); // ConsoleDataFolder()/KivraWindow.ini
std::string TessbarIniPath();   // Data/Tessbar.ini of the program folder

} // namespace zentrova::console
