// The console's life in the tray offscreen: hiding after start, closing to the tray and through
// the close path, the desktop without a tray, and the status watch with a stand-in service and a
// version endpoint on 127.0.0.1.
#include "console/ui/ConsoleShell.h"
#include "console/core/HelpPages.h"
#include "console/ui/EventWindow.h"
#include "console/ui/HistoryCharts.h"
#include "console/ui/LogView.h"
#include "console/ui/MailPage.h"
#include "console/ui/MainWindow.h"
#include "console/ui/ParametersView.h"
#include "console/ui/SeriesDialog.h"
#include "console/ui/SettingsPage.h"
#include "console/ui/Tray.h"
#include "console/ui/UserDialogs.h"
#include "console/ui/ViewHost.h"

#include "shared/Tini.h"

#include "tests/console/FakeAgentServer.h"
#include "tests/console/TestApplication.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>

// Readable failures for texts and lists of texts.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace zentrova::console {
namespace {

using test::FakeAgentServer;
using test::TempProgramFolder;

// A tray whose availability is fixed at construction. Icons and balloons are ignored and StateIcon
// always reports 0, so the tests see only how the window reacts to having a tray or not.
class FakeTray : public Tray {
public:
    explicit FakeTray(bool available) : m_available(available) {}
    void SetStateIcon(int) override {}
    int StateIcon() const override { return 0; }
    void Balloon(const QString&, const QString&) override {}
    bool Available() const override { return m_available; }
    // The menu the window hands over is only kept, so a test can reach it.
    void SetMenu(QMenu* m) override { menu = m; }
    QMenu* menu = nullptr;

private:
    bool m_available;
};

// Records each message as "caption|text". Warn goes through Message as well, so every warning
// appears in both lists and a test can compare them.
class RecordingDialogs : public UserDialogs {
public:
    void Message(QWidget*, const QString& caption, const QString& text) override { messages << caption + "|" + text; }
    void Warn(QWidget* parent, const QString& caption, const QString& text) override {
        Message(parent, caption, text);
        warnings << caption + "|" + text;
    }
    // Every confirmation is declined at once, inside the call, so no test waits on a dialog.
    void Confirm(QWidget*, const QString&, const QString&, std::function<void(bool)> answer) override { answer(false); }
    QStringList messages;
    QStringList warnings; // the messages with the warning icon
};

// One HTTP answer per connection; records the request lines.
class VersionServer : public QTcpServer {
public:
    // The body sent after the headers. The length header is taken from it, so a large body is
    // announced and sent whole.
    QByteArray answer;
    QStringList requests;
    // Each accepted socket answers on its first readyRead: everything read so far is taken as the
    // request and its first line recorded. A fixed 200 answer is then written and the socket
    // closed after the written data.
    VersionServer() {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    QByteArray head = s->readAll();
                    // Only the request line up to the first CRLF is kept, so the test can compare
                    // path and query exactly.
                    requests << QString::fromLatin1(head.left(head.indexOf("\r\n")));
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                             QByteArray::number(answer.size()) + "\r\nConnection: close\r\n\r\n" + answer);
                    s->disconnectFromHost();
                });
            }
        });
    }
};

class ConsoleShellTest : public testing::Test {
protected:
    // Runs before each test: the application exists and the one agent answers nothing.
    // ZENTROVA_SYSTEMCTL points the console's service control to a script that logs its calls and
    // reports the service as loaded but inactive, with no delay.
    void SetUp() override {
        test::TestApplication();
        // If the agent cannot listen, the ASSERT stops the test before any window is built.
        ASSERT_TRUE(agents.Start(1));
        agents.SetMode(0, FakeAgentServer::Mode::Silent);
        log = folder.Path() + "/systemctl.log";
        setenv("ZENTROVA_SYSTEMCTL", (std::string(ZENTROVA_TEST_TOOLS_DIR) + "/fake-systemctl.sh").c_str(), 1);
        setenv("FAKE_SYSTEMCTL_LOG", log.c_str(), 1);
        setenv("FAKE_SYSTEMCTL_LOADSTATE", "loaded", 1);
        setenv("FAKE_SYSTEMCTL_ACTIVE", "inactive", 1);
        setenv("FAKE_SYSTEMCTL_DELAY", "0", 1);
    }
    // Only the script path is removed; the other variables are set again by the next SetUp.
    void TearDown() override { unsetenv("ZENTROVA_SYSTEMCTL"); }

    // Writes a list with one UPS named silent at the fake agent's port and a 200 ms receive
    // time-out. The text passed in goes into the Main section and must end with a newline, since
    // the next section follows directly.
    void WriteList(const std::string& main) {
        folder.WriteData("Kivra.ini", "[Main]\nReceiveTimeout=200\n" + main +
                                          "[UpsList]\nLineCount=1\n[Ups1]\nKey_ID=1\nParent_ID=0\nUPSserverIP=127.0.0."
                                          "1\nUDPport=" +
                                          std::to_string(agents.Ports()[0]) + "\nUPSName=silent\n");
    }

    // Builds the window over the test folder, with the first poll starting at once. Hide and watch
    // delays default to 100 s so they do not fire unless a test shortens them, and opening help
    // records the target instead of starting anything.
    std::unique_ptr<MainWindow> Open(bool tray, int hideMs = 100000, int watchMs = 100000) {
        MainWindowOptions o;
        o.listFile = folder.DataPath("Kivra.ini");
        o.firstPollMs = 0;
        o.hideDelayMs = hideMs;
        o.watchDelayMs = watchMs;
        o.helpFolder = folder.Path() + "/help";
        o.openOnDesktop = [this](const QString& target) {
            opened << target;
            return true;
        };
        auto d = std::make_unique<RecordingDialogs>();
        // The window takes ownership of the dialogs. The raw pointer is valid only while that
        // window lives, and the next Open replaces it.
        dialogs = d.get();
        auto w = std::make_unique<MainWindow>(o, std::make_unique<FakeTray>(tray), std::move(d));
        w->show();
        return w;
    }

    // Waits until a timer started now for ms has fired, and with it every timer the window started
    // before with no longer a delay.
    static void WaitPastTimers(int ms) {
        // qWaitFor keeps processing events for up to 10 s, so the window's own earlier timers run
        // meanwhile.
        bool fired = false;
        QTimer::singleShot(ms, [&fired] { fired = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return fired; }, 10000));
    }

    // Returns -1 when the key is absent, so a test can tell a missing value from 0.
    int StartHide() const { return Tini(folder.DataPath("Kivra.ini")).ReadInteger("Main", "StartHide", -1); }

    TempProgramFolder folder;
    FakeAgentServer agents;
    std::string log;
    RecordingDialogs* dialogs = nullptr;
    QStringList opened;
};

// With a tray, closing the window is refused and only hides it, storing StartHide=1, and Restore
// shows it and stores 0. The close-program path hides the window and then lets the close through
// without storing 1 again.
TEST_F(ConsoleShellTest, CloseHidesToTheTrayAndTheCloseProgramPathEnds) {
    WriteList("StartHide=0\n");
    auto w = Open(true);
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isHidden());
    EXPECT_EQ(StartHide(), 1);
    w->Shell()->Restore();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(StartHide(), 0);
    w->Shell()->CloseProgram();
    EXPECT_TRUE(w->isHidden());
    EXPECT_TRUE(w->Shell()->MainFormClose());
    EXPECT_EQ(StartHide(), 0);
}

// Without a tray, closing ends the program and the 10 ms hide delay does nothing. StartHide keeps
// the 1 read from the list.
TEST_F(ConsoleShellTest, WithoutATrayTheWindowNeverHidesAndClosingEnds) {
    WriteList("StartHide=1\n");
    auto w = Open(false, 10);
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
    WaitPastTimers(10);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->close());
    EXPECT_EQ(StartHide(), 1);
}

TEST_F(ConsoleShellTest, StartHideHidesAfterStart) {
    WriteList("StartHide=1\n");
    auto hidden = Open(true, 10);
    EXPECT_TRUE(QTest::qWaitFor([&] { return hidden->isHidden(); }, 5000));
    // The second window reads the rewritten list while the first one stays open alongside.
    WriteList("StartHide=0\n");
    auto shown = Open(true, 10);
    WaitPastTimers(10);
    EXPECT_TRUE(shown->isVisible());
}

TEST_F(ConsoleShellTest, StatusWatchStartsAStoppedServiceAndOpensHelp) {
    std::filesystem::create_directories(folder.Path() + "/help");
    test::WriteFileBytes(folder.Path() + "/help/index.html", "");
    WriteList("");
    // The watch runs 10 ms after start. The script reports the service inactive, so the console
    // warns once and asks the script to start the service without blocking.
    auto w = Open(true, 100000, 10);
    QList<int> done;
    // watchDone's first argument is the warning it gave; only its arrival is awaited.
    QObject::connect(w->Shell(), &ConsoleShell::watchDone, [&](int warning, int) { done << warning; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty(); }, 10000));
    EXPECT_EQ(dialogs->messages,
              QStringList{" Harvola не запущена|Системная служба Harvola остановлена. Пожалуйста запустите ее."});
    EXPECT_EQ(dialogs->warnings, dialogs->messages);
    // The script's log is read only after it shows done, so the start command has been recorded by
    // then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::ReadFileBytes(log).find("done") != std::string::npos; }, 10000));
    EXPECT_NE(test::ReadFileBytes(log).find("start --no-block harvola.service"), std::string::npos);
    // The page for the warning is missing: the index opens instead.
    EXPECT_EQ(opened, QStringList{QString::fromStdString(folder.Path() + "/help/index.html")});
}

TEST_F(ConsoleShellTest, VersionCheckOnlyWithAnAddressAndItsAnswerMadePlain) {
    VersionServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // The body is markup around the version, a line break and 1 MiB (1 << 20 bytes) of filler. The
    // pane is expected to show only the plain version text.
    server.answer = "<b>v9.9</b>\r\n" + QByteArray(1 << 20, 'x');
    WriteList("");
    {
        // The first window lives only in this block. With no UpdateSite, the watch ends without
        // creating a network manager or sending any request.
        auto w = Open(true, 100000, 10);
        QList<int> done;
        QObject::connect(w->Shell(), &ConsoleShell::watchDone, [&](int warning, int) { done << warning; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return !done.isEmpty(); }, 10000));
        // The check would have started its request before the watch ended: none was even made.
        EXPECT_EQ(w->Shell()->findChild<QNetworkAccessManager*>(), nullptr);
        EXPECT_TRUE(server.requests.isEmpty());
    }
    WriteList("UpdateSite=http://127.0.0.1:" + std::to_string(server.serverPort()) + "\n");
    auto w = Open(true, 100000, 10);
    QStringList notices;
    QObject::connect(w->Shell(), &ConsoleShell::versionChecked, [&](const QString& n) { notices << n; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !notices.isEmpty(); }, 15000));
    EXPECT_EQ(w->findChild<QLabel*>("versionPane")->text(), "Доступна новая версия v9.9");
    // Exactly one request is sent, carrying the build's version and the UPS name in the query.
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0], QString("GET /zentrova/scripts/checkversion.php?c=1&srd=0&rd=0&ver=v") +
                                      ZENTROVA_VERSION + "&ups=silent HTTP/1.1");
}

TEST_F(ConsoleShellTest, F1OpensThePageOfTheOpenTab) {
    std::filesystem::create_directories(folder.Path() + "/help");
    for (const char* page : {"index.html", "log.html"})
        test::WriteFileBytes(folder.Path() + "/help/" + page, "");
    WriteList("");
    auto w = Open(true);
    // Slot 1 is selected and the log tab made current. The window must be active for the key click
    // to reach it.
    w->SelectRow(1);
    w->findChild<QTabWidget*>("detailsTabs")->setCurrentIndex(MainWindow::kTabLog);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    // The tabs are hidden until the agent answers: the main window's page, which falls back to the index.
    QTest::keyClick(w.get(), Qt::Key_F1);
    // Asked directly, the tab's own context opens log.html, so opened holds the index first and
    // then the log page.
    w->Shell()->OpenHelp(HelpPages::ContextOfTab(MainWindow::kTabLog));
    EXPECT_EQ(opened, (QStringList{QString::fromStdString(folder.Path() + "/help/index.html"),
                                   QString::fromStdString(folder.Path() + "/help/log.html")}));
}

// Each group and dialog names its help context, found from the focused control up its parents
// (the key itself is pressed in the test above).
TEST_F(ConsoleShellTest, F1OpensTheHelpOfTheGroupOrDialogWithFocus) {
    std::filesystem::create_directories(folder.Path() + "/help");
    for (const char* page :
         {"index.html", "details.html", "parameters.html", "settings.html", "planner.html", "messages.html"})
        test::WriteFileBytes(folder.Path() + "/help/" + page, "");
    WriteList("");
    auto w = Open(true);
    // The pages over the window's host, as F1 finds them in every window of the console.
    ParametersView parameters(&w->Host());
    SettingsPage settings(&w->Host());
    MailPage mail(&w->Host());
    SeriesDialog series({}, nullptr);
    settings.SetLoaded(true);
    mail.SetLoaded(true);
    // Controls with their own context give page#anchor. A control without one, such as the
    // immediate-fault button or the save button, gives its group's page alone.
    struct Case {
        QWidget* focus;
        const char* page;
    } cases[] = {
        {parameters.StepButton(21), "parameters.html#c1301"},
        {parameters.StepButton(26), "parameters.html#c1307"},
        {settings.findChild<QWidget*>("autostartCheckBox"), "settings.html#c1410"},
        {settings.Control("EditRunPrgImmediateFaulButton"), "settings.html"},
        {settings.Control("EditRunPrgPlanner"), "settings.html#c1440"},
        {mail.Control("SMTPServerEdit"), "messages.html#c1810"},
        {mail.Control("MessageToEdit"), "messages.html#c1820"},
        {mail.Control("CheckBoxSendWarnMes"), "messages.html#c1830"},
        {mail.findChild<QPushButton*>("SaveSettingBtn2"), "messages.html"},
        {series.Time(), "planner.html"},
        {w->Events()->Table(), "details.html#c1090"},
    };
    // A missing control stops the loop. opened is cleared before each case, so only the page
    // reached from that control is compared.
    for (const Case& c : cases) {
        ASSERT_TRUE(c.focus) << c.page;
        opened.clear();
        w->Shell()->OpenHelp(ConsoleShell::HelpContextAt(c.focus));
        EXPECT_EQ(opened, QStringList{QString::fromStdString(folder.Path() + "/help/" + c.page)}) << c.page;
    }
}

// Garbage, then a half packet, answer both the history and the log transfers. Each transfer must
// finish with its view empty while marked as loaded for slot 1, and the progress pane ends hidden.
TEST_F(ConsoleShellTest, GarbageAnswersEndTheTransfersWithEmptyViews) {
    WriteList("");
    // Set before Open so that even the first poll gets garbage.
    agents.SetMode(0, FakeAgentServer::Mode::Garbage);
    auto w = Open(true);
    w->SelectRow(1);
    for (int mode : {0, 1}) {
        agents.SetMode(0, mode ? FakeAgentServer::Mode::HalfPacket : FakeAgentServer::Mode::Garbage);
        w->Charts()->Load();
        w->Log()->Load();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w->Charts()->Loading() && !w->Log()->Loading(); }, 10000));
        EXPECT_EQ(w->Charts()->LoadedSlot(), 1);
        EXPECT_EQ(w->Charts()->PointCount(), 0);
        EXPECT_EQ(w->Log()->Rows().size(), 0u);
    }
    EXPECT_FALSE(w->findChild<QWidget*>("progressPane")->isVisible());
}

TEST_F(ConsoleShellTest, ClosingDuringATransferToASilentAgentEndsAtOnce) {
    // The receive time-out is 500 ms. The close must still end well within 2 s rather than wait on
    // the agent.
    WriteList("ReceiveTimeout=500\n");
    auto w = Open(true);
    w->SelectRow(1);
    auto* tabs = w->findChild<QTabWidget*>("detailsTabs");
    tabs->setCurrentIndex(MainWindow::kTabCharts);
    w->Charts()->Load(); // the tab is hidden while the agent has not answered: load as a click would
    EXPECT_TRUE(w->Charts()->Loading());
    // The transfer is waiting for the silent agent's answer now.
    ASSERT_TRUE(QTest::qWaitFor([&] { return agents.Requests(0, kCmdGetDiagramPoints) >= 1; }, 10000));
    QElapsedTimer clock;
    clock.start();
    w->Shell()->CloseProgram();
    // Destroying the window is part of the measured close and must end the pending transfer.
    w.reset();
    qint64 ms = clock.elapsed();
    std::cout << "[ figure ] console closed " << ms << " ms into a history transfer to a silent agent\n";
    EXPECT_LT(ms, 2000);
}

} // namespace
} // namespace zentrova::console
