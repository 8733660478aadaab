/*
 * Renders per-agent samples as Prometheus text from a fixed table of gauges, each with a name,
 * help text, an always flag and a function from sample to value text. FormatMetrics walks the
 * table gauge by gauge and, inside that, the samples, so each metric's rows sit under one HELP and
 * TYPE header. A gauge without the always flag is written only for an agent that answered with a
 * polled state. An empty value text drops the row.
 */
#include "shared/MetricsFormat.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>

namespace zentrova {
namespace {

// Escapes backslash, double quote and newline as a quoted label value requires; other bytes pass
// as they are.
std::string LabelValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// 22940 gives 229.40 and 5 gives 0.05: a zero is padded in when the remainder is below 10.
std::string Decimal(uint32_t hundredths) {
    std::string s = std::to_string(hundredths / 100) + ".";
    uint32_t frac = hundredths % 100;
    return s + (frac < 10 ? "0" : "") + std::to_string(frac);
}

struct Gauge {
    const char* name;
    const char* help;
    // Only for an agent that answered with a polled state and a link to its UPS, unless always.
    bool always;
    // An empty text means the value is not known, and the row is not written.
    std::function<std::string(const MetricsSample&)> value;
};

// Three decimal places: 1.5 seconds gives 1.500.
std::string Seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", s);
    return buf;
}

std::string Flag(bool b) {
    return b ? "1" : "0";
}

// Built on first use and kept; the order of the entries is the order of the metrics in the output.
const std::vector<Gauge>& Gauges() {
    static const std::vector<Gauge> kGauges = {
        {"zentrova_up", "Whether the agent answered (1) or not (0).", true,
         [](const MetricsSample& s) { return Flag(s.up); }},
        {"zentrova_data_age_seconds", "Seconds since the agent's last answer.", true,
         [](const MetricsSample& s) { return s.ageSeconds < 0 ? std::string() : Seconds(s.ageSeconds); }},
        {"zentrova_ups_link", "Whether the agent has a link to its UPS.", false,
         [](const MetricsSample& s) { return Flag(s.state.UPSReady); }},
        {"zentrova_ups_on_battery", "Whether the UPS runs on battery.", false,
         [](const MetricsSample& s) { return Flag(s.state.LedOnBattery); }},
        {"zentrova_ups_low_battery", "Whether the UPS battery is low.", false,
         [](const MetricsSample& s) { return Flag(s.state.LedLoBattery); }},
        {"zentrova_ups_overload", "Whether the UPS is overloaded or overheated.", false,
         [](const MetricsSample& s) { return Flag(s.state.LedOverLoad || s.state.EventOwerHeat); }},
        {"zentrova_ups_overheat", "Whether the UPS reports overheating.", false,
         [](const MetricsSample& s) { return Flag(s.state.EventOwerHeat); }},
        {"zentrova_protective_sequence", "Whether the agent's protective sequence is about to start or runs.", false,
         [](const MetricsSample& s) { return s.protective < 0 ? std::string() : Flag(s.protective > 0); }},
        {"zentrova_battery_date_seconds", "When the battery was last replaced, as a Unix time.", false,
         [](const MetricsSample& s) {
             // A text that is no date gives -1, which becomes an empty value and so no row.
             const long long t = BatteryDateSeconds(s.state.BatChDate.Load());
             return t < 0 ? std::string() : std::to_string(t);
         }},
        {"zentrova_ups_replace_battery", "Whether the UPS asks for a battery replacement.", false,
         [](const MetricsSample& s) { return Flag(s.state.LedReplaceBattery); }},
        {"zentrova_ups_calibrating", "Whether a runtime calibration runs.", false,
         [](const MetricsSample& s) { return Flag(s.state.LedCalibration); }},
        {"zentrova_input_voltage_volts", "Input voltage.", false,
         [](const MetricsSample& s) { return Decimal(s.state.InVoltage_); }},
        {"zentrova_input_frequency_hertz", "Input frequency.", false,
         [](const MetricsSample& s) { return std::to_string(s.state.Frequency); }},
        {"zentrova_output_voltage_volts", "Output voltage.", false,
         [](const MetricsSample& s) { return Decimal(s.state.OutVoltage_); }},
        {"zentrova_ups_load_percent", "Load in percent of the rated load.", false,
         [](const MetricsSample& s) { return Decimal(s.state.Loading_); }},
        {"zentrova_ups_temperature_celsius", "UPS temperature.", false,
         [](const MetricsSample& s) { return Decimal(s.state.Temperature_); }},
        {"zentrova_battery_charge_percent", "Battery charge.", false,
         [](const MetricsSample& s) { return std::to_string(s.state.BatteryCharge); }},
        {"zentrova_battery_voltage_volts", "Battery voltage.", false,
         [](const MetricsSample& s) { return Decimal(s.state.BatteryVoltage); }},
        {"zentrova_battery_runtime_seconds", "Predicted runtime on battery.", false,
         [](const MetricsSample& s) { return std::to_string(uint32_t{s.state.MaxTimeWork} * 60); }},
    };
    return kGauges;
}

} // namespace

// Takes exactly eight characters as dd/mm/yy. The size check and a scanf count of exactly three
// reject other shapes, since a fourth field would mean trailing text. Years read as 2000 to 2099,
// so 15/03/21 is 15 March 2021.
long long BatteryDateSeconds(const std::string& text) {
    unsigned dd = 0, mm = 0, yy = 0;
    char end = 0;
    if (text.size() != 8 || std::sscanf(text.c_str(), "%2u/%2u/%2u%c", &dd, &mm, &yy, &end) != 3)
        return -1;
    using namespace std::chrono;
    const year_month_day date{year{2000 + static_cast<int>(yy)}, month{mm}, day{dd}};
    // Rejects days that do not exist, such as 31/02/21.
    if (!date.ok())
        return -1;
    // sys_days counts days since 1970-01-01 UTC, so this is the Unix time of that midnight.
    return duration_cast<seconds>(sys_days{date}.time_since_epoch()).count();
}

std::string FormatMetrics(const std::vector<MetricsSample>& samples) {
    std::ostringstream out;
    for (const auto& g : Gauges()) {
        std::ostringstream rows;
        for (const auto& s : samples) {
            // measured needs an answer, a polled state and a link; linkKnown drops the link.
            const bool measured = s.up && s.state.DataInUpsStateIsReady && s.state.UPSReady;
            const bool linkKnown = s.up && s.state.DataInUpsStateIsReady;
            // zentrova_ups_link is the one gauge also written while the link is down, so a lost
            // link shows as 0, not as a missing row.
            if (!g.always && !(measured || (linkKnown && std::string(g.name) == "zentrova_ups_link")))
                continue;
            const std::string value = g.value(s);
            if (value.empty())
                continue;
            rows << g.name << "{ups=\"" << LabelValue(s.ups) << "\",line=\"" << LabelValue(s.line) << "\"} " << value
                 << '\n';
        }
        // A gauge with no rows gets no HELP or TYPE lines either.
        if (rows.str().empty())
            continue;
        out << "# HELP " << g.name << ' ' << g.help << "\n# TYPE " << g.name << " gauge\n" << rows.str();
    }
    return out.str();
}

} // namespace zentrova
