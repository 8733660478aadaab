#pragma once
// The console's life around its main window: hiding after start and to the tray, restoring, the
// close path (the only way the program ends), the tray menu with the host service, the help and
// about menus with F1, starting tessbar, and the one-time status watch and version check a minute
// after start. The main window hands it what it needs and forwards its close events.
#include "console/core/ConsoleSiteKeys.h"
#include "console/core/StatusWatch.h"

#include "shared/ServiceControl.h"

#include <QObject>

#include <functional>
#include <memory>

class QCloseEvent;
class QLabel;
class QMainWindow;
class QMenu;
class QNetworkAccessManager;

namespace zentrova::console {

class ServiceWorker;
class Tray;
class TrayMenu;
class UserDialogs;

struct ShellParts {
    QMainWindow* window = nullptr;
    QMenu* upsMenu = nullptr; // "ИБП": the configuration item is put first
    Tray* tray = nullptr;
    UserDialogs* dialogs = nullptr;
    std::string kivraIni;
    bool listFileRefused = false;
    int startHide = 1;
    std::function<WatchInput()> watchInput;
    std::function<int()> helpContext;                  // the context of what the window shows now
    std::function<bool(const QString&)> openOnDesktop; // a file or an address in the desktop's program
    std::function<void()> beforeQuit;                  // cancels transfers, closes other windows
    std::unique_ptr<ServiceControl> service;           // null: systemctl, or ZENTROVA_SYSTEMCTL
    int hideDelayMs = 1000;
    int watchDelayMs = 60000;
    std::string helpFolder; // empty: help/ beside the programs
};

class ConsoleShell : public QObject {
    Q_OBJECT
public:
    explicit ConsoleShell(ShellParts parts);
    ~ConsoleShell() override;

    // FormCloseQuery; true when the window may close (the program then ends).
    bool CloseQuery(QCloseEvent* event);
    // MenuCloseProgramClick: ends the program through the close path.
    void CloseProgram();
    // Tray double click or "Показать ".
    void Restore();
    // Opens the help page of a context in the desktop's browser.
    void OpenHelp(int context);
    // The help context the widget or its nearest parent names; 0 when none does.
    static int HelpContextAt(const QWidget* widget);
    // TimerCheckUpdateTimer (also callable at once from tests).
    void RunStatusWatch();

    ServiceWorker& Service() { return *m_service; }
    TrayMenu* Menu() const { return m_trayMenu; }
    QLabel* VersionPane() const { return m_versionPane; }
    const ConsoleSiteKeys& SiteKeys() const { return m_keys; }
    bool MainFormClose() const { return m_mainFormClose; }

signals:
    void watchDone(int warning, int helpContext);
    void versionChecked(const QString& notice);
    void helpOpened(const QString& target);

private:
    void WriteStartHide(int value);
    void BuildMenus();
    void StartTessbar();
    void ActOn(const WatchVerdict& verdict);
    void CheckVersion(const WatchInput& in);

    ShellParts m_parts;
    ConsoleSiteKeys m_keys;
    std::unique_ptr<ServiceWorker> m_service;
    TrayMenu* m_trayMenu = nullptr;
    QLabel* m_versionPane = nullptr;
    QNetworkAccessManager* m_network = nullptr;
    bool m_mainFormClose = false;
    bool m_watchDone = false;
};

} // namespace zentrova::console
