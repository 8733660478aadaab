// The searches against scripted lines: the exact search log, the pauses, the rows handed over,
// the devices beyond the COM ports, and lines that misbehave.
#include "configurator/core/UpsSearch.h"

#include "tests/configurator/unit/SearchFakes.h"
#include "tests/support/TestSupport.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>

namespace zentrova::tessbar {
namespace {

using namespace test;
using zentrova::test::FakeSleeper;
using zentrova::test::TempProgramFolder;

// Answers exactly two requests; anything else, including an empty request, gets "NA\r\n".
std::string SmartUps(const std::string& request) {
    if (request == "Y")
        return "SM\r\n";
    if (request == "\x01")
        return "Vestra-XR 1500\r\n";
    return "NA\r\n";
}

// Each test gets a fresh temporary folder; the ini maps COM1 to COM4 onto /fake/1 to /fake/4. The
// by-id and dev folders start empty, so only devices a test creates there count as other devices.
class UpsSearchTest : public testing::Test {
protected:
    void SetUp() override {
        folder.WriteData("Tessbar.ini", "[ComPorts]\nCOM1=/fake/1\nCOM2=/fake/2\nCOM3=/fake/3\nCOM4=/fake/4\n");
        setup.settingFile = folder.DataPath("Tessbar.ini");
        setup.folders.byId = folder.Path() + "/by-id";
        setup.folders.dev = folder.Path() + "/dev";
        std::filesystem::create_directories(setup.folders.byId);
        std::filesystem::create_directories(setup.folders.dev);
    }
    // Sums every pause the sleeper recorded, in milliseconds.
    int PauseTotal() const {
        auto p = sleeper.Pauses();
        return std::accumulate(p.begin(), p.end(), 0);
    }
    TempProgramFolder folder;
    FakeSleeper sleeper;
    FakeLines lines{sleeper};
    RecordingHost host;
    TableModbus modbus;
    // Passed to the search by reference, so a test can clear active mid-scan and check it once the
    // scan ends.
    std::atomic<bool> active{false}, stop{false};
    // Members initialise in declaration order, so every reference handed to the search already
    // points at a constructed member. setup is declared later and only reaches the search through
    // Prepare.
    UpsSearch search{lines, sleeper, host, modbus, active, stop};
    SearchSetup setup;
};

// Only /fake/3 is added, so COM1, COM2 and COM4 fail to open, and the scan still goes on to COM4
// after finding the UPS.
TEST_F(UpsSearchTest, SmartUpsOnTheThirdPortAmongMissingOnes) {
    lines.Add("/fake/3", SmartUps);
    search.Prepare(setup);
    EXPECT_TRUE(search.SearchUPSonComPort());
    EXPECT_EQ(host.lines, (std::vector<std::string>{"Поиск ИБП...", "COM3...ok", "Поиск ИБП завершен..."}));
    ASSERT_EQ(host.found.size(), 1u);
    EXPECT_EQ(host.found[0].connect, "COM3");
    EXPECT_EQ(host.found[0].name, "Vestra-XR 1500");
    EXPECT_TRUE(host.found[0].mapCom.empty());
    EXPECT_TRUE(host.Wrote("COM1...Ошибка открытия"));
    EXPECT_TRUE(host.Wrote("COM3...Поиск ИБП"));
    EXPECT_EQ(lines.baud, 2400);
    // 3 x (500 + 100) for the missing ports, 500 + 300 + 2 x 250 for the UPS.
    EXPECT_EQ(sleeper.Pauses(), (std::vector<int>{500, 100, 500, 100, 500, 300, 250, 250, 500, 100}));
    // Three missing ports at 600 ms each make 1800, and the UPS adds 500 + 300 + 250 + 250 = 1300.
    EXPECT_EQ(PauseTotal(), 3100);
    // The status bar counts the ports: the one being probed and how many there are.
    EXPECT_EQ(host.statuses, (std::vector<std::string>{
                                 "Поиск ИБП...", "Поиск ИБП... COM1, порт 1 из 4", "Поиск ИБП... COM2, порт 2 из 4",
                                 "Поиск ИБП... COM3, порт 3 из 4", "Поиск ИБП... COM4, порт 4 из 4", ""}));
    // The search clears the shared flag itself when the scan ends.
    EXPECT_FALSE(active);
}

// COM2 misbehaves in a different way in each case while COM4 holds a working UPS, so each case
// checks that the scan gets past COM2 and still finds COM4.
TEST_F(UpsSearchTest, LinesThatMisbehaveFindNothingAndTheScanGoesOn) {
    struct Case {
        const char* name;
        FakeLines::Responder responder;
        bool timeout;
        const char* wrote;
    } cases[] = {
        {"garbage", [](const std::string&) { return std::string("\xff\x00#x", 4); }, false, "COM2...Поиск ИБП"},
        {"flood", [](const std::string&) { return std::string(5000, 'S'); }, false, "COM2...Поиск ИБП"},
        {"silent", [](const std::string&) { return std::string(); }, false, "COM2...Поиск ИБП"},
        {"timeout", SmartUps, true, "/fake/2...Ошибка записи в порт"},
    };
    // Each case builds its own lines, host and search so logs and open lists do not mix; the
    // sleeper and the ModBus table are shared.
    for (const auto& c : cases) {
        FakeLines l(sleeper);
        RecordingHost h;
        UpsSearch s(l, sleeper, h, modbus, active, stop);
        l.Add("/fake/2", c.responder);
        l.Add("/fake/4", SmartUps);
        // In the timeout case the port opens but every exchange times out, and the error is logged
        // under the device path rather than the COM name.
        if (c.timeout)
            l.TimeOut("/fake/2");
        s.Prepare(setup);
        EXPECT_TRUE(s.SearchUPSonComPort()) << c.name;
        ASSERT_EQ(h.found.size(), 1u) << c.name;
        EXPECT_EQ(h.found[0].connect, "COM4") << c.name;
        EXPECT_TRUE(h.Wrote(c.wrote)) << c.name;
    }
}

// The existing line is given in lower case and still matches COM3. The UPS is reported as already
// in the table, nothing is handed over, and the call returns false.
TEST_F(UpsSearchTest, RepeatedSearchDoesNotAddAConnectStringThatIsAlreadyALine) {
    lines.Add("/fake/3", SmartUps);
    setup.lineConnects = {"com3"};
    search.Prepare(setup);
    EXPECT_FALSE(search.SearchUPSonComPort());
    EXPECT_TRUE(host.found.empty());
    EXPECT_TRUE(host.Wrote("COM3...ok, ИБП уже есть в таблице (COM3)"));
}

// The hook clears active when the log line becomes "COM2". /fake/3 is then never opened although a
// UPS waits there, yet the closing line is still written.
TEST_F(UpsSearchTest, ClearingTheFlagEndsTheScanBeforeTheNextPort) {
    lines.Add("/fake/3", SmartUps);
    host.onReplace = [&](const std::string& line) {
        if (line == "COM2")
            active = false;
    };
    search.Prepare(setup);
    EXPECT_FALSE(search.SearchUPSonComPort());
    EXPECT_EQ(lines.opened, (std::vector<std::string>{"/fake/1", "/fake/2"}));
    EXPECT_EQ(host.lines.back(), "Поиск ИБП завершен...");
}

TEST_F(UpsSearchTest, UpsOnADeviceBeyondTheComPortsGetsTheFirstFreeComNumber) {
    // A by-id link and the ttyUSB device it names: tried once, under the stable by-id name.
    std::string link = setup.folders.byId + "/usb-Maker_UPS_123-if00";
    // Both links point at /dev/null because only their presence in the folders matters; the
    // responder is registered under the link path.
    std::filesystem::create_symlink("/dev/null", link);
    std::filesystem::create_symlink("/dev/null", setup.folders.dev + "/ttyUSB0");
    lines.Add(link, SmartUps);
    search.Prepare(setup);
    EXPECT_EQ(search.OtherDevices(), std::vector<std::string>{link});
    EXPECT_TRUE(search.SearchUPSonComPort());
    ASSERT_EQ(host.found.size(), 1u);
    // COM1 to COM4 are taken by the ini, so COM5 is the first free number; mapCom and mapDevice
    // record which device it stands for.
    EXPECT_EQ(host.found[0].connect, "COM5");
    EXPECT_EQ(host.found[0].mapCom, "COM5");
    EXPECT_EQ(host.found[0].mapDevice, link);
    EXPECT_TRUE(host.Wrote(link + "...ok"));
    // The device now belongs to a line: the ModBus scan leaves it alone.
    EXPECT_TRUE(search.OtherDevices().empty());
}

// The row name joins model and SKU with a space. Empty texts give "N/A (MODBUS)", a failed SKU
// leaves the model alone, and no model answer means no row at all.
TEST_F(UpsSearchTest, ModbusScanNamesTheRowFromModelAndSku) {
    struct Case {
        const char* name;
        ModbusText model, sku;
        bool found;
        const char* rowName;
    } cases[] = {
        {"model and sku", {true, false, "VXR1500"}, {true, false, "VXR1500RMI2U"}, true, "VXR1500 VXR1500RMI2U"},
        {"empty texts", {true, false, ""}, {true, false, ""}, true, "N/A (MODBUS)"},
        {"sku fails", {true, false, "VXR750"}, {}, true, "VXR750"},
        {"no answer", {}, {}, false, ""},
    };
    for (const auto& c : cases) {
        FakeLines l(sleeper);
        RecordingHost h;
        TableModbus m;
        UpsSearch s(l, sleeper, h, m, active, stop);
        // The line itself returns nothing; ModBus answers come from the table, keyed by the device
        // that the port has open.
        l.Add("/fake/2", [](const std::string&) { return std::string(); });
        m.answers["/fake/2"] = {{0x0214, c.model}, {0x0224, c.sku}};
        s.Prepare(setup);
        // Pauses are cleared after Prepare, so only the scan's own pauses are counted.
        sleeper.ClearPauses();
        EXPECT_EQ(s.SearchMODBUSUPSonComPort(), c.found) << c.name;
        EXPECT_EQ(l.baud, 9600);
        EXPECT_EQ(h.lines.front(), "Поиск ИБП (MODBUS)...") << c.name;
        if (c.found) {
            ASSERT_EQ(h.found.size(), 1u) << c.name;
            EXPECT_EQ(h.found[0].connect, "MODBUS:COM2") << c.name;
            EXPECT_EQ(h.found[0].name, c.rowName) << c.name;
            EXPECT_EQ(h.lines,
                      (std::vector<std::string>{"Поиск ИБП (MODBUS)...", "COM2...ok", "Поиск ИБП завершен..."}));
        }
        // 100 ms before each ModBus request.
        auto p = sleeper.Pauses();
        // The count is 3 plus one per register read on COM2: 5 when the model answers and the SKU
        // is read as well, 4 when only the model is asked.
        EXPECT_EQ(std::count(p.begin(), p.end(), 100), 3 + (c.found ? 2 : 1)) << c.name;
    }
}

// The model register answers with a default-initialised text and its second flag set; the search
// logs this as a write error under the device path.
TEST_F(UpsSearchTest, ModbusPortTimeoutIsLogged) {
    lines.Add("/fake/1", [](const std::string&) { return std::string(); });
    modbus.answers["/fake/1"] = {{0x0214, ModbusText{false, true, ""}}};
    search.Prepare(setup);
    EXPECT_FALSE(search.SearchMODBUSUPSonComPort());
    EXPECT_TRUE(host.Wrote("/fake/1...Ошибка записи в порт"));
}

// The connect string is SNMP:model:address. A missing or empty model is refused before any
// question is asked. EATON in any case needs both manufacturer and model, APC needs only the
// model, and other models are refused. A string longer than 27 characters is refused outright.
TEST_F(UpsSearchTest, SnmpProbe) {
    struct Case {
        const char* connect;
        std::map<std::string, SnmpAnswer> answers;
        bool added;
        std::vector<std::string> log;
        const char* rowName;
    } cases[] = {
        {"SNMP::10.0.0.1", {}, false, {"Модель ИБП при SNMP подключении обязательно должна быть указана"}, ""},
        {"SNMP", {}, false, {"Модель ИБП при SNMP подключении обязательно должна быть указана"}, ""},
        {"SNMP:eaton:10.0.0.2",
         {{"GetManufacturer", {true, "KORVO"}}, {"GetModel", {true, "K9X 3000"}}},
         true,
         {"Подключение к SNMP:eaton:10.0.0.2", "Модель ИБП успешно определена: KORVO K9X 3000"},
         "KORVO K9X 3000"},
        {"SNMP:EATON:10.0.0.3",
         {{"GetManufacturer", {true, "KORVO"}}},
         false,
         {"Подключение к SNMP:EATON:10.0.0.3", "Не удалось подключиться к ИБП с параметрами SNMP:EATON:10.0.0.3"},
         ""},
        {"SNMP:APC:10.0.0.4",
         {{"GetModel", {true, "Vestra-XR 3000"}}},
         true,
         {"Подключение к SNMP:APC:10.0.0.4", "Модель ИБП успешно определена: Vestra-XR 3000"},
         "Vestra-XR 3000"},
        {"SNMP:OTHER:10.0.0.5",
         {{"GetModel", {true, "x"}}},
         false,
         {"Подключение к SNMP:OTHER:10.0.0.5", "Модель ИБП OTHER не поддерживается при SNMP подключении (APC, EATON)"},
         ""},
        // 32 characters: a line would keep only 27 of them; nothing is asked.
        {"SNMP:EATON:192.168.100.200:16100",
         {{"GetManufacturer", {true, "KORVO"}}, {"GetModel", {true, "K9X 3000"}}},
         false,
         {"Строка подключения длиннее 27 символов, ИБП не может быть добавлен: SNMP:EATON:192.168.100.200:16100"},
         ""},
    };
    // Each case gets its own host and SNMP table but shares the fixture's lines.
    for (const auto& c : cases) {
        RecordingHost h;
        TableSnmp snmp;
        snmp.answers = c.answers;
        UpsSearch s(lines, sleeper, h, modbus, active, stop);
        s.Prepare(setup);
        EXPECT_EQ(s.ConnectSnmp(c.connect, snmp, "private"), c.added) << c.connect;
        EXPECT_EQ(h.lines, c.log) << c.connect;
        if (c.added) {
            ASSERT_EQ(h.found.size(), 1u);
            EXPECT_EQ(h.found[0].name, c.rowName);
            EXPECT_EQ(h.found[0].connect, c.connect);
            // The community reaches the prober as the last word of the question; here it is
            // checked on the first one.
            EXPECT_NE(snmp.asked[0].find(" private"), std::string::npos);
        }
    }
}

// ConnectSnmp does not catch the prober's exception, so it propagates to the caller unchanged.
TEST_F(UpsSearchTest, SnmpClientErrorReachesTheCaller) {
    TableSnmp snmp;
    snmp.throws = true;
    search.Prepare(setup);
    EXPECT_THROW(search.ConnectSnmp("SNMP:APC:10.0.0.4", snmp, "public"), std::runtime_error);
}

// Rows 0, 2, 5 and 6 answer: COM1 and COM2 over serial, MODBUS:COM4 through the table, and the APC
// row over SNMP. Row 1 has no model, row 3 is not a COM, ModBus or SNMP row, and COM3 has no
// device. The row without a model is skipped without a question, so only the APC row reaches the
// prober.
TEST_F(UpsSearchTest, ConnectionCheckSkipsAnSnmpRowWithoutModelAndGoesOn) {
    lines.Add("/fake/1", SmartUps);
    lines.Add("/fake/2", SmartUps);
    lines.Add("/fake/4", [](const std::string&) { return std::string(); });
    modbus.answers["/fake/4"] = {{0x0214, ModbusText{true, false, "SMT"}}};
    TableSnmp snmp;
    snmp.answers["GetModel"] = {true, "x"};
    search.Prepare(setup);
    search.CheckConnectedUPS(
        {"COM1", "SNMP::10.0.0.1", "COM2", "LR2:1.2.3.4:5", "COM3", "MODBUS:COM4", "SNMP:APC:10.0.0.2"}, snmp,
        "public");
    EXPECT_EQ(host.answered, (std::vector<int>{0, 2, 5, 6}));
    EXPECT_EQ(snmp.asked, std::vector<std::string>{"SNMP:APC:10.0.0.2 GetModel public"});
}

} // namespace
} // namespace zentrova::tessbar
