#include "configurator/ui/MainWindow.h"

#include "configurator/core/AccessRights.h"
#include "configurator/core/ConfigFile.h"
#include "shared/ConfigCheck.h"
#include "shared/TextUtils.h"
#include "shared/Tini.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHostAddress>
#include <QHostInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTextBlock>
#include <QToolBar>
#include <QVBoxLayout>

#include <cstdio>

namespace zentrova::tessbar {
namespace {

// The connect-string column: an editable drop-down of the usual forms.
class ComPortDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* combo = new QComboBox(parent);
        combo->setEditable(true);
        combo->addItems(LineTableModel::ComPortChoices());
        combo->lineEdit()->setMaxLength(kComPortWidth);
        return combo;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        static_cast<QComboBox*>(editor)->setEditText(index.data(Qt::EditRole).toString());
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::EditRole);
    }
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

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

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
                                   BeginBusy();
                                   m_searchButton->setText(QStringLiteral("Остановить..."));
                                   QMetaObject::invokeMethod(m_worker, "RunSearch", Qt::QueuedConnection,
                                                             Q_ARG(zentrova::tessbar::SearchSetup, Setup()),
                                                             Q_ARG(bool, true));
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
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);

    auto* defaults = new QGroupBox(QStringLiteral("Новые строки"), central);
    auto* dl = new QHBoxLayout(defaults);
    dl->addWidget(new QLabel(QStringLiteral("IP адрес агента по умолчанию:")));
    m_defaultIp = new QLineEdit(Q(m_table.IpAddressDefault()));
    m_defaultIp->setInputMask("");
    m_defaultIp->setMaxLength(kServerIpWidth);
    dl->addWidget(m_defaultIp);
    auto* ipButton = new QPushButton(QStringLiteral("IP"));
    ipButton->setToolTip(QStringLiteral("Подставить IP сетевой карты"));
    connect(ipButton, &QPushButton::clicked, this, &MainWindow::FillHostAddress);
    dl->addWidget(ipButton);
    dl->addWidget(new QLabel(QStringLiteral("Пароль по умолчанию:")));
    m_defaultPass = new QLineEdit;
    m_defaultPass->setMaxLength(kPassWidth);
    m_defaultPass->setEchoMode(QLineEdit::Password); // a password is never shown in the clear
    dl->addWidget(m_defaultPass);
    layout->addWidget(defaults);

    auto* nav = new QToolBar(central);
    QAction* insert = nav->addAction(QStringLiteral("+ Добавить"));
    QAction* remove = nav->addAction(QStringLiteral("- Удалить"));
    QAction* up = nav->addAction(QStringLiteral("Вверх"));
    QAction* down = nav->addAction(QStringLiteral("Вниз"));
    layout->addWidget(nav);

    m_model = new LineTableModel(m_table, this);
    m_view = new QTableView(central);
    m_view->setModel(m_model);
    m_view->setItemDelegateForColumn(static_cast<int>(Column::ComPort), new ComPortDelegate(m_view));
    m_view->setItemDelegateForColumn(static_cast<int>(Column::Pass), new PasswordDelegate(m_view));
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->horizontalHeader()->setStretchLastSection(true);
    for (auto [column, width] : {std::pair{0, 190}, {1, 70}, {2, 200}, {3, 110}, {4, 70}})
        m_view->setColumnWidth(column, width);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu menu;
        menu.addAction(QStringLiteral("Проверить подключение"), this, &MainWindow::CheckConnectedUPS);
        menu.exec(m_view->viewport()->mapToGlobal(pos));
    });
    layout->addWidget(m_view, 2);
    connect(insert, &QAction::triggered, this, [this] {
        m_table.SetIpAddressDefault(m_defaultIp->text().toStdString());
        int row =
            m_table.InsertRow(m_view->currentIndex().isValid() ? m_view->currentIndex().row() + 1 : m_table.RowCount());
        m_model->Reload();
        m_view->setCurrentIndex(m_model->index(row, 0));
    });
    connect(remove, &QAction::triggered, this, [this] {
        if (!m_view->currentIndex().isValid() || m_busy)
            return;
        m_table.RemoveRow(m_view->currentIndex().row());
        m_model->Reload();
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
    };
    connect(up, &QAction::triggered, this, [move] { move(-1); });
    connect(down, &QAction::triggered, this, [move] { move(1); });

    auto* search = new QGroupBox(QStringLiteral("Поиск ИБП"), central);
    auto* sl = new QVBoxLayout(search);
    auto* portsRow = new QHBoxLayout;
    portsRow->addWidget(new QLabel(QStringLiteral("Выполнить поиск ИБП, опрашивая  с 1 по  ")));
    m_portCount = new QSpinBox;
    m_portCount->setRange(1, 255);
    m_portCount->setValue(m_table.ComPortMax());
    portsRow->addWidget(m_portCount);
    portsRow->addWidget(new QLabel(QStringLiteral("порты")));
    portsRow->addStretch();
    m_searchButton = new QPushButton(QStringLiteral("Выполнить поиск ИБП на  COM портах"));
    connect(m_searchButton, &QPushButton::clicked, this, &MainWindow::ReCheckComButtonClick);
    portsRow->addWidget(m_searchButton);
    sl->addLayout(portsRow);
    auto* snmpRow = new QHBoxLayout;
    m_snmpEdit = new QLineEdit(QStringLiteral("SNMP:ModelUPS:xxx.xxx.xxx.xxx"));
    snmpRow->addWidget(m_snmpEdit);
    m_snmpButton = new QPushButton(QStringLiteral("Установить соединение и подключить ИБП"));
    connect(m_snmpButton, &QPushButton::clicked, this, &MainWindow::ConnectSNMPButtonClick);
    snmpRow->addWidget(m_snmpButton);
    sl->addLayout(snmpRow);
    sl->addWidget(new QLabel(QStringLiteral("где ModelUPS - модель ИБП (APC,EATON), xxx.xxx.xxx.xxx - IP адрес ИБП\n"
                                            "например: SNMP:EATON:192.168.1.20")));
    layout->addWidget(search);

    auto* logBox = new QGroupBox(QStringLiteral("Протокол поиска"), central);
    auto* ll = new QVBoxLayout(logBox);
    m_log = new QPlainTextEdit;
    m_log->setReadOnly(true);
    m_log->setMaximumBlockCount(5000);
    m_log->setMinimumHeight(130);
    ll->addWidget(m_log);
    layout->addWidget(logBox, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* save = new QPushButton(QStringLiteral("Сохранить и закрыть"));
    auto* cancel = new QPushButton(QStringLiteral("Отмена"));
    connect(save, &QPushButton::clicked, this, &MainWindow::SaveAndClose);
    connect(cancel, &QPushButton::clicked, this, &MainWindow::CancelAndClose);
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    setCentralWidget(central);
    m_statusLabel = new QLabel;
    statusBar()->addWidget(m_statusLabel, 1);
    resize(960, 700);
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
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
            BeginBusy();
            m_worker->active = true;
            m_searchButton->setText(QStringLiteral("Остановить..."));
            QMetaObject::invokeMethod(m_worker, "RunSearch", Qt::QueuedConnection,
                                      Q_ARG(zentrova::tessbar::SearchSetup, Setup()), Q_ARG(bool, true));
        });
}

void MainWindow::ConnectSNMPButtonClick() {
    if (m_busy)
        return;
    BeginBusy();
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
}

void MainWindow::OnFinished(SearchKind kind, bool) {
    m_busy = false;
    m_stallTimer.stop();
    if (kind == SearchKind::Serial) {
        m_searchButton->setText(QStringLiteral("Повторить поиск ИБП"));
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
    return true;
}

void MainWindow::SaveAndClose() {
    m_view->setFocus(); // an open editor commits its text when it loses the focus
    if (!SaveConfig(false, [this] { close(); }))
        return; // the error is shown or a question asked; the window stays open with the edits
    close();
}

void MainWindow::CancelAndClose() {
    close();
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
