#pragma once
// The four state pictures (0 no data, 1 normal, 2 warning, 3 alarm), drawn rather than loaded so
// they are sharp at every size: the list's rows and groups and the tray use the same ones.
#include <QIcon>

namespace zentrova::console {

QIcon StateIconImage(int index);
// What the picture means, for screen readers and tooltips.
QString StateIconName(int index);

} // namespace zentrova::console
