/*
 * Builds the console's life around its main window from the ShellParts it is given: service
 * worker, tray menu, menus, the version pane and two delayed one-shot timers, one to hide the
 * window after start and one for the status watch. CloseQuery decides through WindowLifeRules
 * whether a close hides the window or ends the program; ending runs beforeQuit, aborts pending
 * network replies and quits on the next event loop pass. RunStatusWatch runs once, optionally
 * starts the version check, then reaches a verdict, possibly after an asynchronous service query,
 * which ActOn turns into a message, a service start and a help page.
 */
#include "console/ui/ConsoleShell.h"

#include "console/core/HelpPages.h"
#include "console/core/ServiceWorker.h"
#include "console/core/WindowLifeRules.h"
#include "console/ui/AboutBox.h"
#include "console/ui/Tray.h"
#include "console/ui/TrayMenu.h"
#include "console/ui/UserDialogs.h"

#include "shared/ProgramFolder.h"
#include "shared/SystemdServiceControl.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

#include <cstdlib>

namespace zentrova::console {
namespace {

// A version answer is one short line; anything longer is cut off here rather than read whole.
constexpr qint64 kMaxAnswerBytes = 4096;
// Used as the transfer timeout: the request is aborted after this many milliseconds without data.
constexpr int kVersionTimeoutMs = 10000;

// A non-empty ZENTROVA_SYSTEMCTL replaces the systemctl program; unset or empty falls back to
// "systemctl".
std::unique_ptr<ServiceControl> DefaultServiceControl() {
    const char* stand = std::getenv("ZENTROVA_SYSTEMCTL");
    return std::make_unique<SystemdServiceControl>(stand && *stand ? stand : "systemctl");
}

} // namespace

// The QObject base is set up before m_parts, so parts.window is read before the parts are moved;
// the shell is then owned by the window.
ConsoleShell::ConsoleShell(ShellParts parts) : QObject(parts.window), m_parts(std::move(parts)) {
    m_keys = ConsoleSiteKeys::Read(m_parts.kivraIni);
    // An injected service control is used when given, else the default one.
    m_service = std::make_unique<ServiceWorker>(m_parts.service ? std::move(m_parts.service) : DefaultServiceControl());
    if (m_parts.helpFolder.empty())
        m_parts.helpFolder = HelpPages::Folder();
    const bool tray = m_parts.tray->Available();
    // Whether closing the last window quits depends on the tray being available.
    qApp->setQuitOnLastWindowClosed(WindowLifeRules::QuitOnLastWindowClosed(tray));

    m_trayMenu = new TrayMenu(
        *m_service, [this] { Restore(); }, [this] { CloseProgram(); }, m_parts.window);
    m_parts.tray->SetMenu(m_trayMenu);
    m_parts.tray->OnActivated([this] { Restore(); });
    BuildMenus();

    m_versionPane = new QLabel(m_parts.window);
    m_versionPane->setObjectName("versionPane");
    m_versionPane->setTextFormat(Qt::PlainText);
    m_versionPane->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_parts.window->statusBar()->addPermanentWidget(m_versionPane);

    // A log-off or shut-down ends the console without asking.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { m_mainFormClose = true; });

    // Hides after hideDelayMs only when WindowLifeRules agrees for the start setting and the tray.
    QTimer::singleShot(m_parts.hideDelayMs, this, [this] {
        if (WindowLifeRules::HideAfterStart(m_parts.startHide, m_parts.tray->Available()))
            m_parts.window->hide();
    });
    // The status watch runs watchDelayMs after start, by default one minute.
    QTimer::singleShot(m_parts.watchDelayMs, this, [this] { RunStatusWatch(); });
}

ConsoleShell::~ConsoleShell() = default;

void ConsoleShell::BuildMenus() {
    QMainWindow* w = m_parts.window;
    // The agent configuration item goes before the menu's first action, with a separator only when
    // there was one; with an empty menu it is simply appended.
    if (m_parts.upsMenu) {
        QAction* first = m_parts.upsMenu->actions().value(0);
        auto* tessbar = new QAction("&Настроить параметры агента Zentrova...", m_parts.upsMenu);
        tessbar->setObjectName("tessbarAction");
        connect(tessbar, &QAction::triggered, this, &ConsoleShell::StartTessbar);
        m_parts.upsMenu->insertAction(first, tessbar);
        if (first)
            m_parts.upsMenu->insertSeparator(first);
    }
    QMenu* help = w->menuBar()->addMenu("По&мощь");
    help->setObjectName("helpMenu");
    QAction* contents = help->addAction("&Справка", this, [this] { OpenHelp(1); });
    contents->setObjectName("helpAction");
    // The action for a page is disabled when joining the site and the path yields an empty
    // address.
    auto web = [this](const char* path) { return QString::fromStdString(ConsoleSiteKeys::Join(m_keys.WebSite, path)); };
    // Captures by reference only because it runs inside BuildMenus; the address itself is copied
    // into each action's handler.
    auto webAction = [&](const QString& text, const char* name, const char* path) {
        QString url = web(path);
        QAction* a = help->addAction(text, this, [this, url] { m_parts.openOnDesktop(url); });
        a->setObjectName(name);
        a->setEnabled(!url.isEmpty());
        return a;
    };
    webAction("&Задать вопрос", "askAction", ConsoleSiteKeys::kAskPath);
    webAction("&Перейти на сайт разработчика", "siteAction", ConsoleSiteKeys::kSitePath);
    help->addSeparator();
    webAction("Способы &подключения к ИБП", "connectUpsAction", ConsoleSiteKeys::kConnectUpsPath);
    help->addSeparator();
    QAction* about = help->addAction("&О программе...", this, [this] {
        // The readme path is built from the help folder at each click; the box frees itself once
        // closed.
        auto* box = new AboutBox(QString::fromStdString(m_parts.helpFolder + "/" + HelpPages::kReadme),
                                 QString::fromStdString(m_keys.WebSite), m_parts.window);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    about->setObjectName("aboutAction");
    QAction* close = w->menuBar()->addAction("&Закрыть", this, &ConsoleShell::CloseProgram);
    close->setObjectName("closeAction");
    close->setShortcut(QKeySequence::Quit);
    close->setShortcutContext(Qt::ApplicationShortcut);
    // Also added to the window itself, so the quit shortcut belongs to the window as well as to
    // the menu bar.
    w->addAction(close);
    auto* f1 = new QShortcut(QKeySequence::HelpContents, w);
    // F1 also in the console's own dialogs and the event window, which carry their own contexts.
    f1->setContext(Qt::ApplicationShortcut);
    // The focused widget's chain is asked first, then the window's current context, and 10 when
    // neither gives one.
    connect(f1, &QShortcut::activated, this, [this] {
        int context = HelpContextAt(QApplication::focusWidget());
        OpenHelp(context > 0 ? context : (m_parts.helpContext ? m_parts.helpContext() : 10));
    });
}

int ConsoleShell::HelpContextAt(const QWidget* widget) {
    // A widget (or one of its parents) may name its own help context; else what the window shows.
    for (; widget; widget = widget->parentWidget()) {
        bool ok = false;
        int context = widget->property("helpContext").toInt(&ok);
        if (ok && context > 0)
            return context;
    }
    return 0;
}

void ConsoleShell::StartTessbar() {
    // tessbar is looked for beside this executable, not in the program folder.
    QString tessbar = QString::fromStdString(ExecutableFolder() + "/tessbar");
    if (!QFileInfo(tessbar).isExecutable()) {
        m_parts.dialogs->Message(m_parts.window, "Zentrova",
                                 "Настройку службы Zentrova необходимо выполнять на ПК, на котором установлена "
                                 "серверная часть программы Zentrova.");
        return;
    }
    // Started detached, with the program folder as working directory, so it runs on after the
    // console ends.
    QProcess::startDetached(tessbar, {}, QString::fromStdString(ProgramFolder()));
}

void ConsoleShell::OpenHelp(int context) {
    std::string target = HelpPages::Resolve(m_parts.helpFolder, context);
    // An empty result means no page was found for the context in the help folder.
    if (target.empty()) {
        m_parts.dialogs->Message(m_parts.window, "Справка",
                                 QString::fromStdString("Справка не найдена в папке " + m_parts.helpFolder + "."));
        return;
    }
    QString page = QString::fromStdString(target);
    // Emitted before the open is tried, so it fires even when the desktop fails to open the page.
    emit helpOpened(page);
    if (!m_parts.openOnDesktop(page))
        m_parts.dialogs->Message(m_parts.window, "Справка", "Не удалось открыть справку в браузере. Страница: " + page);
}

void ConsoleShell::WriteStartHide(int value) {
    // The start setting is written only when WindowLifeRules allows it given listFileRefused.
    if (WindowLifeRules::MayWriteStartHide(m_parts.listFileRefused))
        ConsoleSiteKeys::WriteStartHide(m_parts.kivraIni, value);
}

void ConsoleShell::Restore() {
    QMainWindow* w = m_parts.window;
    w->showNormal();
    w->raise();
    w->activateWindow();
    // A restored window records 0, so the window is not hidden at the next start.
    WriteStartHide(0);
}

void ConsoleShell::CloseProgram() {
    // The flag tells CloseQuery that this close is meant to end the program rather than hide the
    // window.
    m_mainFormClose = true;
    m_parts.window->close();
}

bool ConsoleShell::CloseQuery(QCloseEvent* event) {
    CloseVerdict verdict = WindowLifeRules::OnClose(m_mainFormClose, m_parts.tray->Available());
    if (verdict.Hide) {
        // Ignoring the event keeps the window alive; it is only hidden.
        event->ignore();
        m_parts.window->hide();
        if (verdict.WriteStartHideOne)
            WriteStartHide(1);
        return false;
    }
    if (m_parts.beforeQuit)
        m_parts.beforeQuit();
    // The manager exists only after a version check was started; its pending replies are cut off
    // before quitting.
    if (m_network)
        for (QNetworkReply* reply : m_network->findChildren<QNetworkReply*>())
            reply->abort();
    event->accept();
    // The tray keeps the application alive after its last window closes; ending goes through here.
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    return true;
}

void ConsoleShell::RunStatusWatch() {
    // The guard makes the watch run once, however often the timer or a caller triggers it.
    if (m_watchDone)
        return;
    m_watchDone = true;
    // Without a watchInput source a default-constructed input is used.
    WatchInput in = m_parts.watchInput ? m_parts.watchInput() : WatchInput{};
    if (StatusWatch::CheckVersion(in))
        CheckVersion(in);
    if (StatusWatch::NeedsService(in)) {
        // The query is asynchronous; the input is captured by value, so the verdict uses the same
        // snapshot.
        m_service->QueryState(this, [this, in](ServiceWorker::State state) {
            ActOn(StatusWatch::Verdict(in, state.Installed, state.Value));
        });
    } else {
        // Without a service query the verdict is reached as for a service not installed, in an
        // unknown state.
        ActOn(StatusWatch::Verdict(in, false, kServiceUnknown));
    }
}

void ConsoleShell::ActOn(const WatchVerdict& verdict) {
    // A warning level picks Warn over Message; an empty text shows nothing at all.
    if (!verdict.Text.empty() && verdict.Warning != WatchWarning::None)
        m_parts.dialogs->Warn(m_parts.window, QString::fromStdString(verdict.Caption),
                              QString::fromStdString(verdict.Text));
    else if (!verdict.Text.empty())
        m_parts.dialogs->Message(m_parts.window, QString::fromStdString(verdict.Caption),
                                 QString::fromStdString(verdict.Text));
    if (verdict.StartService)
        m_service->Start();
    if (verdict.HelpContext)
        OpenHelp(verdict.HelpContext);
    // Emitted on every path through here, with the warning level as an int.
    emit watchDone(static_cast<int>(verdict.Warning), verdict.HelpContext);
}

void ConsoleShell::CheckVersion(const WatchInput& in) {
    // No address configured: nothing leaves this computer.
    if (m_keys.UpdateSite.empty())
        return;
    // The query string comes from StatusWatch and the running version, appended after "?".
    QUrl url(QString::fromStdString(ConsoleSiteKeys::Join(m_keys.UpdateSite, ConsoleSiteKeys::kVersionPath) + "?" +
                                    StatusWatch::VersionQuery(in, ZENTROVA_VERSION)));
    if (!url.isValid())
        return;
    // The network manager is created on the first check only and owned by the shell.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setTransferTimeout(kVersionTimeoutMs);
    // This policy refuses a redirect from HTTPS to plain HTTP; at most five redirects are
    // followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    QNetworkReply* reply = m_network->get(request);
    // Shared by both handlers, so the buffer lives as long as either of them.
    auto body = std::make_shared<QByteArray>();
    connect(reply, &QNetworkReply::readyRead, reply, [reply, body] {
        // Reads only what still fits; reaching the limit aborts the transfer.
        body->append(reply->read(kMaxAnswerBytes - body->size()));
        if (body->size() >= kMaxAnswerBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, body] {
        reply->deleteLater();
        // An abort on reaching the limit ends with an error, so a full body is still read as an
        // answer.
        bool cut = body->size() >= kMaxAnswerBytes;
        // Any other error ends quietly, and versionChecked is not emitted.
        if (reply->error() != QNetworkReply::NoError && !cut)
            return;
        if (!cut)
            body->append(reply->read(kMaxAnswerBytes - body->size()));
        QString notice = QString::fromStdString(StatusWatch::NewVersionNotice(body->toStdString(), ZENTROVA_VERSION));
        // An empty notice leaves the pane's text as it was, but versionChecked is emitted either
        // way.
        if (!notice.isEmpty())
            m_versionPane->setText(notice);
        emit versionChecked(notice);
    });
}

} // namespace zentrova::console
