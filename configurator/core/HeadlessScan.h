#pragma once
// The searches without a window, for servers without a display:
//   tessbar --scan [--json] [--add] [--ports N] [--no-modbus] [--snmp CONNECT]
// The search log goes to stderr line by line; what was found goes to stdout as text or JSON.
// With --add the UPSes found become lines of Data/Tessbar.ini at once. The agent host service is
// stopped for the scan and started again afterwards, also after SIGTERM or SIGINT (the scan then
// ends after the port it is on).
#include "configurator/core/ModbusProber.h"
#include "configurator/core/SnmpProber.h"
#include "configurator/core/UpsSearch.h"
#include "shared/SerialTransport.h"
#include "shared/ServiceControl.h"
#include "shared/Sleeper.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace zentrova::tessbar {

struct HeadlessOptions {
    bool json = false;
    bool add = false;
    int ports = 0; // 0: ComPortMax of the file
    bool modbus = true;
    std::string snmp;
    std::string error; // a bad command line
};

// True when argv asks for the headless scan.
bool WantsHeadlessScan(int argc, char** argv);
HeadlessOptions ParseHeadlessOptions(int argc, char** argv);

struct HeadlessDeps {
    SerialTransport& port;
    Sleeper& sleeper;
    ModbusProber& modbus;
    SnmpProber& snmp;
    ServiceControl& service;
    std::atomic<bool>& stop; // set by the termination signals
    std::string configFile;
    DeviceFolders folders;
    FILE* out = stdout;
    FILE* log = stderr;
    bool progress = false; // the status line too, overwritten in place (the log is a terminal)
};

// Exit code: 0 when a UPS not yet a line was found, 1 when none, 2 on a bad command line or a failed save.
int RunHeadlessScan(const HeadlessOptions& options, HeadlessDeps& deps);

} // namespace zentrova::tessbar
