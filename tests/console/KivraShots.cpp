// Screenshots of the console for people to look at: opens the main window on the list in
// $ZENTROVA_HOME/Data/Kivra.ini, waits until the agents that answer have shown their state, then
// saves PNGs of the window with each row selected and each drawn tab, and of the list editor.
//   kivra_shots OUTPUT_FOLDER
#include "console/core/ConsolePaths.h"
#include "console/core/HelpPages.h"
#include "console/core/UpsCommands.h"
#include "console/ui/AboutBox.h"
#include "console/ui/BatteryDateDialog.h"
#include "console/ui/CommandsPage.h"
#include "console/ui/ConsoleShell.h"
#include "console/ui/EventWindow.h"
#include "console/ui/HistoryCharts.h"
#include "console/ui/ListEditorDialog.h"
#include "console/ui/LogView.h"
#include "console/ui/MainWindow.h"
#include "console/ui/PlannerPage.h"
#include "console/ui/SeriesDialog.h"
#include "console/ui/Tray.h"
#include "console/ui/TrayMenu.h"
#include "console/ui/UserDialogs.h"

#include "tests/console/RecordingTray.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTranslator>
#include <QTreeWidget>
#include <QUrl>

#include <cstdio>

using namespace zentrova::console;

namespace {

void Settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

QString Slug(QString name) {
    name.remove('&');
    name.replace(QRegularExpression("[^\\w]+", QRegularExpression::UseUnicodePropertiesOption), "_");
    return name.left(40);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Russian), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtTexts);
    if (argc < 2) {
        std::fprintf(stderr, "usage: kivra_shots OUTPUT_FOLDER\n");
        return 2;
    }
    QDir out(QString::fromLocal8Bit(argv[1]));
    out.mkpath(".");

    MainWindowOptions options;
    options.listFile = KivraIniPath();
    options.tessbarFile = TessbarIniPath();
    options.firstPollMs = 0;
    options.displayIntervalMs = 500;
    options.watchDelayMs = 24 * 3600 * 1000; // no warning and no browser during the shots
    MainWindow window(options, std::make_unique<zentrova::test::RecordingTray>(), std::make_unique<QtUserDialogs>());
    // KIVRA_SHOTS_SIZE=1024x768 shows the window as it opens on that screen (the screen clamps it).
    QString size = qEnvironmentVariable("KIVRA_SHOTS_SIZE");
    if (size.isEmpty())
        window.resize(1440, 900);
    else if (QStringList wh = size.split('x'); wh.size() == 2)
        window.resize(window.size().boundedTo(QSize(wh[0].toInt(), wh[1].toInt())));
    window.show();

    // Wait for every slot that is going to answer (at most 40 s), and a few passes more.
    QElapsedTimer t;
    t.start();
    int expected = qEnvironmentVariableIntValue("KIVRA_SHOTS_ONLINE");
    while (t.elapsed() < 40000 && window.Slots().OnlineCount() < expected)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    Settle(3000);

    auto* tree = window.findChild<QTreeWidget*>("upsTree");
    auto* tabs = window.findChild<QTabWidget*>("detailsTabs");
    int shot = 0;
    auto save = [&](QWidget* w, const QString& name) {
        Settle(400);
        QString file = out.filePath(QString("%1-%2.png").arg(++shot, 2, 10, QChar('0')).arg(name));
        w->grab().save(file);
        std::printf("%s\n", qPrintable(file));
    };
    // A dialog as the screen shows it, with the window manager's frame and title (under X only;
    // elsewhere as the widget draws itself).
    auto saveFramed = [&](QWidget* w, const QString& name) {
        Settle(600);
        QScreen* screen = w->screen();
        if (QGuiApplication::platformName() != "xcb" || !screen) {
            save(w, name);
            return;
        }
        QString file = out.filePath(QString("%1-%2.png").arg(++shot, 2, 10, QChar('0')).arg(name));
        // The whole screen: the dialog with its frame over the window it belongs to.
        w->raise();
        Settle(300);
        screen->grabWindow(0).save(file);
        std::printf("%s\n", qPrintable(file));
    };
    // The questions about the TLS rows' certificates (an unknown one, a changed one) are up by now;
    // each is shot, then answered "No" so the rows show why they are not polled.
    auto trustBoxes = [] {
        QList<QMessageBox*> boxes;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                boxes << box;
        return boxes;
    };
    // The event window stays on top: out of the way while they are shot.
    window.Events()->hide();
    // One at a time: the window manager need not raise the one asked for over the other.
    const QList<QMessageBox*> boxes = trustBoxes();
    for (QMessageBox* box : boxes)
        box->hide();
    for (QMessageBox* box : boxes) {
        box->show();
        saveFramed(box, box->icon() == QMessageBox::Warning ? "tls-certificate-changed" : "tls-question");
        box->reject();
    }
    window.Events()->show();
    // The event window first, while the simulated mains failure is fresh.
    QElapsedTimer eventWait;
    eventWait.start();
    while (eventWait.elapsed() < 15000 && window.EventTable().Rows().empty())
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    Settle(1500);
    if (!window.EventTable().Rows().empty())
        saveFramed(window.Events(), "event-window");
    for (const UpsRow& row : window.Table().Rows()) {
        window.SelectRow(row.Key_ID);
        window.DisplayPass();
        QString kind = row.isGroup ? "group" : "ups";
        if (!row.isGroup && !window.Slots().Slot(row.UpsDataID)->UpsState.DataInUpsStateIsReady)
            kind = "nodata";
        tabs->setCurrentIndex(MainWindow::kTabState);
        save(&window, kind + "-" + Slug(QString::fromStdString(row.UPSName)));
        // Choosing a TLS row whose certificate was refused asks again: not for these shots.
        for (QMessageBox* box : trustBoxes())
            box->reject();
    }
    // Every drawn tab of the first UPS with data.
    for (const UpsRow& row : window.Table().Rows()) {
        if (row.isGroup || !window.Slots().Slot(row.UpsDataID)->UpsState.DataInUpsStateIsReady)
            continue;
        window.SelectRow(row.Key_ID);
        for (int tab = 0; tab < tabs->count(); ++tab) {
            tabs->setCurrentIndex(tab);
            window.DisplayPass();
            save(&window, QString("tab%1-%2").arg(tab).arg(Slug(tabs->tabText(tab))));
        }
        // The dial view of the voltages.
        tabs->setCurrentIndex(MainWindow::kTabState);
        for (QTabWidget* pages : window.findChildren<QTabWidget*>())
            if (pages != tabs)
                pages->setCurrentIndex(1);
        window.DisplayPass();
        save(&window, "tab0-dials");
        // The history and the log of this UPS, once loaded.
        auto loadedFor = [&](auto* view) {
            QElapsedTimer wait;
            wait.start();
            while (wait.elapsed() < 20000 && (view->Loading() || view->LoadedSlot() != window.CurrentUps()))
                QApplication::processEvents(QEventLoop::AllEvents, 50);
        };
        tabs->setCurrentIndex(MainWindow::kTabCharts);
        loadedFor(window.Charts());
        save(&window, "charts-history");
        tabs->setCurrentIndex(MainWindow::kTabLog);
        loadedFor(window.Log());
        save(&window, "log");
        break;
    }
    // The event window stays on top: out of the way of the dialogs shot with their frames.
    window.Events()->hide();
    // The event window of the UPS on battery, and the two dialogs of the new tabs.
    for (const UpsRow& row : window.Table().Rows()) {
        if (row.isGroup || !window.Slots().Slot(row.UpsDataID)->UpsState.DataInUpsStateIsReady)
            continue;
        window.SelectRow(row.Key_ID);
        tabs->setCurrentIndex(MainWindow::kTabSettings);
        Settle(1500);
        if (auto* pages = window.findChild<QTabWidget*>("settingsPages")) {
            for (int page = 1; page < pages->count(); ++page) {
                pages->setCurrentIndex(page);
                save(&window, QString("settings-page%1").arg(page));
            }
        }
        tabs->setCurrentIndex(MainWindow::kTabPlanner);
        Settle(1500);
        auto* planner = window.findChild<PlannerPage*>();
        planner->AddSeries();
        if (auto* series = planner->findChild<SeriesDialog*>()) {
            save(series, "series-dialog");
            series->reject();
        }
        tabs->setCurrentIndex(MainWindow::kTabCommands);
        auto* commands = window.findChild<CommandsPage*>();
        commands->Click(zentrova::kCmdSetBatteryDate);
        if (auto* date = commands->findChild<BatteryDateDialog*>()) {
            saveFramed(date, "battery-date-dialog");
            date->reject();
        }
        // A one-shot command: the status bar says it was sent and what the agent answered.
        commands->Click(zentrova::kCmdSelfTest);
        QElapsedTimer answer;
        answer.start();
        while (answer.elapsed() < 10000 && !window.statusBar()->currentMessage().contains("ответил"))
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        save(&window, "command-feedback");
        // "Добавить" of the planner: a row where a save accepts it.
        tabs->setCurrentIndex(MainWindow::kTabPlanner);
        Settle(1500);
        if (auto* add = planner->findChild<QPushButton*>("BitBtnAddEvent"); add && add->isEnabled())
            add->click();
        save(&window, "planner-added");
        break;
    }
    window.ActionEditUpsListExecute();
    Settle(500);
    if (auto* editor = window.findChild<ListEditorDialog*>())
        save(editor, "list-editor");
    if (auto* editor = window.findChild<ListEditorDialog*>())
        editor->reject();
    // The tray menu (its service items enable when the state arrives), the about box, a help page.
    TrayMenu* menu = window.Shell()->Menu();
    menu->popup(QPoint(60, 60));
    Settle(1500);
    save(menu, "tray-menu");
    menu->hide();
    AboutBox about(QString::fromStdString(HelpPages::Folder() + "/" + HelpPages::kReadme), QString(), &window);
    about.show();
    save(&about, "about");
    about.hide();
    QTextBrowser help;
    help.resize(800, 600);
    help.setSource(QUrl::fromLocalFile(QString::fromStdString(HelpPages::Folder() + "/charts.html")));
    help.show();
    save(&help, "help-charts");
    (void)tree;
    return 0;
}
