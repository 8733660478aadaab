#pragma once
// The SNMP question the utility asks: one named function of the OID table (upssnmp.ini) of the
// UPS given by a connect string "SNMP:family:address", with a community. An error of the SNMP
// client may come as an exception; callers show it and go on.
#include <stdexcept>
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

// Not wired yet: the SNMP request of the shared driver code is to be plugged in here.
class UnwiredSnmpProber : public SnmpProber {
public:
    SnmpAnswer ExecFuncSnmp(const std::string&, const std::string&, const std::string&) override {
        throw std::runtime_error("Опрос SNMP в этой сборке утилиты не подключен.");
    }
};

} // namespace zentrova::tessbar
