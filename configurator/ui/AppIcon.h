#pragma once
// The utility's icon: the same drawing the desktop entry names (zentrova-tessbar), built into the
// program as a resource and rendered with Qt SVG at the usual icon sizes, so the window has it
// whether or not an icon theme or the SVG plugins are installed.
#include <QIcon>

namespace zentrova::tessbar {

QIcon TessbarIcon();

} // namespace zentrova::tessbar
