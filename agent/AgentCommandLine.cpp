/*
 * Parses the agent's arguments and a line's connect string, and derives the file-name parts used
 * for per-line logs and stores.
 */
#include "agent/AgentCommandLine.h"

#include "shared/TextUtils.h"

namespace zentrova {

AgentCommandLine ParseAgentCommandLine(const std::vector<std::string>& args) {
    AgentCommandLine result;
    for (const auto& a : args) {
        std::string_view s = a;
        if (!s.empty() && (s[0] == '-' || s[0] == '/'))
            s.remove_prefix(1);
        if (UpperAscii(s) == "START")
            result.start = true;
    }
    int n = 0;
    // A line number below 1 names no section; the agent ends as it does without one.
    if (args.size() >= 2 && ParseInt(args[1], n) && n >= 1)
        result.lineNumber = n;
    return result;
}

// "SNMP:apc" gives the model "APC", and "SNMP:" alone is inert. "MODBUS:x" keeps only "x" as the
// port. Any other prefix keeps the default type and the whole string.
ConnectTarget ParseConnectString(const std::string& connectString) {
    ConnectTarget t;
    t.comPortOrIP = connectString;
    const std::string prefix = UpperAscii(SplitField(connectString, 1, ':'));
    if (prefix == "LR") {
        t.connectType = kConnectLr;
    } else if (prefix == "SNMP") {
        t.connectType = kConnectSnmp;
        t.snmpModel = UpperAscii(SplitField(connectString, 2, ':'));
        t.inert = Trim(t.snmpModel).empty();
    } else if (prefix == "MODBUS") {
        t.connectType = kConnectModbus;
        t.comPortOrIP = SplitField(connectString, 2, ':');
    }
    return t;
}

std::string FileNamePart(const std::string& comPortOrIP) {
    return ReplaceAll(ReplaceAll(comPortOrIP, ":", "_"), "/", "_");
}

// For example, ("LR:/dev/ttyS0", 7050) gives "UpsLR__dev_ttyS0_7050.log".
std::string LogFileNameFor(const std::string& comPortOrIP, int port) {
    return "Ups" + FileNamePart(comPortOrIP + "_" + std::to_string(port)) + ".log";
}

} // namespace zentrova
