// kivra, the operator console: Russian Qt texts, the main window, the event loop.
#include "console/core/ConsolePaths.h"
#include "console/ui/MainWindow.h"
#include "console/ui/Tray.h"
#include "console/ui/UserDialogs.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName("Zentrova");
    // The Russian locale becomes the default for all number and date formatting in the program.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QTranslator qtTexts;
    // This loads Qt's own Russian texts for standard dialogs; when none is installed, those texts
    // stay in English and start-up continues.
    if (qtTexts.load(QLocale(QLocale::Russian), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtTexts);

    zentrova::console::MainWindowOptions options;
    options.listFile = zentrova::console::KivraIniPath();
    options.tessbarFile = zentrova::console::TessbarIniPath();
    options.windowMemory = zentrova::console::WindowMemoryPath();
    // -welcome or /welcome is accepted in any case; every other argument is ignored.
    for (int i = 1; i < argc; ++i) {
        QString arg = QString::fromLocal8Bit(argv[i]);
        // mid(1) drops the leading '-' or '/' before the comparison.
        if ((arg.startsWith('-') || arg.startsWith('/')) && arg.mid(1).compare("welcome", Qt::CaseInsensitive) == 0)
            options.welcome = true;
    }
    zentrova::console::MainWindow window(options, std::make_unique<zentrova::console::SystemTray>(),
                                         std::make_unique<zentrova::console::QtUserDialogs>());
    window.show();
    // window lives on main's stack, so it stays alive until exec returns.
    return app.exec();
}
