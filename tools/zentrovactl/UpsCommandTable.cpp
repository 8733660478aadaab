#include "tools/zentrovactl/UpsCommandTable.h"

namespace zentrova::ctl {

const UpsCommandSpec* FindUpsCommand(std::string_view name) {
    for (const auto& c : kUpsCommands)
        if (name == c.name)
            return &c;
    return nullptr;
}

int32_t FindStepIndex(std::string_view name) {
    const StepSpec* step = FindStep(name);
    return step ? step->index : 0;
}

const StepSpec* FindStep(std::string_view name) {
    for (const auto& s : kSteps)
        if (name == s.name)
            return &s;
    return nullptr;
}

} // namespace zentrova::ctl
