#pragma once
// The UPS state in the Prometheus text exposition format, for node_exporter's textfile collector:
// gauges labelled with the UPS's name and its line, and zentrova_up 0 or 1 for each agent.
#include "shared/Records.h"

#include <string>
#include <vector>

namespace zentrova::ctl {

struct MetricsSample {
    std::string ups;  // the UPS's name (or the agent's address when it has none)
    std::string line; // "1" for [Ups1], or the agent's address for an agent outside the configuration
    bool up = false;  // the agent answered
    TUpsState state{};
};

std::string FormatMetrics(const std::vector<MetricsSample>& samples);

} // namespace zentrova::ctl
