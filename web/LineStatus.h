#pragma once
// What a web reader is told about one UPS line: one state word, its text and how urgent it is.
// The order of urgency puts alarms first on the page, where a narrow screen and a screen reader
// reach them before the lines that are fine.
#include "shared/LineCache.h"

#include <string>

namespace zentrova::web {

struct LineStatus {
    // low_battery, on_battery, overload, overheat, no_link, agent_silent, off, online
    std::string word;
    std::string text; // Russian, for the page
    // 0 low battery or the protective sequence about to start, 1 on battery, overload or overheat,
    // 2 no link to the UPS, 3 agent silent, 4 the rest.
    int rank = 4;
    bool measured = false; // the variables are worth showing: the agent answered with a polled state and a link
};

LineStatus ClassifyLine(const LineView& view);

} // namespace zentrova::web
