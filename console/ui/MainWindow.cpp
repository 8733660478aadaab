#include "console/ui/MainWindow.h"

#include "console/core/Autostart.h"
#include "console/core/HelpPages.h"
#include "console/core/ListDisplay.h"
#include "console/core/ListEditRules.h"
#include "console/core/PlannerSchedule.h"
#include "console/core/StateTexts.h"
#include "console/core/UpsCommands.h"
#include "console/ui/AlarmRowDelegate.h"
#include "console/ui/CommandsPage.h"
#include "console/ui/ConsoleShell.h"
#include "console/ui/ElidedLabel.h"
#include "console/ui/EventAnswers.h"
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
#include "console/ui/Tray.h"
#include "console/ui/UserDialogs.h"
#include "console/ui/ViewHost.h"

#include "shared/ExchangePayloads.h"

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
#include <QScrollBar>
#include <QSettings>
#include <QShowEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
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
    m_requests = std::make_unique<RequestWorker>();
    m_commands = std::make_unique<RequestWorker>("commands");
    ViewHostParts parts;
    parts.currentUps = [this] { return m_currentUps; };
    parts.upsSlots = &m_slots;
    parts.generation = [this] { return m_generation; };
    parts.client = &m_client;
    parts.requests = m_requests.get();
    parts.commandClient = &m_commandClient;
    parts.commands = m_commands.get();
    parts.closing = &m_closing;
    parts.dialogs = m_dialogs.get();
    parts.status = [this](const QString& text) { statusBar()->showMessage(text, 15000); };
    // Pages sit in scroll areas, so the shown tab holds the page rather than being it.
    parts.showing = [this](const QWidget* page) {
        QWidget* shown = m_tabs->currentWidget();
        return shown && (shown == page || shown->isAncestorOf(page));
    };
    parts.progress = [this](int percent) { StatusGuageControl(percent); };
    parts.open = m_options.openOnDesktop;
    m_viewHost = std::make_unique<PartsViewHost>(std::move(parts));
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
    m_eventWindow = new EventWindow(m_options.windowMemory, this);
    m_eventAnswers = new EventAnswers(m_viewHost.get(), m_eventWindow, this);
    connect(m_eventWindow, &EventWindow::balloonRequested, this,
            [this](const QString& title, const QString& text) { m_tray->Balloon(title, text); });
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
    // The pages' loads end with the window; nothing reloads while the tabs are taken down.
    m_tabs->disconnect(this);
    m_charts->Cancel();
    m_log->Cancel();
    m_poller->Stop();
    m_requests->Stop();
    m_commands->Stop();
    m_client.Close();
    m_commandClient.Close();
}

const EventRows& MainWindow::EventTable() const {
    return m_eventAnswers->Rows();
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
    m_tree->setHeaderLabels({"Наименование", "Статус", "Uвх", "Нагрузка", "Заряд\nбатарей"});
    // The long caption on two lines keeps the column as narrow as its values; read out and shown
    // as a tooltip on one.
    m_tree->headerItem()->setData(kColCharge, Qt::AccessibleTextRole, "Заряд батарей");
    m_tree->headerItem()->setToolTip(kColCharge, "Заряд батарей");
    // A shallow indent leaves the names their room in a list of groups.
    m_tree->setIndentation(std::max(12, m_tree->fontMetrics().height() * 3 / 4));
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setUniformRowHeights(true);
    m_tree->setItemDelegate(new AlarmRowDelegate(m_tree));
    // Widths follow the texts (FitListColumns); the last column does not stretch past its values.
    m_tree->header()->setStretchLastSection(false);
    m_tree->setAccessibleName("Список ИБП");
    m_tree->setMinimumWidth(280);
    m_tree->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_tree->addAction(m_editListAction);
    m_tree->addAction("Развернуть все", m_tree, &QTreeWidget::expandAll);
    m_tree->addAction("Свернуть все", m_tree, &QTreeWidget::collapseAll);
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] {
        UpsDBTreeList1Click();
        // Choosing a row whose agent's certificate is refused brings its question back: the way
        // to accept a declined or changed certificate on purpose.
        if (const TUPSData* slot = m_slots.Slot(m_currentUps))
            if (slot->TlsRefusal.kind != TlsPeerCheck::Kind::Trusted)
                AskTrust(m_currentUps, slot->TlsRefusal, true);
    });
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
    // Thin side margins: at 1024 x 768 every pixel of the width is shared with the list.
    panelLayout->setContentsMargins(2, panelLayout->contentsMargins().top(), 2,
                                    panelLayout->contentsMargins().bottom());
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
    // The sheets keep the names earlier versions of the console gave them, odd as some read (the
    // settings are "TabPlanner", the schedule "TabSheetLog", the charts "SelectMessageSheet"):
    // saved layouts and outside scripts find the sheets by these names.
    m_stateView = new StateView(m_tabs);
    m_stateView->setObjectName("TabSheetSettingDisplay");
    m_parametersView = new ParametersView(m_viewHost.get(), m_tabs);
    m_parametersView->setObjectName("TabSheetOther");
    m_charts = new HistoryCharts(m_viewHost.get(), m_tabs);
    m_charts->setObjectName("SelectMessageSheet");
    m_tabs->setUsesScrollButtons(true);
    // Compact tabs: all eight fit beside the details at 1024 x 768.
    m_tabs->tabBar()->setStyleSheet("QTabBar::tab { padding: 4px 3px; }");
    m_tabs->addTab(Scrolled(m_stateView, m_tabs), "&Состояние ИБП");
    m_commandsPage = new CommandsPage(m_viewHost.get(), m_tabs);
    m_commandsPage->setObjectName("TabSheetUPSProprites");
    connect(m_commandsPage, &CommandsPage::batteryDateShown, this,
            [this](const QString& text) { m_batChDatePane->setText(text); });
    m_tabs->addTab(Scrolled(m_commandsPage, m_tabs), "&Zentrova");
    m_tabs->addTab(Scrolled(m_parametersView, m_tabs), "Па&раметры ИБП");
    m_settingsPage = new SettingsPage(m_viewHost.get(), m_tabs);
    m_settingsPage->setObjectName("TabPlanner");
    m_tabs->addTab(Scrolled(m_settingsPage, m_tabs), "&Настройки");
    m_plannerPage = new PlannerPage(m_viewHost.get(), m_options.windowMemory, m_tabs);
    m_plannerPage->setObjectName("TabSheetLog");
    m_tabs->addTab(Scrolled(m_plannerPage, m_tabs), "Пл&анировщик");
    m_log = new LogView(m_viewHost.get(), m_tabs);
    m_log->setObjectName("logView");
    m_tabs->addTab(m_log, "&Журнал");
    m_tabs->addTab(m_charts, "&Диаграммы");
    m_mailPage = new MailPage(m_viewHost.get(), m_tabs);
    m_mailPage->setObjectName("TabSheetMessage");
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
        QLabel* label = new ElidedLabel(this);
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
    // The date panes always hold a whole date ("12/05/2019" as a UPS may report it); the others
    // give way first and end in "…", with the whole text as their tooltip.
    for (QLabel* date : {m_crDatePane, m_batChDatePane})
        date->setMinimumWidth(date->fontMetrics().horizontalAdvance("Дата замены батарей: 00/00/0000") +
                              2 * date->frameWidth() + 8);
    // A temporary message (a command's answer, a refused file) takes the place of the panes;
    // Qt hides them while it shows, and a pane shown again meanwhile waits for its end.
    m_panesShown[m_batteryHealthPane] = true;
    connect(statusBar(), &QStatusBar::messageChanged, this, [this](const QString& message) {
        for (auto [pane, shown] : m_panesShown)
            pane->setVisible(shown && message.isEmpty());
    });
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
    // Every item is made whole before it joins the tree: an item outside a tree tells no model of
    // its changes, while one inside sends a model update for each text, icon, tint and font of
    // each column, which made the start of a list of 20 000 rows several times slower.
    UpdateUpsDataTable(m_table, m_slots, m_decimalPoint);
    UpdateIconGroup(m_table);
    QList<QTreeWidgetItem*> tops;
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
            auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem();
            if (!parentItem)
                tops.append(item);
            item->setData(kColName, kKeyRole, key);
            item->setText(kColName, Q(row.UPSName));
            item->setToolTip(kColName, Q(row.UPSName));
            if (row.isGroup) {
                QFont f = item->font(kColName);
                f.setBold(true);
                item->setFont(kColName, f);
            } else {
                m_shown[key].Alarm = 0; // a new item has no tint to take off
            }
            m_items[key] = item;
            if (key != parent)
                add(key, item);
        }
    };
    add(0, nullptr);
    UpdateTreeTexts();
    m_tree->addTopLevelItems(tops);
    m_tree->expandAll();
    m_tree->setUpdatesEnabled(true);
    if (!m_listFitted) {
        m_listFitted = true;
        FitListColumns();
        SetDetailsOpen(m_detailsToggle->isChecked());
    }
}

int MainWindow::DetailsWanted() const {
    // The state page counts with its groups in two columns (what an operator watches is seen at
    // once); the others with their minimum (the command buttons may stand in one column). A page
    // in a scroll area counts with the page inside it.
    int page = m_stateView->WideWidth();
    for (int tab = 0; tab < m_tabs->count(); ++tab) {
        QWidget* shown = m_tabs->widget(tab);
        auto* area = qobject_cast<QScrollArea*>(shown);
        QWidget* inner = area && area->widget() ? area->widget() : shown;
        if (inner != m_stateView)
            page = std::max(page, inner->minimumSizeHint().width());
    }
    // Around the page: the panel's margins, the tab frame, and a vertical scroll bar.
    const QMargins panel = m_details->layout()->contentsMargins();
    const int frame = 2 * (m_tabs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, m_tabs) + 1);
    const int scrollBar = m_tabs->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_tabs);
    return page + panel.left() + panel.right() + frame + scrollBar;
}

void MainWindow::FitListColumns() {
    QHeaderView* header = m_tree->header();
    QFont bold = m_tree->font();
    bold.setBold(true); // alarm rows are bold
    const QFontMetrics fm(bold);
    const int pad = 2 * m_tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_tree) + 8;
    auto fit = [&](int column, std::initializer_list<const char*> samples) {
        int width = header->sectionSizeHint(column);
        for (const char* sample : samples)
            width = std::max(width, fm.horizontalAdvance(QString::fromUtf8(sample)) + pad);
        return width;
    };
    // The state column fits every state text; a longer error text ends in "…" and shows whole in
    // its tooltip. The value columns fit their largest values.
    const int state = fit(
        kColState, {"Нет ответа сервера", "ИБП не отвечает", "Нагрузка отключена", "Калибровка", "Сбой эл.питания"});
    const int uin = fit(kColUin, {"000,0V"});
    const int load = fit(kColLoad, {"100,0%"});
    const int charge = fit(kColCharge, {"100,0%", "N/A"});
    const int values = uin + load + charge;
    // A long list shows a vertical scroll bar; a short one gives its width to the columns.
    const int chrome =
        2 * m_tree->frameWidth() + (m_table.Rows().size() > 20 ? m_tree->verticalScrollBar()->sizeHint().width() : 0);
    const int nameFull =
        std::max(static_cast<QAbstractItemView*>(m_tree)->sizeHintForColumn(kColName), fit(kColName, {}));
    // Enough of a name to tell the rows apart ("ИБП стойки 1…") beside the indent and the icon.
    const int nameLeast = std::min(nameFull, fit(kColName, {"ИБП стойки 1"}) + 2 * m_tree->indentation() + 20);
    // The details get what their pages need and the list the rest, up to what its columns need;
    // the list never shrinks below its names (as far as they tell the rows apart) and states.
    const int total = std::max(width(), 640) - m_splitter->handleWidth();
    const int list =
        std::max(std::min(nameFull + state + values + chrome, total - DetailsWanted()), nameLeast + state + chrome);
    // When the value columns do not fit too (a small screen), the name and the state fill the
    // list and the values lie to their right behind the list's scroll bar.
    const int room = list - chrome - state - (list - chrome - state - nameLeast >= values ? values : 0);
    const int name = std::clamp(room, nameLeast, std::max(nameLeast, nameFull));
    for (auto [column, w] :
         {std::pair{kColName, name}, {kColState, state}, {kColUin, uin}, {kColLoad, load}, {kColCharge, charge}})
        header->resizeSection(column, w);
    m_listWanted = list;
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
            // The delegate paints the tint, also under the selection.
            for (int c = 0; c < m_tree->columnCount(); ++c) {
                item->setData(c, AlarmRowDelegate::kAlarmRole, alarm);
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
        AskTrust(result.Slot, result.Tls, false);
    // The first answer of the current UPS is drawn at once rather than at the next display tick.
    if (!m_firstStateDrawn && result.Slot == m_currentUps && result.Ok && result.State.DataInUpsStateIsReady)
        DisplayPass();
}

void MainWindow::AskTrust(int slot, const TlsPeerCheck& check, bool chosen) {
    auto row = std::find_if(m_table.Rows().begin(), m_table.Rows().end(),
                            [slot](const UpsRow& r) { return !r.isGroup && r.UpsDataID == slot; });
    if (row == m_table.Rows().end() || m_mainKeys.OnlyViewMode == 1)
        return;
    auto question = chosen ? m_trust.OnChosen(*row, check) : m_trust.OnRefused(*row, check);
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
    m_eventAnswers->Pass();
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
        StatusLineUpdate(slot);
        m_batteryHealthPane->setText(Q(BatteryHealthText(st.BatteryHealth)));
        m_charts->AddLivePoint(slot, QDateTime::currentDateTime(), st.InVoltage_ / 10, st.Loading_ / 10,
                               st.BatteryCharge * 10, st.Temperature_ / 10);
    } else {
        m_stateView->Show(slot, nullptr);
        StatusLineUpdate(slot);
        m_batteryHealthPane->clear();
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
    SetPaneShown(m_batteryHealthPane, type != 4);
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
                        return m_viewHost->Exchange(SlotEndpoint{ip, port, storedPass}, kCmdGetUpsList,
                                                    sizeof(TUpsListEntry), entry, error);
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

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The first position of the splitter follows the size the window really opens with.
    if (!m_shownOnce) {
        m_shownOnce = true;
        if (!m_layoutFromMemory) {
            FitListColumns();
            SetDetailsOpen(m_detailsToggle->isChecked());
        }
    }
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
    m_layoutFromMemory = m_splitter->restoreState(memory.value("splitter").toByteArray());
    m_tree->header()->restoreState(memory.value("columns").toByteArray());
    m_detailsToggle->setChecked(memory.value("detailsOpen", true).toBool());
}

void MainWindow::PageControlTabClick() {
    m_loadedTabSlot = m_currentUps;
    switch (m_tabs->currentIndex()) {
    case kTabSettings:
        m_settingsPage->Load();
        break;
    case kTabMail:
        m_mailPage->Load();
        break;
    case kTabPlanner:
        m_plannerPage->Load();
        break;
    default:
        break;
    }
}

void MainWindow::SetDetailsOpen(bool open) {
    // Collapsed, the details keep a 60-pixel strip with the button that opens them again at 684.
    m_detailsToggle->setArrowType(open ? Qt::RightArrow : Qt::LeftArrow);
    m_detailsToggle->setToolTip(open ? "Свернуть панель параметров" : "Развернуть панель параметров");
    m_detailsToggle->setAccessibleName(m_detailsToggle->toolTip());
    m_detailsBody->setVisible(open);
    m_detailsCaption->setVisible(open);
    // The splitter fills the window's width (it may not be laid out yet on the first show).
    int total = std::max(width(), 640) - m_splitter->handleWidth();
    // Open, the details take what the list leaves (FitListColumns split the width).
    int details = open ? (m_listWanted > 0 ? std::max(total - m_listWanted, 60) : 684) : 60;
    m_details->setMinimumWidth(open ? 0 : 60);
    m_details->setMaximumWidth(open ? QWIDGETSIZE_MAX : 60);
    m_splitter->setSizes({total - details, details});
}

void MainWindow::SetPaneShown(QWidget* pane, bool shown) {
    m_panesShown[pane] = shown;
    pane->setVisible(shown && statusBar()->currentMessage().isEmpty());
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

} // namespace zentrova::console
