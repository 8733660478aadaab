#pragma once
// The SNMP question the utility asks: one named function of the OID table (upssnmp.ini) of the
// UPS given by a connect string "SNMP:family:address", with a community. An error of the SNMP
// client may come as an exception; callers show it and go on.
#include <string>

namespace zentrova::tessbar {

struct SnmpAnswer {
    bool ok = false;
    std::string value;
};

class SnmpProber {
public:
    virtual ~SnmpProber() = default;
    virtual SnmpAnswer ExecFuncSnmp(const std::string& connectString, const std::string& function,
                                    const std::string& community) = 0;
};

} // namespace zentrova::tessbar
