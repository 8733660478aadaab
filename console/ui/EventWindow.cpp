/*
 * Builds and drives the always-on-top, non-modal event dialog: a table of pending UPS events with
 * answer buttons in each row, a line of delivery errors, and a second pair of answer buttons for
 * the selected row. Apply redraws the table from EventRows in place, reusing items and cell
 * widgets, then shows the window, hides it or requests balloons according to the pass's changes.
 * Hiding the window while rows remain turns on a tray icon whose picture flips every 500 ms;
 * showing the window turns the icon off. Both answer paths end in answerRequested with a UPS
 * index, and the geometry is kept in an ini file when a path is given.
 */
#include "console/ui/EventWindow.h"

#include "console/ui/AlarmRowDelegate.h"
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
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), m_windowMemory(std::move(windowMemory)) {
    setModal(false);
    setObjectName("TFormShowEvent");
    setProperty("helpContext", 1090);
    setWindowTitle("Zentrova. Уведомления о событиях");
    // Default size, shrunk to fit the primary screen's free area less 16 by 48 pixels; on an 800
    // by 600 free area it becomes 784 by 315.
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
    m_table->setItemDelegate(new AlarmRowDelegate(m_table));
    QHeaderView* header = m_table->horizontalHeader();
    header->setSectionResizeMode(kColIcon, QHeaderView::Fixed);
    header->resizeSection(kColIcon, 56);
    // The default action takes what the others leave; FitColumns sizes the rest to what they show.
    header->setSectionResizeMode(kColAction, QHeaderView::Stretch);
    header->setMinimumSectionSize(40);
    m_table->setAccessibleName("События ИБП");
    layout->addWidget(m_table, 1);
    m_answerStatus = new QLabel(this);
    m_answerStatus->setObjectName("answerStatus");
    m_answerStatus->setWordWrap(true);
    layout->addWidget(m_answerStatus);
    // The same two answers as real buttons for the selected row: the keyboard reaches them, and a
    // screen reader finds them by their captions (the buttons inside the cells are not on the bus).
    auto* answers = new QHBoxLayout;
    answers->addStretch();
    m_offButton = new QPushButton("&Отключить", this);
    m_offButton->setObjectName("answerOffButton");
    m_cancelButton = new QPushButton("О&тмена", this);
    m_cancelButton->setObjectName("answerCancelButton");
    for (QPushButton* b : {m_offButton, m_cancelButton}) {
        b->setAutoDefault(false); // Enter must not answer for the operator
        b->setEnabled(false);
        answers->addWidget(b);
    }
    connect(m_offButton, &QPushButton::clicked, this, [this] { AnswerSelected(1); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { AnswerSelected(2); });
    layout->addLayout(answers);
    // The lower buttons act on the selected row, so they are enabled only while a row is selected.
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] {
        const bool any = !m_table->selectedItems().isEmpty();
        m_offButton->setEnabled(any);
        m_cancelButton->setEnabled(any);
    });

    m_trayAnimation.setInterval(500);
    connect(&m_trayAnimation, &QTimer::timeout, this, [this] {
        // Flashing between the alarm and the no-data pictures draws the eye to the tray.
        m_trayFrame = (m_trayFrame + 1) % 2;
        if (m_tray)
            m_tray->setIcon(StateIconImage(m_trayFrame == 0 ? 3 : 0));
    });

    // An empty path means there is no saved place; if the key is missing, restoreGeometry gets an
    // empty array and the size set above stays.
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
    // Updates stay off while the rows are rewritten, so the table repaints once; setRowCount drops
    // trailing rows together with their items and buttons, and adds empty rows.
    m_table->setUpdatesEnabled(false);
    m_table->setRowCount(static_cast<int>(list.size()));
    QStringList errors;
    for (int r = 0; r < static_cast<int>(list.size()); ++r) {
        const EventRow& row = list[static_cast<size_t>(r)];
        // Creates a cell's item on first use and rewrites its text and tooltip only when the text
        // differs, so an unchanged pass leaves the items untouched.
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
        // UserRole holds IconIndex + 1, so a fresh item (whose UserRole reads 0) always gets its
        // icon: IconIndex 0 stores 1, and later passes with 0 skip the reload.
        if (icon->data(Qt::UserRole).toInt() != row.IconIndex + 1) {
            icon->setData(Qt::UserRole, row.IconIndex + 1);
            icon->setIcon(StateIconImage(row.IconIndex));
        }
        set(kColName, Q(row.UPSName));
        set(kColAddress, Q(row.UPSserverIP));
        set(kColEvent, Q(row.Event));
        set(kColDescription, Q(row.Description));
        set(kColAction, Q(row.DefAction));
        // Tinted like an alarm row of the list (a pending event is at least a warning).
        const int alarm = std::max(row.IconIndex, 2);
        // IconIndex 0 or 1 is tinted as level 2; higher indexes keep their own level.
        for (int column = kColIcon; column <= kColCancel; ++column) {
            // The button columns get empty items here so they can carry the tint and the
            // accessible text; the text columns already have their items from the calls above.
            QTableWidgetItem* item = column >= kColOff ? set(column, "") : m_table->item(r, column);
            item->setData(AlarmRowDelegate::kAlarmRole, alarm);
        }
        m_table->item(r, kColIcon)->setData(Qt::AccessibleTextRole, StateIconName(row.IconIndex));
        // The buttons carry the row's UPS, not its position: rows come and go between passes.
        for (int column : {kColOff, kColCancel}) {
            auto* button = qobject_cast<QPushButton*>(m_table->cellWidget(r, column));
            // A button is made once for each row position and then reused; later passes change
            // only its upsIndex and its accessible name.
            if (!button) {
                button = new QPushButton(column == kColOff ? "Отключить" : "Отмена", m_table);
                button->setObjectName(column == kColOff ? "eventOffButton" : "eventCancelButton");
                // In a dialog Enter presses an auto-default button: an answer needs a deliberate press.
                button->setAutoDefault(false);
                int answer = column == kColOff ? 1 : 2;
                connect(button, &QPushButton::clicked, this,
                        [this, button, answer] { emit answerRequested(button->property("upsIndex").toInt(), answer); });
                m_table->setCellWidget(r, column, button);
            }
            // The property is rewritten on every pass, so a click after the rows have shifted
            // still answers for the UPS now in this row.
            button->setProperty("upsIndex", row.UpsIndex);
            button->setAccessibleName(button->text() + " " + Q(row.UPSName));
            m_table->item(r, column)->setData(Qt::AccessibleTextRole, button->text());
        }
        if (!row.AnswerError.empty())
            errors << Q(row.UPSName + ": " + row.AnswerError);
    }
    m_table->setUpdatesEnabled(true);
    m_answerStatus->setText(errors.join("\n"));
    m_rowCount = static_cast<int>(list.size());
    // Keeps a row selected so the lower answer buttons have a row to act on.
    if (m_rowCount > 0 && m_table->selectedItems().isEmpty())
        m_table->selectRow(0);
    FitColumns();

    // Inserted shows the window even if the operator hid it; BecameEmpty hides it and turns the
    // tray off.
    if (changes.Inserted)
        ShowAndRaise();
    if (changes.BecameEmpty) {
        hide();
        SetTrayEnabled(false);
    }
    // Balloons go out only while the tray is on, which means while the window is hidden and rows
    // remain.
    if (m_trayEnabled)
        for (const Balloon& b : changes.Balloons)
            emit balloonRequested(Q(b.Title), Q(b.Text));
}

void EventWindow::FitColumns() {
    QHeaderView* header = m_table->horizontalHeader();
    // Each text column as wide as its caption and its longest text up to a third of the window;
    // longer texts wrap onto the row's second line. The buttons' columns fit button and caption.
    const int cap = std::max(120, width() / 3);
    for (int column : {kColName, kColAddress, kColEvent, kColDescription}) {
        // The wanted width is the larger of the caption's hint and the capped content hint:
        // caption 90, content 400 and cap 283 give 283; content 60 gives 90.
        int wanted = std::max(header->sectionSizeHint(column), std::min(static_cast<QAbstractItemView*>(m_table)->sizeHintForColumn(column), cap));
        if (header->sectionSize(column) != wanted)
            header->resizeSection(column, wanted);
    }
    for (int column : {kColOff, kColCancel}) {
        int wanted = header->sectionSizeHint(column);
        // The button in row 0 stands for every row, since all buttons in a column share one
        // caption; the 8 extra pixels leave room around it.
        if (auto* b = m_table->rowCount() > 0 ? m_table->cellWidget(0, column) : nullptr)
            wanted = std::max(wanted, b->sizeHint().width() + 8);
        if (header->sectionSize(column) != wanted)
            header->resizeSection(column, wanted);
    }
    // The default action needs at least its caption; the window widens (up to the screen) for it.
    int total = 0;
    for (int c = 0; c < m_table->columnCount(); ++c)
        total += c == kColAction ? header->sectionSizeHint(c) : header->sectionSize(c);
    const int room = m_table->viewport()->width();
    if (total > room) {
        // Grows the window by the shortfall: a total of 900 in an 820-pixel viewport with a window
        // 849 wide asks for 929, capped at the screen width less 16; this step never shrinks the
        // window.
        int wider = width() + total - room;
        if (QScreen* screen = QGuiApplication::primaryScreen())
            wider = std::min(wider, screen->availableGeometry().width() - 16);
        if (wider > width())
            resize(wider, height());
    }
    // Rows take the height of their wrapped text, but never less than two 29-pixel lines.
    m_table->resizeRowsToContents();
    for (int r = 0; r < m_table->rowCount(); ++r)
        m_table->setRowHeight(r, std::max(m_table->rowHeight(r), 58));
}

void EventWindow::AnswerSelected(int answer) {
    const QList<QTableWidgetItem*> selected = m_table->selectedItems();
    if (selected.isEmpty())
        return;
    // Both cell buttons of a row carry the same upsIndex, so the button in the Off column serves
    // either answer.
    auto* button = qobject_cast<QPushButton*>(m_table->cellWidget(selected.first()->row(), kColOff));
    if (button)
        emit answerRequested(button->property("upsIndex").toInt(), answer);
}

void EventWindow::reject() {
    // QDialog::reject would only hide the window, skipping closeEvent's layout save and tray
    // handling.
    close();
}

void EventWindow::ShowAndRaise() {
    show();
    raise();
    activateWindow();
    // Asks the desktop to flag the window when it is not the active one.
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
                // A plain click on the icon brings the window back; other activations are ignored.
                if (reason == QSystemTrayIcon::Trigger)
                    ShowAndRaise();
            });
        }
        if (m_tray)
            m_tray->show();
    } else {
        m_trayAnimation.stop();
        // The icon is hidden, not deleted, and is reused the next time the tray is turned on.
        if (m_tray)
            m_tray->hide();
    }
}

void EventWindow::SetMainFormClose() {
    m_mainFormClose = true;
}

void EventWindow::showEvent(QShowEvent* event) {
    // A visible window needs no tray icon.
    SetTrayEnabled(false);
    QDialog::showEvent(event);
    // Columns are fitted after showing, once the window has its real width.
    FitColumns();
}

void EventWindow::closeEvent(QCloseEvent* event) {
    SaveLayout();
    // The window really closes only when the console itself is closing.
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
