// The editor window offscreen, with scripted lines, answering dialogs and a recording service
// control: the service is stopped while the window is open and started on every way out.
#include "configurator/ui/MainWindow.h"
#include "configurator/ui/SignalBridge.h"
#include "configurator/ui/WindowFit.h"
#include "shared/AcPassHash.h"
#include "shared/IniDocument.h"

#include "tests/configurator/unit/SearchFakes.h"
#include "tests/support/QtMnemonics.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

#include <signal.h>

#include <filesystem>
#include <future>

#include <gtest/gtest.h>

// Under the leak checker: what the platform libraries below Qt keep for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    // Each line is one suppression in the leak checker's format, matching any leak whose stack
    // passes through a library of that name.
    return "leak:libfontconfig\nleak:libQt6Gui\nleak:libQt6Core\nleak:libglib\nleak:libdbus\n";
}

namespace zentrova::tessbar {
namespace {

using namespace test;
using namespace std::chrono_literals;

// One QApplication serves every test in the process. It is created on first use and never deleted,
// and argc and argv are static because QApplication keeps referring to them for its whole life.
QApplication& App() {
    static int argc = 1;
    static char name[] = "configurator_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Every message is recorded instead of shown. Inform runs its continuation at once, and Ask
// answers with the value of answer. Confirm records its caption and then goes through Ask, so a
// confirmation appears in both confirmed and shown. Error is only recorded.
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
    void Confirm(const QString& caption, const QString& text, std::function<void(bool)> then) override {
        confirmed << caption;
        Ask(caption, text, std::move(then));
    }
    QStringList shown, errors, confirmed;
    bool answer = true;
};

// Three requests are told apart: one gets "SM", one gets the model name, and any other gets "NA".
// Each reply ends in CR LF.
std::string SmartUps(const std::string& request) {
    return request == "Y" ? "SM\r\n" : request == "\x01" ? "Vestra-XR 1500\r\n" : "NA\r\n";
}

class MainWindowTest : public testing::Test {
protected:
    // Four ports are mapped, but only /fake/3 answers. Community=private must survive saves, and
    // it is the community an SNMP request is sent with.
    void SetUp() override {
        App();
        folder.WriteData("Tessbar.ini", "[ComPorts]\nCOM1=/fake/1\nCOM2=/fake/2\nCOM3=/fake/3\nCOM4=/fake/4\n"
                                        "[Harvola]\nCommunity=private\n");
        lines.Add("/fake/3", SmartUps);
    }
    // Both device folders point at a folder that does not exist, so only the mapped /fake ports
    // are offered. The rights warning is turned off so no dialog appears at opening. The wait lets
    // the window finish its start-up work before a test acts.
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
    // Window updates from a search arrive through the event loop, so events are processed before
    // each check.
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
    // Declared after service, because the guard is built from it and members are initialised in
    // declaration order.
    ServiceGuard guard{service};
    FakeDialogs dialogs;
};

// A paint device that keeps the texts drawn on it, to read what a view shows in a narrow cell.
class TextRecorder : public QPaintDevice {
public:
    // Draws nothing. It only keeps the text of each text item, so a test can read a cell's text as
    // the view actually drew it, after shortening.
    explicit TextRecorder(QSize size) : m_size(size) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    QStringList Texts() const { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            // A fixed 96 DPI and a pixel ratio of 1 keep the recorded layout the same on every
            // machine.
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        default:
            return 0;
        }
    }

private:
    struct Engine : QPaintEngine {
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
        Type type() const override { return QPaintEngine::User; }
        QStringList texts;
    };
    QSize m_size;
    mutable Engine m_engine;
};

// Opening stops the service. The search logs an ok line for COM3 and then runs a MODBUS pass. The
// found row takes port 7051 and the digest of the default password typed in the field.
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
    // Stop appears twice: once on opening and once more while saving, followed by the start.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"stop Harvola", "stop Harvola", "start Harvola"}));
}

// LineCount=0 while [Ups1] still holds COM9, so the found row would take section 1. Saving asks
// once, naming [Ups1]. "No" keeps the window open and the file unchanged; "yes" saves without the
// old SpinEditMinLoadEventFaul.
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

// The inserted row is not written: the file still has no LineCount. The service is started again.
TEST_F(MainWindowTest, CancelStartsTheServiceWithoutSaving) {
    auto w = Open(sleeper);
    w->Table().InsertRow(0);
    w->CancelAndClose();
    EXPECT_EQ(Key("Harvola", "LineCount"), "<missing>");
    EXPECT_EQ(Calls(), (std::vector<std::string>{"stop Harvola", "start Harvola"}));
}

// The empty port fails the save with one error dialog. The window stays open and the service stays
// stopped.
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

// The real Sleeper makes each absent port cost its full pause, so closing happens while a port is
// being probed.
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
    // close() does not hide the window until the probe of the current port has finished.
    EXPECT_TRUE(w->isVisible()); // waits for the port it is on
    ASSERT_TRUE(Pump([&] { return !w->isVisible(); }, 5s));
    std::printf(
        "[ figure ] close during a search: window gone after %lld ms; longest window-thread gap %lld ms\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()),
        static_cast<long long>(w->LongestStallMs()));
    // The service is started even though the search was interrupted, and no row was added.
    EXPECT_EQ(Calls().back(), "start Harvola");
    EXPECT_EQ(w->Table().RowCount(), 0);
}

TEST_F(MainWindowTest, TerminationSignalClosesTheWindow) {
    auto w = Open(sleeper);
    // The row left unsaved checks that termination closes without the unsaved-rows question, which
    // would show in confirmed.
    w->findChild<QAction*>("insertLineAction")->trigger(); // not saved: a signal closes all the same
    SignalBridge bridge;
    QObject::connect(&bridge, &SignalBridge::terminationRequested, w.get(), &MainWindow::Terminate);
    // The signal goes to this process. The bridge passes it on as terminationRequested, which is
    // connected to Terminate above.
    raise(SIGTERM);
    ASSERT_TRUE(Pump([&] { return !w->isVisible(); }));
    EXPECT_EQ(Calls().back(), "start Harvola");
    EXPECT_TRUE(dialogs.confirmed.isEmpty());
}

// The throwing SNMP query is reported as an error dialog, and the window stays open. The request
// carries the typed string, the model query and the community from [Harvola].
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

// At start-up the window asks once. The fake dialog answers yes, and the UPS found on COM3 is
// saved without any call to SaveAndClose.
TEST_F(MainWindowTest, StartupSwitchAsksForASearchAndSavesAtOnce) {
    auto w = Open(sleeper, true);
    ASSERT_TRUE(Pump([&] { return !dialogs.shown.isEmpty(); }, 5s));
    EXPECT_EQ(dialogs.shown[0], "Поиск ИБП: Выполнить поиск доступных ИБП на COM портах?");
    ASSERT_TRUE(Pump([&] { return Key("Ups1", "ComPort") == "COM3"; }));
    EXPECT_EQ(Key("Harvola", "LineCount"), "1");
}

// With lines present, start-up checks them instead of asking. COM3 answers through /fake/3 and
// becomes "Ok", while COM1 has no mapping and its state stays empty.
TEST_F(MainWindowTest, StartupSwitchChecksExistingLines) {
    folder.WriteData("Tessbar.ini", "[ComPorts]\nCOM3=/fake/3\n[Harvola]\nLineCount=2\n[Ups1]\nComPort=COM1\n"
                                    "UDPport=7050\n[Ups2]\nComPort=COM3\nUDPport=7051\n");
    auto w = Open(sleeper, true);
    ASSERT_TRUE(Pump([&] { return w->Table().Lines()[1].state == "Ok"; }, 5s));
    EXPECT_EQ(w->Table().Lines()[0].state, "");
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(MainWindowTest, LeavingWithFoundRowsNotSavedAsksFirst) {
    auto w = Open(sleeper);
    w->ReCheckComButtonClick();
    ASSERT_TRUE(Pump([&] { return !w->Busy(); }));
    ASSERT_EQ(w->Table().RowCount(), 1);
    EXPECT_TRUE(w->Unsaved());

    // "No" records the confirmation caption, keeps the window open, and leaves the last service
    // call a stop.
    dialogs.answer = false; // "Нет": the window stays, the service stays stopped
    w->CancelAndClose();
    EXPECT_EQ(dialogs.confirmed, QStringList{"Строки ИБП не сохранены"});
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(Calls().back(), "stop Harvola");

    dialogs.answer = true; // "Да": closes without saving (the title bar's close asks the same)
    w->close();
    ASSERT_TRUE(Pump([&] { return !w->isVisible(); }));
    EXPECT_EQ(dialogs.confirmed.size(), 2);
    EXPECT_EQ(Key("Harvola", "LineCount"), "<missing>");
    EXPECT_EQ(Calls().back(), "start Harvola");
}

TEST_F(MainWindowTest, SavedRowsCloseWithoutAQuestion) {
    auto w = Open(sleeper);
    w->findChild<QAction*>("insertLineAction")->trigger();
    w->SaveAndClose();
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(dialogs.confirmed.isEmpty());
    EXPECT_EQ(Key("Harvola", "LineCount"), "1");
}

// COM3's reply is held back, so the checks can see the window in mid-search. Everything that could
// edit or save is disabled, while the search button stays enabled and turns into a stop button.
TEST_F(MainWindowTest, ASearchLocksTheTableAndSavingAndShowsThePortItProbes) {
    // COM3 answers only when the test lets it, so the search is caught half-way.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    lines.Add("/fake/3", [released](const std::string& request) {
        // The hold is bounded to 10 s, so a failing test cannot leave the probe waiting forever.
        released.wait_for(std::chrono::seconds(10));
        return SmartUps(request);
    });
    auto w = Open(sleeper);
    auto* save = w->findChild<QPushButton*>("saveButton");
    auto* search = w->findChild<QPushButton*>("searchButton");
    auto* snmp = w->findChild<QPushButton*>("snmpButton");
    auto* insert = w->findChild<QAction*>("insertLineAction");
    auto* status = w->findChild<QLabel*>("statusLabel");
    const int searchWidth = search->minimumWidth();

    w->ReCheckComButtonClick();
    ASSERT_TRUE(Pump([&] { return status->text() == "Поиск ИБП... COM3, порт 3 из 4"; }));
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(snmp->isEnabled());
    EXPECT_FALSE(w->SnmpField()->isEnabled());
    EXPECT_FALSE(insert->isEnabled());
    EXPECT_FALSE(w->DefaultPassField()->isEnabled());
    EXPECT_EQ(w->View()->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(search->isEnabled()); // it stops the search
    EXPECT_EQ(search->text(), "Ос&тановить...");
    // The stop button's text brings a new mnemonic, which must not clash with the mnemonic of any
    // other control.
    EXPECT_TRUE(zentrova::test::DuplicateMnemonics(w.get()).isEmpty())
        << zentrova::test::DuplicateMnemonics(w.get()).join("; ").toStdString();
    w->SaveAndClose(); // not while the search runs
    EXPECT_TRUE(w->isVisible());

    release.set_value();
    ASSERT_TRUE(Pump([&] { return !w->Busy(); }));
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(snmp->isEnabled());
    EXPECT_TRUE(insert->isEnabled());
    EXPECT_NE(w->View()->editTriggers(), QAbstractItemView::NoEditTriggers);
    // The button keeps its width when its longer stop text is put back to normal.
    EXPECT_EQ(search->minimumWidth(), searchWidth);
    EXPECT_TRUE(status->text().isEmpty());
    // The row found is selected; its line in the log is marked as a success.
    ASSERT_EQ(w->Table().RowCount(), 1);
    EXPECT_EQ(w->View()->currentIndex().row(), 0);
    ASSERT_EQ(w->LogLines().value(1), "COM3...ok");
    EXPECT_EQ(w->Log()->MarkOfLine(1), 1);
    EXPECT_EQ(w->Log()->MarkOfLine(0), 0);

    w->ConnectSNMPButtonClick(); // the empty field: a failure line, marked
    ASSERT_TRUE(Pump([&] { return !w->Busy(); }));
    ASSERT_EQ(w->LogLines().last(), "Модель ИБП при SNMP подключении обязательно должна быть указана");
    EXPECT_EQ(w->Log()->MarkOfLine(static_cast<int>(w->LogLines().size()) - 1), 2);
}

TEST_F(MainWindowTest, ConnectStringDropDownNamesTheDevicesAndMapsAByIdDevice) {
    std::filesystem::create_directories(folder.Path() + "/by-id");
    // A by-id link with no [ComPorts] entry, offered as an unmapped device. Its target, /dev/null,
    // is never opened here.
    std::filesystem::create_symlink("/dev/null", folder.Path() + "/by-id/usb-Adapter-if00-port0");
    folder.WriteData("Tessbar.ini", "[ComPorts]\nCOM1=/fake/1\nCOM3=/fake/3\n[Harvola]\nLineCount=1\n"
                                    "[Ups1]\nComPort=COM3\nUDPport=7050\n");
    WindowDeps deps{folder.DataPath("Tessbar.ini"), guard, dialogs, lines, sleeper, modbus, snmp, {}};
    deps.folders.byId = folder.Path() + "/by-id";
    deps.warnRights = false;
    MainWindow w(deps);
    w.show();
    ASSERT_TRUE(Pump([&] { return !w.Busy(); }));
    EXPECT_EQ(w.View()->model()->index(0, 0).data(Qt::ToolTipRole).toString(), "COM3 — /fake/3");
    EXPECT_TRUE(w.SnmpField()->text().isEmpty());
    EXPECT_EQ(w.SnmpField()->placeholderText(), "SNMP:ModelUPS:xxx.xxx.xxx.xxx");

    w.ShowConnectChoices();
    auto* combo = w.View()->findChild<QComboBox*>("connectCombo");
    ASSERT_NE(combo, nullptr);
    const QString byId = QString::fromStdString(folder.Path()) + "/by-id/usb-Adapter-if00-port0";
    // The line's value first and selected, the devices, then the templates under a separator.
    EXPECT_EQ(combo->itemText(0), "COM3");
    EXPECT_EQ(combo->currentIndex(), 0);
    // COM1 and COM3 are already mapped, so the adapter is offered under the lowest free name,
    // COM2. The unmapped COM2 is listed with /dev/ttyS1.
    EXPECT_EQ(combo->itemText(1), byId + " → COM2");
    EXPECT_EQ(combo->itemText(2), "COM1 — /fake/1");
    EXPECT_EQ(combo->itemText(3), "COM2 — /dev/ttyS1");
    const int last = combo->count() - 1;
    EXPECT_EQ(combo->itemText(last), "SNMP:ModelUPS:xxx.xxx.xxx.xxx");
    EXPECT_EQ(combo->itemText(last - 1), "LR2:xxx.xxx.xxx.xxx:xxxxx");
    EXPECT_EQ(combo->itemData(last - 2, Qt::AccessibleDescriptionRole).toString(), "separator");
    // The popup is at least as wide as its widest entry, so the long device paths are not cut off.
    EXPECT_GE(combo->view()->minimumWidth(), combo->view()->sizeHintForColumn(0));

    // Choosing the adapter gives the line COM2 and COM2 its [ComPorts] entry once saved.
    emit combo->activated(1);
    EXPECT_EQ(combo->currentText(), "COM2");
    w.View()->itemDelegateForColumn(0)->setModelData(combo, w.View()->model(), w.View()->model()->index(0, 0));
    EXPECT_EQ(w.Table().Lines()[0].comPort, "COM2");
    EXPECT_TRUE(w.Unsaved());
    w.SaveAndClose();
    EXPECT_EQ(Key("ComPorts", "COM2"), byId.toStdString());
    EXPECT_EQ(Key("Ups1", "ComPort"), "COM2");
}

TEST_F(MainWindowTest, TlsColumnShowsTheModeAndItsDropDownWritesTls) {
    // Ups1 has Tls=2, while Ups2 and Ups3 have no Tls key and show as off.
    folder.WriteData("Tessbar.ini", "[Harvola]\nLineCount=3\n[Ups1]\nComPort=COM1\nUDPport=7050\nTls=2\n"
                                    "[Ups2]\nComPort=COM2\nUDPport=7060\n[Ups3]\nComPort=COM3\nUDPport=7070\n");
    auto w = Open(sleeper);
    QAbstractItemModel* model = w->View()->model();
    const int tls = static_cast<int>(Column::Tls);
    EXPECT_EQ(model->headerData(tls, Qt::Horizontal).toString(), "TLS");
    EXPECT_EQ(model->index(0, tls).data().toString(), "только TLS");
    EXPECT_EQ(model->index(1, tls).data().toString(), "выкл");

    const struct {
        int row;
        int choice; // the drop-down's entry picked
        const char* shown;
    } picks[] = {{1, 1, "TLS и без TLS"}, {0, 0, "выкл"}};
    for (const auto& p : picks) {
        const QModelIndex cell = model->index(p.row, tls);
        QAbstractItemDelegate* delegate = w->View()->itemDelegateForColumn(tls);
        // The editor is created directly, outside any editing session of the view, so the
        // unique_ptr owns and deletes it.
        std::unique_ptr<QWidget> editor(delegate->createEditor(w->View()->viewport(), {}, cell));
        auto* combo = qobject_cast<QComboBox*>(editor.get());
        ASSERT_NE(combo, nullptr);
        delegate->setEditorData(combo, cell);
        EXPECT_EQ(combo->count(), 3);
        EXPECT_EQ(combo->currentText(), cell.data().toString()) << "the drop-down opens on the line's mode";
        combo->setCurrentIndex(p.choice);
        delegate->setModelData(combo, model, cell);
        EXPECT_EQ(cell.data().toString(), p.shown);
    }
    EXPECT_TRUE(w->Unsaved());
    w->SaveAndClose();
    // Row 0 picked entry 0 and row 1 entry 1, giving Tls 0 and 1. Row 3 was not touched and still
    // gets no key.
    EXPECT_EQ(Key("Ups1", "Tls"), "0");
    EXPECT_EQ(Key("Ups2", "Tls"), "1");
    EXPECT_EQ(Key("Ups3", "Tls"), "<missing>") << "a line that never had TLS is written as before";
}

TEST_F(MainWindowTest, EnterOnTheTableEditsTheCellAndElsewhereSavesAndCloses) {
    folder.WriteData("Tessbar.ini", "[Harvola]\nLineCount=1\n[Ups1]\nComPort=COM1\nUDPport=7050\n");
    auto w = Open(sleeper);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // On the table, Enter opens the editor of the current cell; for the connect column that is the
    // drop-down.
    QApplication::sendEvent(w->View(), &enter);
    EXPECT_NE(w->View()->findChild<QComboBox*>("connectCombo"), nullptr);
    EXPECT_TRUE(w->isVisible());

    // Elsewhere, Enter triggers the default button, which saves and closes. The default IP is
    // written even though it was never changed.
    QApplication::sendEvent(w->findChild<QLineEdit*>("defaultIpEdit"), &enter); // the default button
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(Key("Harvola", "IPAddressDefault"), "127.0.0.1");
}

TEST_F(MainWindowTest, EveryButtonHasItsOwnMnemonic) {
    auto w = Open(sleeper);
    // The table's tool buttons show theirs (a tool button takes its action's icon text).
    for (const char* name : {"insertLineAction", "removeLineAction", "moveLineUpAction", "moveLineDownAction"}) {
        auto* action = w->findChild<QAction*>(name);
        ASSERT_TRUE(action) << name;
        QToolButton* shown = nullptr;
        // The tool button showing the action is found by its default action; its text comes from
        // the action's icon text.
        for (QToolButton* b : w->findChildren<QToolButton*>())
            if (b->defaultAction() == action)
                shown = b;
        ASSERT_TRUE(shown) << name;
        EXPECT_FALSE(zentrova::test::MnemonicOf(shown->text()).isNull()) << name << ": " << shown->text().toStdString();
    }
    EXPECT_TRUE(zentrova::test::DuplicateMnemonics(w.get()).isEmpty())
        << zentrova::test::DuplicateMnemonics(w.get()).join("; ").toStdString();
}

TEST_F(MainWindowTest, WindowHasItsIconAndFitsTheSmallScreen) {
    auto w = Open(sleeper);
    EXPECT_FALSE(w->windowIcon().isNull());
    // The whole layout fits 800x600 with a window frame around it.
    const QSize room = QSize(800, 600) - kFrameAllowance;
    EXPECT_LE(w->minimumSizeHint().width(), room.width());
    EXPECT_LE(w->minimumSizeHint().height(), room.height());
}

TEST_F(MainWindowTest, AFoundModelTooLongForItsColumnKeepsBothEnds) {
    const std::string model = "Vestra-XR 3000 RM 2U Extended Runtime Lithium-Ion Unit XL";
    lines.Add("/fake/3", [model](const std::string& request) {
        return request == "Y" ? "SM\r\n" : request == "\x01" ? model + "\r\n" : "NA\r\n";
    });
    auto w = Open(sleeper);
    // At this size the name column is too narrow for the model, which forces it to be shortened.
    w->resize(QSize(800, 600) - kFrameAllowance);
    w->ReCheckComButtonClick();
    ASSERT_TRUE(Pump([&] { return !w->Busy(); }));
    ASSERT_EQ(w->Table().RowCount(), 1);
    ASSERT_EQ(w->Table().Lines()[0].upsName, model);
    QApplication::processEvents();
    auto* view = w->findChild<QTableView*>("lineTable");
    TextRecorder drawn(view->viewport()->size());
    view->viewport()->render(&drawn);
    QString shown;
    // Texts are kept in drawing order, so the last one starting with "Vestra" is the cell's text
    // as finally drawn.
    for (const QString& text : drawn.Texts())
        if (text.startsWith("Vestra"))
            shown = text;
    // Shortened in the middle: the series at the start, the distinguishing end kept.
    EXPECT_TRUE(shown.contains(QChar(0x2026)) && shown.endsWith("XL")) << shown.toStdString();
}

TEST(WindowFit, FirstSizeIsClampedToTheAvailableArea) {
    struct Case {
        QRect available;
        QSize size;
        QPoint position;
    };
    // The expected values fit an allowance of 12 by 40 pixels. The size is the wanted size, cut to
    // the area minus that allowance but never below the minimum. The position centres it in what
    // is left. For 1920x1080 the position is ((1920-960-12)/2, (1080-700-40)/2) = (474, 170). For
    // 640x480 the height 480-40=440 is raised to the minimum 450.
    const QSize wanted(960, 700), minimum(620, 450);
    const Case cases[] = {
        {{0, 0, 1920, 1080}, {960, 700}, {474, 170}},
        {{0, 0, 1024, 768}, {960, 700}, {26, 14}},
        {{0, 0, 1024, 728}, {960, 688}, {26, 0}},         // a panel of 40 pixels
        {{0, 0, 800, 600}, {788, 560}, {0, 0}},           // the small screen: whole, buttons included
        {{0, 32, 1366, 736}, {960, 696}, {197, 32}},      // a panel at the top
        {{1920, 0, 1280, 1024}, {960, 700}, {2074, 142}}, // the second screen
        {{0, 0, 640, 480}, {628, 450}, {0, 0}},           // smaller than the layout: its minimum
        {{}, {960, 700}, {0, 0}},                         // no screen known
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.available.width() << "x" << c.available.height());
        QSize size = FirstWindowSize(wanted, minimum, c.available);
        EXPECT_EQ(size, c.size);
        // With no screen known the size is the wanted one and no position is checked.
        if (!c.available.isEmpty()) {
            EXPECT_EQ(FirstWindowPosition(size, c.available), c.position);
        }
    }
}

} // namespace
} // namespace zentrova::tessbar
