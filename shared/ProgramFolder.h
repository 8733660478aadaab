#pragma once
// Every program keeps its files beside its executable, Data/ included. ZENTROVA_HOME points all
// of them at another folder, which is how tests and the demo run without touching an install.
#include <string>
#include <string_view>

namespace zentrova {

inline constexpr const char* kProgramFolderVariable = "ZENTROVA_HOME";

// Folder of the running executable (or ZENTROVA_HOME), without a trailing slash.
std::string ProgramFolder();
// ProgramFolder() + "/Data/" + name.
std::string DataPath(std::string_view name);
// Folder of the running executable itself, whatever ZENTROVA_HOME says: where sibling programs are.
std::string ExecutableFolder();

} // namespace zentrova
