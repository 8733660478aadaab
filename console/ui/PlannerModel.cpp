/*
 * Table model that reads and edits the planner page's row vector in place through a reference,
 * with the columns date, time and event text. Each row's When is a day count with the time of day
 * as its fraction; it is converted to QDate and QTime on read and back on write. Reset must be
 * called after the vector is replaced or reordered outside the model.
 */
#include "console/ui/PlannerModel.h"

#include <QDate>
#include <QTime>

#include <cmath>

namespace zentrova::console {
namespace {

constexpr qint64 kJulianOfDayZero = 2415019; // 1899-12-30

// The integer part counts days from day zero: When = 45000.75 gives Julian day 2460019 here and
// 18:00 in TimeOf.
QDate DateOf(TDateTime t) {
    return QDate::fromJulianDay(kJulianOfDayZero + static_cast<qint64>(std::floor(t)));
}

QTime TimeOf(TDateTime t) {
    // The fraction is rounded to whole minutes; the % 1440 turns a value that rounds up to 1440
    // into 00:00 of the same date instead of hour 24.
    int minutes = static_cast<int>(std::lround((t - std::floor(t)) * 1440)) % 1440;
    return QTime(minutes / 60, minutes % 60);
}

TDateTime ToTDateTime(const QDate& d, const QTime& t) {
    // Seconds are dropped; this inverts DateOf and TimeOf at minute precision.
    return static_cast<double>(d.toJulianDay() - kJulianOfDayZero) + (t.hour() * 60 + t.minute()) / 1440.0;
}

} // namespace

PlannerModel::PlannerModel(std::vector<PlannerRow>& rows, QObject* parent)
    : QAbstractTableModel(parent), m_rows(rows) {}

void PlannerModel::Reset() {
    beginResetModel();
    endResetModel();
}

int PlannerModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int PlannerModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

QVariant PlannerModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size()))
        return {};
    // Both roles serve the same cell: text for drawing, QDate or QTime for the editor; column 2 is
    // text in both.
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const PlannerRow& r = m_rows[static_cast<size_t>(index.row())];
    switch (index.column()) {
    case 0:
        // Drawn and read out alike (a QDate would be read out as 2026-12-13).
        return role == Qt::DisplayRole ? QVariant(DateOf(r.When).toString("dd.MM.yyyy")) : QVariant(DateOf(r.When));
    case 1:
        return role == Qt::DisplayRole ? QVariant(TimeOf(r.When).toString("HH:mm")) : QVariant(TimeOf(r.When));
    default:
        return QString::fromStdString(PlannerEventText(r.Code));
    }
}

bool PlannerModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole || index.row() >= static_cast<int>(m_rows.size()))
        return false;
    PlannerRow& r = m_rows[static_cast<size_t>(index.row())];
    switch (index.column()) {
    case 0:
        if (!value.toDate().isValid())
            return false;
        // Editing the date keeps the row's time, and editing the time keeps its date; setData does
        // not re-sort, so rows stay where they are until the page refills.
        r.When = ToTDateTime(value.toDate(), TimeOf(r.When));
        break;
    case 1: {
        QTime t = value.toTime();
        if (!t.isValid())
            return false;
        r.When = ToTDateTime(DateOf(r.When), QTime(t.hour(), t.minute()));
        break;
    }
    default:
        // An empty event is "Включить"; a stored code outside the three stays unless edited.
        r.Code = PlannerEventCode(value.toString().toStdString());
        break;
    }
    // Only the edited cell is reported changed.
    emit dataChanged(index, index);
    return true;
}

QVariant PlannerModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char* kTitles[] = {"Дата", "Время", "Событие"};
    return section >= 0 && section < 3 ? QString(kTitles[section]) : QVariant();
}

Qt::ItemFlags PlannerModel::flags(const QModelIndex& index) const {
    // Every cell is editable, whatever the column.
    return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}

} // namespace zentrova::console
