/*
 * Computes the window's first size and position. The size is capped by the available area minus
 * the frame allowance and never falls below the minimum. The position centres the frame.
 */
#include "configurator/ui/WindowFit.h"

#include <algorithm>

namespace zentrova::tessbar {

QSize FirstWindowSize(QSize wanted, QSize minimum, QRect available, QSize frame) {
    if (available.isEmpty())
        return wanted.expandedTo(minimum);
    QSize room = available.size() - frame;
    // Wanted 1000x800 in 1920x700 with the default frame: room 1908x660, so the result is 1000x660
    // unless the minimum is larger.
    return wanted.boundedTo(room).expandedTo(minimum);
}

QPoint FirstWindowPosition(QSize size, QRect available, QSize frame) {
    QSize outer = size + frame;
    // A frame larger than the area gets offset 0, so it starts at the area's top left.
    return available.topLeft() + QPoint(std::max(0, (available.width() - outer.width()) / 2),
                                        std::max(0, (available.height() - outer.height()) / 2));
}

} // namespace zentrova::tessbar
