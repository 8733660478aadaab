#pragma once
// The texts a person sees for the code values of TUpsState: the cause of the last transfer to
// battery, the UPS's own configuration codes, the battery health and the ModBus status bits. The
// console's state view and the command-line client show the same words from this one table.
#include "shared/Records.h"

#include <string>
#include <vector>

namespace zentrova {

// The cause of the last transfer to battery; empty for a code above 7.
std::string FaulInfoText(int code);
// "Интервал самотестирования", "Звуковое предупреждение при сбое питания" and "Чувствительность к
// сбоям": the text of a code, or nullptr for a code outside the table (the console then leaves its
// field as it was).
const char* SelfTestText(int code);
const char* SoundAlarmText(int code);
const char* FaulSensibilityText(int code);
// The battery health as the console's status bar shows it: two hexadecimal digits ("0A").
std::string BatteryHealthText(int code);

// One line of the additional information for a set bit of a ModBus status word.
struct StatusBitText {
    const char* word; // the TUpsState field
    int bit;          // 0 = least significant
    const char* text;
};
// The texts of every set bit that has one, in the console's order. Only ModBus lines
// (UpsConnectType 4) fill these words.
std::vector<StatusBitText> SetStatusBits(const TUpsState& state);

} // namespace zentrova
