#pragma once
// Every program keeps its files beside its executable, Data/ included. ZENTROVA_HOME points all
// of them at another folder, which is how tests and the demo run without touching an install.
// A packaged build names a default folder at build time (ZENTROVA_DEFAULT_HOME, /var/lib/zentrova
// in the Debian packages): programs installed under /usr find their data there without any
// variable, while a Data/ beside the executable still wins, so a copied tree keeps working.
#include <string>
#include <string_view>

namespace zentrova {

inline constexpr const char* kProgramFolderVariable = "ZENTROVA_HOME";

// Folder of the running executable (or ZENTROVA_HOME, or the build-time default), without a
// trailing slash.
std::string ProgramFolder();
// ProgramFolder() + "/Data/" + name.
std::string DataPath(std::string_view name);
// Folder of the running executable itself, whatever ZENTROVA_HOME says: where sibling programs are.
std::string ExecutableFolder();
// The build-time default program folder, empty for a source build.
std::string DefaultProgramFolder();

// The choice ProgramFolder() makes, apart from the process's environment and files: home is
// ZENTROVA_HOME (null when unset), dataBesideExecutable whether executableFolder/Data exists.
std::string ChooseProgramFolder(const char* home, const std::string& executableFolder, bool dataBesideExecutable,
                                const std::string& defaultFolder);

} // namespace zentrova
