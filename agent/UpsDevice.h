#pragma once
// The device operations of a UPS line, whatever the connection type. Every operation gives its
// neutral result (0, empty text, false) where a line cannot do it, so this base class is also the
// device of a line no driver serves.
#include <atomic>
#include <cstdint>
#include <string>

namespace zentrova {

// Status flags L0 ... L7 of GetStatus: calibration, trim, boost, on line, on battery, overload,
// battery low, replace battery.
struct TStatus {
    bool L[8] = {};
};

class UpsDevice {
public:
    virtual ~UpsDevice() = default;

    virtual bool ConnectToUPS() { return false; }
    virtual bool CheckUPSOnComPort() { return false; }
    virtual bool UPSSMARTOn() { return false; }
    virtual TStatus GetStatus() { return {}; }
    virtual std::string GetModel() { return {}; }
    virtual std::string GetUPSSerial() { return {}; }
    virtual std::string GetUPSDateP() { return {}; }
    virtual std::string GetUPSBatChDate() { return {}; }
    virtual std::string SetUPSBatChDate(const std::string& /*date*/) { return {}; }
    virtual double GetVoltage() { return 0; }
    virtual double GetOutVoltage() { return 0; }
    virtual double GetLoading() { return 0; }
    virtual double GetBatteryVoltage() { return 0; }
    virtual double GetTemperature() { return 0; }
    virtual double GetFrequency() { return 0; }
    virtual double GetBatteryCharge() { return 0; }
    virtual double GetMaxTimeWork() { return 0; }
    virtual uint8_t GetFaulInfo() { return 0; }
    virtual uint8_t GetBatteryHealth() { return 0; }
    virtual uint8_t GetSelfTestInterval() { return 0; }
    virtual double GetChargeForPowerOn() { return 0; }
    virtual uint8_t GetSoundDelay() { return 0; }
    virtual double GetLoFaulVoltage() { return 0; }
    virtual double GetHiFaulVoltage() { return 0; }
    virtual double GetUPSOffDelay() { return 0; }
    virtual uint16_t GetFullDischargeAlarm() { return 0; }
    virtual double GetPowerOnDelay() { return 0; }
    virtual uint8_t GetFaulSensibility() { return 0; }
    virtual void Minus() {}
    virtual std::string PlusAndGetValue() { return {}; }
    virtual bool UPSProgModeOn() { return false; }
    virtual void UPSProgModeOFF() {}
    virtual void GoSelfTest() {}
    virtual void GoCalibration() {}
    virtual void FrontPanelTest() {}
    virtual void GoFaul() {}
    virtual void UPSReset() {}
    virtual void UPSPowerOn() {}
    virtual void UPSPowerOffImmediately() {}
    virtual void UPSPowerOFFAndReturnWhenACOn() {}
    virtual void UPSPowerOff(int /*onTime*/) {}
    virtual bool CancelUpsOff() { return false; }
    virtual bool SetPowerOffTime(int /*seconds*/) { return false; }
    virtual void SetHealthBatteryToMax() {}
    // Switches the output off after turnOffDelay seconds and keeps it off at least stayOff seconds,
    // back on when the mains returns; ModBus lines only.
    virtual bool ModBusUPSPowerOffWaitReturn(int /*turnOffDelay*/, int /*stayOff*/) { return false; }
    // The agent closes: a driver writes back what it keeps open (the SNMP table).
    virtual void Close() {}

    // Reads that got no usable answer so far. A failed read still returns the neutral value, which
    // looks like a reading of 0; the caller compares this count around a read to tell the two
    // apart, so that a lost answer never becomes a battery charge of 0.
    unsigned FailedReads() const { return m_failedReads.load(); }

protected:
    void NoteFailedRead() { m_failedReads.fetch_add(1); }

private:
    std::atomic<unsigned> m_failedReads{0};
};

using NoUpsDevice = UpsDevice;

} // namespace zentrova
