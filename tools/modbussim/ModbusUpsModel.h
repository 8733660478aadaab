#pragma once
// The simulated ModBus UPS's state and register map: live measurements, the eight status words,
// the outlet groups, and what the delay and command writes do. Time is passed in, so the model is
// testable without waiting.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zentrova::modbussim {

class ModbusUpsModel {
public:
    struct Options {
        std::string model = "Simulated ModBus UPS 3000";
        std::string serial = "MBS0001234";
        std::string sku; // the SKU registers (0x0224); empty: the model name again
        uint16_t madeDays = 7741;    // 12/03/21
        uint16_t batteryDays = 7741; // 12/03/21
        uint16_t relayConfig = 0x0007;
        double charge = 100, load = 31.5, temperature = 27.5, voltage = 229.5, frequency = 50;
        double dischargePerMinute = 2, rechargePerMinute = 1;
    };

    explicit ModbusUpsModel(Options o);

    // Advances the model's clock (seconds since start).
    void Advance(double nowSeconds);
    // Writes every register a read may ask for into the map (address -> value).
    void FillRegisters(std::map<uint16_t, uint16_t>& regs) const;
    // A register write the UPS accepted; returns a line for the simulator's log.
    std::string Written(uint16_t reg, const std::vector<uint16_t>& values, double nowSeconds);

    // Control commands ("mains off", "charge 40", ...): one reply line, "OK ..." or "ERR ...".
    std::string Control(const std::string& line, double nowSeconds);
    std::string Status() const;

    bool Mains() const { return m_mains; }
    bool OutputOn() const { return m_outputOn; }

    static std::string DaysText(uint16_t days);

private:
    Options m_o;
    bool m_mains = true;
    bool m_outputOn = true;
    bool m_everOnBattery = false;
    double m_lastSeconds = 0;
    double m_offAt = -1; // when a pending switch-off takes the output off
    double m_onAt = -1;  // when the output comes back
    bool m_returnWithMains = false;
    uint16_t m_calibration = 0;
    std::map<int, uint16_t> m_turnOff, m_turnOn; // per group
    std::map<int, uint32_t> m_stayOff;
};

} // namespace zentrova::modbussim
