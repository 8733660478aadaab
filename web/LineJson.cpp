/*
 * Turns a cached UPS line and its view into a WebLine, orders lines for the page and writes them,
 * and history points, as JSON. A line's status comes from ClassifyLine, and its variables are
 * written only when that status says they are measured. Whether a variable goes out as a JSON
 * number is looked up in a table built from the shared state-value list.
 */
#include "web/LineJson.h"

#include "shared/DateTime.h"
#include "shared/JsonText.h"
#include "shared/UpsStateValues.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

namespace zentrova::web {
namespace {

// Whether a variable is a number, by its row in the shared table: a serial number of digits stays a text.
bool IsNumber(const std::string& name) {
    // Built once, on first use, from a state with data and link marked ready, for connect types 1
    // and 4. A name listed under both takes its kind from type 4, the later pass. Names in neither
    // are texts.
    static const std::map<std::string, bool> kKinds = [] {
        std::map<std::string, bool> kinds;
        TUpsState s{};
        s.DataInUpsStateIsReady = s.UPSReady = true;
        for (uint8_t type : {uint8_t{1}, uint8_t{4}}) {
            s.UpsConnectType = type;
            for (const auto& v : StateValues(s))
                kinds[v.name] = v.kind != StateValue::Text;
        }
        return kinds;
    }();
    auto it = kKinds.find(name);
    // An unknown name counts as text and is quoted.
    return it != kKinds.end() && it->second;
}

std::string Tenths(int v) {
    char buf[24];
    // Example: 235 gives "23.5", and -5 gives "-0.5".
    std::snprintf(buf, sizeof buf, "%.1f", v / 10.0);
    return buf;
}

} // namespace

WebLine MakeWebLine(const CachedLine& line, const LineView& view) {
    WebLine w;
    w.lineNo = line.lineNo;
    w.name = line.name.empty() ? "ИБП " + std::to_string(line.lineNo) : line.name;
    w.status = ClassifyLine(view);
    w.view = view;
    return w;
}

void SortForPage(std::vector<WebLine>& lines) {
    // Rank 0 comes first. Equal ranks fall back to line number, so the order does not depend on
    // the input order.
    std::stable_sort(lines.begin(), lines.end(), [](const WebLine& a, const WebLine& b) {
        return a.status.rank != b.status.rank ? a.status.rank < b.status.rank : a.lineNo < b.lineNo;
    });
}

std::string Variable(const WebLine& line, const std::string& nutName) {
    // measured is true only after ClassifyLine has found view.last set, so last is not
    // dereferenced when it is empty.
    if (!line.status.measured)
        return {};
    // The first variable with that name wins.
    for (const auto& [name, value] : line.view.last->vars)
        if (name == nutName)
            return value;
    return {};
}

std::string LineJson(const WebLine& line) {
    std::string out = "{\"line\":" + std::to_string(line.lineNo) + ",\"name\":" + JsonQuote(line.name) +
                      ",\"state\":" + JsonQuote(line.status.word) + ",\"state_text\":" + JsonQuote(line.status.text) +
                      ",\"rank\":" + std::to_string(line.status.rank);
    // A negative age means no answer time, and the key is left out. Example: 1234 ms gives "1.2".
    if (line.view.ageMs >= 0) {
        char age[32];
        std::snprintf(age, sizeof age, "%.1f", line.view.ageMs / 1000.0);
        out += ",\"age_s\":" + std::string(age);
    }
    if (line.status.measured) {
        for (const auto& [name, value] : line.view.last->vars) {
            out += "," + JsonQuote(name) + ":";
            // An empty numeric value is quoted as "" so the JSON stays valid.
            out += IsNumber(name) && !value.empty() ? value : JsonQuote(value);
        }
    }
    return out + "}";
}

std::string LinesJson(const std::vector<WebLine>& lines) {
    std::string out = "[";
    for (size_t i = 0; i < lines.size(); ++i)
        out += (i ? ",\n" : "") + LineJson(lines[i]);
    return out + "]\n";
}

double PointTime(const TUpsDiagramPoint& point) {
    using namespace std::chrono;
    // Milliseconds are kept, so t carries fractions of a second before the whole-second rounding
    // below.
    return duration_cast<milliseconds>(FromDateTime(point.DateTime).time_since_epoch()).count() / 1000.0;
}

std::string HistoryJson(const std::vector<TUpsDiagramPoint>& points, double sinceUnixS) {
    std::string out = "[";
    bool first = true;
    for (const auto& p : points) {
        const double t = PointTime(p);
        // Strictly later than sinceUnixS, so a client that passes its last t gets only newer
        // points. The output keeps the input order.
        if (t <= sinceUnixS)
            continue;
        char time[32];
        // Rounded to whole seconds: 1700000000.6 gives 1700000001.
        std::snprintf(time, sizeof time, "%.0f", t);
        out += std::string(first ? "" : ",\n") + "{\"t\":" + time + ",\"input_voltage\":" + Tenths(p.AVal) +
               ",\"load\":" + Tenths(p.ALoading) + ",\"battery_charge\":" + Tenths(p.ABatteryCharge) +
               ",\"temperature\":" + Tenths(p.ATemperature) + "}";
        first = false;
    }
    return out + "]\n";
}

} // namespace zentrova::web
