#pragma once
// The UPS state in the Prometheus text exposition format, one table for zentrovactl (node_exporter's
// textfile collector) and the web gateway's /metrics: gauges labelled with the UPS's name and its
// line, zentrova_up 0 or 1 for each agent, and the age of the data where the reader keeps a cache.
#include "shared/Records.h"

#include <string>
#include <vector>

namespace zentrova {

struct MetricsSample {
    std::string ups;  // the UPS's name (or the agent's address when it has none)
    std::string line; // "1" for [Ups1], or the agent's address for an agent outside the configuration
    bool up = false;  // the agent answered
    TUpsState state{};
    double ageSeconds = -1; // since the agent's last answer; negative: not kept, not shown
    // Whether the agent's power-fault rule holds or its protective sequence started, where the reader
    // follows the rule (the web gateway); negative: not known, not shown.
    int protective = -1;
};

// The battery's replacement date (dd/mm/yy) as seconds since 1970 at midnight UTC; -1 when the
// text is no such date.
long long BatteryDateSeconds(const std::string& text);

std::string FormatMetrics(const std::vector<MetricsSample>& samples);

} // namespace zentrova
