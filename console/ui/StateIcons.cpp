/*
 * Paints the state pictures at run time: a shaded circle in grey, green, yellow or red carrying a
 * white dash, tick or exclamation mark, gathered at several sizes into one icon. A second function
 * gives each index its spoken name.
 */
#include "console/ui/StateIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>

namespace zentrova::console {
namespace {

QPixmap Draw(int index, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    static const QColor kColors[] = {QColor(150, 150, 150), QColor(40, 170, 60), QColor(240, 180, 20),
                                     QColor(215, 40, 40)};
    // Only the colour lookup is clamped, so the switch below still sees the raw index: 7 gets the
    // red of 3 but the default dash, and -1 gets grey with a dash.
    QColor c = kColors[std::clamp(index, 0, 3)];
    double s = size;
    QRectF body(s * 0.06, s * 0.06, s * 0.88, s * 0.88);
    // The gradient's centre sits up and left of the circle's centre, so the lighter colour reads
    // as a highlight.
    QRadialGradient g(body.center() - QPointF(s * 0.15, s * 0.15), s * 0.6);
    g.setColorAt(0, c.lighter(150));
    g.setColorAt(1, c.darker(115));
    p.setBrush(g);
    // Line widths grow with the size but have a floor: at 16 px the rim is 1.0 and the mark 1.78
    // wide, at 64 px 4 and about 7.1.
    p.setPen(QPen(c.darker(170), std::max(1.0, s / 16)));
    p.drawEllipse(body);
    p.setPen(QPen(Qt::white, std::max(1.5, s / 9), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    switch (index) {
    case 1: { // a tick
        QPainterPath tick;
        tick.moveTo(s * 0.28, s * 0.52);
        tick.lineTo(s * 0.44, s * 0.68);
        tick.lineTo(s * 0.72, s * 0.34);
        p.drawPath(tick);
        break;
    }
    case 2: // a lightning-free "!" for a warning
    case 3:
        p.drawLine(QPointF(s * 0.5, s * 0.25), QPointF(s * 0.5, s * 0.56));
        p.drawPoint(QPointF(s * 0.5, s * 0.74));
        break;
    default: // no data: a dash
        p.drawLine(QPointF(s * 0.3, s * 0.5), QPointF(s * 0.7, s * 0.5));
        break;
    }
    return pixmap;
}

} // namespace

QIcon StateIconImage(int index) {
    QIcon icon;
    // Each size is drawn separately, so small icons are not scaled-down large ones.
    for (int size : {16, 20, 24, 32, 48, 64})
        icon.addPixmap(Draw(index, size));
    return icon;
}

QString StateIconName(int index) {
    switch (index) {
    case 1:
        return "Норма";
    case 2:
        return "Предупреждение";
    case 3:
        return "Авария";
    default:
        // Any index other than 1, 2 or 3 is named as no data, matching the dash that Draw paints
        // for it.
        return "Нет данных";
    }
}

} // namespace zentrova::console
