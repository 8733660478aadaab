/*
 * Turns a TUpsState into status words and a list of named rows with units, shared by the
 * command-line client and the NUT bridge. StatusWords returns NODATA or NOLINK alone before any
 * flag words. StateValues joins the words into ups.status, formats numbers, hundredths and code
 * texts, and appends the ModBus rows only for connection type 4. NutValue is applied to each row
 * afterwards and turns minutes into seconds.
 */
#include "shared/UpsStateValues.h"

#include "shared/JsonText.h"
#include "shared/UpsCodeTexts.h"

#include <cstdio>
#include <cstdlib>

namespace zentrova {
namespace {

// Formats a 16-bit word as 0x and four upper-case hex digits, e.g. 0xA5 gives 0x00A5; the
// eight-byte buffer holds those six characters and the terminator.
std::string Hex4(uint16_t word) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", word);
    return buf;
}

// Uses the code's text when the lookup found one, otherwise "код" and the number, so an unlisted
// code 7 still shows as "код 7".
std::string CodeText(const char* text, int code) {
    return text ? std::string(text) : "код " + std::to_string(code);
}

// The self-test words NUT clients know, from the ModBus UPS's test status word.
std::string TestResult(uint16_t word) {
    // Bits are tested from 3 down to 1, so a word with both bit 3 and bit 2 set, e.g. 0x000C,
    // reports "Done and error".
    if (word & (1u << 3))
        return "Done and error";
    if (word & (1u << 2))
        return "Done and passed";
    if (word & (1u << 1))
        return "In progress";
    return "No test initiated";
}

} // namespace

const char* ConnectTypeText(uint8_t type) {
    switch (type) {
    case 1:
        return "smart-протокол, последовательный порт";
    case 2:
        return "линия LR, без драйвера";
    case 3:
        return "SNMP";
    case 4:
        return "ModBus RTU, последовательный порт";
    default:
        return "неизвестно";
    }
}

std::vector<std::string> StatusWords(const TUpsState& s) {
    // Each of these cases returns a single word in place of every flag, so no LED flag is reported
    // until data is ready and the UPS is linked.
    if (!s.DataInUpsStateIsReady)
        return {"NODATA"};
    if (!s.UPSReady)
        return {"NOLINK"};
    std::vector<std::string> words;
    // Appends a word only when its condition holds, keeping the order of the calls below; with no
    // flag set the list is empty.
    auto add = [&](bool on, const char* word) {
        if (on)
            words.emplace_back(word);
    };
    add(s.LedPowerOk, "OL");
    add(s.LedOnBattery, "OB");
    add(s.LedLoBattery, "LB");
    // OVER stands for both overload and the overheat event, and is added once if either holds.
    add(s.LedOverLoad || s.EventOwerHeat, "OVER");
    add(s.LedReplaceBattery, "RB");
    add(s.LedCalibration, "CAL");
    add(s.LedSmartTrim, "TRIM");
    add(s.LedSmartBoost, "BOOST");
    return words;
}

std::vector<StateValue> StateValues(const TUpsState& s) {
    using V = StateValue;
    auto num = [](uint32_t n) { return std::to_string(n); };
    auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
    std::string status;
    // Joins the words with single spaces, e.g. OL and TRIM become "OL TRIM".
    for (const auto& w : StatusWords(s))
        status += (status.empty() ? "" : " ") + w;
    // Only for connection type 4 are the ModBus status rows appended below.
    const bool modbus = s.UpsConnectType == 4;
    // Rows without an audience go to both readers. The device.* and driver.name rows repeat values
    // under NUT names for NUT clients only. Decimal2 rows come from hundredths, so a stored 22940
    // shows as 229.40.
    std::vector<StateValue> v = {
        {"device.type", V::Text, "", "ups", V::NutOnly},
        {"driver.name", V::Text, "", "zentrova", V::NutOnly},
        {"ups.status", V::Text, "", status},
        {"ups.link", V::Flag, "", flag(s.UPSReady), V::CtlOnly},
        {"ups.connection", V::Text, "", ConnectTypeText(s.UpsConnectType), V::CtlOnly},
        {"ups.model", V::Text, "", s.UpsModel.Load()},
        {"device.model", V::Text, "", s.UpsModel.Load(), V::NutOnly},
        {"ups.serial", V::Text, "", s.SerialUPS.Load()},
        {"device.serial", V::Text, "", s.SerialUPS.Load(), V::NutOnly},
        {"ups.mfr.date", V::Text, "", s.CrDate.Load()},
        {"input.voltage", V::Decimal2, "V", Hundredths(s.InVoltage_)},
        {"input.frequency", V::Number, "Hz", num(s.Frequency)},
        {"input.transfer.high", V::Number, "V", num(s.HiFaulVoltage)},
        {"input.transfer.low", V::Number, "V", num(s.LoFaulVoltage)},
        {"input.sensitivity", V::Text, "", CodeText(FaulSensibilityText(s.FaulSensibility), s.FaulSensibility),
         V::CtlOnly},
        {"input.transfer.reason", V::Text, "", FaulInfoText(s.FaulInfo), V::CtlOnly},
        {"output.voltage", V::Decimal2, "V", Hundredths(s.OutVoltage_)},
        {"ups.load", V::Decimal2, "%", Hundredths(s.Loading_)},
        {"ups.temperature", V::Decimal2, "°C", Hundredths(s.Temperature_)},
        {"ups.test.interval", V::Text, "", CodeText(SelfTestText(s.SelfTest), s.SelfTest), V::CtlOnly},
        {"ups.beeper", V::Text, "", CodeText(SoundAlarmText(s.SoundAlarm), s.SoundAlarm), V::CtlOnly},
        {"ups.delay.start", V::Number, "s", num(s.PowerOnDelay)},
        {"battery.charge", V::Number, "%", num(s.BatteryCharge)},
        {"battery.charge.restart", V::Number, "%", num(s.ChargeForPowerOn)},
        {"battery.voltage", V::Decimal2, "V", Hundredths(s.BatteryVoltage)},
        {"battery.runtime", V::Number, "min", num(s.MaxTimeWork)},
        {"battery.runtime.low", V::Number, "min", num(s.FullDischargeAlarm), V::CtlOnly},
        {"battery.health", V::Text, "", BatteryHealthText(s.BatteryHealth), V::CtlOnly},
        {"battery.date", V::Text, "", s.BatChDate.Load()},
        {"event.power_fault", V::Flag, "", flag(s.EventPowerFault), V::CtlOnly},
        {"event.overheat", V::Flag, "", flag(s.EventOwerHeat), V::CtlOnly},
        {"event.planner", V::Flag, "", flag(s.EventPlanner), V::CtlOnly},
    };
    if (modbus) {
        // The same test word feeds both the NUT test result and the raw modbus.battery_test row.
        v.insert(v.end(), {
                              {"ups.test.result", V::Text, "", TestResult(s.ReplaceBatteryTestStatua_BF), V::NutOnly},
                              {"modbus.status", V::Text, "", Hex4(s.UPSStatus_BF), V::CtlOnly},
                              {"modbus.general_error", V::Text, "", Hex4(s.GeneralError_BF), V::CtlOnly},
                              {"modbus.power_error", V::Text, "", Hex4(s.PowerSystemError_BF), V::CtlOnly},
                              {"modbus.battery_error", V::Text, "", Hex4(s.BatterySystemError_BF), V::CtlOnly},
                              {"modbus.calibration", V::Text, "", Hex4(s.RunTimeCalibrationStatus_BF), V::CtlOnly},
                              {"modbus.lifetime", V::Text, "", Hex4(s.LifeTimeStatus_BF), V::CtlOnly},
                              {"modbus.input", V::Text, "", Hex4(s.InputStatus_BF), V::CtlOnly},
                              {"modbus.battery_test", V::Text, "", Hex4(s.ReplaceBatteryTestStatua_BF), V::CtlOnly},
                          });
    }
    return v;
}

std::string NutValue(const StateValue& value) {
    // Only rows in minutes are converted, e.g. a battery.runtime of 12 becomes 720; every other
    // value passes through unchanged.
    if (value.unit == "min")
        return std::to_string(std::strtoul(value.value.c_str(), nullptr, 10) * 60);
    return value.value;
}

} // namespace zentrova
