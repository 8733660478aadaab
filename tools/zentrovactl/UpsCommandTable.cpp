#include "tools/zentrovactl/UpsCommandTable.h"

namespace zentrova::ctl {

const UpsCommandSpec* FindUpsCommand(std::string_view name) {
    for (const auto& c : kUpsCommands)
        if (name == c.name)
            return &c;
    return nullptr;
}

int32_t FindStepIndex(std::string_view name) {
    for (const auto& s : kSteps)
        if (name == s.name)
            return s.index;
    return 0;
}

} // namespace zentrova::ctl
