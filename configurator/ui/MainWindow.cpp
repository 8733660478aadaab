#include "configurator/ui/MainWindow.h"

#include "configurator/core/AccessRights.h"
#include "configurator/core/ConfigFile.h"
#include "configurator/core/PortChoices.h"
#include "configurator/ui/AppIcon.h"
#include "configurator/ui/WindowFit.h"
#include "shared/ConfigCheck.h"
#include "shared/TextUtils.h"
#include "shared/Tini.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHostAddress>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextBlock>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace zentrova::tessbar {
namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The connect-string column: an editable drop-down of the usual forms, each COM name with the
// device behind it and the serial devices under the by-id folder. The cell receives the entry's
// connect string; a by-id device not reached by any COM name also brings its [ComPorts] entry.
class ComPortDelegate : public QStyledItemDelegate {
public:
    ComPortDelegate(std::function<PortSetup()> setup,
                    std::function<void(const std::string& com, const std::string& device)> addMapping, QObject* parent)
        : QStyledItemDelegate(parent), m_setup(std::move(setup)), m_addMapping(std::move(addMapping)) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* combo = new QComboBox(parent);
        combo->setObjectName("connectCombo");
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        for (const PortChoice& c : ConnectChoices(m_setup())) {
            // The templates come last, under a line that sets them apart from the devices.
            if (c.device.empty() && combo->count() > 0 &&
                !combo->itemData(combo->count() - 1, Qt::ToolTipRole).isNull())
                combo->insertSeparator(combo->count());
            combo->addItem(Q(c.text), Q(c.connect));
            const int i = combo->count() - 1;
            combo->setItemData(i, Q(c.mapCom), kMapComRole);
            combo->setItemData(i, Q(c.mapDevice), kMapDeviceRole);
            if (!c.device.empty())
                combo->setItemData(i, Q(c.device), Qt::ToolTipRole);
        }
        combo->lineEdit()->setMaxLength(kComPortWidth);
        // Picking an entry puts its connect string into the field, not the text shown.
        QObject::connect(combo, &QComboBox::activated, combo, [combo](int i) {
            combo->lineEdit()->setText(combo->itemData(i).toString());
            combo->setProperty(kMapComProperty, combo->itemData(i, kMapComRole));
            combo->setProperty(kMapDeviceProperty, combo->itemData(i, kMapDeviceRole));
        });
        QObject::connect(combo, &QComboBox::editTextChanged, combo, [this, combo](const QString& text) {
            std::string device = DeviceBehind(text.toStdString(), ComPortMap(m_setup()));
            if (combo->property(kMapComProperty).toString() == text)
                device = combo->property(kMapDeviceProperty).toString().toStdString();
            combo->setToolTip(device.empty() ? QString() : text + QString::fromUtf8(" \u2014 ") + Q(device));
        });
        // The list is as wide as its longest entry (the templates, the by-id paths), not the cell.
        QAbstractItemView* list = combo->view();
        list->setMinimumWidth(list->sizeHintForColumn(0) + list->verticalScrollBar()->sizeHint().width() +
                              2 * list->frameWidth() + 8);
        return combo;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* combo = static_cast<QComboBox*>(editor);
        const QString current = index.data(Qt::EditRole).toString();
        // The line's own value heads the list and is the entry selected, so the list opens on it.
        if (combo->property(kCurrentProperty).toBool())
            combo->removeItem(0);
        combo->setProperty(kCurrentProperty, !current.isEmpty());
        if (!current.isEmpty()) {
            combo->insertItem(0, current, current);
            combo->setCurrentIndex(0);
        } else {
            combo->setCurrentIndex(-1);
        }
        combo->setEditText(current);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        auto* combo = static_cast<QComboBox*>(editor);
        const QString text = combo->currentText();
        if (!text.isEmpty() && combo->property(kMapComProperty).toString() == text)
            m_addMapping(text.toStdString(), combo->property(kMapDeviceProperty).toString().toStdString());
        model->setData(index, text, Qt::EditRole);
    }

private:
    static constexpr int kMapComRole = Qt::UserRole + 1;
    static constexpr int kMapDeviceRole = Qt::UserRole + 2;
    static constexpr const char* kMapComProperty = "mapCom";
    static constexpr const char* kMapDeviceProperty = "mapDevice";
    static constexpr const char* kCurrentProperty = "currentFirst";
    std::function<PortSetup()> m_setup;
    std::function<void(const std::string&, const std::string&)> m_addMapping;
};

// The password column: typed masked; the hook of the table digests a changed value.
class PasswordDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* edit = new QLineEdit(parent);
        edit->setEchoMode(QLineEdit::Password);
        edit->setMaxLength(kPassWidth);
        return edit;
    }
};

// The TLS column: a drop-down of the agent's three modes; the cell receives the mode's number.
class TlsModeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* combo = new QComboBox(parent);
        combo->setObjectName("tlsCombo");
        for (int mode = 0; mode <= 2; ++mode)
            combo->addItem(LineTableModel::TlsModeText(mode), QString::number(mode));
        return combo;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* combo = static_cast<QComboBox*>(editor);
        combo->setCurrentIndex(std::max(0, combo->findData(index.data(Qt::EditRole).toString())));
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        model->setData(index, static_cast<QComboBox*>(editor)->currentData(), Qt::EditRole);
    }
};

} // namespace

MainWindow::MainWindow(WindowDeps deps, QWidget* parent)
    : QMainWindow(parent), m_deps(std::move(deps)),
      m_reporter(Tini(m_deps.configFile).ReadString("Harvola", kModelReportUrlKey, "")) {
    qRegisterMetaType<SearchSetup>();
    qRegisterMetaType<SearchKind>();
    LoadConfig();
    BuildUi();

    m_worker = new SearchWorker(m_deps.port, m_deps.sleeper, m_deps.modbus, m_deps.snmp, m_deps.service);
    m_worker->moveToThread(&m_thread);
    m_thread.setObjectName("tessbar-search");
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &SearchWorker::appendLine, this, &MainWindow::AppendLog);
    connect(m_worker, &SearchWorker::replaceLastLine, this, &MainWindow::ReplaceLastLog);
    connect(m_worker, &SearchWorker::status, this, [this](const QString& t) { m_statusLabel->setText(t); });
    connect(m_worker, &SearchWorker::found, this, &MainWindow::OnFound);
    connect(m_worker, &SearchWorker::rowAnswered, this, [this](int row) {
        m_table.SetState(row, "Ok");
        m_model->RowChanged(row);
    });
    connect(m_worker, &SearchWorker::failed, this,
            [this](const QString& text) { m_deps.dialogs.Error(QStringLiteral("Ошибка"), text); });
    connect(m_worker, &SearchWorker::finished, this, &MainWindow::OnFinished);
    m_thread.start();

    // The agents free the serial ports while the utility runs.
    BeginBusy();
    QMetaObject::invokeMethod(m_worker, &SearchWorker::StopService, Qt::QueuedConnection);

    // Measures how long the window thread stays away from its event loop during a job.
    m_stallTimer.setInterval(10);
    connect(&m_stallTimer, &QTimer::timeout, this,
            [this] { m_longestStallMs = std::max(m_longestStallMs, m_stallClock.restart() - 10); });

    if (m_deps.autoStart) {
        QTimer::singleShot(1000, this, [this] {
            if (m_table.RowCount() > 0) {
                CheckConnectedUPS();
                return;
            }
            m_deps.dialogs.Ask(QStringLiteral("Поиск ИБП"),
                               QStringLiteral("Выполнить поиск доступных ИБП на COM портах?"), [this](bool yes) {
                                   if (!yes || m_busy)
                                       return;
                                   m_table.Load([this] {
                                       TessbarConfig c = m_table.Config();
                                       c.lines.clear();
                                       return c;
                                   }());
                                   m_model->Reload();
                                   m_autoSearch = true;
                                   StartSerialSearch();
                               });
        });
    }
}

MainWindow::~MainWindow() {
    m_worker->stop = true;
    m_worker->active = false;
    m_thread.quit();
    m_thread.wait();
}

void MainWindow::LoadConfig() {
    ConfigLoad load = ReadConfig(m_deps.configFile);
    m_table.Load(load.config);
    if (const std::string notice = LoadNotice(load, m_deps.configFile); !notice.empty())
        QTimer::singleShot(0, this, [this, notice] { AppendLog(Q(notice)); });
}

void MainWindow::BuildUi() {
    setWindowTitle(QStringLiteral("Tessbar - настройка агентов ИБП"));
    setWindowIcon(TessbarIcon());
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);

    m_defaults = new QGroupBox(QStringLiteral("Новые строки"), central);
    auto* dl = new QHBoxLayout(m_defaults);
    auto* ipLabel = new QLabel(QStringLiteral("IP адрес а&гента по умолчанию:"));
    dl->addWidget(ipLabel);
    m_defaultIp = new QLineEdit(Q(m_table.IpAddressDefault()));
    m_defaultIp->setObjectName("defaultIpEdit");
    m_defaultIp->setInputMask("");
    m_defaultIp->setMaxLength(kServerIpWidth);
    ipLabel->setBuddy(m_defaultIp);
    dl->addWidget(m_defaultIp, 1);
    auto* ipButton = new QPushButton(QStringLiteral("&IP"));
    ipButton->setToolTip(QStringLiteral("Подставить IP сетевой карты"));
    connect(ipButton, &QPushButton::clicked, this, &MainWindow::FillHostAddress);
    dl->addWidget(ipButton);
    auto* passLabel = new QLabel(QStringLiteral("Паро&ль по умолчанию:"));
    dl->addWidget(passLabel);
    m_defaultPass = new QLineEdit;
    m_defaultPass->setObjectName("defaultPassEdit");
    m_defaultPass->setMaxLength(kPassWidth);
    m_defaultPass->setEchoMode(QLineEdit::Password); // a password is never shown in the clear
    passLabel->setBuddy(m_defaultPass);
    dl->addWidget(m_defaultPass, 1);
    layout->addWidget(m_defaults);

    auto* nav = new QToolBar(central);
    QAction* insert = nav->addAction(QStringLiteral("+ &Добавить"));
    QAction* remove = nav->addAction(QStringLiteral("- Уд&алить"));
    QAction* up = nav->addAction(QStringLiteral("Вв&ерх"));
    QAction* down = nav->addAction(QStringLiteral("Вни&з"));
    // A tool button shows its action's icon text, which loses the "&" unless it is set with it.
    for (QAction* a : {insert, remove, up, down})
        a->setIconText(a->text());
    insert->setObjectName("insertLineAction");
    remove->setObjectName("removeLineAction");
    up->setObjectName("moveLineUpAction");
    down->setObjectName("moveLineDownAction");
    m_rowActions = {insert, remove, up, down};
    layout->addWidget(nav);

    m_model = new LineTableModel(m_table, this);
    m_model->SetDeviceLookup([this](const std::string& connect) {
        return DeviceBehind(connect, ComPortMap({m_deps.configFile, m_table.ComPortsToAdd(), {}, {}}));
    });
    connect(m_model, &LineTableModel::edited, this, [this] { m_unsaved = true; });
    m_view = new QTableView(central);
    m_view->setObjectName("lineTable");
    m_view->setAccessibleName(QStringLiteral("Строки ИБП"));
    m_view->setModel(m_model);
    m_view->setItemDelegateForColumn(
        static_cast<int>(Column::ComPort),
        new ComPortDelegate(
            [this] {
                PortSetup p{m_deps.configFile, m_table.ComPortsToAdd(), {}, m_deps.folders.byId};
                for (const auto& l : m_table.Lines())
                    p.lineConnects.push_back(l.comPort);
                return p;
            },
            [this](const std::string& com, const std::string& device) {
                m_table.AddComPortMapping(com, device);
                m_unsaved = true;
            },
            m_view));
    m_view->setItemDelegateForColumn(static_cast<int>(Column::Pass), new PasswordDelegate(m_view));
    m_view->setItemDelegateForColumn(static_cast<int>(Column::Tls), new TlsModeDelegate(m_view));
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->installEventFilter(this);
    m_editTriggers = static_cast<int>(m_view->editTriggers());
    // Rows as high as the text needs, so more of them fit.
    m_view->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    QHeaderView* header = m_view->horizontalHeader();
    // A selected row does not turn the captions bold: they keep the width they were fitted to.
    header->setHighlightSections(false);
    // Each column as wide as its caption and its widest usual value (a connect string of 26
    // characters, an address, a port); the model name takes the rest.
    const int pad = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_view) + 12;
    for (auto [column, sample] : {std::pair{Column::ComPort, "SNMP:EATON:192.168.100.200"},
                                  {Column::State, "Ok"},
                                  {Column::UpsName, "Vestra-XR 3000"},
                                  {Column::ServerIp, "255.255.255.255"},
                                  {Column::UdpPort, "65535"},
                                  {Column::Pass, "\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF\u25CF"},
                                  {Column::Tls, "TLS и без TLS"}}) {
        const int c = static_cast<int>(column);
        m_view->setColumnWidth(c, std::max(m_view->fontMetrics().horizontalAdvance(QString::fromUtf8(sample)) + pad,
                                           header->sectionSizeHint(c)));
    }
    // The model name takes what the window gives beyond the other columns.
    header->setSectionResizeMode(static_cast<int>(Column::UpsName), QHeaderView::Stretch);
    // A long model name keeps its distinguishing end ("…3000 XL") when the column is narrow.
    // Without word wrap: a wrapped cell elides only its last line, at the end, whatever the mode.
    m_view->setWordWrap(false);
    m_view->setTextElideMode(Qt::ElideMiddle);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // Opened without an event loop of its own; it goes when it closes.
        auto* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QAction* check = menu->addAction(QStringLiteral("Проверить подключение"), this, &MainWindow::CheckConnectedUPS);
        check->setEnabled(!m_busy);
        menu->popup(m_view->viewport()->mapToGlobal(pos));
    });
    // Keeps four rows with the captions and a scroll bar whatever the height of the window.
    m_view->setMinimumHeight(header->sizeHint().height() + 4 * m_view->verticalHeader()->defaultSectionSize() +
                             m_view->horizontalScrollBar()->sizeHint().height() + 2 * m_view->frameWidth());
    layout->addWidget(m_view, 2);

    // Insert and Delete on the table (and its toolbar), as in other table editors.
    insert->setShortcut(Qt::Key_Insert);
    remove->setShortcut(Qt::Key_Delete);
    insert->setToolTip(QStringLiteral("Добавить строку (Insert)"));
    remove->setToolTip(QStringLiteral("Удалить строку (Delete)"));
    for (QAction* a : {insert, remove}) {
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        m_view->addAction(a);
    }
    connect(insert, &QAction::triggered, this, [this] {
        if (m_busy)
            return;
        m_table.SetIpAddressDefault(m_defaultIp->text().toStdString());
        int row =
            m_table.InsertRow(m_view->currentIndex().isValid() ? m_view->currentIndex().row() + 1 : m_table.RowCount());
        m_model->Reload();
        m_view->setCurrentIndex(m_model->index(row, 0));
        m_unsaved = true;
    });
    connect(remove, &QAction::triggered, this, [this] {
        if (!m_view->currentIndex().isValid() || m_busy)
            return;
        int row = m_view->currentIndex().row();
        m_table.RemoveRow(row);
        m_model->Reload();
        if (m_table.RowCount() > 0)
            m_view->setCurrentIndex(m_model->index(std::min(row, m_table.RowCount() - 1), 0));
        m_unsaved = true;
    });
    auto move = [this](int by) {
        QModelIndex cur = m_view->currentIndex();
        if (!cur.isValid() || m_busy)
            return;
        int to = cur.row() + by;
        if (to < 0 || to >= m_table.RowCount())
            return;
        m_table.MoveRow(cur.row(), to);
        m_model->Reload();
        m_view->setCurrentIndex(m_model->index(to, cur.column()));
        m_unsaved = true;
    };
    connect(up, &QAction::triggered, this, [move] { move(-1); });
    connect(down, &QAction::triggered, this, [move] { move(1); });

    auto* search = new QGroupBox(QStringLiteral("Поиск ИБП"), central);
    auto* sl = new QVBoxLayout(search);
    auto* portsRow = new QHBoxLayout;
    auto* portsLabel = new QLabel(QStringLiteral("Выпол&нить поиск ИБП, опрашивая  с 1 по  "));
    portsRow->addWidget(portsLabel);
    m_portCount = new QSpinBox;
    m_portCount->setObjectName("portCountSpin");
    m_portCount->setRange(1, 255);
    m_portCount->setValue(m_table.ComPortMax());
    portsLabel->setBuddy(m_portCount);
    portsRow->addWidget(m_portCount);
    portsRow->addWidget(new QLabel(QStringLiteral("порты")));
    portsRow->addStretch();
    m_searchButton = new QPushButton;
    m_searchButton->setObjectName("searchButton");
    // One width through its three captions, so the row does not jump when a search starts or ends.
    int searchWidth = 0;
    for (const char* caption : {"Ос&тановить...", "&Повторить поиск ИБП", "&Выполнить поиск ИБП на  COM портах"}) {
        m_searchButton->setText(QString::fromUtf8(caption));
        searchWidth = std::max(searchWidth, m_searchButton->sizeHint().width());
    }
    m_searchButton->setMinimumWidth(searchWidth);
    connect(m_searchButton, &QPushButton::clicked, this, &MainWindow::ReCheckComButtonClick);
    portsRow->addWidget(m_searchButton);
    sl->addLayout(portsRow);
    auto* snmpRow = new QHBoxLayout;
    m_snmpEdit = new QLineEdit;
    m_snmpEdit->setObjectName("snmpEdit");
    m_snmpEdit->setAccessibleName(QStringLiteral("Строка подключения SNMP"));
    // The template is a hint, not text to delete before typing.
    m_snmpEdit->setPlaceholderText(QStringLiteral("SNMP:ModelUPS:xxx.xxx.xxx.xxx"));
    snmpRow->addWidget(m_snmpEdit);
    m_snmpButton = new QPushButton(QStringLiteral("&Установить соединение и подключить ИБП"));
    m_snmpButton->setObjectName("snmpButton");
    connect(m_snmpButton, &QPushButton::clicked, this, &MainWindow::ConnectSNMPButtonClick);
    connect(m_snmpEdit, &QLineEdit::returnPressed, m_snmpButton, &QPushButton::click);
    snmpRow->addWidget(m_snmpButton);
    sl->addLayout(snmpRow);
    auto* hint = new QLabel(QStringLiteral("где ModelUPS - модель ИБП (APC,EATON), xxx.xxx.xxx.xxx - IP адрес ИБП\n"
                                           "например: SNMP:EATON:192.168.1.20"));
    hint->setWordWrap(true);
    sl->addWidget(hint);
    layout->addWidget(search);

    auto* logBox = new QGroupBox(QStringLiteral("Протокол поиска"), central);
    auto* ll = new QVBoxLayout(logBox);
    m_log = new LogView;
    m_log->setObjectName("searchLog");
    m_log->setAccessibleName(QStringLiteral("Протокол поиска"));
    m_log->setMaximumBlockCount(5000);
    m_log->setMinimumHeight(4 * m_log->fontMetrics().lineSpacing() + 2 * m_log->frameWidth() + 8);
    ll->addWidget(m_log);
    layout->addWidget(logBox, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_saveButton = new QPushButton(QStringLiteral("&Сохранить и закрыть"));
    m_saveButton->setObjectName("saveButton");
    m_cancelButton = new QPushButton(QStringLiteral("&Отмена"));
    m_cancelButton->setObjectName("cancelButton");
    connect(m_saveButton, &QPushButton::clicked, this, &MainWindow::SaveAndClose);
    connect(m_cancelButton, &QPushButton::clicked, this, &MainWindow::CancelAndClose);
    buttons->addWidget(m_saveButton);
    buttons->addWidget(m_cancelButton);
    layout->addLayout(buttons);

    // As in a dialog: Enter saves and closes unless a button or a cell takes it, a focused button
    // takes Enter itself, Escape is "Отмена".
    for (QPushButton* b : central->findChildren<QPushButton*>())
        b->setAutoDefault(true);
    m_saveButton->setDefault(true);
    auto* escape = new QShortcut(QKeySequence::Cancel, this);
    connect(escape, &QShortcut::activated, m_cancelButton, &QPushButton::click);

    setCentralWidget(central);
    m_statusLabel = new QLabel;
    m_statusLabel->setObjectName("statusLabel");
    statusBar()->addWidget(m_statusLabel, 1);
    m_searchButton->setText(QStringLiteral("&Выполнить поиск ИБП на  COM портах"));
    FitToScreen();
    m_view->setFocus();
    if (m_table.RowCount() > 0)
        m_view->setCurrentIndex(m_model->index(0, 0));
}

void MainWindow::FitToScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const QSize size = FirstWindowSize({960, 700}, minimumSizeHint(), available);
    resize(size);
    if (!available.isEmpty())
        move(FirstWindowPosition(size, available));
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!m_focusedOnce) {
        m_focusedOnce = true;
        m_view->setFocus(); // the table is what a person comes to edit
    }
    if (m_shownOnce || !m_deps.warnRights)
        return;
    m_shownOnce = true;
    AccessRights rights = CheckAccessRights(m_deps.configFile);
    if (!rights.warning.empty())
        m_deps.dialogs.Inform(QStringLiteral("Права доступа"), Q(rights.warning), {});
}

QStringList MainWindow::LogLines() const {
    QStringList lines;
    for (QTextBlock b = m_log->document()->begin(); b.isValid(); b = b.next())
        lines << b.text();
    if (lines.size() == 1 && lines[0].isEmpty())
        lines.clear();
    return lines;
}

void MainWindow::AppendLog(const QString& line) {
    m_log->appendPlainText(line);
}

void MainWindow::ReplaceLastLog(const QString& line) {
    if (m_log->document()->isEmpty()) {
        AppendLog(line);
        return;
    }
    QTextCursor c(m_log->document()->lastBlock());
    c.select(QTextCursor::BlockUnderCursor);
    c.movePosition(QTextCursor::StartOfBlock);
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.insertText(line);
    m_log->ensureCursorVisible();
}

SearchSetup MainWindow::Setup() const {
    SearchSetup s;
    s.settingFile = m_deps.configFile;
    s.portCount = m_portCount->value();
    for (const auto& l : m_table.Lines())
        s.lineConnects.push_back(l.comPort);
    s.comPortsToAdd = m_table.ComPortsToAdd();
    s.folders = m_deps.folders;
    return s;
}

QString MainWindow::Community() const {
    // Read at every probe, written back with its default when missing.
    return Q(ConfigurationIni(m_deps.configFile).ReadStringEx("Harvola", "Community", "public"));
}

void MainWindow::BeginBusy() {
    m_busy = true;
    m_stallClock.start();
    m_stallTimer.start();
}

void MainWindow::SetJobControls(bool enabled, SearchKind kind) {
    // The rows the job reports are placed by number: no row may come or go meanwhile, and nothing
    // may be saved half-way.
    for (QAction* a : m_rowActions)
        a->setEnabled(enabled);
    m_view->setEditTriggers(enabled ? QAbstractItemView::EditTriggers(m_editTriggers)
                                    : QAbstractItemView::NoEditTriggers);
    m_defaults->setEnabled(enabled);
    m_portCount->setEnabled(enabled);
    m_snmpEdit->setEnabled(enabled);
    m_snmpButton->setEnabled(enabled);
    m_saveButton->setEnabled(enabled);
    // During a search the search button is its stop button.
    m_searchButton->setEnabled(enabled || kind == SearchKind::Serial);
}

void MainWindow::StartSerialSearch() {
    BeginBusy();
    m_foundRow = -1;
    SetJobControls(false, SearchKind::Serial);
    m_worker->active = true;
    m_searchButton->setText(QStringLiteral("Ос&тановить..."));
    QMetaObject::invokeMethod(m_worker, "RunSearch", Qt::QueuedConnection,
                              Q_ARG(zentrova::tessbar::SearchSetup, Setup()), Q_ARG(bool, true));
}

void MainWindow::ReCheckComButtonClick() {
    if (m_worker->active) {
        m_worker->active = false; // only the running scan ends, before its next port
        return;
    }
    if (m_busy)
        return;
    m_deps.dialogs.Inform(
        QStringLiteral("Поиск ИБП"),
        QStringLiteral("Будет выполнен поиск ИБП на COM (RS232) портах. Убедитесь, что другие программы/службы "
                       "использующие эти порты - остановлены. Для ИБП серии SMT предварительно включите протокол "
                       "ModBus в меню на передней панели."),
        [this] {
            if (m_busy || m_closing)
                return;
            StartSerialSearch();
        });
}

void MainWindow::ConnectSNMPButtonClick() {
    if (m_busy)
        return;
    BeginBusy();
    m_foundRow = -1;
    SetJobControls(false, SearchKind::Snmp);
    QMetaObject::invokeMethod(m_worker, "RunSnmp", Qt::QueuedConnection, Q_ARG(zentrova::tessbar::SearchSetup, Setup()),
                              Q_ARG(QString, m_snmpEdit->text()), Q_ARG(QString, Community()));
}

void MainWindow::CheckConnectedUPS() {
    if (m_busy)
        return;
    QStringList connects;
    for (const auto& l : m_table.Lines())
        connects << Q(l.comPort);
    BeginBusy();
    SetJobControls(false, SearchKind::Check);
    QMetaObject::invokeMethod(m_worker, "RunCheck", Qt::QueuedConnection,
                              Q_ARG(zentrova::tessbar::SearchSetup, Setup()), Q_ARG(QStringList, connects),
                              Q_ARG(QString, Community()));
}

void MainWindow::OnFound(const QString& connect, const QString& name, const QString& mapCom, const QString& mapDevice) {
    m_table.SetIpAddressDefault(m_defaultIp->text().toStdString());
    if (!m_table.AddFound(connect.toStdString(), name.toStdString(), m_defaultPass->text().toStdString())) {
        AppendLog(QStringLiteral("ИБП %1 уже есть в таблице").arg(connect));
        return;
    }
    if (!mapCom.isEmpty())
        m_table.AddComPortMapping(mapCom.toStdString(), mapDevice.toStdString());
    m_reporter.Report(name.toStdString());
    m_model->Reload();
    m_foundRow = m_table.RowCount() - 1;
    m_unsaved = true;
}

void MainWindow::OnFinished(SearchKind kind, bool) {
    m_busy = false;
    m_stallTimer.stop();
    SetJobControls(true, kind);
    if (m_foundRow >= 0 && m_foundRow < m_table.RowCount()) {
        // The row the job added is where the person looks next (its password, its address).
        QModelIndex found = m_model->index(m_foundRow, 0);
        m_view->setCurrentIndex(found);
        m_view->scrollTo(found);
    }
    m_foundRow = -1;
    if (kind == SearchKind::Serial) {
        m_searchButton->setText(QStringLiteral("&Повторить поиск ИБП"));
        m_statusLabel->clear();
        if (qEnvironmentVariableIsSet("TESSBAR_REPORT_STALL"))
            std::fprintf(stderr, "tessbar: longest window-thread gap during the search: %lld ms\n",
                         static_cast<long long>(m_longestStallMs));
        if (m_table.RowCount() == 0 && !m_closeWhenIdle)
            ReplaceLastLog(QStringLiteral("ИБП не найдены..."));
        if (m_autoSearch) {
            m_autoSearch = false;
            SaveConfig();
        }
    }
    emit searchFinished(kind);
    if (m_closeWhenIdle)
        close();
}

bool MainWindow::SaveConfig(bool overwriteHeld, std::function<void()> savedAfterAsking) {
    m_table.SetComPortMax(m_portCount->value());
    m_table.SetIpAddressDefault(m_defaultIp->text().toStdString());
    ConfigSave saved = tessbar::SaveConfig(m_deps.configFile, m_table.Config(), overwriteHeld);
    if (!saved.ok && !saved.heldSections.empty()) {
        m_deps.dialogs.Ask(QStringLiteral("Сохранение настроек"),
                           Q(saved.error) + QStringLiteral("\n\nЗаписать новые строки поверх этих секций?"),
                           [this, savedAfterAsking](bool yes) {
                               if (yes && SaveConfig(true) && savedAfterAsking)
                                   savedAfterAsking();
                           });
        return false;
    }
    if (!saved.ok) {
        m_deps.dialogs.Error(QStringLiteral("Сохранение настроек"), Q(saved.error));
        return false;
    }
    // The lines now live in the sections of their numbers.
    TessbarConfig c = m_table.Config();
    for (size_t i = 0; i < c.lines.size(); ++i)
        c.lines[i].sourceSection = static_cast<int>(i + 1);
    c.comPortsToAdd.clear();
    m_table.Load(c);
    m_unsaved = false;
    return true;
}

void MainWindow::SaveAndClose() {
    if (!m_saveButton->isEnabled())
        return;         // a job runs
    m_view->setFocus(); // an open editor commits its text when it loses the focus
    if (!SaveConfig(false, [this] { close(); }))
        return; // the error is shown or a question asked; the window stays open with the edits
    close();
}

void MainWindow::CancelAndClose() {
    close();
}

void MainWindow::Terminate() {
    m_discardAgreed = true;
    close();
}

void MainWindow::ShowConnectChoices() {
    if (m_table.RowCount() == 0 || m_busy)
        return;
    QModelIndex cell = m_model->index(std::max(0, m_view->currentIndex().row()), static_cast<int>(Column::ComPort));
    m_view->setCurrentIndex(cell);
    m_view->edit(cell);
    if (auto* combo = m_view->findChild<QComboBox*>("connectCombo"))
        combo->showPopup();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Enter that no field, cell or focused button took: the default button, as in a dialog. In the
    // SNMP field Enter starts the probe instead.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && focusWidget() != m_snmpEdit) {
        if (m_saveButton->isEnabled())
            m_saveButton->click();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Enter on a cell of the table edits it rather than closing the window.
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // (An open editor has the focus and takes its own Enter.)
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && m_view->currentIndex().isValid()) {
            if (!m_busy)
                m_view->edit(m_view->currentIndex());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::FillHostAddress() {
    // The last address of the host name's address list, as the name resolves on this computer.
    // Resolved in the background: the window thread never waits on the resolver.
    QHostInfo::lookupHost(QHostInfo::localHostName(), this, [this](const QHostInfo& info) {
        QString last;
        for (const QHostAddress& a : info.addresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol)
                last = a.toString();
        m_defaultIp->setText(last);
    });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_unsaved && !m_discardAgreed) {
        event->ignore();
        if (!m_asking) {
            m_asking = true;
            m_deps.dialogs.Confirm(QStringLiteral("Строки ИБП не сохранены"),
                                   QStringLiteral("Изменения в таблице строк ИБП (и найденные поиском ИБП) не "
                                                  "сохранены. Закрыть без сохранения?"),
                                   [this](bool yes) {
                                       m_asking = false;
                                       if (!yes)
                                           return;
                                       m_discardAgreed = true;
                                       // Outside this close event: a close inside it is ignored.
                                       QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
                                   });
        }
        return;
    }
    // From here on the window goes, also when a search still finds something before it ends.
    m_discardAgreed = true;
    m_closing = true;
    if (m_busy) {
        // The search ends after the port it is on; the window closes when it has.
        m_worker->stop = true;
        m_worker->active = false;
        m_closeWhenIdle = true;
        m_statusLabel->setText(QStringLiteral("Завершение поиска..."));
        event->ignore();
        return;
    }
    m_deps.service.StartService();
    event->accept();
}

} // namespace zentrova::tessbar
