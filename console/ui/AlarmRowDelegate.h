#pragma once
// Draws the rows of the UPS list and of the event window: a warning or alarm row keeps its tint
// when it is selected (the selection shows as a frame and a deeper shade), and every alarm row
// carries a coloured bar at its left edge, so neither the tint nor colour alone tells the state.
#include <QBrush>
#include <QStyledItemDelegate>

namespace zentrova::console {

// The tint of a row by its alarm level: 3 alarm (red), 2 warning (amber), anything else none.
QBrush AlarmTint(int alarm);

class AlarmRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The item data role that holds the row's alarm level (0, 2 or 3) on every cell of the row.
    static constexpr int kAlarmRole = Qt::UserRole + 20;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

} // namespace zentrova::console
