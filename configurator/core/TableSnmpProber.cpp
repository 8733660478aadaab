/*
 * Turns an SNMP connect string and a function name into one GET: it checks the fields, looks up
 * the function's object under the model in the OID table, and returns the value that was answered.
 */
#include "configurator/core/TableSnmpProber.h"

#include "configurator/core/ConnectField.h"
#include "shared/OidTable.h"
#include "shared/TextUtils.h"

namespace zentrova::tessbar {

SnmpAnswer TableSnmpProber::ExecFuncSnmp(const std::string& connectString, const std::string& function,
                                         const std::string& community) {
    if (Trim(connectString).empty())
        return {};
    // In "SNMP:fam:host:1161", field 2 is the model family, field 3 the host and field 4 the
    // optional port.
    const std::string model = UpperAscii(Trim(ConnectField(connectString, 2)));
    SnmpTarget target;
    target.host = Trim(ConnectField(connectString, 3));
    target.community = community;
    if (model.empty() || target.host.empty())
        return {};
    const std::string portField = Trim(ConnectField(connectString, 4));
    // An empty port field keeps the target's default port. A given one must be a number from 1 to
    // 65535, or nothing is sent.
    if (!portField.empty()) {
        int port = 0;
        if (!ParseInt(portField, port) || port < 1 || port > 65535)
            return {};
        target.port = port;
    }
    std::string oid;
    {
        // The table is provided and opened on every call and closed in this block, before the
        // network request.
        OidTable::ProvideShipped(m_tablePath, m_shippedTablePath);
        OidTable table(m_tablePath);
        // The key is the function name with "OID" appended, so "Model" looks up "ModelOID".
        oid = Trim(table.GetOIDValue(model, function + "OID"));
        table.Close();
    }
    if (oid.empty())
        return {};
    std::optional<std::string> value = m_getter.Get(target, oid);
    if (!value)
        return {};
    return {true, *value};
}

} // namespace zentrova::tessbar
