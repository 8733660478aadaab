#include "console/ui/AlarmRowDelegate.h"

#include <QPainter>

namespace zentrova::console {

QBrush AlarmTint(int alarm) {
    if (alarm == 3)
        return QBrush(QColor(255, 205, 205));
    if (alarm == 2)
        return QBrush(QColor(255, 236, 170));
    return QBrush();
}

void AlarmRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const int alarm = index.data(kAlarmRole).toInt();
    if (alarm < 2) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The style would paint the selection over the tint: the tint is painted here instead, a shade
    // deeper when selected, and the text keeps its dark colour on it.
    const bool selected = option.state & QStyle::State_Selected;
    QColor tint = AlarmTint(alarm).color();
    if (selected)
        tint = tint.darker(125);
    painter->fillRect(option.rect, tint);
    QStyleOptionViewItem plain = option;
    plain.state &= ~QStyle::State_Selected;
    plain.backgroundBrush = Qt::NoBrush;
    plain.palette.setColor(QPalette::Text, Qt::black);
    plain.palette.setColor(QPalette::HighlightedText, Qt::black);
    QStyledItemDelegate::paint(painter, plain, index);
    if (index.column() == 0) {
        // A solid mark at the row's start: visible without telling red from amber.
        const QColor mark = alarm == 3 ? QColor(200, 0, 0) : QColor(200, 130, 0);
        painter->fillRect(QRect(option.rect.left(), option.rect.top(), 4, option.rect.height()), mark);
    }
    if (selected) {
        painter->save();
        painter->setPen(QPen(option.palette.color(QPalette::Highlight), 2));
        QRect r = option.rect.adjusted(0, 1, 0, -1);
        painter->drawLine(r.topLeft(), r.topRight());
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        painter->restore();
    }
}

} // namespace zentrova::console
