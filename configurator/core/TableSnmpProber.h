#pragma once
// The utility's SNMP question on the shared request: the object of a named function is looked up
// in the OID table (Data/upssnmp.ini, the shipped one copied there first when it is missing) under
// the connect string's family, and asked of the UPS's address with SNMPv1 GET and the community
// the caller read from the configuration (5000 ms, 3 attempts). Rows the table lacks are appended
// with an empty value and written back at once. An optional fourth field of the connect string is
// the UDP port (161 without it), as on the agent's lines.
#include "configurator/core/SnmpProber.h"
#include "shared/SnmpGetter.h"

namespace zentrova::tessbar {

class TableSnmpProber : public SnmpProber {
public:
    TableSnmpProber(SnmpGetter& getter, std::string tablePath, std::string shippedTablePath)
        : m_getter(getter), m_tablePath(std::move(tablePath)), m_shippedTablePath(std::move(shippedTablePath)) {}

    // Nothing is sent when the model, the address or the table's object is missing, or the port
    // field is not a port.
    SnmpAnswer ExecFuncSnmp(const std::string& connectString, const std::string& function,
                            const std::string& community) override;

private:
    SnmpGetter& m_getter;
    std::string m_tablePath, m_shippedTablePath;
};

} // namespace zentrova::tessbar
