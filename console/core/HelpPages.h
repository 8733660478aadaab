#pragma once
// The console's help: local HTML pages in help/ beside the programs, one per window and per group
// of controls, found by the context numbers the windows carry (F1 on a tab opens that tab's page).
#include <string>

namespace zentrova::console {

class HelpPages {
public:
    static constexpr const char* kIndex = "index.html";
    static constexpr const char* kReadme = "readme.html";

    // The page (and anchor) of a context number; the index for a number without a page.
    static std::string PageOf(int context);
    // The context of a tab of the details panel by its index (state, commands, parameters, settings,
    // planner, log, charts, messages); the main window's (10) for anything else.
    static int ContextOfTab(int tab);
    // The help folder: help/ beside the executables, where the programs are installed.
    static std::string Folder();
    // The file to open for a context, as a path with an optional "#anchor": the index when the
    // page's file is missing, empty when even the index is.
    static std::string Resolve(const std::string& folder, int context);
};

} // namespace zentrova::console
