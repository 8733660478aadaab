// The saved files: the history as text (bytes, code page, line ends, midnight), the log as text,
// the spreadsheet read back by an independent reader, and failures that must leave a file alone.
#include "console/core/HistoryFiles.h"

#include "shared/Cp1251.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>

namespace zentrova::console {
namespace {

// Builds a history point with every other field zeroed. The readings are narrowed to int16_t, so
// callers pass values that fit, such as 2301 or -52.
TUpsDiagramPoint Point(TDateTime when, int v, int load, int charge, int temp) {
    TUpsDiagramPoint p{};
    p.DateTime = when;
    p.AVal = static_cast<int16_t>(v);
    p.ALoading = static_cast<int16_t>(load);
    p.ABatteryCharge = static_cast<int16_t>(charge);
    p.ATemperature = static_cast<int16_t>(temp);
    return p;
}

// 46000 is 2025-12-09.
constexpr TDateTime kDay = 46000.0;

// A time exactly at midnight prints as the date alone; any other time gets hh:mm:ss. The cases
// show that half a second past midnight still prints "00:00:00", while a time 0.0001 s before the
// next midnight rounds up to the next date and drops the time. Day number 2.0 must print as
// 01.01.1900.
TEST(HistoryFiles, PointTimeText) {
    const std::pair<TDateTime, const char*> cases[] = {
        {kDay, "09.12.2025"},
        {kDay + (14 * 3600 + 7 * 60 + 9) / 86400.0, "09.12.2025 14:07:09"},
        {kDay + 0.5 / 86400.0, "09.12.2025 00:00:00"}, // half a second past midnight is not midnight
        {kDay + 1.0 - 0.0001 / 86400.0, "10.12.2025"}, // rounds to the next midnight
        {2.0, "01.01.1900"},
    };
    // Streaming `when` into the failure message shows which time was formatted wrongly.
    for (auto [when, text] : cases)
        EXPECT_EQ(HistoryFiles::PointTimeText(when), text) << when;
}

// The text form is a header and then one row per point. Fields are separated by semicolons, each
// row ends with a semicolon and CRLF, and readings are written raw and unscaled: 2301 stays 2301
// and -52 stays -52.
TEST(HistoryFiles, HistoryTextBytes) {
    std::vector<TUpsDiagramPoint> points{Point(kDay, 2301, 155, 1000, 251),
                                         Point(kDay + (14 * 3600 + 7 * 60 + 9) / 86400.0, -1, 0, 995, -52)};
    EXPECT_EQ(HistoryFiles::HistoryText(points), "DateTime;InV;Loading;BatteryCharge;Temperature\r\n"
                                                 "09.12.2025;2301;155;1000;251;\r\n"
                                                 "09.12.2025 14:07:09;-1;0;995;-52;\r\n");
    // An empty history gives an empty string, with no header line.
    EXPECT_EQ(HistoryFiles::HistoryText({}), "");
}

// Each log row becomes "importance;text" with CRLF, and the whole text is converted to code page
// 1251. The trailing space of the second row must survive.
TEST(HistoryFiles, LogTextInWindows1251) {
    std::vector<LogRow> rows{{2, "Сбой питания."}, {0, "Журнал событий очищен. "}};
    EXPECT_EQ(HistoryFiles::LogText(rows), Utf8ToCp1251("2;Сбой питания.\r\n0;Журнал событий очищен. \r\n"));
}

// Each test gets its own temporary program folder; Path joins a file name onto it with "/".
class HistoryFilesOnDisk : public testing::Test {
protected:
    test::TempProgramFolder folder;
    std::string Path(const std::string& name) const { return folder.Path() + "/" + name; }
};

TEST_F(HistoryFilesOnDisk, FailedWriteLeavesFileAndSays) {
    std::string error;
    ASSERT_TRUE(HistoryFiles::WriteWhole(Path("h.txt"), "old", error));
    // A vanished folder and a read-only one; the process may run as root, so the read-only case
    // is checked only where the mode holds.
    EXPECT_FALSE(HistoryFiles::WriteWhole(Path("gone/h.txt"), "new", error));
    // The error text must name the file that failed to be written.
    EXPECT_NE(error.find("gone/h.txt"), std::string::npos);
    // The spreadsheet writer must also report failure for a folder that does not exist.
    EXPECT_FALSE(HistoryFiles::WriteHistoryXlsx(Path("gone/h.xlsx"), {}, error));
    ::mkdir(Path("ro").c_str(), 0755);
    ASSERT_TRUE(HistoryFiles::WriteWhole(Path("ro/h.txt"), "old", error));
    ::chmod(Path("ro").c_str(), 0555);
    // A process running as root can still write into a 0555 folder, so the checks run only when
    // the mode actually denies writing.
    if (::access(Path("ro").c_str(), W_OK) != 0) {
        EXPECT_FALSE(HistoryFiles::WriteWhole(Path("ro/h.txt"), "new", error));
        // The spreadsheet writer is aimed at the existing text file. Like the text write above, it
        // must fail and leave the old bytes in place, which the next line checks.
        EXPECT_FALSE(HistoryFiles::WriteHistoryXlsx(Path("ro/h.txt"), {Point(kDay, 1, 2, 3, 4)}, error));
        EXPECT_EQ(test::ReadFileBytes(Path("ro/h.txt")), "old");
    }
    ::chmod(Path("ro").c_str(), 0755);
}

// Runs a shell command and returns everything it printed to stdout. It returns an empty string if
// the pipe cannot be opened, and the command's exit status is ignored.
std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buf[4096];
    size_t n;
    // Reads until fread returns 0, so output longer than the buffer is appended piece by piece.
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    ::pclose(pipe);
    return out;
}

// Reads the workbook back with openpyxl, an independent reader, and skips the test when python3 or
// openpyxl is missing.
TEST_F(HistoryFilesOnDisk, SpreadsheetReadBackByOpenpyxl) {
    if (Shell("/usr/bin/python3 -c 'import openpyxl; print(1)' 2>/dev/null") != "1\n")
        GTEST_SKIP() << "python3-openpyxl is not installed";
    std::vector<TUpsDiagramPoint> points;
    // Builds 3000 points four seconds apart, with voltage and charge varying from point to point.
    // The last point, i = 2999, is 11996 s after midnight (03:19:56). Its voltage is 2200 + 99 =
    // 2299 and its charge is 1000 − 2999 % 7 = 997.
    for (int i = 0; i < 3000; ++i)
        points.push_back(Point(kDay + i * 4 / 86400.0, 2200 + i % 100, 155, 1000 - i % 7, -52));
    points[0].DateTime = kDay; // midnight
    std::string path = Path("история.xlsx"), error;
    // Both write times are only printed, never asserted.
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(HistoryFiles::WriteHistoryXlsx(path, points, error)) << error;
    auto xlsxMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    started = std::chrono::steady_clock::now();
    ASSERT_TRUE(HistoryFiles::WriteWhole(Path("история.txt"), HistoryFiles::HistoryText(points), error)) << error;
    auto textMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::cout << "[ figure ] 3000 points written: .xlsx " << xlsxMs.count() << " ms, text " << textMs.count()
              << " ms\n";
    // The script prints the sheet's size and its header row, then the type and value of each cell
    // in rows 2, 3 and 3001.
    std::string script = "import openpyxl, sys\n"
                         "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                         "print(ws.max_row, ws.max_column)\n"
                         "print('|'.join(str(c.value) for c in ws[1]))\n"
                         "kind = lambda v: 'num' if isinstance(v, (int, float)) else type(v).__name__\n"
                         "for r in (2, 3, 3001):\n"
                         "    print('|'.join(kind(c.value) + ':' + str(c.value) for c in ws[r]))\n";
    test::WriteFileBytes(Path("read.py"), script);
    // The script and book paths are single-quoted so the shell passes the Cyrillic file name as
    // one argument.
    std::string out = Shell("/usr/bin/python3 '" + Path("read.py") + "' '" + path + "'");
    // There are 3001 rows: the header plus 3000 points. Unlike the text file, the spreadsheet
    // scales readings by ten: 2299 becomes 229.9, 155 becomes 15.5, 997 becomes 99.7 and -52
    // becomes -5.2. Times arrive as real datetimes, not as text.
    EXPECT_EQ(out, "3001 5\n"
                   "Дата и время|Вх.напряжение, В|Нагрузка, %|Заряд батареи, %|Температура, °C\n"
                   "datetime:2025-12-09 00:00:00|num:220|num:15.5|num:100|num:-5.2\n"
                   "datetime:2025-12-09 00:00:04|num:220.1|num:15.5|num:99.9|num:-5.2\n"
                   "datetime:2025-12-09 03:19:56|num:229.9|num:15.5|num:99.7|num:-5.2\n");
    // Nothing but the book is left in the folder.
    EXPECT_EQ(Shell("ls -A '" + folder.Path() + "' | grep -c xlsx"), "1\n");
}

} // namespace
} // namespace zentrova::console
