#include "tests/console/TestApplication.h"

#include <QApplication>
#include <QInputDevice>
#include <QLocale>

namespace zentrova::test {

QApplication& TestApplication() {
    static int argc = 1;
    static char name[] = "console_tests";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: at exit it would outlive the registry of input devices (destroyed first), and
    // the pointing device Qt creates when a window under the cursor hides would crash its teardown.
    static QApplication* app = new QApplication(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    return *app;
}

} // namespace zentrova::test

// Memory the desktop libraries keep for the life of the process (font caches, type registries, the
// platform plugin) is not a leak of ours; LeakSanitizer reads this list in the sanitizer build.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:libfreetype\nleak:libglib-2.0\nleak:libgobject-2.0\nleak:libdbus-1\n"
           "leak:libQt6Core\nleak:libQt6Gui\nleak:libQt6Widgets\nleak:libqoffscreen\n";
}
