// The editor window offscreen, with scripted lines, answering dialogs and a recording service
// control: the service is stopped while the window is open and started on every way out.
#include "configurator/ui/MainWindow.h"
#include "configurator/ui/SignalBridge.h"
#include "shared/AcPassHash.h"
#include "shared/IniDocument.h"

#include "tests/configurator/unit/SearchFakes.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QLineEdit>

#include <signal.h>

#include <gtest/gtest.h>

// Under the leak checker: what the platform libraries below Qt keep for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:libQt6Gui\nleak:libQt6Core\nleak:libglib\nleak:libdbus\n";
}

namespace zentrova::tessbar {
namespace {

using namespace test;
using namespace std::chrono_literals;

QApplication& App() {
    static int argc = 1;
    static char name[] = "configurator_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class FakeDialogs : public Dialogs {
public:
    void Inform(const QString& caption, const QString& text, std::function<void()> then) override {
        shown << caption + ": " + text;
        if (then)
            then();
    }
    void Ask(const QString& caption, const QString& text, std::function<void(bool)> then) override {
        shown << caption + ": " + text;
        then(answer);
    }
    void Error(const QString& caption, const QString& text) override { errors << caption + ": " + text; }
    QStringList shown, errors;
    bool answer = true;
};

std::string SmartUps(const std::string& request) {
    return request == "Y" ? "SM\r\n" : request == "\x01" ? "Smart-UPS 1500\r\n" : "NA\r\n";
}

class MainWindowTest : public testing::Test {
protected:
    void SetUp() override {
        App();
        folder.WriteData("Tessbar.ini", "[ComPorts]\nCOM1=/fake/1\nCOM2=/fake/2\nCOM3=/fake/3\nCOM4=/fake/4\n"
                                        "[Harvola]\nCommunity=private\n");
        lines.Add("/fake/3", SmartUps);
    }
    std::unique_ptr<MainWindow> Open(Sleeper& s, bool autoStart = false) {
        WindowDeps deps{folder.DataPath("Tessbar.ini"), guard, dialogs, lines, s, modbus, snmp, {}};
        deps.folders.byId = folder.Path() + "/none";
        deps.folders.dev = folder.Path() + "/none";
        deps.autoStart = autoStart;
        deps.warnRights = false;
        auto w = std::make_unique<MainWindow>(deps);
        w->show();
        EXPECT_TRUE(Pump([&] { return !w->Busy(); }));
        return w;
    }
    static bool Pump(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 10s) {
        return zentrova::test::WaitFor(
            [&] {
                QApplication::processEvents();
                return pred();
            },
            timeout);
    }
    std::string Key(const std::string& section, const std::string& key) const {
        return IniDocument(folder.ReadData("Tessbar.ini")).Get(section, key).value_or("<missing>");
    }
    std::vector<std::string> Calls() { return service.Calls(); }

    zentrova::test::TempProgramFolder folder;
    zentrova::test::FakeSleeper sleeper;
    FakeLines lines{sleeper};
    TableModbus modbus;
    TableSnmp snmp;
    RecordingService service;
    ServiceGuard guard{service};
    FakeDialogs dialogs;
};

TEST_F(MainWindowTest, SearchAddsTheRowAndSaveStoresItAndStartsTheService) {
    auto w = Open(sleeper);
    EXPECT_EQ(Calls(), std::vector<std::string>{"stop Harvola"});
    w->DefaultPassField()->setText("pw");
    w->ReCheckComButtonClick();
    ASSERT_TRUE(Pump([&] { return !w->Busy(); }));
    EXPECT_TRUE(dialogs.shown.value(0).startsWith("Поиск ИБП: Будет выполнен поиск ИБП на COM (RS232) портах."));
    EXPECT_EQ(w->LogLines(), (QStringList{"Поиск ИБП...", "COM3...ok", "Поиск ИБП завершен...", "Поиск ИБП (MODBUS)...",
                                          "Поиск ИБП завершен..."}));
    ASSERT_EQ(w->Table().RowCount(), 1);
    EXPECT_EQ(w->Table().Lines()[0].comPort, "COM3");
    EXPECT_EQ(w->Table().Lines()[0].state, "Ok");
    EXPECT_EQ(w->Table().Lines()[0].udpPort, 7051);
    w->SaveAndClose();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(Key("Ups1", "ComPort"), "COM3");
    EXPECT_EQ(Key("Ups1", "AcPass"), AcPassHash("pw"));
    EXPECT_EQ(Key("Harvola", "Community"), "private");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"stop Harvola", "stop Harvola", "start Harvola"}));
}

TEST_F(MainWindowTest, ANewRowOverADisabledLinesSectionIsSavedOnlyWhenTheUserAgrees) {
    const std::string bytes = "[ComPorts]\nCOM1=/fake/1\nCOM2=/fake/2\nCOM3=/fake/3\nCOM4=/fake/4\n"
                              "[Harvola]\nLineCount=0\n[Ups1]\nComPort=COM9\nSpinEditMinLoadEventFaul=22\n";
    folder.WriteData("Tessbar.ini", bytes);
    auto w = Open(sleeper);
    w->ReCheckComButtonClick();
    ASSERT_TRUE(Pump([&] { return !w->Busy(); }));
    ASSERT_EQ(w->Table().RowCount(), 1);
    dialogs.shown.clear();
    dialogs.answer = false;
    w->SaveAndClose();
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].contains("[Ups1]")) << dialogs.shown[0].toStdString();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(folder.ReadData("Tessbar.ini"), bytes);

    dialogs.answer = true;
    w->SaveAndClose();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(Key("Ups1", "ComPort"), "COM3");
    EXPECT_EQ(Key("Ups1", "SpinEditMinLoadEventFaul"), "<missing>");
}

TEST_F(MainWindowTest, CancelStartsTheServiceWithoutSaving) {
    auto w = Open(sleeper);
    w->Table().InsertRow(0);
    w->CancelAndClose();
    EXPECT_EQ(Key("Harvola", "LineCount"), "<missing>");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"stop Harvola", "start Harvola"}));
}

TEST_F(MainWindowTest, FailedSaveIsShownAndTheWindowStays) {
    auto w = Open(sleeper);
    w->Table().InsertRow(0);
    w->Table().SetCell(0, Column::UdpPort, "");
    w->SaveAndClose();
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].contains("TCP порт"));
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(Calls(), std::vector<std::string>{"stop Harvola"});
}

TEST_F(MainWindowTest, ClosingDuringASearchEndsItAfterThePortAndStartsTheService) {
    // Real pauses: 30 missing ports would take 18 s.
    std::string ini = "[Harvola]\nComPortMax=30\n[ComPorts]\n";
    for (int n = 1; n <= 30; ++n)
        ini += "COM" + std::to_string(n) + "=/fake/missing" + std::to_string(n) + "\n";
    folder.WriteData("Tessbar.ini", ini);
    Sleeper real;
    auto w = Open(real);
    w->ReCheckComButtonClick();
    ASSERT_TRUE(Pump([&] { return w->LogLines().size() >= 2; }));
    auto start = std::chrono::steady_clock::now();
    w->close();
    EXPECT_TRUE(w->isVisible()); // waits for the port it is on
    ASSERT_TRUE(Pump([&] { return !w->isVisible(); }, 5s));
    std::printf(
        "[ figure ] close during a search: window gone after %lld ms; longest window-thread gap %lld ms\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()),
        static_cast<long long>(w->LongestStallMs()));
    EXPECT_EQ(Calls().back(), "start Harvola");
    EXPECT_EQ(w->Table().RowCount(), 0);
}

TEST_F(MainWindowTest, TerminationSignalClosesTheWindow) {
    auto w = Open(sleeper);
    SignalBridge bridge;
    QObject::connect(&bridge, &SignalBridge::terminationRequested, w.get(), &QWidget::close);
    raise(SIGTERM);
    ASSERT_TRUE(Pump([&] { return !w->isVisible(); }));
    EXPECT_EQ(Calls().back(), "start Harvola");
}

TEST_F(MainWindowTest, SnmpErrorIsShownAndNothingEnds) {
    snmp.throws = true;
    auto w = Open(sleeper);
    w->SnmpField()->setText("SNMP:APC:127.0.0.1");
    w->ConnectSNMPButtonClick();
    ASSERT_TRUE(Pump([&] { return !w->Busy(); }));
    ASSERT_EQ(dialogs.errors.size(), 1);
    EXPECT_TRUE(dialogs.errors[0].contains("SNMP timeout"));
    EXPECT_EQ(snmp.asked, std::vector<std::string>{"SNMP:APC:127.0.0.1 GetModel private"});
    EXPECT_TRUE(w->isVisible());
}

TEST_F(MainWindowTest, StartupSwitchAsksForASearchAndSavesAtOnce) {
    auto w = Open(sleeper, true);
    ASSERT_TRUE(Pump([&] { return !dialogs.shown.isEmpty(); }, 5s));
    EXPECT_EQ(dialogs.shown[0], "Поиск ИБП: Выполнить поиск доступных ИБП на COM портах?");
    ASSERT_TRUE(Pump([&] { return Key("Ups1", "ComPort") == "COM3"; }));
    EXPECT_EQ(Key("Harvola", "LineCount"), "1");
}

TEST_F(MainWindowTest, StartupSwitchChecksExistingLines) {
    folder.WriteData("Tessbar.ini", "[ComPorts]\nCOM3=/fake/3\n[Harvola]\nLineCount=2\n[Ups1]\nComPort=COM1\n"
                                    "UDPport=7050\n[Ups2]\nComPort=COM3\nUDPport=7051\n");
    auto w = Open(sleeper, true);
    ASSERT_TRUE(Pump([&] { return w->Table().Lines()[1].state == "Ok"; }, 5s));
    EXPECT_EQ(w->Table().Lines()[0].state, "");
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

} // namespace
} // namespace zentrova::tessbar
