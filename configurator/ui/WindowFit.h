#pragma once
// The first size and place of the window on the screen it opens on: the size the layout wants,
// made smaller where the screen's available area (without panels) is smaller, so the buttons at the
// bottom are never off the screen; never below the layout's minimum.
#include <QPoint>
#include <QRect>
#include <QSize>

namespace zentrova::tessbar {

// Room a window manager's frame takes around the window: borders and the title bar. The frame is
// known only after the window is shown, so the first size leaves this much.
inline constexpr QSize kFrameAllowance{12, 40};

QSize FirstWindowSize(QSize wanted, QSize minimum, QRect available, QSize frame = kFrameAllowance);
// Top left corner of the frame: centred in the available area, never above or left of it.
QPoint FirstWindowPosition(QSize size, QRect available, QSize frame = kFrameAllowance);

} // namespace zentrova::tessbar
