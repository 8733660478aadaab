/*
 * Renders the index and detail pages as full HTML from WebLines, so they work without scripts. The
 * data-page, data-line, data-state and data-series attributes are the hooks the page script uses
 * to refresh them. Both pages share one card per line. Values from lines and logs pass through
 * HtmlEscape. Missing values show as a dash rather than zero.
 */
#include "web/PageHtml.h"

#include <cstdio>
#include <cstdlib>

namespace zentrova::web {
namespace {

// Any other word, meaning on_battery, overload or overheat, gets the warning sign.
const char* Icon(const std::string& word) {
    if (word == "online")
        return "\u2714"; // heavy check mark
    if (word == "off")
        return "\u25CB"; // white circle
    if (word == "no_link" || word == "agent_silent")
        return "\u2716"; // heavy multiplication x
    if (word == "low_battery")
        return "\u203C"; // double exclamation mark
    return "\u26A0";     // warning sign
}

// page goes into the attribute unescaped; each caller passes a fixed word.
std::string Head(const std::string& title, const std::string& page) {
    return "<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>" +
           HtmlEscape(title) +
           "</title><link rel=\"stylesheet\" href=\"/static/app.css\">"
           "<script src=\"/static/app.js\" defer></script></head>\n<body data-page=\"" +
           page + "\">\n";
}

std::string WithUnit(const std::string& value, const char* unit) {
    // The no-break space keeps number and unit on one line. An empty value shows a dash.
    return value.empty() ? "—" : HtmlEscape(value) + "\u00A0" + unit;
}

std::string Minutes(const std::string& seconds) {
    if (seconds.empty())
        return "—";
    // Whole seconds are turned into minutes with truncation: "150" gives "2 мин". Text that is not
    // a number reads as 0.
    return std::to_string(std::strtol(seconds.c_str(), nullptr, 10) / 60) + "\u00A0мин";
}

std::string Age(const WebLine& line) {
    if (line.view.ageMs < 0)
        return "нет ответа";
    // Truncated to whole seconds: 1999 ms gives "1 с назад".
    return std::to_string(line.view.ageMs / 1000) + "\u00A0с назад";
}

std::string Card(const WebLine& l) {
    const std::string n = std::to_string(l.lineNo);
    // status.word goes into class and data attributes unescaped; it is always one of
    // ClassifyLine's fixed words.
    std::string out = "<li class=\"card state-" + l.status.word + "\" data-line=\"" + n + "\" data-state=\"" +
                      l.status.word + "\">\n<h2><a href=\"/ups/" + n + "\">" + HtmlEscape(l.name) +
                      "</a></h2>\n<p class=\"state\"><span class=\"icon\" aria-hidden=\"true\">" + Icon(l.status.word) +
                      "</span> <span class=\"state-text\">" + HtmlEscape(l.status.text) + "</span></p>\n<dl>";
    const std::string charge = Variable(l, "battery.charge");
    out += "<dt>Заряд батареи</dt><dd>";
    // The meter is drawn only when a charge is known. The text after it repeats the value for
    // readers that ignore the meter.
    if (!charge.empty())
        out += "<meter min=\"0\" max=\"100\" low=\"30\" high=\"80\" optimum=\"100\" value=\"" + HtmlEscape(charge) +
               "\">" + HtmlEscape(charge) + " %</meter> ";
    out += WithUnit(charge, "%") + "</dd>";
    out += "<dt>Нагрузка</dt><dd>" + WithUnit(Variable(l, "ups.load"), "%") + "</dd>";
    out += "<dt>Входное напряжение</dt><dd>" + WithUnit(Variable(l, "input.voltage"), "В") + "</dd>";
    out += "<dt>Время работы от батареи</dt><dd>" + Minutes(Variable(l, "battery.runtime")) + "</dd>";
    out += "<dt>Температура</dt><dd>" + WithUnit(Variable(l, "ups.temperature"), "°C") + "</dd>";
    out += "<dt>Последний ответ</dt><dd>" + Age(l) + "</dd></dl></li>\n";
    return out;
}

// Any importance other than 2 or 3 reads as information.
const char* LevelText(int importance) {
    switch (importance) {
    case 3:
        return "критическое";
    case 2:
        return "важное";
    default:
        return "информация";
    }
}

} // namespace

std::string IndexPage(const std::vector<WebLine>& lines) {
    std::string out = Head("Zentrova: ИБП", "index");
    out += "<header><h1>Zentrova: ИБП</h1></header>\n"
           "<div id=\"announce\" class=\"visually-hidden\" role=\"status\" aria-live=\"assertive\"></div>\n"
           "<main><ul id=\"cards\" class=\"cards\">\n";
    for (const auto& l : lines)
        out += Card(l);
    out += "</ul></main>\n</body></html>\n";
    return out;
}

std::string DetailPage(const WebLine& line, const LineRecords* records, int logRows) {
    const std::string n = std::to_string(line.lineNo);
    std::string out = Head(line.name + ": Zentrova", "detail");
    out += "<header><p><a href=\"/\">← Все ИБП</a></p><h1>" + HtmlEscape(line.name) +
           "</h1></header>\n<main data-line=\"" + n + "\">\n<ul class=\"cards\">" + Card(line) +
           "</ul>\n<section><h2>За последние три часа</h2>\n<div class=\"charts\">";
    // The data-series names match HistoryJson's keys, which the script plots.
    static const char* kCharts[][3] = {{"input_voltage", "Входное напряжение", "В"},
                                       {"load", "Нагрузка", "%"},
                                       {"battery_charge", "Заряд батареи", "%"},
                                       {"temperature", "Температура", "°C"}};
    for (const auto& c : kCharts)
        out += std::string("<figure class=\"chart\" data-series=\"") + c[0] + "\" data-unit=\"" + c[2] +
               "\"><figcaption>" + c[1] + ", " + c[2] + "</figcaption><div class=\"plot\"></div></figure>";
    // The charts come before the long table of variables, so they show without scrolling.
    out += "</div></section>\n<section><h2>Параметры</h2>\n<table id=\"vars\">";
    // Without measured data the table carries the state text, which says why it is empty.
    if (line.status.measured)
        for (const auto& [name, value] : line.view.last->vars)
            out += "<tr><th scope=\"row\">" + HtmlEscape(name) + "</th><td>" + HtmlEscape(value) + "</td></tr>";
    else
        out += "<tr><td>Нет данных: " + HtmlEscape(line.status.text) + "</td></tr>";
    out += "</table></section>\n<section><h2>Журнал</h2>\n<ol id=\"log\" class=\"log\">";
    // records is null, or the log has not arrived yet, before the first fetch has finished.
    if (records && records->logKnown) {
        int shown = 0;
        for (const auto& row : records->log) {
            // At most logRows rows are shown, in the cache's order. A logRows of 0 or less shows
            // none.
            if (shown++ >= logRows)
                break;
            // Importance outside 1 to 3 is shown as level 1.
            const int level = row.importance >= 1 && row.importance <= 3 ? row.importance : 1;
            out += "<li class=\"level-" + std::to_string(level) + "\"><span class=\"icon\" aria-hidden=\"true\">" +
                   (level == 3   ? "\u203C"
                    : level == 2 ? "\u26A0"
                                 : "\u2139") +
                   "</span> <span class=\"visually-hidden\">" + LevelText(level) + ": </span>" + HtmlEscape(row.text) +
                   "</li>";
        }
    } else {
        out += "<li>Журнал агента пока не получен.</li>";
    }
    out += "</ol></section>\n</main>\n</body></html>\n";
    return out;
}

std::string NotFoundPage() {
    return Head("Не найдено: Zentrova", "none") +
           "<main><h1>Не найдено</h1><p><a href=\"/\">Все ИБП</a></p></main></body></html>\n";
}

} // namespace zentrova::web
