// The headless scan's log stream on a terminal: the status line (the port being probed) is drawn
// below the final lines and overwritten in place, and the final lines stay as they are.
#include "configurator/core/HeadlessScan.h"

#include "tests/configurator/unit/SearchFakes.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace zentrova::tessbar {
namespace {

using namespace test;

std::string ReadAll(FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        s.append(buffer, n);
    return s;
}

TEST(HeadlessScan, ProgressOnATerminalIsOverwrittenAndLeavesTheLogIntact) {
    zentrova::test::TempProgramFolder folder;
    folder.WriteData("Tessbar.ini", "[ComPorts]\nCOM1=/fake/1\nCOM2=/fake/2\n");
    std::filesystem::create_directories(folder.Path() + "/none");
    zentrova::test::FakeSleeper sleeper;
    FakeLines lines{sleeper};
    lines.Add("/fake/2", [](const std::string& r) { return r == "Y" ? "SM" : r == "\x01" ? "Vestra-XR 750" : ""; });
    TableModbus modbus;
    TableSnmp snmp;
    RecordingService service;
    std::atomic<bool> stop{false};
    FILE* out = std::tmpfile();
    FILE* log = std::tmpfile();
    ASSERT_TRUE(out && log);
    HeadlessDeps deps{lines, sleeper, modbus, snmp, service, stop, folder.DataPath("Tessbar.ini"), {}, out, log};
    deps.folders.byId = deps.folders.dev = folder.Path() + "/none";
    deps.progress = true;
    HeadlessOptions options;
    options.ports = 2;
    options.modbus = false;
    EXPECT_EQ(RunHeadlessScan(options, deps), 0);

    // What the terminal shows once "\r\033[K" (back to the line's start, erase it) has done its work.
    const std::string raw = ReadAll(log);
    std::string screen;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw.compare(i, 4, "\r\033[K") == 0) {
            screen.erase(screen.rfind('\n') == std::string::npos ? 0 : screen.rfind('\n') + 1);
            i += 3;
        } else {
            screen += raw[i];
        }
    }
    EXPECT_EQ(screen, "Поиск ИБП...\nCOM2...ok\nПоиск ИБП завершен...\n");
    EXPECT_NE(raw.find("Поиск ИБП... COM1, порт 1 из 2\r\033[KПоиск ИБП... COM2, порт 2 из 2\r\033[K"),
              std::string::npos);
    EXPECT_EQ(ReadAll(out), "COM2\tVestra-XR 750\n");
    std::fclose(out);
    std::fclose(log);
}

} // namespace
} // namespace zentrova::tessbar
