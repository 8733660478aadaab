/*
 * Maps help context numbers to local HTML pages. PageOf picks the first range that holds the
 * number, ContextOfTab turns a details tab into its context, and Resolve checks that the page's
 * file is readable in the help folder, falling back to the index.
 */
#include "console/core/HelpPages.h"

#include "shared/ProgramFolder.h"

#include <unistd.h>

namespace zentrova::console {

std::string HelpPages::PageOf(int context) {
    struct Range {
        int from, to;
        const char* page;
    };
    static const Range kPages[] = {
        {1, 10, kIndex},
        {900, 900, "ups-not-reached.html"},
        {950, 950, "no-agent.html"},
        {1000, 1099, "details.html"},
        {1100, 1199, "state.html"},
        {1200, 1299, "commands.html"},
        {1300, 1399, "parameters.html"},
        {1400, 1499, "settings.html"},
        {3010, 3010, "settings.html"},
        {1500, 1599, "planner.html"},
        {4000, 4000, "planner.html"},
        {1600, 1699, "log.html"},
        {1700, 1799, "charts.html"},
        {1800, 1899, "messages.html"},
        {6600, 6600, "messages.html"},
    };
    for (const Range& r : kPages) {
        if (context >= r.from && context <= r.to) {
            std::string page = r.page;
            // Groups inside a page carry their number as anchor (parameters.html#c1301).
            if (context != r.from && r.from >= 1000)
                page += "#c" + std::to_string(context);
            return page;
        }
    }
    return kIndex;
}

int HelpPages::ContextOfTab(int tab) {
    static const int kContexts[] = {1100, 1200, 1300, 1400, 1500, 1600, 1700, 1800};
    // Indexes 0 to 7 map in order to the eight context blocks; tab 2, for example, gives 1300, and
    // -1 or 8 give 10.
    return tab >= 0 && tab < 8 ? kContexts[tab] : 10;
}

std::string HelpPages::Folder() {
    return ExecutableFolder() + "/help";
}

std::string HelpPages::Resolve(const std::string& folder, int context) {
    std::string page = PageOf(context);
    // The anchor is cut off for the file check because it is not part of the file name; the
    // returned path keeps it.
    std::string file = page.substr(0, page.find('#'));
    if (::access((folder + "/" + file).c_str(), R_OK) == 0)
        return folder + "/" + page;
    if (::access((folder + "/" + kIndex).c_str(), R_OK) == 0)
        return folder + "/" + kIndex;
    return {};
}

} // namespace zentrova::console
