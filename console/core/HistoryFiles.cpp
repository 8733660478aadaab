/*
 * Turns a fetched history or a set of log rows into files. The text forms are semicolon-separated,
 * end lines with CRLF and are converted to CP1251; the workbook is written through libxlsxwriter.
 * Times are day counts from 1899-12-30, with the fraction giving the time of day. The xlsx writer
 * builds the workbook in a temporary file beside the target and renames it over the target only
 * after the workbook closed without error.
 */
#include "console/core/HistoryFiles.h"

#include "shared/Cp1251.h"
#include "shared/FileIo.h"

#include <xlsxwriter.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zentrova::console {
namespace {

constexpr const char* kHistoryHeader = "DateTime;InV;Loading;BatteryCharge;Temperature";

std::string Two(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

} // namespace

std::string HistoryFiles::PointTimeText(TDateTime time) {
    using namespace std::chrono;
    if (!std::isfinite(time))
        return "?";
    // The count of days is local time already, so the calendar arithmetic needs no time zone.
    double whole = std::floor(time);
    // The fraction is rounded to whole milliseconds. A value so close to midnight that it rounds
    // to 86400000 rolls into the next day, so 1.9999999999 prints as 01.01.1900.
    long long ms = std::llround((time - whole) * 86400000.0);
    long long days = static_cast<long long>(whole);
    if (ms >= 86400000) {
        ++days;
        ms -= 86400000;
    }
    // Day 2 is 1900-01-01, which is 1899-12-30 plus two days.
    year_month_day date{sys_days{year{1899} / December / 30} + std::chrono::days{days}};
    std::string text = Two(static_cast<unsigned>(date.day())) + "." + Two(static_cast<unsigned>(date.month())) + "." +
                       std::to_string(static_cast<int>(date.year()));
    // A value with no fraction prints as the date alone; a fraction of .5 adds 12:00:00.
    if (ms == 0)
        return text;
    // Leftover milliseconds are dropped from the clock part, not rounded.
    long long seconds = ms / 1000;
    return text + " " + Two(static_cast<int>(seconds / 3600)) + ":" + Two(static_cast<int>(seconds / 60 % 60)) + ":" +
           Two(static_cast<int>(seconds % 60));
}

std::string HistoryFiles::HistoryText(const std::vector<TUpsDiagramPoint>& points) {
    // No points give an empty text, without even the header.
    if (points.empty())
        return {};
    std::string text;
    text.reserve(points.size() * 48 + 64);
    text += kHistoryHeader;
    text += "\r\n";
    for (const TUpsDiagramPoint& p : points) {
        text += PointTimeText(p.DateTime);
        for (int v : {p.AVal, p.ALoading, p.ABatteryCharge, p.ATemperature})
            text += ";" + std::to_string(v);
        // Every data row ends with a semicolon after its last value, while the header does not.
        text += ";\r\n";
    }
    return Utf8ToCp1251(text);
}

std::string HistoryFiles::LogText(const std::vector<LogRow>& rows) {
    std::string text;
    // Each log row is its icon number, a semicolon and its text; the whole text is converted from
    // UTF-8 at the end.
    for (const LogRow& row : rows)
        text += std::to_string(row.Icon) + ";" + row.Text + "\r\n";
    return Utf8ToCp1251(text);
}

bool HistoryFiles::WriteWhole(const std::string& path, const std::string& bytes, std::string& error) {
    // errno is cleared first, so a failure that sets no errno gets no stale reason added.
    errno = 0;
    if (ReplaceFile(path, bytes, 0644, false))
        return true;
    int err = errno;
    error = "Не удалось записать файл " + path + (err ? std::string(": ") + std::strerror(err) : std::string()) + ".";
    return false;
}

bool HistoryFiles::WriteHistoryXlsx(const std::string& path, const std::vector<TUpsDiagramPoint>& points,
                                    std::string& error) {
    std::string temporary = path + ".XXXXXX";
    // mkstemp replaces the six X with a unique suffix and creates the file in the target's folder,
    // so the later rename stays on one file system. The descriptor is closed because the workbook
    // opens the file by name.
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        error = "Не удалось создать файл в папке " + FolderOf(path) + ": " + std::strerror(errno) + ".";
        return false;
    }
    ::close(fd);
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE; // rows go out as they are written: 3000 rows need no table in memory
    lxw_workbook* book = workbook_new_opt(temporary.c_str(), &options);
    if (!book) {
        ::unlink(temporary.c_str());
        error = "Не удалось начать книгу " + path + ".";
        return false;
    }
    lxw_worksheet* sheet = workbook_add_worksheet(book, "История");
    lxw_format* heading = workbook_add_format(book);
    format_set_bold(heading);
    lxw_format* when = workbook_add_format(book);
    format_set_num_format(when, "dd.mm.yyyy hh:mm:ss");
    lxw_format* tenths = workbook_add_format(book);
    format_set_num_format(tenths, "0.0");
    worksheet_set_column(sheet, 0, 0, 20, nullptr);
    worksheet_set_column(sheet, 1, 4, 18, nullptr);
    const char* headings[] = {"Дата и время", "Вх.напряжение, В", "Нагрузка, %", "Заряд батареи, %", "Температура, °C"};
    for (lxw_col_t c = 0; c < 5; ++c)
        worksheet_write_string(sheet, 0, c, headings[c], heading);
    lxw_row_t row = 1;
    for (const TUpsDiagramPoint& p : points) {
        // The spreadsheet's serial date counts days from the same 1899-12-30 as the records do.
        worksheet_write_number(sheet, row, 0, p.DateTime, when);
        lxw_col_t c = 1;
        for (int v : {p.AVal, p.ALoading, p.ABatteryCharge, p.ATemperature})
            worksheet_write_number(sheet, row, c++, v / 10.0, tenths);
        ++row;
    }
    // workbook_close assembles the file, so a failed write is reported here.
    lxw_error result = workbook_close(book);
    if (result != LXW_NO_ERROR) {
        ::unlink(temporary.c_str());
        error = std::string("Не удалось записать книгу ") + path + ": " + lxw_strerror(result) + ".";
        return false;
    }
    ::chmod(temporary.c_str(), 0644);
    // rename replaces an existing target in one step. On failure the temporary file is removed so
    // no stray file stays beside the target.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temporary.c_str());
        error = "Не удалось записать файл " + path + ": " + std::strerror(err) + ".";
        return false;
    }
    return true;
}

} // namespace zentrova::console
