#pragma once
// The device operations of an agent's UPS, dispatched by connection type: the smart protocol over
// the serial link here; ModBus and SNMP lines answer with the neutral results until their drivers
// exist; an "LR" line is handled as smart but never reaches a device.
#include "agent/DriverContext.h"
#include "agent/ups/smart/SmartLink.h"
#include "agent/UpsDevice.h"
#include "shared/SerialTransport.h"

#include <memory>
#include <string>

namespace zentrova {

class UpsDriver : public UpsDevice {
public:
    UpsDriver(DriverContext context, std::unique_ptr<SerialTransport> port);
    ~UpsDriver() override;

    SmartLink& Link() { return *m_link; }

    bool ConnectToUPS() override;
    bool CheckUPSOnComPort() override { return UPSSMARTOn(); }
    bool UPSSMARTOn() override;
    TStatus GetStatus() override;
    std::string GetModel() override;
    std::string GetUPSSerial() override;
    std::string GetUPSDateP() override;
    std::string GetUPSBatChDate() override;
    std::string SetUPSBatChDate(const std::string& date) override;
    double GetVoltage() override { return RealQuery('L'); }
    double GetOutVoltage() override { return RealQuery('O'); }
    double GetLoading() override { return RealQuery('P'); }
    double GetBatteryVoltage() override { return RealQuery('B'); }
    double GetTemperature() override;
    double GetFrequency() override { return RealQuery('F'); }
    double GetBatteryCharge() override { return RealQuery('f'); }
    double GetMaxTimeWork() override { return RealQuery('j'); }
    uint8_t GetFaulInfo() override;
    uint8_t GetBatteryHealth() override;
    uint8_t GetSelfTestInterval() override;
    double GetChargeForPowerOn() override { return RealQuery('e'); }
    uint8_t GetSoundDelay() override;
    double GetLoFaulVoltage() override { return RealQuery('l'); }
    double GetHiFaulVoltage() override { return RealQuery('u'); }
    double GetUPSOffDelay() override;
    uint16_t GetFullDischargeAlarm() override;
    double GetPowerOnDelay() override { return RealQuery('r'); }
    uint8_t GetFaulSensibility() override;
    void Minus() override;
    std::string PlusAndGetValue() override;
    bool UPSProgModeOn() override;
    void UPSProgModeOFF() override { GatedCommand('R'); }
    void GoSelfTest() override { GatedCommand('W'); }
    void GoCalibration() override;
    void FrontPanelTest() override { GatedCommand('A'); }
    void GoFaul() override { GatedCommand('U'); }
    void UPSReset() override { GatedCommand('z'); }
    void UPSPowerOn() override { DoubleCommand(0x0E); }
    void UPSPowerOffImmediately() override { DoubleCommand('Z'); }
    void UPSPowerOFFAndReturnWhenACOn() override;
    void UPSPowerOff(int onTime) override;
    bool CancelUpsOff() override;
    bool SetPowerOffTime(int seconds) override;
    void SetHealthBatteryToMax() override;

    // Answer conversions of the smart protocol.
    static std::string AnswerToText(const TArrayChar& answer, int count);
    static double AnswerToReal(const TArrayChar& answer, int count);

    static constexpr int kSmartBaud = 2400;
    static constexpr int kModbusBaud = 9600;

private:
    bool Smart() const { return m_ctx.connectType == 1 || m_ctx.connectType == 2; }
    bool Ready() const { return m_ctx.upsReady->load(); }
    // One request on a smart line while the link is up; the answer's byte count, 0 otherwise.
    int GatedQuery(uint8_t command, TArrayChar& answer);
    std::string GatedText(uint8_t command);
    std::string GatedCode(uint8_t command);
    double RealQuery(uint8_t command);
    void GatedCommand(uint8_t command);
    void DoubleCommand(uint8_t command);
    void Beep();
    void Sleep(int ms) { m_ctx.sleeper->SleepMs(ms); }

    DriverContext m_ctx;
    std::unique_ptr<SerialTransport> m_port;
    std::unique_ptr<SmartLink> m_link;
};

} // namespace zentrova
