/*
 * Simulates a UPS as Modbus holding registers, driven by a clock in seconds supplied by the
 * caller. Advance is the only place where charge drains or recharges with elapsed time and where
 * scheduled output off and on times take effect. FillRegisters writes the current state into a
 * register map. Written applies register writes, such as per-group delays, outlet commands and
 * output on or off, and returns a log line. Control applies text commands that change mains,
 * charge, load and other inputs. The "mains" command advances time before switching, so the
 * elapsed minutes are counted under the old mains state.
 */
#include "tools/modbussim/ModbusUpsModel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace zentrova::modbussim {
namespace {

// Fixed point with `power` fractional bits. For example, charge 87 at power 9 gives 87·512 =
// 44544, and 230 V at power 6 gives 14720. Negative results are clamped to -32768 and masked, so
// they come out as two's complement.
uint16_t Scaled(double v, int power) {
    long r = std::lround(v * std::ldexp(1.0, power));
    return static_cast<uint16_t>(std::clamp<long>(r, -32768, 65535) & 0xFFFF);
}

// Packs two characters per register, high byte first, and pads with spaces; text longer than
// 2·count is cut. For example, "AB C" with count 3 gives 0x4142, 0x2043, 0x2020.
void PutText(std::map<uint16_t, uint16_t>& regs, uint16_t first, int count, const std::string& text) {
    for (int i = 0; i < count; ++i) {
        auto at = [&](size_t k) { return k < text.size() ? static_cast<uint8_t>(text[k]) : uint8_t(' '); };
        regs[static_cast<uint16_t>(first + i)] = static_cast<uint16_t>(at(2 * i) << 8 | at(2 * i + 1));
    }
}

} // namespace

ModbusUpsModel::ModbusUpsModel(Options o) : m_o(std::move(o)) {}

// Days are counted from 1 January 2000 and printed as dd/mm/yy: 0 gives 01/01/00, and 366 gives
// 01/01/01 because 2000 is a leap year.
std::string ModbusUpsModel::DaysText(uint16_t days) {
    using namespace std::chrono;
    const year_month_day ymd{sys_days{year{2000} / 1 / 1} + std::chrono::days{days}};
    char text[16];
    std::snprintf(text, sizeof text, "%02u/%02u/%02d", static_cast<unsigned>(ymd.day()),
                  static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()) % 100);
    return text;
}

void ModbusUpsModel::Advance(double now) {
    // A clock going backwards counts as no time passing.
    const double minutes = std::max(0.0, now - m_lastSeconds) / 60.0;
    m_lastSeconds = now;
    // Charge drains only while the output is on without mains, scaled by load/50. For example, 1
    // %/min at load 100 over 3 minutes drains 6 points. Mains recharges even with the output off.
    // Charge stays within 0..100.
    if (m_outputOn && !m_mains)
        m_o.charge = std::max(0.0, m_o.charge - minutes * m_o.dischargePerMinute * (m_o.load / 50.0));
    else if (m_mains)
        m_o.charge = std::min(100.0, m_o.charge + minutes * m_o.rechargePerMinute);
    // The off time is checked before the on time, so when both are due in one call the output ends
    // up on. A value of -1 means nothing is scheduled.
    if (m_offAt >= 0 && now >= m_offAt) {
        m_outputOn = false;
        m_offAt = -1;
    }
    // After an outlet command, the output comes back only once mains has returned.
    if (!m_outputOn && m_onAt >= 0 && now >= m_onAt && (!m_returnWithMains || m_mains)) {
        m_outputOn = true;
        m_onAt = -1;
    }
}

void ModbusUpsModel::FillRegisters(std::map<uint16_t, uint16_t>& regs) const {
    const bool onBattery = m_outputOn && !m_mains;
    uint16_t status = 0;
    if (m_outputOn && m_mains)
        status |= 1 << 1; // on line
    if (onBattery)
        status |= 1 << 2; // on battery
    if (!m_outputOn)
        status |= 1 << 4; // output off
    regs[0] = 0;
    regs[1] = status;
    regs[2] = m_everOnBattery ? 3 : 0; // 3: mains outage; 0: never transferred
    regs[19] = 0;
    regs[20] = 0;
    // The overload flag is set only above 100 % load.
    regs[21] = m_o.load > 100 ? 1 : 0;
    uint16_t battery = 0;
    if (m_o.charge < 25)
        battery |= 1;
    regs[22] = battery;
    regs[23] = 0;
    regs[24] = m_calibration;
    regs[25] = 0;
    // A full charge at load 50 lasts 3600 s, and load is floored at 5, so a full charge gives at
    // most 36000 s. For example, 50 % charge at load 100 gives 900 s. The cap of 65535 keeps
    // register 128 at 0.
    const double runSeconds = m_o.charge / 100.0 * 3600.0 * (50.0 / std::max(5.0, m_o.load));
    const auto run = static_cast<uint32_t>(std::min(runSeconds, 65535.0));
    regs[128] = static_cast<uint16_t>(run >> 16);
    regs[129] = static_cast<uint16_t>(run & 0xFFFF);
    regs[130] = Scaled(m_o.charge, 9);
    // Battery voltage rises linearly from 24.0 V when empty to 27.3 V when full.
    regs[131] = Scaled(24.0 + 3.3 * m_o.charge / 100.0, 5);
    regs[135] = Scaled(m_o.temperature, 7);
    regs[136] = Scaled(m_outputOn ? m_o.load : 0, 8);
    regs[142] = Scaled(m_outputOn ? 230.0 : 0.0, 6);
    regs[144] = Scaled(m_mains ? m_o.frequency : 0, 7);
    regs[150] = 0;
    regs[151] = Scaled(m_mains ? m_o.voltage : 0, 6);
    // Model and SKU each take 16 registers (32 characters), and the serial takes 8. An empty SKU
    // repeats the model.
    PutText(regs, 0x0214, 16, m_o.model);
    PutText(regs, 0x0224, 16, m_o.sku.empty() ? m_o.model : m_o.sku);
    PutText(regs, 0x0234, 8, m_o.serial);
    regs[0x024E] = m_o.relayConfig;
    regs[0x024F] = m_o.madeDays;
    regs[0x0253] = m_o.batteryDays;
}

// Only v[0] is used, except for the 32-bit stay-off delay and the outlet command. An empty write
// changes nothing.
std::string ModbusUpsModel::Written(uint16_t reg, const std::vector<uint16_t>& v, double now) {
    char line[160];
    if (v.empty())
        return "write";
    // Five groups of five registers each. For example, 0x040B is offset 6, which is group 1, kind
    // 1, the turn-on delay. Kinds 3 and 4, and a stay-off write with one value, fall through to
    // the generic log line.
    if (reg >= 0x0405 && reg < 0x0405 + 25) {
        const int g = (reg - 0x0405) / 5, kind = (reg - 0x0405) % 5;
        if (kind == 0) {
            m_turnOff[g] = v[0];
            std::snprintf(line, sizeof line, "turn-off-delay group=%d seconds=%u", g, v[0]);
            return line;
        }
        if (kind == 1) {
            m_turnOn[g] = v[0];
            std::snprintf(line, sizeof line, "turn-on-delay group=%d seconds=%u", g, v[0]);
            return line;
        }
        if (kind == 2 && v.size() >= 2) {
            m_stayOff[g] = static_cast<uint32_t>(v[0]) << 16 | v[1];
            std::snprintf(line, sizeof line, "stay-off-delay group=%d seconds=%u", g, m_stayOff[g]);
            return line;
        }
    }
    if (reg == 0x0602 && v.size() >= 2) {
        // Bits 8..11 of v[0] select groups, and the lowest selected group supplies both delays; a
        // group with no delay stored gives 0. Command 0x01 cancels only a pending off. For 0xD0 or
        // 0xC8 with an off delay of 30, an on delay of 5 and now 100, the output goes off at 130
        // and comes back at 140, once mains is present. Other commands are only logged.
        const unsigned groups = (v[0] >> 8) & 0x0F, command = v[0] & 0xFF;
        int firstGroup = -1;
        for (int g = 0; g < 5; ++g)
            if ((groups >> g) & 1) {
                firstGroup = g;
                break;
            }
        const uint16_t delay = firstGroup >= 0 && m_turnOff.count(firstGroup) ? m_turnOff[firstGroup] : 0;
        const uint16_t onDelay = firstGroup >= 0 && m_turnOn.count(firstGroup) ? m_turnOn[firstGroup] : 0;
        if (command == 0x01) {
            m_offAt = -1;
        } else if (command == 0xD0 || command == 0xC8) {
            m_offAt = now + delay;
            m_onAt = m_offAt + std::max<double>(10, onDelay);
            m_returnWithMains = true;
        }
        std::snprintf(line, sizeof line, "outlet-command first=0x%02X command=0x%02X", (v[0] >> 8) & 0xFF, command);
        return line;
    }
    if (reg == 0x0604) {
        // Turning the output off also drops a pending turn-on. Values other than 2 and 4 change
        // nothing and log "?".
        if (v[0] == 2) {
            m_outputOn = false;
            m_onAt = -1;
        } else if (v[0] == 4) {
            m_outputOn = true;
        }
        std::snprintf(line, sizeof line, "output %s", v[0] == 2 ? "off" : v[0] == 4 ? "on" : "?");
        return line;
    }
    // Both of these writes also fall through to the generic log line.
    if (reg == 0x0606)
        m_calibration = 1;
    if (reg == 0x0253)
        m_o.batteryDays = v[0];
    std::snprintf(line, sizeof line, "write register=0x%04X value=%u", reg, v[0]);
    return line;
}

// Only the first two words are read. Apart from "mains", commands change their value without
// advancing time. std::stod accepts a leading number, so "12abc" sets 12. Errors come back as
// "ERR" text, and no exception leaves this method.
std::string ModbusUpsModel::Control(const std::string& line, double now) {
    std::istringstream in(line);
    std::string cmd, arg;
    in >> cmd >> arg;
    auto number = [&](double& target) {
        try {
            target = std::stod(arg);
            return std::string("OK");
        } catch (...) {
            return std::string("ERR number expected");
        }
    };
    if (cmd == "mains") {
        if (arg != "on" && arg != "off")
            return "ERR mains on|off";
        Advance(now);
        m_mains = arg == "on";
        // Once mains has been off, register 2 reports an outage from then on, even after mains
        // returns.
        if (!m_mains)
            m_everOnBattery = true;
        return "OK mains " + arg;
    }
    if (cmd == "charge")
        return number(m_o.charge);
    if (cmd == "temp")
        return number(m_o.temperature);
    if (cmd == "load")
        return number(m_o.load);
    if (cmd == "voltage")
        return number(m_o.voltage);
    if (cmd == "groups") {
        try {
            // The argument is parsed as hex, and a value wider than 16 bits is cut by the cast.
            m_o.relayConfig = static_cast<uint16_t>(std::stoul(arg, nullptr, 16));
            return "OK";
        } catch (...) {
            return "ERR hex expected";
        }
    }
    if (cmd == "cal") {
        // Any argument other than "on" clears calibration.
        m_calibration = arg == "on" ? 1 : 0;
        return "OK";
    }
    if (cmd == "status")
        return "OK " + Status();
    return "ERR unknown command";
}

std::string ModbusUpsModel::Status() const {
    char line[200];
    std::snprintf(line, sizeof line, "mains=%s output=%s charge=%.1f load=%.1f temp=%.1f groups=0x%02X",
                  m_mains ? "on" : "off", m_outputOn ? "on" : "off", m_o.charge, m_o.load, m_o.temperature,
                  m_o.relayConfig);
    return line;
}

} // namespace zentrova::modbussim
