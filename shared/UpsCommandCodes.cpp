/*
 * Looks up kUpsSteps in table order by command code or by client name, and the first match wins,
 * so code 30 gives the off-delay row.
 */
#include "shared/UpsCommandCodes.h"

namespace zentrova {

const UpsStep* FindUpsStep(int32_t code) {
    for (const UpsStep& s : kUpsSteps)
        if (s.code == code)
            return &s;
    return nullptr;
}

const UpsStep* FindUpsStep(std::string_view name) {
    for (const UpsStep& s : kUpsSteps)
        if (name == s.name)
            return &s;
    return nullptr;
}

} // namespace zentrova
