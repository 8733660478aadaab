/*
 * Builds the line's UPS device from the connection type. Both serial protocols get a serial port
 * of their own, built on the context's sleeper. SNMP first makes sure its OID table exists.
 */
#include "agent/ups/DriverFactory.h"

#include "agent/AgentCommandLine.h"
#include "agent/ups/modbus/ModbusDriver.h"
#include "agent/ups/smart/UpsDriver.h"
#include "shared/OidTable.h"
#include "shared/ProgramFolder.h"
#include "shared/SerialPort.h"
#include "shared/SnmpClient.h"

#include <unistd.h>

namespace zentrova {

void ProvideOidTable(const std::string& tablePath) {
    // The shipped table is upssnmp.ini in the executables' folder.
    OidTable::ProvideShipped(tablePath, ExecutableFolder() + "/upssnmp.ini");
}

std::unique_ptr<UpsDevice> CreateUpsDevice(DriverContext context, const SnmpLine& snmpLine) {
    switch (context.connectType) {
    case kConnectSmart:
    case kConnectLr: {
        // The port is given the sleeper the context points to, then handed to the driver together
        // with the context.
        auto port = std::make_unique<SerialPort>(*context.sleeper);
        return std::make_unique<UpsDriver>(std::move(context), std::move(port));
    }
    case kConnectModbus: {
        auto port = std::make_unique<SerialPort>(*context.sleeper);
        return std::make_unique<ModbusDriver>(std::move(context), std::move(port));
    }
    case kConnectSnmp:
        ProvideOidTable(snmpLine.oidTableFile);
        return std::make_unique<SnmpDriver>(std::move(context), snmpLine, std::make_unique<SnmpClient>());
    // Any other connection type, an unset one included, gets NoUpsDevice rather than null, so the
    // caller always receives a device.
    default:
        return std::make_unique<NoUpsDevice>();
    }
}

} // namespace zentrova
