#pragma once
// The painted instruments as screen readers and outside tools see them: a value display is a
// labelled text ("229,40 V", "Ждите...", "N/A"), a lamp a read-only check box that follows its
// light, a gauge or bar a value with its minimum and maximum. Installed once per application.
class QString;
class QObject;
class QAccessibleInterface;

namespace zentrova::console {

void InstallGaugeAccessibility();

} // namespace zentrova::console
