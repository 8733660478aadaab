#pragma once
// The device operations of a ModBus RTU UPS (slave 1, 9600 baud): the register map, the eight
// status words, the outlet-group configuration and the switch-off sequences. The port has no
// receive thread here: a ModBus UPS sends nothing of its own, so bytes are only read as answers.
#include "agent/DriverContext.h"
#include "agent/UpsDevice.h"
#include "shared/ModbusLink.h"
#include "shared/SerialTransport.h"

#include <atomic>
#include <memory>
#include <string>

namespace zentrova {

class ModbusDriver : public UpsDevice {
public:
    ModbusDriver(DriverContext context, std::unique_ptr<SerialTransport> port);
    ~ModbusDriver() override;

    static constexpr int kBaud = 9600;

    bool ConnectToUPS() override;
    TStatus GetStatus() override;
    std::string GetModel() override;
    std::string GetUPSSerial() override;
    std::string GetUPSDateP() override { return ReadDate(0x024F); }
    std::string GetUPSBatChDate() override { return ReadDate(0x0253); }
    std::string SetUPSBatChDate(const std::string& date) override;
    double GetVoltage() override { return ReadScaled(0x0097, false, 6); }
    double GetOutVoltage() override { return ReadScaled(0x008E, false, 6); }
    double GetLoading() override { return ReadScaled(0x0088, false, 8); }
    double GetBatteryVoltage() override { return ReadScaled(0x0083, true, 5); }
    double GetTemperature() override { return ReadScaled(0x0087, true, 7); }
    double GetFrequency() override { return ReadScaled(0x0090, false, 7); }
    double GetBatteryCharge() override { return ReadScaled(0x0082, false, 9); }
    double GetMaxTimeWork() override;
    uint8_t GetFaulInfo() override;
    double GetLoFaulVoltage() override { return 196; }
    double GetHiFaulVoltage() override { return 260; }
    void GoSelfTest() override { WriteSingle(0x0605, 0x0001); }
    void GoCalibration() override;
    void FrontPanelTest() override { WriteSingle(0x0607, 0x0001); }
    void UPSReset() override { WriteSingle(0x0600, 0x0008); }
    void UPSPowerOn() override { WriteSingle(0x0604, 0x0004); }
    void UPSPowerOffImmediately() override { WriteSingle(0x0604, 0x0002); }
    void UPSPowerOFFAndReturnWhenACOn() override;
    void UPSPowerOff(int onTime) override;
    bool CancelUpsOff() override;
    bool SetPowerOffTime(int /*seconds*/) override { return true; }
    void SetHealthBatteryToMax() override;
    bool ModBusUPSPowerOffWaitReturn(int turnOffDelay, int stayOff) override;

    bool CheckModBusUps() { return GetRelayConfiguration(); }
    bool GetRelayConfiguration();
    bool ModBusSetTurnOffDelay(uint16_t seconds);
    bool ModBusSetTurnOnDelay(uint16_t seconds);
    void ModBusSetStayOffDelay(uint32_t seconds);
    bool ModBusUPSPowerOffAndReturnWhenACOn(int turnOffDelay);
    uint16_t SOGRelayConfig() const { return m_sogRelayConfig.load(); }

    // One request and its answer; true when a valid answer came. Reports a lost port.
    bool ModBusTransaction(const TBytes& request, uint16_t requestCount, TBytes& answer, uint16_t& answerCount);

private:
    bool OpenComPort();
    // A read of count registers; the answer's byte count, or nothing when the read failed.
    bool Read(uint16_t reg, uint16_t count, TBytes& answer, uint16_t& n);
    bool WriteSingle(uint16_t reg, uint16_t value);
    double ReadScaled(uint16_t reg, bool isSigned, int power);
    std::string ReadDate(uint16_t reg);
    bool OutletCommand(uint8_t command);
    void Beep();

    DriverContext m_ctx;
    std::unique_ptr<SerialTransport> m_port;
    ModbusLink m_link;
    bool m_comPortOpened = false;
    std::atomic<bool> m_relayFailureLogged{false}; // since the last answer to the relay read
    std::atomic<uint16_t> m_sogRelayConfig{0};
};

} // namespace zentrova
