// The connect-string drop-down's entries from a [ComPorts] fixture and a by-id folder, the device
// behind a connect string, and which log lines count as failures and successes.
#include "configurator/core/PortChoices.h"
#include "configurator/core/LogLineKind.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zentrova::tessbar {
namespace {

using zentrova::test::TempProgramFolder;

// The fixture combines saved [ComPorts] entries, pending additions, the lines' connect strings and
// a temporary by-id folder into one PortSetup.
class PortChoicesTest : public testing::Test {
protected:
    void SetUp() override {
        // COM1 an adapter not plugged in, COM2 a device also under by-id, COM3 pending (not saved).
        folder.WriteData("Tessbar.ini", "[ComPorts]\ncom1=/fixture/ttyUSB0\nCOM2=/dev/zero\n");
        setup.settingFile = folder.DataPath("Tessbar.ini");
        setup.comPortsToAdd = {{"COM3", "/fixture/ttyACM0"}};
        setup.lineConnects = {"MODBUS:COM4", "SNMP:APC:10.0.0.5"};
        setup.byIdFolder = byId;
        std::filesystem::create_directories(byId);
        std::filesystem::create_symlink("/dev/null", byId + "/usb-A-if00-port0");
        std::filesystem::create_symlink("/dev/full", byId + "/usb-B-if00-port0");
        // This link's target equals COM2's saved device, so the choice for this link is COM2
        // rather than a new name.
        std::filesystem::create_symlink("/dev/zero", byId + "/usb-C-if00-port0");
        // A plain file rather than a link: the size check of 3 by-id entries shows it is not
        // offered.
        test::WriteFileBytes(byId + "/not-a-device", "");
    }
    TempProgramFolder folder;
    // This initialiser reads folder, which works because members are initialised in declaration
    // order and folder is declared first.
    std::string byId = folder.Path() + "/by-id";
    PortSetup setup;
};

TEST_F(PortChoicesTest, ByIdDevicesThenEveryComNameWithItsDeviceThenTheTemplates) {
    auto choices = ConnectChoices(setup);
    // There are 3 by-id links, then COM1 to COM255, then 2 templates.
    ASSERT_EQ(choices.size(), 3u + 255u + 2u);
    std::vector<std::string> texts;
    for (size_t i = 0; i < 8; ++i)
        texts.push_back(choices[i].text);
    // A by-id device that no COM name reaches gets the first name free of lines, [ComPorts] and
    // pending entries (COM5, then COM6); one reached by COM2 is offered as COM2.
    EXPECT_EQ(texts, (std::vector<std::string>{byId + "/usb-A-if00-port0 → COM5", byId + "/usb-B-if00-port0 → COM6",
                                               byId + "/usb-C-if00-port0 → COM2", "COM1 — /fixture/ttyUSB0",
                                               "COM2 — /dev/zero", "COM3 — /fixture/ttyACM0", "COM4 — /dev/ttyS3",
                                               "COM5 — /dev/ttyS4"}));
    // A COM name with no saved or pending device defaults to /dev/ttyS of its number minus one,
    // e.g. COM255 gives /dev/ttyS254.
    EXPECT_EQ(choices[choices.size() - 3].text, "COM255 — /dev/ttyS254");
    // The templates last, the only entries without a device.
    EXPECT_EQ(choices[choices.size() - 2].text, "LR2:xxx.xxx.xxx.xxx:xxxxx");
    EXPECT_EQ(choices.back().text, "SNMP:ModelUPS:xxx.xxx.xxx.xxx");
    for (size_t i = 0; i < choices.size(); ++i)
        EXPECT_EQ(choices[i].device.empty(), i >= choices.size() - 2) << choices[i].text;

    // An unmapped by-id device carries mapCom and mapDevice, so choosing it can save the new
    // mapping. A device already reached through COM2 needs no mapping, so its mapCom is empty.
    EXPECT_EQ(choices[0].connect, "COM5");
    EXPECT_EQ(choices[0].mapCom, "COM5");
    EXPECT_EQ(choices[0].mapDevice, byId + "/usb-A-if00-port0");
    EXPECT_EQ(choices[2].connect, "COM2");
    EXPECT_TRUE(choices[2].mapCom.empty());
    EXPECT_EQ(choices[4].connect, "COM2");
}

TEST_F(PortChoicesTest, NoByIdFolderOffersTheNamesOnly) {
    setup.byIdFolder = folder.Path() + "/missing";
    // Without the folder, only the 255 COM names and the 2 templates remain.
    EXPECT_EQ(ConnectChoices(setup).size(), 2u + 255u);
}

// The cases show that surrounding spaces and letter case are ignored and a MODBUS: prefix is
// stripped. A plain path maps to itself. SNMP, LR2 and COM numbers outside 1 to 255 give an empty
// device.
TEST_F(PortChoicesTest, DeviceBehindAConnectString) {
    const auto map = ComPortMap(setup);
    const std::pair<const char*, const char*> cases[] = {
        {"COM1", "/fixture/ttyUSB0"},
        {" modbus:com3 ", "/fixture/ttyACM0"},
        {"COM9", "/dev/ttyS8"},
        {"/dev/ttyUSB1", "/dev/ttyUSB1"},
        {"SNMP:APC:10.0.0.5", ""},
        {"LR2:10.0.0.1:7050", ""},
        {"COM0", ""},
        {"COM256", ""},
    };
    for (auto [connect, device] : cases)
        EXPECT_EQ(DeviceBehind(connect, map), device) << connect;
}

// A line ending in "...ok" is a success. Text after the ok can turn it into a failure (no free COM
// number) or into a plain line (the UPS is already in the table); an empty line is plain.
TEST(LogLineKind, FailuresAndSuccessesOfTheSearchLog) {
    const std::pair<const char*, LogLineKind> cases[] = {
        {"COM3...ok", LogLineKind::Success},
        {"/dev/serial/by-id/usb-X...ok", LogLineKind::Success},
        {"Модель ИБП успешно определена: APC Vestra-XR", LogLineKind::Success},
        {"COM1...Ошибка открытия", LogLineKind::Failure},
        {"/dev/ttyS0...Ошибка записи в порт", LogLineKind::Failure},
        {"Не удалось подключиться к ИБП с параметрами SNMP:APC:10.0.0.5", LogLineKind::Failure},
        {"Модель ИБП при SNMP подключении обязательно должна быть указана", LogLineKind::Failure},
        {"Модель ИБП XYZ не поддерживается при SNMP подключении (APC, EATON)", LogLineKind::Failure},
        {"ИБП не найдены...", LogLineKind::Failure},
        {"/dev/ttyUSB0...ok, нет свободного номера COM порта", LogLineKind::Failure},
        {"COM3...ok, ИБП уже есть в таблице (COM3)", LogLineKind::Plain},
        {"COM3...Поиск ИБП", LogLineKind::Plain},
        {"Поиск ИБП завершен...", LogLineKind::Plain},
        {"", LogLineKind::Plain},
    };
    for (auto [line, kind] : cases)
        EXPECT_EQ(ClassifyLogLine(line), kind) << line;
}

} // namespace
} // namespace zentrova::tessbar
