/*
 * Builds the Prometheus text exposition from a list of samples, one per agent. A static table of
 * gauges pairs each metric's name and help text with a function that reads its value from a
 * sample. FormatMetrics walks that table in order and, for each gauge, collects one row per
 * qualifying sample, writing the HELP and TYPE header only when at least one row came out. Values
 * held in hundredths are written as decimals and the rest as integers.
 */
#include "tools/zentrovactl/MetricsFormat.h"

#include <functional>
#include <sstream>

namespace zentrova::ctl {
namespace {

// Escapes a label value as the exposition format requires: backslash, double quote and line feed
// become two-character escapes, and every other byte is copied as is. A UPS name holding a quote
// therefore cannot end the label early.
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

// Writes hundredths as a decimal with two digits after the point, using no floating point: 1234
// gives "12" + "." + "34" = "12.34", and 1205 gives "12.05" because a remainder under 10 gets a
// leading zero.
std::string Decimal(uint32_t hundredths) {
    std::string s = std::to_string(hundredths / 100) + ".";
    uint32_t frac = hundredths % 100;
    return s + (frac < 10 ? "0" : "") + std::to_string(frac);
}

// One metric: its name and help text, and how its value is read from a sample.
struct Gauge {
    const char* name;
    const char* help;
    // Only for an agent that answered with a polled state and a link to its UPS, unless always.
    bool always;
    // Returns the text written after the labels on the sample's row.
    std::function<std::string(const MetricsSample&)> value;
};

std::string Flag(bool b) {
    return b ? "1" : "0";
}

const std::vector<Gauge>& Gauges() {
    // Built once on the first call, and its order is the order of the output blocks. The overload
    // gauge also reports 1 on EventOwerHeat. The runtime gauge widens MaxTimeWork, given in
    // minutes, to uint32_t before multiplying by 60, so 90 minutes becomes 5400 seconds.
    static const std::vector<Gauge> kGauges = {
        {"zentrova_up", "Whether the agent answered (1) or not (0).", true,
         [](const MetricsSample& s) { return Flag(s.up); }},
        {"zentrova_ups_link", "Whether the agent has a link to its UPS.", false,
         [](const MetricsSample& s) { return Flag(s.state.UPSReady); }},
        {"zentrova_ups_on_battery", "Whether the UPS runs on battery.", false,
         [](const MetricsSample& s) { return Flag(s.state.LedOnBattery); }},
        {"zentrova_ups_low_battery", "Whether the UPS battery is low.", false,
         [](const MetricsSample& s) { return Flag(s.state.LedLoBattery); }},
        {"zentrova_ups_overload", "Whether the UPS is overloaded or overheated.", false,
         [](const MetricsSample& s) { return Flag(s.state.LedOverLoad || s.state.EventOwerHeat); }},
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

std::string FormatMetrics(const std::vector<MetricsSample>& samples) {
    std::ostringstream out;
    for (const auto& g : Gauges()) {
        std::ostringstream rows;
        for (const auto& s : samples) {
            // measured needs an answering agent, ready data and a UPS link, while linkKnown drops
            // the link condition. So zentrova_ups_link can report 0: an agent that answered with
            // ready data but UPSReady false gets zentrova_up 1, zentrova_ups_link 0 and no other
            // gauge.
            const bool measured = s.up && s.state.DataInUpsStateIsReady && s.state.UPSReady;
            const bool linkKnown = s.up && s.state.DataInUpsStateIsReady;
            if (!g.always && !(measured || (linkKnown && std::string(g.name) == "zentrova_ups_link")))
                continue;
            rows << g.name << "{ups=\"" << LabelValue(s.ups) << "\",line=\"" << LabelValue(s.line) << "\"} "
                 << g.value(s) << '\n';
        }
        // A gauge with no qualifying sample is left out entirely, header included; zentrova_up has
        // a row whenever samples is not empty.
        if (rows.str().empty())
            continue;
        out << "# HELP " << g.name << ' ' << g.help << "\n# TYPE " << g.name << " gauge\n" << rows.str();
    }
    return out.str();
}

} // namespace zentrova::ctl
