/*
 * Builds the window icon from the SVG resource, with one transparent pixmap for each listed size,
 * and returns an empty icon when the resource cannot be parsed.
 */
#include "configurator/ui/AppIcon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace zentrova::tessbar {

QIcon TessbarIcon() {
    QSvgRenderer svg(QStringLiteral(":/icons/zentrova-tessbar.svg"));
    QIcon icon;
    if (!svg.isValid())
        return icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        // With no target rectangle, render scales the drawing to fill the whole pixmap, so each
        // size is drawn rather than resampled.
        svg.render(&p);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace zentrova::tessbar
