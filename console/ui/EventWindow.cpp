#include "console/ui/EventWindow.h"

#include "console/ui/StateIcons.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zentrova::console {
namespace {

enum Column { kColIcon, kColName, kColAddress, kColEvent, kColDescription, kColAction, kColOff, kColCancel };

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

EventWindow::EventWindow(std::string windowMemory, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), m_windowMemory(std::move(windowMemory)) {
    setObjectName("TFormShowEvent");
    setProperty("helpContext", 1090);
    setWindowTitle("Zentrova. Уведомления о событиях");
    QSize size(849, 315);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() - QSize(16, 48));
    resize(size);
    auto* layout = new QVBoxLayout(this);
    m_table = new QTableWidget(0, 8, this);
    m_table->setObjectName("UpsDataEventTable");
    m_table->setHorizontalHeaderLabels(
        {"", "Наименование ИБП", "Адрес", "Событие", "Описание", "Действие по умолчанию", "Отключить", "Отмена"});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setWordWrap(true);
    m_table->setShowGrid(true);
    m_table->setIconSize(QSize(48, 48));
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(58); // two lines of 29 px
    QHeaderView* header = m_table->horizontalHeader();
    header->setSectionResizeMode(kColIcon, QHeaderView::Fixed);
    header->setSectionResizeMode(kColAction, QHeaderView::Stretch);
    // Widths that fit the window's 849 px without a sideways scroll.
    for (auto [column, width] :
         {std::pair{kColIcon, 56}, std::pair{kColName, 120}, std::pair{kColAddress, 110}, std::pair{kColEvent, 95},
          std::pair{kColDescription, 115}, std::pair{kColOff, 90}, std::pair{kColCancel, 80}})
        header->resizeSection(column, width);
    header->setMinimumSectionSize(40);
    layout->addWidget(m_table, 1);
    m_answerStatus = new QLabel(this);
    m_answerStatus->setObjectName("answerStatus");
    m_answerStatus->setWordWrap(true);
    layout->addWidget(m_answerStatus);

    m_trayAnimation.setInterval(500);
    connect(&m_trayAnimation, &QTimer::timeout, this, [this] {
        // Flashing between the alarm and the no-data pictures draws the eye to the tray.
        m_trayFrame = (m_trayFrame + 1) % 2;
        if (m_tray)
            m_tray->setIcon(StateIconImage(m_trayFrame == 0 ? 3 : 0));
    });

    if (!m_windowMemory.empty()) {
        QSettings memory(Q(m_windowMemory), QSettings::IniFormat);
        memory.beginGroup("EventForm");
        restoreGeometry(memory.value("geometry").toByteArray());
    }
}

EventWindow::~EventWindow() {
    SaveLayout();
}

void EventWindow::Apply(const EventRows& rows, const EventChanges& changes) {
    const std::vector<EventRow>& list = rows.Rows();
    m_table->setUpdatesEnabled(false);
    m_table->setRowCount(static_cast<int>(list.size()));
    QStringList errors;
    for (int r = 0; r < static_cast<int>(list.size()); ++r) {
        const EventRow& row = list[static_cast<size_t>(r)];
        auto set = [&](int column, const QString& text) {
            QTableWidgetItem* item = m_table->item(r, column);
            if (!item) {
                item = new QTableWidgetItem;
                m_table->setItem(r, column, item);
            }
            if (item->text() != text) {
                item->setText(text);
                item->setToolTip(text);
            }
            return item;
        };
        QTableWidgetItem* icon = set(kColIcon, "");
        if (icon->data(Qt::UserRole).toInt() != row.IconIndex + 1) {
            icon->setData(Qt::UserRole, row.IconIndex + 1);
            icon->setIcon(StateIconImage(row.IconIndex));
        }
        set(kColName, Q(row.UPSName));
        set(kColAddress, Q(row.UPSserverIP));
        set(kColEvent, Q(row.Event));
        set(kColDescription, Q(row.Description));
        set(kColAction, Q(row.DefAction));
        // The buttons carry the row's UPS, not its position: rows come and go between passes.
        for (int column : {kColOff, kColCancel}) {
            auto* button = qobject_cast<QPushButton*>(m_table->cellWidget(r, column));
            if (!button) {
                button = new QPushButton(column == kColOff ? "Отключить" : "Отмена", m_table);
                button->setObjectName(column == kColOff ? "eventOffButton" : "eventCancelButton");
                int answer = column == kColOff ? 1 : 2;
                connect(button, &QPushButton::clicked, this,
                        [this, button, answer] { emit answerRequested(button->property("upsIndex").toInt(), answer); });
                m_table->setCellWidget(r, column, button);
            }
            button->setProperty("upsIndex", row.UpsIndex);
            button->setAccessibleName(button->text() + " " + Q(row.UPSName));
        }
        if (!row.AnswerError.empty())
            errors << Q(row.UPSName + ": " + row.AnswerError);
    }
    m_table->setUpdatesEnabled(true);
    m_answerStatus->setText(errors.join("\n"));
    m_rowCount = static_cast<int>(list.size());

    if (changes.Inserted)
        ShowAndRaise();
    if (changes.BecameEmpty) {
        hide();
        SetTrayEnabled(false);
    }
    if (m_trayEnabled)
        for (const Balloon& b : changes.Balloons)
            emit balloonRequested(Q(b.Title), Q(b.Text));
}

void EventWindow::ShowAndRaise() {
    show();
    raise();
    activateWindow();
    QApplication::alert(this);
}

void EventWindow::SetTrayEnabled(bool enabled) {
    m_trayEnabled = enabled;
    if (enabled) {
        m_trayAnimation.start();
        // Made when first needed, and only on a desktop with a tray (not on the offscreen platform).
        if (!m_tray && QGuiApplication::platformName() != "offscreen" && QSystemTrayIcon::isSystemTrayAvailable()) {
            m_tray = new QSystemTrayIcon(StateIconImage(3), this);
            m_tray->setToolTip("Zentrova");
            connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    ShowAndRaise();
            });
        }
        if (m_tray)
            m_tray->show();
    } else {
        m_trayAnimation.stop();
        if (m_tray)
            m_tray->hide();
    }
}

void EventWindow::SetMainFormClose() {
    m_mainFormClose = true;
}

void EventWindow::showEvent(QShowEvent* event) {
    SetTrayEnabled(false);
    QWidget::showEvent(event);
}

void EventWindow::closeEvent(QCloseEvent* event) {
    SaveLayout();
    if (m_mainFormClose) {
        SetTrayEnabled(false);
        event->accept();
        return;
    }
    // Closing only hides: the events are still pending, so the tray keeps flashing.
    event->ignore();
    hide();
    SetTrayEnabled(m_rowCount > 0);
}

void EventWindow::SaveLayout() {
    if (m_windowMemory.empty())
        return;
    QSettings memory(Q(m_windowMemory), QSettings::IniFormat);
    memory.beginGroup("EventForm");
    memory.setValue("geometry", saveGeometry());
}

} // namespace zentrova::console
