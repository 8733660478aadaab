/*
 * Reads values out of ModBus read answers and converts register encodings to and from text. It
 * handles register words, fixed-point numbers scaled by powers of two, CP1251 text spread over
 * registers, and dates held as days since 1 January 2000.
 */
#include "shared/ModbusRegisters.h"

#include "shared/Cp1251.h"
#include "shared/TextUtils.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace zentrova {

uint16_t ModbusRegisters::FirstRegister(const TBytes& answer, int count) {
    // The first register follows address, function and byte count at bytes 3 and 4; an answer too
    // short for it gives 0.
    if (count < 5)
        return 0;
    return static_cast<uint16_t>(answer[3] * 256 + answer[4]);
}

uint16_t ModbusRegisters::SecondRegister(const TBytes& answer, int count) {
    if (count <= 6)
        return 0;
    return static_cast<uint16_t>(answer[5] * 256 + answer[6]);
}

double ModbusRegisters::Scaled(uint16_t v, bool isSigned, int power) {
    // Divides by 2 to the given power and rounds to two places: 1000 with power 3 gives 125.00.
    const double scale = std::ldexp(1.0, power);
    double r = (isSigned && (v & 0x8000)) ? -((v ^ 0xFFFF) / scale) : v / scale;
    return std::round(r * 100.0) / 100.0;
}

double ModbusRegisters::ScaledRegister(const TBytes& answer, int count, bool isSigned, int power) {
    return Scaled(FirstRegister(answer, count), isSigned, power);
}

std::string ModbusRegisters::RegistersToText(const TBytes& answer, int count) {
    if (count <= 3 || count > static_cast<int>(answer.size()))
        return {};
    const int byteCount = answer[2];
    if (byteCount >= 80)
        return {};
    std::string text;
    // Only the bytes that arrived and fit the buffer are read, whatever the byte count claims.
    for (int i = 3; i < 3 + byteCount && i < count && i < static_cast<int>(answer.size()); ++i) {
        const uint8_t c = answer[i];
        const bool keep = c == ' ' || c == '-' || c == '.' || c == '_' || (c >= '0' && c <= '9') ||
                          (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0xC0;
        text.push_back(keep ? static_cast<char>(c) : ' ');
    }
    return Cp1251ToUtf8(Trim(text));
}

namespace {

constexpr std::chrono::sys_days kEpoch = std::chrono::year{2000} / 1 / 1;

} // namespace

std::string ModbusRegisters::DaysToDateText(uint16_t days) {
    // Day 0 gives 01/01/00 and day 31 gives 01/02/00; the year is written modulo 100.
    const std::chrono::year_month_day ymd{kEpoch + std::chrono::days{days}};
    char text[16];
    std::snprintf(text, sizeof text, "%02u/%02u/%02d", static_cast<unsigned>(ymd.day()),
                  static_cast<unsigned>(ymd.month()), static_cast<int>(ymd.year()) % 100);
    return text;
}

std::optional<uint16_t> ModbusRegisters::DateTextToDays(const std::string& text) {
    // A missing or unparsable field falls back to day 1, month 1 or year 24, and 2000 is added to
    // the year.
    auto field = [&](int n, int fallback) {
        int v = 0;
        return ParseInt(Trim(SplitField(text, n, '/')), v) ? v : fallback;
    };
    const int day = field(1, 1), month = field(2, 1), year = field(3, 24) + 2000;
    if (day < 1 || day > 31 || month < 1 || month > 12)
        return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                          std::chrono::day{static_cast<unsigned>(day)}};
    // Days that do not exist, such as 30/02/21, are rejected here, and the next check keeps only
    // counts that fit 16 bits.
    if (!ymd.ok())
        return std::nullopt;
    const long long days = (std::chrono::sys_days{ymd} - kEpoch).count();
    if (days < 0 || days > 0xFFFF)
        return std::nullopt;
    return static_cast<uint16_t>(days);
}

// 0 gives 5 and values above 30 give 0; 3 to 8, 9 to 12 and 13 to 30 each share one result.
uint8_t ModbusRegisters::FaulCode(uint16_t v) {
    if (v == 1)
        return 2;
    if (v == 2)
        return 3;
    if (v >= 3 && v <= 8)
        return 4;
    if (v == 0)
        return 5;
    if (v >= 9 && v <= 12)
        return 6;
    if (v >= 13 && v <= 30)
        return 7;
    return 0;
}

} // namespace zentrova
