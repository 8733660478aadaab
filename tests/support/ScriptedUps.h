#pragma once
// A UPS behind the device interface for tests of the agent's own logic: fixed values, stepping
// parameters, and a count of every device call.
#include "agent/UpsDevice.h"
#include "shared/Sleeper.h"

#include <functional>
#include <map>
#include <set>
#include <string>

namespace zentrova::test {

class NoSleep : public Sleeper {
public:
    void SleepMs(int) override {}
};

// A UPS behind the device interface: fixed values, and a count of every read.
class ScriptedUps : public UpsDevice {
public:
    bool connects = true;
    TStatus status;
    double voltage = 229.996, loading = 12.125, runtime = 41.5, charge = 99.5, batteryVoltage = 27.355;
    double temperature = 31.2, outVoltage = 230.0, frequency = 50.0;
    std::string model = "  Vestra-XR 1500\rsecond line ";
    std::map<std::string, int> calls;
    std::function<void(const std::string&)> onCall;
    // Reads named here get no answer: they return their value but count as failed.
    std::set<std::string> failing;

    bool ConnectToUPS() override { return Count("connect"), connects; }
    TStatus GetStatus() override { return Count("status"), status; }
    double GetVoltage() override { return Count("voltage"), voltage; }
    double GetLoading() override { return Count("loading"), loading; }
    double GetMaxTimeWork() override { return Count("runtime"), runtime; }
    double GetBatteryCharge() override { return Count("charge"), charge; }
    double GetBatteryVoltage() override { return Count("batteryVoltage"), batteryVoltage; }
    double GetTemperature() override { return Count("temperature"), temperature; }
    uint8_t GetFaulInfo() override { return Count("faul"), 5; }
    double GetOutVoltage() override { return Count("outVoltage"), outVoltage; }
    double GetFrequency() override { return Count("frequency"), frequency; }
    double GetLoFaulVoltage() override { return Count("lo"), 196; }
    uint8_t GetSelfTestInterval() override { return Count("selftest"), 4; }
    uint8_t GetSoundDelay() override { return Count("sound"), 1; }
    double GetChargeForPowerOn() override { return Count("chargeOn"), 15; }
    double GetPowerOnDelay() override { return Count("onDelay"), 0; }
    uint8_t GetFaulSensibility() override { return Count("sens"), 1; }
    uint16_t GetFullDischargeAlarm() override { return Count("alarm"), 2; }
    std::string GetUPSDateP() override { return Count("date"), "05/03/21"; }
    std::string GetUPSBatChDate() override { return Count("batDate"), "01/02/24"; }
    std::string GetUPSSerial() override { return Count("serial"), "VX1234567890"; }
    uint8_t GetBatteryHealth() override { return Count("health"), 0xFE; }
    std::string GetModel() override { return Count("model"), model; }
    // "-" steps the upper transfer voltage, as a UPS steps the parameter read last.
    void Minus() override { Count("minus"), hiTransfer += 11; }
    double GetHiFaulVoltage() override { return Count("hi"), hiTransfer; }
    void UPSPowerOffImmediately() override { Count("powerOffImmediately"); }
    bool UPSSMARTOn() override { return Count("smartOn"), true; }
    bool CancelUpsOff() override { return Count("cancelOff"), cancelOk; }
    double GetUPSOffDelay() override { return Count("offDelay"), offDelay; }
    void UPSPowerOFFAndReturnWhenACOn() override { Count("offUntilMains"); }
    bool SetPowerOffTime(int seconds) override { return Count("setOffTime=" + std::to_string(seconds)), true; }
    double hiTransfer = 253;
    double offDelay = 20;
    bool cancelOk = false;

private:
    void Count(const std::string& what) {
        ++calls[what];
        if (failing.count(what))
            NoteFailedRead();
        if (onCall)
            onCall(what);
    }
};

} // namespace zentrova::test
