// tessbar: the agent configuration editor and UPS detection.
//   tessbar [/s]                  the window ("/s": check the lines or offer a search at start)
//   tessbar --scan [options]      the searches without a window (see HeadlessScan.h)
//   tessbar --screenshots DIR     the window driven through its main views, PNGs saved in DIR
//   tessbar --help                the usage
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

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace zentrova;
using namespace zentrova::tessbar;

namespace {

// The systemctl to run: ZENTROVA_SYSTEMCTL, for a stand-in in tests and the demo.
std::string Systemctl() {
    // An unset or empty variable falls back to the plain "systemctl" command.
    const char* s = std::getenv("ZENTROVA_SYSTEMCTL");
    return s && *s ? s : "systemctl";
}

// Each override is independent, and a variable that is set but empty replaces the folder with an
// empty path.
DeviceFolders Folders() {
    DeviceFolders f;
    if (const char* s = std::getenv("ZENTROVA_SERIAL_BY_ID"))
        f.byId = s;
    if (const char* s = std::getenv("ZENTROVA_DEV_FOLDER"))
        f.dev = s;
    return f;
}

// Printed unchanged on --help or -h, and these are the option names that the headless parser and
// the window path look for.
const char kUsage[] =
    "Usage: tessbar [/s]\n"
    "       tessbar --scan [--json] [--add] [--ports N] [--no-modbus] [--snmp CONNECT]\n"
    "       tessbar --screenshots DIR\n"
    "\n"
    "Edits the UPS lines of Data/Tessbar.ini in a window and searches the serial ports for UPSes.\n"
    "The agent host service (harvola.service) is stopped while tessbar runs and started again\n"
    "when it ends.\n"
    "\n"
    "  /s              check the lines about a second after start, or offer a search when there\n"
    "                  are none (what the search finds is saved at once)\n"
    "  --scan          the searches without a window: the search log on standard error (with the\n"
    "                  port being probed when that is a terminal), what was found on standard output\n"
    "    --json        what was found as JSON\n"
    "    --add         add the UPSes found as lines of the file at once\n"
    "    --ports N     search COM1 ... COMN (default: ComPortMax of the file)\n"
    "    --no-modbus   only the smart-protocol search\n"
    "    --snmp CONNECT  probe one SNMP UPS instead, e.g. SNMP:EATON:192.168.1.20\n"
    "  --screenshots DIR  drive the window through its main views and save PNGs in DIR\n"
    "  --help          this text\n"
    "\n"
    "The program folder is the executable's folder or $ZENTROVA_HOME; COMn is the device of\n"
    "[ComPorts] COMn in Data/Tessbar.ini, else /dev/ttyS(n-1).\n"
    "Exit codes of --scan: 0 a UPS not yet a line was found, 1 none, 2 bad command line or failed save.\n";

bool WantsHelp(int argc, char** argv) {
    // The option is found at any position, so "tessbar --scan --help" also prints the usage.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    // Help is handled before anything else is built, so it neither touches the service nor opens
    // any port.
    if (WantsHelp(argc, argv)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    SystemdServiceControl systemd(Systemctl());
    Sleeper sleeper;
    SerialPort port(sleeper);
    SerialModbusProber modbus;
    SnmpClient snmpClient;
    // The SNMP prober receives two upssnmp.ini paths, one in the data folder and one beside the
    // executable.
    TableSnmpProber snmp(snmpClient, DataPath("upssnmp.ini"), ExecutableFolder() + "/upssnmp.ini");
    const std::string configFile = DataPath("Tessbar.ini");

    // The headless scan returns before a QApplication is created, so it needs no window system.
    if (WantsHeadlessScan(argc, argv)) {
        SignalBridge::InstallPlain();
        HeadlessOptions options = ParseHeadlessOptions(argc, argv);
        HeadlessDeps deps{port, sleeper, modbus, snmp, systemd, SignalBridge::terminating, configFile, Folders()};
        // The progress line about the port being probed is written only when standard error is a
        // terminal.
        deps.progress = isatty(STDERR_FILENO) == 1;
        return RunHeadlessScan(options, deps);
    }

    QApplication app(argc, argv);
    QTranslator qtTranslator;
    // Loads Qt's own translations of its built-in texts into Russian. If the file is not found,
    // installation is skipped and those texts stay as Qt ships them.
    if (qtTranslator.load(QLocale(QLocale::Russian), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtTranslator);

    ServiceGuard service(systemd);
    QtDialogs dialogs;
    WindowDeps deps{configFile, service, dialogs, port, sleeper, modbus, snmp, Folders()};
    // The "/s" option counts only as the first argument.
    deps.autoStart = argc > 1 && std::strcmp(argv[1], "/s") == 0;
    QString screenshots;
    // A screenshot run also turns off warnRights in the window dependencies.
    if (argc > 2 && std::strcmp(argv[1], "--screenshots") == 0) {
        screenshots = QString::fromLocal8Bit(argv[2]);
        deps.warnRights = false;
    }
    int rc = 0;
    {
        MainWindow window(deps);
        // The message boxes are parented to the main window, so they open window-modal over it.
        dialogs.SetParent(&window);
        SignalBridge bridge;
        // A termination signal goes through the bridge to the window's Terminate, which runs on
        // the event loop.
        QObject::connect(&bridge, &SignalBridge::terminationRequested, &window, &MainWindow::Terminate);
        window.show();
        ScreenshotTour tour(window, screenshots);
        if (!screenshots.isEmpty())
            tour.Start();
        // The application quits when the last window closes, and rc then holds the value returned
        // by exec.
        QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
        rc = app.exec();
    }
    // Only the window path reaches this line, because the headless scan returned earlier.
    service.StartService(); // every way out, the service runs again
    return rc;
}
