#pragma once
// What the host service passes on the agent's command line, and how a connect string says how
// the UPS is reached.
#include <string>
#include <vector>

namespace zentrova {

struct AgentCommandLine {
    bool start = false; // the "start" switch is present
    int lineNumber = 0; // UPS line N; 0 when missing, not a number or not a line
};

// The switch is "start" with "-", "/" or nothing before it, in any case; the line number is the
// second argument.
AgentCommandLine ParseAgentCommandLine(const std::vector<std::string>& args);

enum UpsConnectTypes : int {
    kConnectSmart = 1,  // smart protocol on a serial port
    kConnectLr = 2,     // recognised, served by no driver
    kConnectSnmp = 3,   // SNMP
    kConnectModbus = 4, // ModBus RTU on a serial port
};

struct ConnectTarget {
    int connectType = kConnectSmart;
    std::string comPortOrIP; // the whole string, or the port name of a ModBus line
    std::string snmpModel;   // upper-cased model word of an SNMP line
    bool inert = false;      // an SNMP line without a model: the agent does nothing
};

ConnectTarget ParseConnectString(const std::string& connectString);

// Data/Ups<X>.log, X being the connect part and port with ':' and '/' made '_'.
std::string LogFileNameFor(const std::string& comPortOrIP, int port);
// The connect part as it appears in data file names, ':' and '/' made '_'.
std::string FileNamePart(const std::string& comPortOrIP);

} // namespace zentrova
