#pragma once
// The files the charts and the log tab save: the history as text and as a spreadsheet, the log as
// text. The texts are built whole in memory and a file is replaced whole (temporary and rename),
// so a failure leaves an existing file as it was.
#include "console/core/LogFetch.h"

#include "shared/Records.h"

#include <string>
#include <vector>

namespace zentrova::console {

class HistoryFiles {
public:
    // "dd.MM.yyyy HH:mm:ss" in local time, the date alone when the point is exactly midnight.
    static std::string PointTimeText(TDateTime time);

    // Windows-1251 with CR LF: the header "DateTime;InV;Loading;BatteryCharge;Temperature", then one
    // line per point, "<time>;<AVal>;<ALoading>;<ABatteryCharge>;<ATemperature>;" in tenths. No
    // points, no header: the file is empty.
    static std::string HistoryText(const std::vector<TUpsDiagramPoint>& points);

    // Windows-1251 with CR LF: "<icon>;<text>" per row, in list order.
    static std::string LogText(const std::vector<LogRow>& rows);

    // Replaces path with bytes; on failure error says why, in words for the user.
    static bool WriteWhole(const std::string& path, const std::string& bytes, std::string& error);

    // The spreadsheet: row 1 the headings, point n in row n + 1 (its date and time, then input
    // voltage, load, battery charge and temperature in units, not tenths). Written to a temporary
    // in the same folder and renamed over path.
    static bool WriteHistoryXlsx(const std::string& path, const std::vector<TUpsDiagramPoint>& points,
                                 std::string& error);
};

} // namespace zentrova::console
