/*
 * Finds a command name in kUpsCommands by exact match; null when none matches.
 */
#include "tools/zentrovactl/UpsCommandTable.h"

namespace zentrova::ctl {

const UpsCommandSpec* FindUpsCommand(std::string_view name) {
    for (const auto& c : kUpsCommands)
        if (name == c.name)
            return &c;
    return nullptr;
}

} // namespace zentrova::ctl
