#pragma once
// The register values of a ModBus UPS's read answers (slave, function, byte count, data, CRC):
// scaled numbers, texts, the low word of two-register values, dates as days since 1 January 2000,
// and the cause of the last transfer to battery. Every decoder reads only within the count of
// bytes received and gives its neutral result when the answer is too short.
#include "shared/ModbusFrame.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova {

class ModbusRegisters {
public:
    // Bytes 3 and 4; 0 when fewer than 5 bytes came.
    static uint16_t FirstRegister(const TBytes& answer, int count);
    // The low word of a two-register value (bytes 5 and 6); 0 unless more than 6 bytes came.
    static uint16_t SecondRegister(const TBytes& answer, int count);
    // FirstRegister over 2^power, signed values as the negated complement; two decimals.
    static double ScaledRegister(const TBytes& answer, int count, bool isSigned, int power);
    static double Scaled(uint16_t value, bool isSigned, int power);
    // The data bytes as text: a space, "-", ".", digits, Latin letters, "_" and 0xC0 ... 0xFF are
    // kept, other bytes become spaces; trimmed; Windows-1251 turned into UTF-8. Empty when fewer
    // than 4 bytes came or the byte count is 80 or more.
    static std::string RegistersToText(const TBytes& answer, int count);
    // Days since 1 January 2000 as "dd/mm/yy".
    static std::string DaysToDateText(uint16_t days);
    // "dd/mm/yy" to days since 1 January 2000; a field that is not a number counts as 1, 1, 24;
    // nothing when the day and month make no date (or the date is outside the register's range).
    static std::optional<uint16_t> DateTextToDays(const std::string& text);
    // The fault-cause code (as the smart protocol's) of register 2.
    static uint8_t FaulCode(uint16_t value);
};

} // namespace zentrova
