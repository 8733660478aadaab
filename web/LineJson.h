#pragma once
// A UPS line as the web gateway presents it, and its JSON: `line`, `name`, `state`, `age_s` and
// the variables under their NUT names, numbers as JSON numbers. A line without data carries its
// state and no variables, never zeros.
#include "shared/LineCache.h"
#include "web/LineStatus.h"

#include <string>
#include <vector>

namespace zentrova::web {

struct WebLine {
    int lineNo = 0;
    std::string name; // UPSName, or "ИБП N" when empty
    LineStatus status;
    LineView view;
};

WebLine MakeWebLine(const CachedLine& line, const LineView& view);
// The page's order: alarms first by rank, line order within a rank.
void SortForPage(std::vector<WebLine>& lines);
// One value of the line's variables, "" when it has none.
std::string Variable(const WebLine& line, const std::string& nutName);

std::string LineJson(const WebLine& line);
std::string LinesJson(const std::vector<WebLine>& lines);
// Points after sinceUnixS (seconds since 1970), oldest first: t, input_voltage, load,
// battery_charge, temperature.
std::string HistoryJson(const std::vector<TUpsDiagramPoint>& points, double sinceUnixS);
// A history point's time in seconds since 1970.
double PointTime(const TUpsDiagramPoint& point);

} // namespace zentrova::web
