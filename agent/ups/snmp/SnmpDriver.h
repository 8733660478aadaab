#pragma once
// The device operations of a UPS with a network card, by SNMP v1 GET: each value is one object
// whose identifier the OID table gives for the line's model family ("APC" or "EATON"; any other
// family sends nothing). The connect string is "SNMP:family:address" with an optional fourth field,
// the UDP port (161 without it).
#include "agent/DriverContext.h"
#include "agent/UpsDevice.h"
#include "shared/OidTable.h"
#include "shared/SnmpGetter.h"

#include <memory>
#include <optional>
#include <string>

namespace zentrova {

struct SnmpLine {
    std::string connectString; // the whole "SNMP:family:address[:port]"
    std::string community = "public";
    std::string oidTableFile; // Data/upssnmp.ini
    int upsN = 0;
    int timeoutMs = 5000;
    int attempts = 3;
};

class SnmpDriver : public UpsDevice {
public:
    SnmpDriver(DriverContext context, SnmpLine line, std::unique_ptr<SnmpGetter> getter);
    ~SnmpDriver() override;

    // Asks the UPS named by the connect string for the named value; true with its text.
    bool ExecFuncSnmp(const std::string& connectString, const std::string& valueName, std::string& result);
    OidTable& Table() { return m_table; }
    void Close() override { m_table.Close(); }

    bool ConnectToUPS() override;
    TStatus GetStatus() override;
    std::string GetModel() override;
    std::string GetUPSSerial() override { return Text("upsIdentName", "upsAdvIdentSerialNumber"); }
    std::string GetUPSDateP() override { return Text("", "upsAdvIdentDateOfManufacture"); }
    std::string GetUPSBatChDate() override {
        return Text("xupsBatteryLastReplacedDate", "upsBasicBatteryLastReplaceDate");
    }
    double GetVoltage() override { return Number("upsInputVoltage", "upsAdvInputLineVoltage"); }
    double GetOutVoltage() override { return Number("upsOutputVoltage", "upsAdvOutputVoltage"); }
    double GetLoading() override { return Number("upsOutputPercentLoad", "upsAdvOutputLoad"); }
    double GetFrequency() override;
    double GetBatteryVoltage() override;
    double GetTemperature() override { return Number("xupsEnvAmbientTemp", "upsAdvBatteryTemperature"); }
    double GetBatteryCharge() override { return Number("upsEstimatedChargeRemaining", "upsAdvBatteryCapacity"); }
    double GetMaxTimeWork() override;
    uint8_t GetFaulInfo() override;
    void UPSPowerOFFAndReturnWhenACOn() override;
    void UPSPowerOff(int onTime) override;

    // The answer as a number: "" is 0, a text that is not a decimal number -1.
    static double TextToReal(const std::string& text);

private:
    enum class Family { None, Apc, Eaton };
    Family LineFamily() const { return m_family; }
    // The value's text, by family; nothing for the other family or a failed query.
    std::optional<std::string> Query(const std::string& eatonName, const std::string& apcName);
    std::string Text(const std::string& eatonName, const std::string& apcName) {
        return Query(eatonName, apcName).value_or("");
    }
    double Number(const std::string& eatonName, const std::string& apcName);
    void Beep();

    DriverContext m_ctx;
    SnmpLine m_line;
    std::unique_ptr<SnmpGetter> m_getter;
    OidTable m_table;
    Family m_family = Family::None;
};

} // namespace zentrova
