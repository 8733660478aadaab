#pragma once
// The searches and probes of the utility, run on a worker thread (or the headless scan's main
// thread): the smart-protocol and ModBus scans of the serial ports, the SNMP probe and the check
// of existing lines. Everything they find or say goes to a SearchHost; the table itself is never
// touched from here.
#include "configurator/core/ModbusProber.h"
#include "configurator/core/SearchHost.h"
#include "configurator/core/SnmpProber.h"
#include "shared/SerialTransport.h"
#include "shared/Sleeper.h"

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zentrova::tessbar {

// Devices beyond COM1 ... n worth trying: /dev/serial/by-id links and ttyUSB / ttyACM devices
// that no line or searched COM port reaches.
struct DeviceFolders {
    std::string byId = "/dev/serial/by-id";
    std::string dev = "/dev";
};

struct SearchSetup {
    std::string settingFile;                          // Data/Tessbar.ini: [ComPorts]
    int portCount = 4;                                // COM1 ... portCount
    std::vector<std::string> lineConnects;            // connect strings of the table's lines at the start
    std::map<std::string, std::string> comPortsToAdd; // mappings not saved yet
    bool tryOtherDevices = true;
    DeviceFolders folders;
};

class UpsSearch {
public:
    // active: cleared by the user to end the running scan before its next port; stop: cleared
    // never, set when the window closes to end everything.
    UpsSearch(SerialTransport& port, Sleeper& sleeper, SearchHost& host, ModbusProber& modbus,
              std::atomic<bool>& active, std::atomic<bool>& stop);

    void Prepare(const SearchSetup& setup);
    // True when at least one UPS was found and handed to the host.
    bool SearchUPSonComPort();
    bool SearchMODBUSUPSonComPort();
    // Rows that answer are reported through RowAnswered. An SNMP row without a model is skipped.
    void CheckConnectedUPS(const std::vector<std::string>& connects, SnmpProber& snmp, const std::string& community);
    // The SNMP probe of the connect string; true when a line was handed to the host. Errors of the
    // SNMP client propagate as exceptions.
    bool ConnectSnmp(const std::string& connectString, SnmpProber& snmp, const std::string& community);

    // Paths of candidate devices beyond the COM ports, in a fixed order.
    std::vector<std::string> OtherDevices() const;
    std::string DeviceOfCom(const std::string& com) const;

    static constexpr int kSmartBaud = 2400;
    static constexpr int kModbusBaud = 9600;
    static constexpr int kPauseBeforeOpenMs = 500;
    static constexpr int kPauseAfterOpenMs = 300;
    static constexpr int kPauseOpenFailedMs = 100;
    static constexpr int kAnswerWaitMs = 250;
    static constexpr int kPauseAfterTimeoutMs = 150;
    static constexpr int kModbusPauseBeforeSendMs = 100;

private:
    enum class Kind { Smart, Modbus };
    bool Scan(Kind kind);
    bool OpenComPort(const std::string& device, int baud);
    std::string Transaction(uint8_t request);
    ModbusText ModBusTransaction(uint16_t first, uint16_t count);
    bool CheckUPSOnComPort();
    std::string FreeCom() const;
    bool Known(const std::string& connect) const;
    void Hand(FoundUps found, const std::string& label);

    SerialTransport& m_port;
    Sleeper& m_sleeper;
    SearchHost& m_host;
    ModbusProber& m_modbus;
    std::atomic<bool>& m_active;
    std::atomic<bool>& m_stop;
    SearchSetup m_setup;
    std::string m_device;          // device of the port opened last
    std::set<std::string> m_known; // connect keys of the lines and of what this search found
};

} // namespace zentrova::tessbar
