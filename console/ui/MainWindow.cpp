#include "console/ui/MainWindow.h"

#include "console/core/Autostart.h"
#include "console/core/HelpPages.h"
#include "console/core/ListDisplay.h"
#include "console/core/ListEditRules.h"
#include "console/core/PlannerSchedule.h"
#include "console/core/RequestTicket.h"
#include "console/core/StateTexts.h"
#include "console/core/UpsCommands.h"
#include "console/ui/CommandsPage.h"
#include "console/ui/ConsoleShell.h"
#include "console/ui/EventWindow.h"
#include "console/ui/HistoryCharts.h"
#include "console/ui/ListEditorDialog.h"
#include "console/ui/LogView.h"
#include "console/ui/MailPage.h"
#include "console/ui/ParametersView.h"
#include "console/ui/PlannerPage.h"
#include "console/ui/SettingsPage.h"
#include "console/ui/StateIcons.h"
#include "console/ui/StateView.h"
#include "console/ui/StepRunner.h"
#include "console/ui/Tray.h"
#include "console/ui/UserDialogs.h"
#include "console/ui/ViewHost.h"

#include "shared/ExchangePayloads.h"
#include "shared/UpsMessageFields.h"
#include "shared/UpsSettingFields.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace zentrova::console {
namespace {

enum Column { kColName, kColState, kColUin, kColLoad, kColCharge };
constexpr int kKeyRole = Qt::UserRole + 1;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// A tab's page in a scroll area, so a small screen scrolls it rather than pushing the window off.
QWidget* Scrolled(QWidget* page, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(page);
    return scroll;
}

// The state pictures with the selected rows' pictures the same, so a selected alarm keeps its red.
QIcon TreeIcon(int index) {
    QIcon base = StateIconImage(index);
    QIcon icon;
    for (int size : {16, 20, 24, 32})
        for (QIcon::Mode mode : {QIcon::Normal, QIcon::Selected, QIcon::Active})
            icon.addPixmap(base.pixmap(size, size), mode);
    return icon;
}

} // namespace

MainWindow::MainWindow(MainWindowOptions options, std::unique_ptr<Tray> tray, std::unique_ptr<UserDialogs> dialogs)
    : m_options(std::move(options)), m_tray(std::move(tray)), m_dialogs(std::move(dialogs)),
      m_file(m_options.listFile) {
    m_decimalPoint = QLocale().decimalPoint().at(0).toLatin1();
    m_viewHost = std::make_unique<PartsViewHost>(ViewHostParts{
        [this] { return m_currentUps; },
        [this](int slot) { return m_slots.Slot(slot) ? std::optional(m_slots.EndpointOf(slot)) : std::nullopt; },
        [this] { return m_generation; }, &m_client,
        [this](ViewHost::Job job, QObject* context) { m_requests->Post(std::move(job), context); }, m_dialogs.get(),
        [this](int percent) {
            m_progressPane->setVisible(percent >= 0);
            m_progressPane->setValue(std::max(percent, 0));
        },
        m_options.openOnDesktop});
    setWindowTitle(QString("Zentrova ") + " v" + ZENTROVA_VERSION);
    BuildWidgets();
    if (m_options.welcome) {
        WriteAutostart(QCoreApplication::applicationFilePath().toStdString());
        m_tray->Balloon("Приветствие", "ПО \"Zentrova\" запущено");
    }

    m_mainKeys = m_file.ReadMainKeys();
    m_client.SetReadTimeout(std::chrono::milliseconds(std::clamp(m_mainKeys.ReceiveTimeout, 1, 60000)));
    m_commandClient.SetReadTimeout(std::chrono::milliseconds(std::clamp(m_mainKeys.ReceiveTimeout, 1, 60000)));
    if (m_mainKeys.OnlyViewMode == 1)
        m_editListAction->setEnabled(false);

    std::string refusal;
    m_fileRefused = m_file.ReadListUPS(m_table, &refusal) == ListFileStatus::Refused;
    if (m_fileRefused) {
        const std::string text =
            "Файл списка ИБП " + m_file.Path() + " не прочитан (" + refusal + "); он не будет перезаписан.";
        statusBar()->showMessage(Q(text));
        std::fprintf(stderr, "kivra: %s\n", text.c_str());
    } else if (m_table.Empty() && KivraListFile::ImportUpsList(m_options.tessbarFile, m_table)) {
        m_file.SaveUpsList(m_table);
    }

    m_client.SetTlsRules(m_tlsRules.Rules());
    m_commandClient.SetTlsRules(m_tlsRules.Rules());
    m_poller = std::make_unique<PollWorker>(m_client, m_options.firstPollMs, m_options.pollIntervalMs);
    m_poller->SetReadTimeout(std::chrono::milliseconds(std::clamp(m_mainKeys.ReceiveTimeout, 1, 60000)));
    // Each request under way holds a socket; beyond a thousand the pass gains nothing.
    m_poller->SetMaxInFlight(std::clamp(m_mainKeys.MaxParallelPolls, 1, 1024));
    m_requests = std::make_unique<RequestWorker>();
    m_commands = std::make_unique<RequestWorker>("commands");
    m_eventWindow = new EventWindow(m_options.windowMemory, this);
    connect(m_eventWindow, &EventWindow::answerRequested, this, &MainWindow::OnEventAnswer);
    connect(
        m_poller.get(), &PollWorker::slotsPolled, this,
        [this](quint64 generation, const std::vector<PollResult>& results) {
            for (const PollResult& r : results)
                OnSlotPolled(generation, r);
        },
        Qt::QueuedConnection);
    connect(
        m_poller.get(), &PollWorker::passFinished, this,
        [this](quint64, int requests, qint64 ms) { emit pollPassDone(requests, ms); }, Qt::QueuedConnection);
    RebuildSlots();
    RebuildTree();
    RestoreLayout();
    if (m_tree->topLevelItemCount() > 0)
        m_tree->setCurrentItem(m_tree->topLevelItem(0));
    UpsDBTreeList1Click();

    m_displayTimer.setInterval(m_options.displayIntervalMs);
    m_displayTimer.setSingleShot(true);
    connect(&m_displayTimer, &QTimer::timeout, this, &MainWindow::DisplayPass);
    m_displayTimer.start();
    m_poller->Start();

    ShellParts shell;
    shell.window = this;
    shell.upsMenu = menuBar()->findChild<QMenu*>("upsMenu");
    shell.tray = m_tray.get();
    shell.dialogs = m_dialogs.get();
    shell.kivraIni = m_options.listFile;
    shell.listFileRefused = m_fileRefused;
    shell.startHide = m_mainKeys.StartHide;
    shell.watchInput = [this] { return StatusWatch::Collect(m_table, m_slots); };
    shell.helpContext = [this] { return m_tabs->isVisible() ? HelpPages::ContextOfTab(m_tabs->currentIndex()) : 10; };
    shell.openOnDesktop = [this](const QString& target) { return m_viewHost->OpenWithDesktop(target); };
    shell.beforeQuit = [this] {
        m_charts->Cancel();
        m_log->Cancel();
    };
    shell.hideDelayMs = m_options.hideDelayMs;
    shell.watchDelayMs = m_options.watchDelayMs;
    shell.helpFolder = m_options.helpFolder;
    m_shell = new ConsoleShell(std::move(shell));
    // The mail tab's two links stay plain text unless Kivra.ini names the notification service's
    // site; the shell has read the addresses once for every part of the window.
    m_mailPage->SetServiceBase(QString::fromStdString(m_shell->SiteKeys().NotifyServiceSite));
}

MainWindow::~MainWindow() {
    // Jobs still queued skip their exchanges, and a long transfer stops before its next page, so
    // closing waits at most for the one exchange under way.
    m_closing = true;
    m_plannerLoads.CancelAll();
    m_settingsLoads.CancelAll();
    m_mailLoads.CancelAll();
    m_charts->Cancel();
    m_log->Cancel();
    m_poller->Stop();
    m_requests->Stop();
    m_commands->Stop();
    m_client.Close();
    m_commandClient.Close();
}

void MainWindow::BuildWidgets() {
    setObjectName("TMainUPSForm");
    // The first size fits the screen's free area; the layout memory may change it later.
    QSize wanted(1440, 860);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QSize room = screen->availableGeometry().size();
        wanted = wanted.boundedTo(room - QSize(16, 48));
    }
    resize(wanted);
    QMenu* upsMenu = menuBar()->addMenu("&ИБП");
    upsMenu->setObjectName("upsMenu");
    m_editListAction = upsMenu->addAction("&Редактировать список ИБП…", this, &MainWindow::ActionEditUpsListExecute);
    m_editListAction->setObjectName("editUpsListAction");

    m_splitter = new QSplitter(this);
    m_tree = new QTreeWidget(m_splitter);
    m_tree->setObjectName("upsTree");
    m_tree->setColumnCount(5);
    m_tree->setHeaderLabels({"Наименование", "Статус", "Uвх", "Нагрузка", "Заряд батарей"});
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setUniformRowHeights(true);
    m_tree->header()->resizeSection(kColName, 245);
    m_tree->header()->resizeSection(kColState, 210);
    m_tree->header()->resizeSection(kColUin, 65);
    m_tree->header()->resizeSection(kColLoad, 75);
    m_tree->header()->resizeSection(kColCharge, 100);
    m_tree->setAccessibleName("Список ИБП");
    m_tree->setMinimumWidth(280);
    m_tree->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_tree->addAction(m_editListAction);
    m_tree->addAction("Развернуть все", m_tree, &QTreeWidget::expandAll);
    m_tree->addAction("Свернуть все", m_tree, &QTreeWidget::collapseAll);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { UpsDBTreeList1Click(); });
    // A row selected without moving the current item (as an accessibility client does) becomes
    // the current UPS too.
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, [this] {
        QList<QTreeWidgetItem*> selected = m_tree->selectedItems();
        if (selected.size() == 1 && selected.first() != m_tree->currentItem())
            m_tree->setCurrentItem(selected.first());
    });

    m_details = new QWidget(m_splitter);
    m_details->setObjectName("detailsPanel");
    auto* panelLayout = new QVBoxLayout(m_details);
    auto* captionRow = new QHBoxLayout;
    m_detailsToggle = new QToolButton(m_details);
    m_detailsToggle->setObjectName("detailsToggle");
    m_detailsToggle->setCheckable(true);
    m_detailsToggle->setChecked(true);
    m_detailsToggle->setAutoRaise(true);
    connect(m_detailsToggle, &QToolButton::toggled, this, &MainWindow::SetDetailsOpen);
    captionRow->addWidget(m_detailsToggle, 0, Qt::AlignTop);
    panelLayout->addLayout(captionRow);
    m_detailsBody = new QWidget(m_details);
    panelLayout->addWidget(m_detailsBody, 1);
    auto* detailsLayout = new QVBoxLayout(m_detailsBody);
    detailsLayout->setContentsMargins(0, 0, 0, 0);
    m_detailsCaption = new QLabel(m_details);
    m_detailsCaption->setObjectName("detailsCaption");
    QFont bold = m_detailsCaption->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    m_detailsCaption->setFont(bold);
    // Long error texts wrap rather than widen the panel; the caption stays at the top.
    m_detailsCaption->setWordWrap(true);
    m_detailsCaption->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_detailsCaption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Maximum);
    captionRow->addWidget(m_detailsCaption, 1);
    m_tabs = new QTabWidget(m_detailsBody);
    m_tabs->setObjectName("detailsTabs");
    // Tabs on top: eight captions fit the width of the details at 1024 x 768, not their height.
    m_tabs->setTabPosition(QTabWidget::North);
    m_stateView = new StateView(m_tabs);
    m_stateView->setObjectName("TabSheetSettingDisplay");
    m_parametersView = new ParametersView(m_tabs);
    m_parametersView->setObjectName("TabSheetOther");
    m_charts = new HistoryCharts(m_viewHost.get(), m_tabs);
    m_charts->setObjectName("SelectMessageSheet");
    m_tabs->setUsesScrollButtons(true);
    // Compact tabs: all eight fit beside the details at 1024 x 768.
    m_tabs->tabBar()->setStyleSheet("QTabBar::tab { padding: 4px 3px; }");
    m_tabs->addTab(Scrolled(m_stateView, m_tabs), "&Состояние ИБП");
    m_commandsPage = new CommandsPage(
        *m_dialogs,
        [this] {
            const TUPSData* s = m_slots.Slot(m_currentUps);
            return s ? Q(s->UpsState.BatChDate.Load()) : QString();
        },
        m_tabs);
    m_commandsPage->setObjectName("TabSheetUPSProprites");
    connect(m_commandsPage, &CommandsPage::sendRequested, this, &MainWindow::SendOneShot);
    connect(m_parametersView, &ParametersView::stepClicked, this, &MainWindow::RunStep);
    m_tabs->addTab(Scrolled(m_commandsPage, m_tabs), "&Zentrova");
    m_tabs->addTab(Scrolled(m_parametersView, m_tabs), "&Параметры ИБП");
    m_settingsPage = new SettingsPage(*m_dialogs, m_tabs);
    m_settingsPage->setObjectName("TabPlanner");
    connect(m_settingsPage, &SettingsPage::applyClicked, this, &MainWindow::SaveUpsSetting);
    connect(m_settingsPage, &SettingsPage::cancelClicked, this, [this] {
        if (m_currentUps > 0)
            DisplayUpsSetting(m_currentUps);
    });
    connect(m_settingsPage, &SettingsPage::pauseStepClicked, this, &MainWindow::RunPauseStep);
    m_tabs->addTab(Scrolled(m_settingsPage, m_tabs), "&Настройки");
    m_plannerPage = new PlannerPage(*m_dialogs, m_options.windowMemory, m_tabs);
    m_plannerPage->setObjectName("TabSheetLog");
    connect(m_plannerPage, &PlannerPage::applyClicked, this, &MainWindow::BtnSaveEventClick);
    connect(m_plannerPage, &PlannerPage::cancelClicked, this, [this] { GetUpsEvent(m_currentUps); });
    m_tabs->addTab(Scrolled(m_plannerPage, m_tabs), "Пл&анировщик");
    m_log = new LogView(m_viewHost.get(), m_tabs);
    m_log->setObjectName("logView");
    m_tabs->addTab(m_log, "&Журнал");
    m_tabs->addTab(m_charts, "&Диаграммы");
    m_mailPage = new MailPage(m_tabs);
    m_mailPage->setObjectName("TabSheetMessage");
    connect(m_mailPage, &MailPage::applyClicked, this, [this] { SaveUpsMailSetting(false); });
    connect(m_mailPage, &MailPage::testClicked, this, [this] { SaveUpsMailSetting(true); });
    connect(m_mailPage, &MailPage::cancelClicked, this, [this] { DisplayUpsMailSetting(m_currentUps); });
    m_tabs->addTab(m_mailPage, "Соо&бщения");
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] {
        if (m_currentUps > 0)
            ShowUPSDetail(m_currentUps);
        PageControlTabClick();
        OnViewChanged();
    });
    detailsLayout->addWidget(m_tabs, 1);
    detailsLayout->addStretch(0);
    m_splitter->addWidget(m_tree);
    m_splitter->addWidget(m_details);
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    m_splitter->setSizes({700, 740});
    setCentralWidget(m_splitter);
    SetDetailsOpen(true);

    auto pane = [this](const char* name, int stretch) {
        auto* label = new QLabel(this);
        label->setObjectName(name);
        label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        // Panes give way on a narrow screen instead of holding the window wider than it.
        if (stretch > 0)
            label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        label->setMinimumWidth(40);
        statusBar()->addWidget(label, stretch);
        return label;
    };
    m_countersPane = pane("countersPane", 0);
    m_countersPane->setText("F1 - помощь");
    m_modelPane = pane("modelPane", 1);
    m_crDatePane = pane("crDatePane", 1);
    m_batChDatePane = pane("batChDatePane", 1);
    m_serialPane = pane("serialPane", 1);
    m_batteryHealthPane = pane("batteryHealthPane", 1);
    m_progressPane = new QProgressBar(this);
    m_progressPane->setObjectName("progressPane");
    m_progressPane->setMaximumWidth(120);
    m_progressPane->hide();
    statusBar()->addPermanentWidget(m_progressPane);
}

void MainWindow::RebuildSlots() {
    // UpsTableToUPSsData; the display timer is not stopped here since nothing runs in between on
    // the window thread.
    std::vector<SlotEndpoint> endpoints = m_slots.Rebuild(m_table);
    m_tlsRules.Update(m_table);
    m_poller->SetEndpoints(std::move(endpoints), ++m_generation);
}

void MainWindow::RebuildTree() {
    m_tree->setUpdatesEnabled(false);
    m_tree->clear();
    m_items.clear();
    m_shown.clear();
    std::unordered_map<int, std::vector<int>> children;
    std::vector<int> parents = m_table.ShownParents();
    for (size_t i = 0; i < parents.size(); ++i)
        children[parents[i]].push_back(m_table.Rows()[i].Key_ID);
    std::unordered_map<int, const UpsRow*> byKey;
    for (const UpsRow& row : m_table.Rows())
        byKey.emplace(row.Key_ID, &row);
    std::function<void(int, QTreeWidgetItem*)> add = [&](int parent, QTreeWidgetItem* parentItem) {
        for (int key : children[parent]) {
            const UpsRow& row = *byKey[key];
            auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(m_tree);
            item->setData(kColName, kKeyRole, key);
            item->setText(kColName, Q(row.UPSName));
            item->setToolTip(kColName, Q(row.UPSName));
            if (row.isGroup) {
                QFont f = item->font(kColName);
                f.setBold(true);
                item->setFont(kColName, f);
            }
            m_items[key] = item;
            if (key != parent)
                add(key, item);
        }
    };
    add(0, nullptr);
    m_tree->expandAll();
    UpdateUpsDataTable(m_table, m_slots, m_decimalPoint);
    UpdateIconGroup(m_table);
    UpdateTreeTexts();
    m_tree->setUpdatesEnabled(true);
}

void MainWindow::UpdateTreeTexts() {
    static const QIcon kIcons[] = {TreeIcon(0), TreeIcon(1), TreeIcon(2), TreeIcon(3)};
    for (UpsRow& row : m_table.Rows()) {
        auto it = m_items.find(row.Key_ID);
        if (it == m_items.end())
            continue;
        QTreeWidgetItem* item = it->second;
        int icon = std::clamp(row.Icon, 0, 3);
        if (item->data(kColName, Qt::UserRole + 2).toInt() != icon + 1) {
            item->setData(kColName, Qt::UserRole + 2, icon + 1);
            item->setIcon(kColName, kIcons[icon]);
        }
        if (row.isGroup)
            continue;
        // Only what changed reaches the widget: a thousand rows mostly stay as they were.
        ShownTexts& shown = m_shown[row.Key_ID];
        // On battery, overheated or without its UPS: a tinted bold row that stands out at a glance.
        const TUPSData* slot = m_slots.Slot(row.UpsDataID);
        int alarm = row.Icon >= 2 ? row.Icon : (slot && slot->OnExchangeError ? 3 : 0);
        if (shown.Alarm != alarm) {
            shown.Alarm = alarm;
            QBrush tint = alarm == 3   ? QBrush(QColor(255, 205, 205))
                          : alarm == 2 ? QBrush(QColor(255, 236, 170))
                                       : QBrush();
            for (int c = 0; c < m_tree->columnCount(); ++c) {
                item->setBackground(c, tint);
                item->setForeground(c, alarm ? QBrush(Qt::black) : QBrush());
                QFont f = item->font(c);
                f.setBold(alarm != 0);
                item->setFont(c, f);
            }
        }
        if (shown.State != row.State) {
            shown.State = row.State;
            item->setText(kColState, Q(row.State));
            item->setToolTip(kColState, Q(row.State));
        }
        if (shown.Uin != row.Uin)
            item->setText(kColUin, Q(shown.Uin = row.Uin));
        if (shown.Load != row.Load)
            item->setText(kColLoad, Q(shown.Load = row.Load));
        if (shown.ChargBat != row.ChargBat)
            item->setText(kColCharge, Q(shown.ChargBat = row.ChargBat));
    }
}

void MainWindow::OnSlotPolled(quint64 generation, const PollResult& result) {
    if (generation != m_generation)
        return;
    m_slots.ApplyPoll(result.Slot, result.Ok, result.State, result.ErrorText,
                      result.TlsRefused ? &result.Tls : nullptr);
    if (result.TlsRefused)
        AskTrust(result.Slot, result.Tls);
    // The first answer of the current UPS is drawn at once rather than at the next display tick.
    if (!m_firstStateDrawn && result.Slot == m_currentUps && result.Ok && result.State.DataInUpsStateIsReady)
        DisplayPass();
}

void MainWindow::AskTrust(int slot, const TlsPeerCheck& check) {
    auto row = std::find_if(m_table.Rows().begin(), m_table.Rows().end(),
                            [slot](const UpsRow& r) { return !r.isGroup && r.UpsDataID == slot; });
    if (row == m_table.Rows().end() || m_mainKeys.OnlyViewMode == 1)
        return;
    auto question = m_trust.OnRefused(*row, check);
    if (!question)
        return;
    // Window-modal without an event loop of its own: the poller goes on with the other rows.
    m_dialogs->Ask(this, "Zentrova", Q(question->text),
                   question->changed ? UserDialogs::Icon::Warning : UserDialogs::Icon::Question,
                   [this, q = *question](bool yes) {
                       auto it = std::find_if(m_table.Rows().begin(), m_table.Rows().end(),
                                              [&](const UpsRow& r) { return r.Key_ID == q.rowKey; });
                       if (it == m_table.Rows().end())
                           return;
                       m_trust.Answered(*it, q, yes);
                       if (!m_fileRefused)
                           m_file.SaveUpsList(m_table);
                       if (yes)
                           RebuildSlots();
                   });
}

void MainWindow::DisplayPass() {
    QElapsedTimer timer;
    timer.start();
    m_displayTimer.stop();
    // The list, the group icons and the tray follow every pass, whatever row is selected.
    m_tray->SetStateIcon(UpdateIcon(m_slots));
    // Every pass, whatever row is selected: a power failure anywhere reaches the operator.
    ZentrovaEvent();
    UpdateUpsDataTable(m_table, m_slots, m_decimalPoint);
    UpdateIconGroup(m_table);
    UpdateTreeTexts();
    m_countersPane->setText(Q(CountersText(m_slots.UPSsCount(), m_slots.OnlineCount())));
    if (m_currentUps > 0) {
        ShowDetailsFor(m_currentUps);
        DisplayUPSState(m_currentUps);
        const TUPSData* slot = m_slots.Slot(m_currentUps);
        if (slot && slot->UpsState.DataInUpsStateIsReady && !m_firstStateDrawn) {
            m_firstStateDrawn = true;
            emit firstStateDrawn();
        }
    }
    m_displayTimer.start();
    emit displayPassDone(timer.nsecsElapsed());
}

void MainWindow::ShowDetailsFor(int slot) {
    const TUPSData* s = m_slots.Slot(slot);
    bool ready = s && s->UpsState.DataInUpsStateIsReady;
    if (ready) {
        m_detailsCaption->setText(Q("Параметры " + s->Name));
        m_tabs->setEnabled(true);
        // The tabs appear when the UPS's first data arrives: the open tab loads then, as on a click.
        bool appearing = m_tabs->isHidden();
        m_tabs->show();
        if (appearing)
            PageControlTabClick();
        ShowUPSDetail(slot);
        UpdateActivityControlForCurrentUps();
        StatusLineUpdate(slot);
    } else {
        // The tabs are hidden while the UPS has no data; the caption says why instead.
        std::string why =
            s ? (s->OnExchangeError ? s->LastExchangeErrorText : "Ожидание ответа агента управления...") : "";
        m_detailsCaption->setText(Q(why));
        m_tabs->setEnabled(false);
        m_tabs->hide();
        StatusLineUpdate(slot);
    }
}

void MainWindow::ShowUPSDetail(int slot) {
    switch (m_tabs->currentIndex()) {
    case kTabCommands:
        StatusLineUpdate(slot);
        break;
    case kTabParameters: {
        const TUPSData* s = m_slots.Slot(slot);
        m_parametersView->Show(s && s->UpsState.DataInUpsStateIsReady ? &s->UpsState : nullptr);
        break;
    }
    default:
        break;
    }
}

void MainWindow::DisplayUPSState(int slot) {
    const TUPSData* s = m_slots.Slot(slot);
    if (!s)
        return;
    if (s->UpsState.DataInUpsStateIsReady) {
        const TUpsState& st = s->UpsState;
        m_stateView->Show(slot, &st);
        m_modelPane->setText(Q(st.UpsModel.Load()));
        m_crDatePane->setText(Q("Дата производства: " + st.CrDate.Load()));
        m_batChDatePane->setText(Q("Дата замены батарей: " + st.BatChDate.Load()));
        m_serialPane->setText(Q("SN: " + st.SerialUPS.Load()));
        m_batteryHealthPane->setText(Q(BatteryHealthText(st.BatteryHealth)));
        m_charts->AddLivePoint(slot, QDateTime::currentDateTime(), st.InVoltage_ / 10, st.Loading_ / 10,
                               st.BatteryCharge * 10, st.Temperature_ / 10);
    } else {
        m_stateView->Show(slot, nullptr);
        for (QLabel* pane : {m_modelPane, m_crDatePane, m_batChDatePane, m_serialPane, m_batteryHealthPane})
            pane->clear();
    }
}

void MainWindow::StatusLineUpdate(int slot) {
    m_countersPane->setText(Q(CountersText(m_slots.UPSsCount(), m_slots.OnlineCount())));
    const TUPSData* s = m_slots.Slot(slot);
    if (!s)
        return;
    if (s->UpsState.DataInUpsStateIsReady) {
        const TUpsState& st = s->UpsState;
        m_modelPane->setText(Q(st.UpsModel.Load()));
        m_crDatePane->setText(Q("Дата производства: " + st.CrDate.Load()));
        m_batChDatePane->setText(Q("Дата замены батарей: " + st.BatChDate.Load()));
        m_serialPane->setText(Q("SN: " + st.SerialUPS.Load()));
    } else {
        for (QLabel* pane : {m_modelPane, m_crDatePane, m_batChDatePane, m_serialPane})
            pane->clear();
    }
}

void MainWindow::UpdateActivityControlForCurrentUps() {
    const TUPSData* s = m_slots.Slot(m_currentUps);
    if (!s)
        return;
    int type = s->UpsState.UpsConnectType;
    for (int tab : {kTabCommands, kTabParameters, kTabPlanner})
        m_tabs->setTabEnabled(tab, type != 3);
    m_settingsPage->SetSnmpRule(type == 3);
    m_tabs->setTabEnabled(kTabParameters, type != 4);
    m_batteryHealthPane->setVisible(type != 4);
    // A ModBus UPS has no simulated failure and no battery-health adaptation.
    for (int code : {kCmdFaultDemo, kCmdAdaptBatteryHealth})
        m_commandsPage->Button(code)->setEnabled(type != 4);
    if (m_mainKeys.OnlyViewMode == 1)
        for (int tab : {kTabCommands, kTabParameters, kTabSettings, kTabPlanner, kTabMail})
            m_tabs->setTabEnabled(tab, false);
}

void MainWindow::SetCurrentUps(int value) {
    value = std::min(value, m_slots.UPSsCount());
    const int before = m_currentUps;
    m_currentUps = std::max(value, 0);
    if (m_currentUps != before)
        OnViewChanged();
    if (m_currentUps < 1) {
        m_detailsCaption->clear();
        m_tabs->setEnabled(false);
        m_tabs->hide();
        for (QLabel* pane : {m_modelPane, m_crDatePane, m_batChDatePane, m_serialPane, m_batteryHealthPane})
            pane->clear();
        return;
    }
    ShowDetailsFor(m_currentUps);
    DisplayUPSState(m_currentUps);
}

void MainWindow::UpsDBTreeList1Click() {
    QTreeWidgetItem* item = m_tree->currentItem();
    const UpsRow* row = item ? m_table.FindByKey(item->data(kColName, kKeyRole).toInt()) : nullptr;
    SetCurrentUps(row ? row->UpsDataID : 0);
    if (m_currentUps != m_loadedTabSlot)
        PageControlTabClick();
    // A group has no details of its own; the empty panel says where they are.
    if (row && row->isGroup)
        m_detailsCaption->setText(
            Q("Группа \"" + row->UPSName + "\": выберите ИБП в списке, чтобы увидеть его состояние."));
}

void MainWindow::SelectRow(int key) {
    auto it = m_items.find(key);
    if (it != m_items.end())
        m_tree->setCurrentItem(it->second);
}

void MainWindow::ActionEditUpsListExecute() {
    if (m_mainKeys.OnlyViewMode == 1)
        return;
    m_displayTimer.stop();
    auto askAgent = [this](const std::string& ip, int port, const std::string& storedPass,
                           ListEditorDialog::AgentAnswer answer) {
        m_requests->Post(
            [this, ip, port, storedPass, answer]() -> RequestWorker::Continuation {
                std::optional<AgentUpsList> list;
                if (!EndpointProblem(SlotEndpoint{ip, port, storedPass})) {
                    list = FetchAgentUpsList([&](void* entry) {
                        std::string error;
                        return Exchange(m_client, ip, port, storedPass, error, kCmdGetUpsList, sizeof(TUpsListEntry),
                                        entry);
                    });
                }
                return [answer, list] { answer(list); };
            },
            this);
    };
    auto* dialog = new ListEditorDialog(m_table, *m_dialogs, askAgent, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        if (result == QDialog::Accepted)
            AcceptEditedList(dialog->Table());
        m_displayTimer.start();
    });
    dialog->open();
}

void MainWindow::AcceptEditedList(UpsListTable table) {
    m_table = std::move(table);
    RebuildSlots();
    if (!m_fileRefused && !m_file.SaveUpsList(m_table))
        m_dialogs->Message(this, "Zentrova", Q("Не удалось сохранить список ИБП в файл " + m_file.Path() + "."));
    RebuildTree();
    if (m_tree->topLevelItemCount() > 0 && !m_tree->currentItem())
        m_tree->setCurrentItem(m_tree->topLevelItem(0));
    UpsDBTreeList1Click();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_shell && !m_shell->CloseQuery(event))
        return;
    SaveLayout();
    m_eventWindow->SetMainFormClose();
    m_eventWindow->close();
    event->accept();
}

void MainWindow::OnViewChanged() {
    int tab = m_tabs->currentIndex();
    if (tab == kTabLog && m_currentUps > 0)
        m_log->Load();
    else
        m_log->Cancel();
    if (tab == kTabCharts && m_currentUps > 0)
        m_charts->Load();
    else
        m_charts->Cancel();
}

void MainWindow::SaveLayout() {
    if (m_options.windowMemory.empty())
        return;
    QSettings memory(Q(m_options.windowMemory), QSettings::IniFormat);
    memory.beginGroup("MainForm");
    memory.setValue("geometry", saveGeometry());
    memory.setValue("splitter", m_splitter->saveState());
    memory.setValue("columns", m_tree->header()->saveState());
    memory.setValue("detailsOpen", m_detailsToggle->isChecked());
}

void MainWindow::RestoreLayout() {
    if (m_options.windowMemory.empty())
        return;
    QSettings memory(Q(m_options.windowMemory), QSettings::IniFormat);
    memory.beginGroup("MainForm");
    restoreGeometry(memory.value("geometry").toByteArray());
    m_splitter->restoreState(memory.value("splitter").toByteArray());
    m_tree->header()->restoreState(memory.value("columns").toByteArray());
    m_detailsToggle->setChecked(memory.value("detailsOpen", true).toBool());
}

void MainWindow::PageControlTabClick() {
    m_loadedTabSlot = m_currentUps;
    switch (m_tabs->currentIndex()) {
    case kTabSettings:
        DisplayUpsSetting(m_currentUps);
        break;
    case kTabMail:
        DisplayUpsMailSetting(m_currentUps);
        break;
    case kTabPlanner:
        GetUpsEvent(m_currentUps);
        break;
    default:
        break;
    }
}

void MainWindow::DisplayUpsSetting(int slot) {
    m_settingsPage->SetAutostart(AutostartPresent());
    m_settingsFetched = RequestTicket{};
    m_settingsPage->SetLoaded(false);
    TUPSData* s = m_slots.Slot(slot);
    if (!s)
        return;
    if (!s->UpsState.DataInUpsStateIsReady) {
        m_settingsLoads.CancelAll();
        s->UpsSetting.UpsSettingReady = false;
        m_settingsPage->Reset();
        return;
    }
    RequestTicket ticket = m_settingsLoads.Next(slot, m_slots.EndpointOf(slot), m_generation);
    m_requests->Post(
        [this, ticket]() -> RequestWorker::Continuation {
            TUpsSetting setting{};
            std::string error;
            bool ok = !ticket.Cancelled() &&
                      Exchange(m_client, ticket.Endpoint.Ip, ticket.Endpoint.IpPort, ticket.Endpoint.AcPass, error,
                               kCmdGetSetting, sizeof setting, &setting);
            return [this, ticket, ok, setting, error]() mutable {
                if (!m_settingsLoads.IsLatest(ticket) || !ticket.SameUps(m_slots, m_generation))
                    return;
                if (!ok) {
                    // The pages stay greyed: nothing of another UPS can be sent from them.
                    statusBar()->showMessage(Q("Настройки ИБП не получены от агента: " + error), 15000);
                    return;
                }
                setting.UpsSettingReady = true;
                m_slots.Slot(ticket.Slot)->UpsSetting = setting;
                m_settingsPage->Fill(setting);
                m_settingsPage->SetLoaded(true);
                m_settingsFetched = ticket;
            };
        },
        this);
}

bool MainWindow::RefuseText(const FieldRefusal& refusal, const QString& caption, int maxChars) {
    if (refusal.Problem == TextProblem::None)
        return false;
    QString why = refusal.Problem == TextProblem::TooLong
                      ? QString("длиннее %1 знаков").arg(maxChars)
                      : QString("содержит знаки, которых нет в кодировке Windows-1251");
    m_dialogs->Message(this, "Настройки не сохранены",
                       "Поле \"" + caption + "\" " + why + ". Исправьте его и сохраните снова.");
    return true;
}

void MainWindow::SaveUpsSetting() {
    m_settingsPage->TrimPaths();
    if (m_settingsPage->Autostart()) {
        if (!WriteAutostart(QCoreApplication::applicationFilePath().toStdString()))
            m_dialogs->Message(this, "Zentrova", "Не удалось сохранить изменения. Недостаточно прав.");
    } else if (AutostartPresent()) {
        DeleteAutostart();
    }
    TUPSData* s = m_slots.Slot(m_currentUps);
    // Only over a record fetched for this very UPS: after a failed fetch the pages may still hold
    // another UPS's paths.
    if (!s || !s->UpsState.DataInUpsStateIsReady || !m_settingsPage->Loaded() ||
        m_settingsFetched.Slot != m_currentUps || !m_settingsFetched.SameUps(m_slots, m_generation))
        return;
    FieldRefusal refusal;
    std::optional<TUpsSetting> record = SettingRecord(s->UpsSetting, m_settingsPage->Values(), refusal);
    if (!record) {
        const UpsSettingField* f = FindSettingField(refusal.Key);
        RefuseText(refusal, m_settingsPage->Caption(refusal.Key), f ? f->maxValue : 100);
        return;
    }
    RequestTicket ticket{m_currentUps, m_slots.EndpointOf(m_currentUps), m_generation};
    TUpsSetting sent = *record;
    m_requests->Post(
        [this, ticket, sent]() -> RequestWorker::Continuation {
            TUpsSetting answer = sent;
            std::string error;
            bool ok = Exchange(m_client, ticket.Endpoint.Ip, ticket.Endpoint.IpPort, ticket.Endpoint.AcPass, error,
                               kCmdWriteSetting, sizeof answer, &answer);
            return [this, ticket, sent, answer, ok]() mutable {
                if (!ok) {
                    m_dialogs->Message(this, "Настройки не сохранены", "Не удается установить соединение");
                    return;
                }
                if (!ticket.SameUps(m_slots, m_generation))
                    return;
                answer.UpsSettingReady = true;
                m_slots.Slot(ticket.Slot)->UpsSetting = answer;
                std::string differs = FirstSettingDifference(sent, answer);
                if (differs.empty())
                    return;
                m_dialogs->Message(this, "Настройки не сохранены",
                                   "Агент не принял значение поля \"" + m_settingsPage->Caption(differs) +
                                       "\". Показаны настройки, которые хранит агент.");
                if (ticket.Slot == m_currentUps && m_tabs->currentIndex() == kTabSettings)
                    DisplayUpsSetting(ticket.Slot);
            };
        },
        this);
}

void MainWindow::RunPauseStep(bool overHeat) {
    if (m_currentUps <= 0)
        return;
    RequestTicket ticket{m_currentUps, m_slots.EndpointOf(m_currentUps), m_generation};
    m_settingsPage->SetPauseBusy(overHeat, true);
    auto* runner = new StepRunner(
        [this, endpoint = ticket.Endpoint](const TUpsCommand& command, StepRunner::Done done) {
            SendCommand(
                endpoint, command,
                [done = std::move(done)](bool ok, const TUpsCommand& answer, const std::string&) { done(ok, answer); });
        },
        this);
    connect(runner, &StepRunner::waiting, this, [this, ticket, overHeat] {
        if (ticket.Slot == m_currentUps)
            m_settingsPage->SetPauseWaiting(overHeat);
    });
    connect(runner, &StepRunner::finished, this, [this, ticket, overHeat](StepRequest::Outcome outcome, int value) {
        m_settingsPage->SetPauseBusy(overHeat, false);
        bool same = ticket.SameUps(m_slots, m_generation);
        if (outcome == StepRequest::Outcome::Executed && same) {
            TUpsSetting& s = m_slots.Slot(ticket.Slot)->UpsSetting;
            (overHeat ? s.SpinEditPauseBeforeOverHeatUPSOff : s.SpinEditPauseBeforeUPSTurnOff) =
                static_cast<uint16_t>(value);
        }
        if (ticket.Slot == m_currentUps && same) {
            const TUpsSetting& s = m_slots.Slot(ticket.Slot)->UpsSetting;
            m_settingsPage->SetPause(overHeat,
                                     overHeat ? s.SpinEditPauseBeforeOverHeatUPSOff : s.SpinEditPauseBeforeUPSTurnOff);
        }
    });
    runner->Start(StepRequest::kPauseCode, NewCmdId());
}

void MainWindow::DisplayUpsMailSetting(int slot) {
    m_mailFetched = RequestTicket{};
    m_mailPage->SetLoaded(false);
    TUPSData* s = m_slots.Slot(slot);
    if (!s)
        return;
    if (!s->UpsState.DataInUpsStateIsReady) {
        m_mailLoads.CancelAll();
        m_mailPage->Reset();
        return;
    }
    RequestTicket ticket = m_mailLoads.Next(slot, m_slots.EndpointOf(slot), m_generation);
    m_requests->Post(
        [this, ticket]() -> RequestWorker::Continuation {
            TUpsMessage mail{};
            std::string error;
            bool ok =
                !ticket.Cancelled() && Exchange(m_client, ticket.Endpoint.Ip, ticket.Endpoint.IpPort,
                                                ticket.Endpoint.AcPass, error, kCmdGetMailSetting, sizeof mail, &mail);
            return [this, ticket, ok, mail, error] {
                if (!m_mailLoads.IsLatest(ticket) || !ticket.SameUps(m_slots, m_generation))
                    return;
                if (!ok) {
                    statusBar()->showMessage(Q("Настройки сообщений не получены от агента: " + error), 15000);
                    return;
                }
                m_slots.Slot(ticket.Slot)->UpsMessage = mail;
                m_mailPage->Fill(mail);
                m_mailPage->SetLoaded(true);
                m_mailFetched = ticket;
            };
        },
        this);
}

void MainWindow::SaveUpsMailSetting(bool thenTest) {
    TUPSData* s = m_slots.Slot(m_currentUps);
    // Never the SMTP password of one UPS to another: only over what was fetched for this one.
    if (!s || !s->UpsState.DataInUpsStateIsReady || !m_mailPage->Loaded() || m_mailFetched.Slot != m_currentUps ||
        !m_mailFetched.SameUps(m_slots, m_generation))
        return;
    FieldRefusal refusal;
    std::optional<TUpsMessage> record = MessageRecord(s->UpsMessage, m_mailPage->Values(), refusal);
    if (!record) {
        const UpsMessageField* f = FindMessageField(refusal.Key);
        RefuseText(refusal, m_mailPage->Caption(refusal.Key), f ? f->maxValue : 50);
        return;
    }
    RequestTicket ticket{m_currentUps, m_slots.EndpointOf(m_currentUps), m_generation};
    TUpsMessage sent = *record;
    m_requests->Post(
        [this, ticket, sent, thenTest]() -> RequestWorker::Continuation {
            TUpsMessage answer = sent;
            std::string error;
            bool ok = Exchange(m_client, ticket.Endpoint.Ip, ticket.Endpoint.IpPort, ticket.Endpoint.AcPass, error,
                               kCmdWriteMailSetting, sizeof answer, &answer);
            return [this, ticket, sent, answer, ok, thenTest] {
                if (!ok) {
                    m_dialogs->Message(this, "Настройки не сохранены", "Не удается установить соединение");
                    return;
                }
                if (!ticket.SameUps(m_slots, m_generation))
                    return;
                m_slots.Slot(ticket.Slot)->UpsMessage = answer;
                std::string differs = FirstMessageDifference(sent, answer);
                if (!differs.empty()) {
                    m_dialogs->Message(this, "Настройки не сохранены",
                                       "Агент не принял значение поля \"" + m_mailPage->Caption(differs) +
                                           "\". Показаны настройки, которые хранит агент.");
                    if (ticket.Slot == m_currentUps && m_tabs->currentIndex() == kTabMail)
                        DisplayUpsMailSetting(ticket.Slot);
                    return;
                }
                if (!thenTest)
                    return;
                SendCommand(ticket.Endpoint, MakeCommand(kCmdTestMessage, NewCmdId()),
                            [this](bool sentOk, const TUpsCommand&, const std::string&) {
                                if (sentOk)
                                    m_dialogs->Message(this, "Zentrova",
                                                       "Попытка отправить тестовое сообщение выполнена.");
                            });
            };
        },
        this);
}

bool MainWindow::Exchange(ExchangeClient& client, const std::string& ip, int port, const std::string& pass,
                          std::string& error, int32_t command, int32_t size, void* payload) {
    if (m_closing) {
        error = "консоль закрывается";
        return false;
    }
    return client.SrvExchange(ip, port, pass, error, command, size, payload);
}

void MainWindow::SetDetailsOpen(bool open) {
    // Collapsed, the details keep a 60-pixel strip with the button that opens them again at 684.
    m_detailsToggle->setArrowType(open ? Qt::RightArrow : Qt::LeftArrow);
    m_detailsToggle->setToolTip(open ? "Свернуть панель параметров" : "Развернуть панель параметров");
    m_detailsToggle->setAccessibleName(m_detailsToggle->toolTip());
    m_detailsBody->setVisible(open);
    m_detailsCaption->setVisible(open);
    int total = std::max(m_splitter->width(), 800);
    int details = open ? 684 : 60;
    m_details->setMinimumWidth(open ? 0 : 60);
    m_details->setMaximumWidth(open ? QWIDGETSIZE_MAX : 60);
    m_splitter->setSizes({total - details, details});
}

void MainWindow::StatusGuageControl(int percent) {
    if (percent < 0) {
        m_progressPane->hide();
        return;
    }
    m_progressPane->setRange(0, 100);
    m_progressPane->setValue(std::clamp(percent, 0, 100));
    m_progressPane->show();
}

namespace {

// Holds the connection for a long transfer so the poller steps aside, and lets go however the
// transfer ends.
class MonopolyExchange {
public:
    explicit MonopolyExchange(ExchangeClient& client) : m_client(client) { m_client.BeginMonopolyExchange(); }
    ~MonopolyExchange() { m_client.EndMonopolyExchange(); }
    MonopolyExchange(const MonopolyExchange&) = delete;
    MonopolyExchange& operator=(const MonopolyExchange&) = delete;

private:
    ExchangeClient& m_client;
};

} // namespace

void MainWindow::GetUpsEvent(int slot) {
    m_plannerFetched = RequestTicket{};
    m_plannerPage->SetLoaded(false);
    TUPSData* s = m_slots.Slot(slot);
    if (!s || !s->UpsState.DataInUpsStateIsReady) {
        m_plannerLoads.CancelAll();
        m_plannerPage->SetRows({});
        return;
    }
    RequestTicket ticket = m_plannerLoads.Next(slot, m_slots.EndpointOf(slot), m_generation);
    QPointer<MainWindow> self(this);
    StatusGuageControl(0);
    m_requests->Post(
        [this, ticket, self]() -> RequestWorker::Continuation {
            MonopolyExchange hold(m_client);
            int shown = -1;
            PlannerFetch fetch = FetchSchedule(
                [&](TUpsEventBlock& block) {
                    std::string error;
                    return Exchange(m_client, ticket.Endpoint.Ip, ticket.Endpoint.IpPort, ticket.Endpoint.AcPass, error,
                                    kCmdGetEvents, sizeof block, &block);
                },
                [&] { return ticket.Cancelled() || m_closing; },
                [&](int percent) {
                    if (percent == shown)
                        return;
                    shown = percent;
                    QMetaObject::invokeMethod(
                        self.data(),
                        [self, ticket, percent] {
                            if (self && self->m_plannerLoads.IsLatest(ticket))
                                self->StatusGuageControl(percent);
                        },
                        Qt::QueuedConnection);
                });
            return [this, ticket, fetch = std::move(fetch)]() mutable {
                if (!m_plannerLoads.IsLatest(ticket))
                    return;
                StatusGuageControl(-1);
                if (!ticket.SameUps(m_slots, m_generation))
                    return;
                if (!fetch.Complete) {
                    // The grid is replaced only by a whole schedule; "Применить" stays refused.
                    statusBar()->showMessage(Q("Расписание не прочитано: " + fetch.Problem), 15000);
                    return;
                }
                m_plannerPage->SetRows(std::move(fetch.Rows));
                m_plannerPage->SetLoaded(true);
                m_plannerFetched = ticket;
            };
        },
        this);
}

void MainWindow::BtnSaveEventClick() {
    if (!m_plannerPage->Loaded() || m_plannerFetched.Slot != m_currentUps ||
        !m_plannerFetched.SameUps(m_slots, m_generation))
        return;
    RequestTicket ticket{m_currentUps, m_slots.EndpointOf(m_currentUps), m_generation};
    std::vector<TUpsEventBlock> blocks = ScheduleBlocks(m_plannerPage->Rows());
    QPointer<MainWindow> self(this);
    StatusGuageControl(0);
    m_requests->Post(
        [this, ticket, self, blocks = std::move(blocks)]() mutable -> RequestWorker::Continuation {
            MonopolyExchange hold(m_client);
            std::string error;
            size_t sent = 0;
            for (TUpsEventBlock& block : blocks) {
                if (ticket.Cancelled() || !Exchange(m_client, ticket.Endpoint.Ip, ticket.Endpoint.IpPort,
                                                    ticket.Endpoint.AcPass, error, kCmdPutEvents, sizeof block, &block))
                    break;
                ++sent;
                if (sent % 20 == 0)
                    QMetaObject::invokeMethod(
                        self.data(),
                        [self, percent = static_cast<int>(sent * 100 / blocks.size())] {
                            if (self)
                                self->StatusGuageControl(percent);
                        },
                        Qt::QueuedConnection);
            }
            bool ok = sent == blocks.size();
            return [this, ok, error] {
                StatusGuageControl(-1);
                // The grid is kept either way, so a failed upload can be tried again.
                if (!ok)
                    m_dialogs->Message(this, "Zentrova",
                                       Q("Расписание не сохранено: агент не принял его целиком. " + error));
            };
        },
        this);
}

void MainWindow::ZentrovaEvent() {
    EventChanges changes = m_eventRows.Update(m_slots, m_eventWindow->TrayEnabled());
    // The default action needs the slot's settings; they are fetched beside the pass, never in it,
    // and the text fills in on the pass after they arrive.
    for (int slot : changes.NeedSettings)
        ReadUpsSetting(slot);
    m_eventWindow->Apply(m_eventRows, changes);
}

void MainWindow::ReadUpsSetting(int slot) {
    if (m_settingsInFlight.count(slot) || slot < 1 || slot > m_slots.UPSsCount())
        return;
    m_settingsInFlight.insert(slot);
    RequestTicket ticket{slot, m_slots.EndpointOf(slot), m_generation};
    m_requests->Post(
        [this, ticket]() -> RequestWorker::Continuation {
            TUpsSetting setting{};
            std::string error;
            bool ok = !ticket.Cancelled() && !EndpointProblem(ticket.Endpoint) &&
                      Exchange(m_client, ticket.Endpoint.Ip, ticket.Endpoint.IpPort, ticket.Endpoint.AcPass, error,
                               kCmdGetSetting, sizeof setting, &setting);
            return [this, ticket, ok, setting]() mutable {
                m_settingsInFlight.erase(ticket.Slot);
                if (!ticket.SameUps(m_slots, m_generation))
                    return;
                TUPSData* s = m_slots.Slot(ticket.Slot);
                if (ok) {
                    setting.UpsSettingReady = true;
                    s->UpsSetting = setting;
                } else {
                    s->UpsSetting.UpsSettingReady = false;
                }
            };
        },
        this);
}

void MainWindow::OnEventAnswer(int upsIndex, int answer) {
    const EventRow* row = m_eventRows.Find(upsIndex);
    if (!row)
        return;
    TUpsCommand command = MakeCommand(kCmdEventAnswer, NewCmdId());
    command.iParam = answer;
    m_eventRows.SetAnswerError(upsIndex, "");
    SendCommand(row->Endpoint, command,
                [this, upsIndex, endpoint = row->Endpoint](bool ok, const TUpsCommand&, const std::string& error) {
                    const EventRow* now = m_eventRows.Find(upsIndex);
                    if (!now || !(now->Endpoint == endpoint))
                        return;
                    // The row stays for another try; the window says why the answer did not arrive.
                    m_eventRows.SetAnswerError(upsIndex, ok ? "" : "ответ не доставлен агенту: " + error);
                    m_eventWindow->Apply(m_eventRows, {});
                });
}

void MainWindow::SendCommand(const SlotEndpoint& endpoint, TUpsCommand command, CommandDone done) {
    m_commands->Post(
        [this, endpoint, command, done = std::move(done)]() mutable -> RequestWorker::Continuation {
            std::string error;
            bool ok = false;
            if (auto problem = EndpointProblem(endpoint))
                error = *problem;
            else
                ok = Exchange(m_commandClient, endpoint.Ip, endpoint.IpPort, endpoint.AcPass, error, kCmdExecuteCommand,
                              sizeof command, &command);
            return [done = std::move(done), ok, command, error] { done(ok, command, error); };
        },
        this);
}

void MainWindow::SendOneShot(int code, const QString& sParam) {
    if (m_currentUps < 1)
        return;
    RequestTicket ticket{m_currentUps, m_slots.EndpointOf(m_currentUps), m_generation};
    TUpsCommand command = MakeCommand(code, NewCmdId());
    command.sParam.Store(sParam.toStdString());
    SendCommand(ticket.Endpoint, command,
                [this, ticket, code, sParam](bool ok, const TUpsCommand&, const std::string& error) {
                    if (!ok) {
                        statusBar()->showMessage(Q("Команда не доставлена агенту " + ticket.Endpoint.Ip + ":" +
                                                   std::to_string(ticket.Endpoint.IpPort) + ": " + error),
                                                 15000);
                        return;
                    }
                    if (code != kCmdSetBatteryDate || !ticket.SameUps(m_slots, m_generation))
                        return;
                    if (ticket.Slot == m_currentUps)
                        m_batChDatePane->setText("Обновление даты...");
                    // The agent needs a moment to pass the date to the UPS; a timer, not a sleep.
                    QTimer::singleShot(1000, this, [this, ticket, sParam] {
                        if (!ticket.SameUps(m_slots, m_generation))
                            return;
                        std::string date = sParam.toStdString().substr(0, 8);
                        m_slots.Slot(ticket.Slot)->UpsState.BatChDate.Store(date);
                        if (ticket.Slot == m_currentUps)
                            m_batChDatePane->setText(Q("Дата замены батарей: " + date));
                    });
                });
}

void MainWindow::RunStep(int code) {
    if (m_currentUps < 1)
        return;
    RequestTicket ticket{m_currentUps, m_slots.EndpointOf(m_currentUps), m_generation};
    bool textKind = StepTextField(m_slots.Slot(m_currentUps)->UpsState, code) != nullptr;
    m_parametersView->SetStepBusy(code, true);
    auto* runner = new StepRunner(
        [this, endpoint = ticket.Endpoint](const TUpsCommand& command, StepRunner::Done done) {
            SendCommand(
                endpoint, command,
                [done = std::move(done)](bool ok, const TUpsCommand& answer, const std::string&) { done(ok, answer); });
        },
        this);
    connect(runner, &StepRunner::waiting, this, [this, ticket, code] {
        if (ticket.Slot == m_currentUps && ticket.SameUps(m_slots, m_generation))
            m_parametersView->SetStepWaiting(code);
    });
    connect(runner, &StepRunner::finished, this,
            [this, ticket, code, textKind](StepRequest::Outcome outcome, int value) {
                m_parametersView->SetStepBusy(code, false);
                // The value belongs to the UPS where the click happened, whatever is current now.
                if (outcome == StepRequest::Outcome::Executed && ticket.SameUps(m_slots, m_generation)) {
                    TUpsState& state = m_slots.Slot(ticket.Slot)->UpsState;
                    if (textKind)
                        *StepTextField(state, code) = static_cast<uint8_t>(std::min(value, 255));
                    else
                        *StepNumberField(state, code) = static_cast<uint16_t>(value);
                }
                if (m_currentUps >= 1) {
                    const TUPSData* s = m_slots.Slot(m_currentUps);
                    m_parametersView->Show(s && s->UpsState.DataInUpsStateIsReady ? &s->UpsState : nullptr);
                }
            });
    runner->Start(code, NewCmdId());
}

} // namespace zentrova::console
