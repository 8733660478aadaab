/*
 * Draws a QLabel's text on one line, cut at the right with an ellipsis when it is wider than the
 * room inside margin and frame, and lets layouts squeeze it below its text's width. Elided, the
 * painter and the tooltip handler all measure against the same TextRoom rectangle, so the tooltip
 * appears exactly when the drawn text is shortened.
 */
#include "console/ui/ElidedLabel.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace zentrova::console {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

namespace {

// The contents rectangle inset by the margin on every side and by 2 more pixels left and right.
QRect TextRoom(const ElidedLabel& label) {
    const int m = label.margin();
    return label.contentsRect().adjusted(m + 2, m, -m - 2, -m);
}

} // namespace

bool ElidedLabel::Elided() const {
    return fontMetrics().horizontalAdvance(text()) > TextRoom(*this).width();
}

QSize ElidedLabel::minimumSizeHint() const {
    // Room for the ellipsis at least; the text itself may give way.
    QSize hint = QLabel::minimumSizeHint();
    // Caps the minimum width at three ellipsis widths plus both frames, so a layout may shrink the
    // label down to that.
    hint.setWidth(std::min(hint.width(), fontMetrics().horizontalAdvance("…") * 3 + frameWidth() * 2));
    return hint;
}

void ElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawFrame(&p);
    QRect room = TextRoom(*this);
    p.setPen(palette().color(foregroundRole()));
    p.drawText(room, static_cast<int>(alignment() | Qt::AlignVCenter),
               fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
}

bool ElidedLabel::event(QEvent* e) {
    // An explicitly set tooltip wins; otherwise the full text shows only while it is elided, and
    // the event is consumed either way.
    if (e->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto* help = static_cast<QHelpEvent*>(e);
        if (!text().isEmpty() && Elided())
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(e);
}

} // namespace zentrova::console
