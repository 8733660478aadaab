// tessbar: the agent configuration editor and UPS detection.
//   tessbar [/s]                  the window ("/s": check the lines or offer a search at start)
//   tessbar --scan [options]      the searches without a window (see HeadlessScan.h)
//   tessbar --screenshots DIR     the window driven through its main views, PNGs saved in DIR
#include "configurator/core/HeadlessScan.h"
#include "configurator/core/SerialModbusProber.h"
#include "configurator/core/ServiceGuard.h"
#include "configurator/core/TableSnmpProber.h"
#include "configurator/ui/Dialogs.h"
#include "configurator/ui/MainWindow.h"
#include "configurator/ui/ScreenshotTour.h"
#include "configurator/ui/SignalBridge.h"
#include "shared/ProgramFolder.h"
#include "shared/SerialPort.h"
#include "shared/SnmpClient.h"
#include "shared/SystemdServiceControl.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdlib>
#include <cstring>

using namespace zentrova;
using namespace zentrova::tessbar;

namespace {

// The systemctl to run: ZENTROVA_SYSTEMCTL, for a stand-in in tests and the demo.
std::string Systemctl() {
    const char* s = std::getenv("ZENTROVA_SYSTEMCTL");
    return s && *s ? s : "systemctl";
}

DeviceFolders Folders() {
    DeviceFolders f;
    if (const char* s = std::getenv("ZENTROVA_SERIAL_BY_ID"))
        f.byId = s;
    if (const char* s = std::getenv("ZENTROVA_DEV_FOLDER"))
        f.dev = s;
    return f;
}

} // namespace

int main(int argc, char** argv) {
    SystemdServiceControl systemd(Systemctl());
    Sleeper sleeper;
    SerialPort port(sleeper);
    SerialModbusProber modbus;
    SnmpClient snmpClient;
    TableSnmpProber snmp(snmpClient, DataPath("upssnmp.ini"), ExecutableFolder() + "/upssnmp.ini");
    const std::string configFile = DataPath("Tessbar.ini");

    if (WantsHeadlessScan(argc, argv)) {
        SignalBridge::InstallPlain();
        HeadlessOptions options = ParseHeadlessOptions(argc, argv);
        HeadlessDeps deps{port, sleeper, modbus, snmp, systemd, SignalBridge::terminating, configFile, Folders()};
        return RunHeadlessScan(options, deps);
    }

    QApplication app(argc, argv);
    QTranslator qtTranslator;
    if (qtTranslator.load(QLocale(QLocale::Russian), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtTranslator);

    ServiceGuard service(systemd);
    QtDialogs dialogs;
    WindowDeps deps{configFile, service, dialogs, port, sleeper, modbus, snmp, Folders()};
    deps.autoStart = argc > 1 && std::strcmp(argv[1], "/s") == 0;
    QString screenshots;
    if (argc > 2 && std::strcmp(argv[1], "--screenshots") == 0) {
        screenshots = QString::fromLocal8Bit(argv[2]);
        deps.warnRights = false;
    }
    int rc = 0;
    {
        MainWindow window(deps);
        dialogs.SetParent(&window);
        SignalBridge bridge;
        QObject::connect(&bridge, &SignalBridge::terminationRequested, &window, &QWidget::close);
        window.show();
        ScreenshotTour tour(window, screenshots);
        if (!screenshots.isEmpty())
            tour.Start();
        QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
        rc = app.exec();
    }
    service.StartService(); // every way out, the service runs again
    return rc;
}
