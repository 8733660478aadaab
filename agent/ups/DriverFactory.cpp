#include "agent/ups/DriverFactory.h"

#include "agent/AgentCommandLine.h"
#include "agent/ups/modbus/ModbusDriver.h"
#include "agent/ups/smart/UpsDriver.h"
#include "shared/FileIo.h"
#include "shared/ProgramFolder.h"
#include "shared/SerialPort.h"
#include "shared/SnmpClient.h"

#include <unistd.h>

namespace zentrova {

void ProvideOidTable(const std::string& tablePath) {
    if (access(tablePath.c_str(), F_OK) == 0)
        return;
    FileImage shipped = ReadImage(ExecutableFolder() + "/upssnmp.ini", 1 << 20);
    if (shipped.status != ReadStatus::Ok)
        return;
    FolderLock lock(FolderOf(tablePath));
    if (access(tablePath.c_str(), F_OK) != 0)
        ReplaceFile(tablePath, shipped.bytes, 0644);
}

std::unique_ptr<UpsDevice> CreateUpsDevice(DriverContext context, const SnmpLine& snmpLine) {
    switch (context.connectType) {
    case kConnectSmart:
    case kConnectLr: {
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
    default:
        return std::make_unique<NoUpsDevice>();
    }
}

} // namespace zentrova
