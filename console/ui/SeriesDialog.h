#pragma once
// The series dialog (TFormAddEvent): a date range, a time of day, an event and the weekdays, each
// day of the range on a ticked weekday becoming one planner row. Window-modal; the day boxes, the
// time and the event are remembered in the group "EventAddForm" of the window memory.
#include "console/core/PlannerSchedule.h"

#include <QDialog>

#include <string>

class QButtonGroup;
class QCheckBox;
class QDateEdit;
class QLineEdit;

namespace zentrova::console {

class SeriesDialog : public QDialog {
    Q_OBJECT
public:
    SeriesDialog(std::string windowMemory, QWidget* parent);
    QDateEdit* From() const { return m_from; }
    QDateEdit* To() const { return m_to; }
    QLineEdit* Time() const { return m_time; }
    QCheckBox* Day(int weekday) const { return m_days[weekday - 1]; }
    void SetEvent(int code);
    // The rows for a table that already holds `existing` rows; nothing when the time is invalid.
    std::vector<PlannerRow> Rows(int existing) const;

signals:
    void seriesChosen(const std::vector<zentrova::console::PlannerRow>& rows);

private:
    void Remember() const;

    std::string m_windowMemory;
    QDateEdit *m_from, *m_to;
    QLineEdit* m_time;
    QButtonGroup* m_event;
    QCheckBox* m_days[7];
};

} // namespace zentrova::console
