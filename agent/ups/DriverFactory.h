#pragma once
// Chooses the line's driver once, at start-up, by connection type: the smart protocol (and "LR"
// lines, which it serves without reaching a device), ModBus RTU, SNMP; any other type gets the
// neutral device.
#include "agent/DriverContext.h"
#include "agent/UpsDevice.h"
#include "agent/ups/snmp/SnmpDriver.h"

#include <memory>

namespace zentrova {

std::unique_ptr<UpsDevice> CreateUpsDevice(DriverContext context, const SnmpLine& snmpLine);

// Copies the OID table shipped beside the executables into Data/ when the line's table is missing.
void ProvideOidTable(const std::string& tablePath);

} // namespace zentrova
