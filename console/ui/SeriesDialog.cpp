/*
 * Builds the series dialog, restores its remembered choices and, on OK, stores them and emits the
 * rows made from the date range, time, event and weekday mask. The OK button is enabled only while
 * the time text parses. Rows is public too, so the rows can be computed without accepting the
 * dialog.
 */
#include "console/ui/SeriesDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QVBoxLayout>

namespace zentrova::console {
namespace {

int DayOf(const QDate& d) {
    return DayNumber(d.year(), d.month(), d.day());
}

} // namespace

SeriesDialog::SeriesDialog(std::string windowMemory, QWidget* parent)
    : QDialog(parent), m_windowMemory(std::move(windowMemory)) {
    setObjectName("TFormAddEvent");
    setProperty("helpContext", 4000);
    setWindowTitle("Добавление/изменение события");
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    auto* range = new QHBoxLayout;
    // Each label is the buddy of its control, so its & shortcut moves focus there; all three pairs
    // share the one range row.
    auto label = [&](const char* text, QWidget* buddy) {
        auto* l = new QLabel(text, this);
        l->setBuddy(buddy);
        range->addWidget(l);
        range->addWidget(buddy);
    };
    m_from = new QDateEdit(QDate::currentDate(), this);
    m_from->setObjectName("fromDate");
    m_from->setCalendarPopup(true);
    m_from->setAccessibleName("С");
    m_to = new QDateEdit(QDate::currentDate(), this);
    m_to->setObjectName("toDate");
    m_to->setCalendarPopup(true);
    m_to->setAccessibleName("по");
    m_time = new QLineEdit(this);
    m_time->setObjectName("timeEdit");
    // The mask accepts digits only in both halves, with _ for blanks; whether hour and minute are
    // in range is left to ParseTimeOfDay.
    m_time->setInputMask("99:99;_");
    m_time->setText("00:00");
    m_time->setAccessibleName("в");
    m_time->setMaximumWidth(70);
    label("&С", m_from);
    label("&по", m_to);
    label("&в", m_time);
    range->addStretch();
    layout->addLayout(range);

    auto* eventBox = new QGroupBox("Событие", this);
    auto* eventLayout = new QVBoxLayout(eventBox);
    m_event = new QButtonGroup(this);
    // Button ids follow the list: 0, 1, 2; checkedId hands this code to SeriesRows and to the
    // memory.
    int code = 0;
    for (const char* text : {"Включить ИБП", "Выключить ИБП", "Калибровка"}) {
        auto* b = new QRadioButton(text, eventBox);
        m_event->addButton(b, code++);
        eventLayout->addWidget(b);
    }
    auto* daysBox = new QGroupBox("Только в", this);
    auto* daysLayout = new QHBoxLayout(daysBox);
    const char* names[] = {"Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"};
    for (int i = 0; i < 7; ++i) {
        m_days[i] = new QCheckBox(names[i], daysBox);
        m_days[i]->setChecked(true);
        daysLayout->addWidget(m_days[i]);
    }
    auto* groups = new QHBoxLayout;
    groups->addWidget(eventBox);
    groups->addWidget(daysBox);
    layout->addLayout(groups);
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton("&ОК", QDialogButtonBox::AcceptRole);
    ok->setObjectName("okButton");
    buttons->addButton("О&тмена", QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);

    // Chosen before the memory is read, so one event is checked even with no window memory or no
    // stored event.
    SetEvent(0);
    if (!m_windowMemory.empty()) {
        QSettings memory(QString::fromStdString(m_windowMemory), QSettings::IniFormat);
        memory.beginGroup("EventAddForm");
        for (int i = 0; i < 7; ++i)
            m_days[i]->setChecked(memory.value(QString("day%1").arg(i + 1), true).toBool());
        QString time = memory.value("time", "00:00").toString();
        // A stored time that does not parse is ignored and 00:00 stays.
        if (ParseTimeOfDay(time.toStdString()))
            m_time->setText(time);
        SetEvent(memory.value("event", 0).toInt());
    }
    // Run once now, so OK starts disabled if the restored time is invalid, and again on every
    // edit.
    auto check = [this, ok] { ok->setEnabled(ParseTimeOfDay(m_time->text().toStdString()).has_value()); };
    connect(m_time, &QLineEdit::textChanged, this, check);
    check();
    // Only OK remembers the choices; Отмена leaves the stored ones as they were. The rows are made
    // with existing set to 0.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        Remember();
        emit seriesChosen(Rows(0));
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void SeriesDialog::SetEvent(int code) {
    // The code is clamped to 0..2, so a stored 5 checks Калибровка and -1 checks Включить ИБП.
    if (auto* b = m_event->button(std::clamp(code, 0, 2)))
        b->setChecked(true);
}

std::vector<PlannerRow> SeriesDialog::Rows(int existing) const {
    auto minutes = ParseTimeOfDay(m_time->text().toStdString());
    if (!minutes)
        return {};
    // Bit i+1 stands for the i-th box from Monday and bit 0 stays clear: Monday and Sunday alone
    // give 2 | 128 = 130.
    unsigned mask = 0;
    for (int i = 0; i < 7; ++i)
        if (m_days[i]->isChecked())
            mask |= 1u << (i + 1);
    return SeriesRows(DayOf(m_from->date()), DayOf(m_to->date()), *minutes, mask, m_event->checkedId(), existing);
}

void SeriesDialog::Remember() const {
    if (m_windowMemory.empty())
        return;
    QSettings memory(QString::fromStdString(m_windowMemory), QSettings::IniFormat);
    memory.beginGroup("EventAddForm");
    for (int i = 0; i < 7; ++i)
        memory.setValue(QString("day%1").arg(i + 1), m_days[i]->isChecked());
    memory.setValue("time", m_time->text());
    memory.setValue("event", m_event->checkedId());
}

} // namespace zentrova::console
