/*
 * Turns TUpsState's numeric codes and status bits into display texts. Lookup indexes fixed arrays
 * by code and gives null outside their range. The four code functions use it, and FaulInfoText
 * turns null into an empty string. SetStatusBits walks kStatusBits in order, reads each entry's
 * word by name through Word, and keeps the entries whose bit IsBitSet reports as set, so the
 * result follows the table's order.
 */
#include "shared/UpsCodeTexts.h"

#include "shared/TextUtils.h"

#include <cstdio>
#include <iterator>

namespace zentrova {
namespace {

// N is deduced from the array, so adding a text widens the range with no count to update. Negative
// codes are rejected before the cast to size_t. For example, with five texts, code 4 gives the
// last one, and 5 or -1 give null.
template <size_t N>
const char* Lookup(const char* const (&table)[N], int code) {
    return code >= 0 && static_cast<size_t>(code) < N ? table[code] : nullptr;
}

// Each entry names a TUpsState field as text, a bit number and its line. The array order is the
// output order, and a set bit without an entry shows nothing. Each field name has to be one Word
// tests for.
constexpr StatusBitText kStatusBits[] = {
    {"UPSStatus_BF", 13, "- ИБП работает в энергосберегающем режиме;"},
    {"GeneralError_BF", 0, "- перепутана полярность батареи;"},
    {"GeneralError_BF", 1, "- EEPROM повреждена;"},
    {"GeneralError_BF", 2, "- DC конвертер поврежден;"},
    {"GeneralError_BF", 3, "- сбой логики;"},
    {"GeneralError_BF", 4, "- сбой процессора;"},
    {"GeneralError_BF", 5, "- сбой передней панели;"},
    {"GeneralError_BF", 7, "- выполнено аварийное отключение;"},
    {"PowerSystemError_BF", 0, "- ИБП перегружен;"},
    {"PowerSystemError_BF", 1, "- короткое замыкание нагрузки;"},
    {"PowerSystemError_BF", 2, "- слишком высокое напряжение нагрузки;"},
    {"PowerSystemError_BF", 4, "- ИБП перегрелся;"},
    {"PowerSystemError_BF", 5, "- реле нагрузки неисправно;"},
    {"PowerSystemError_BF", 6, "- AVR реле неисправно;"},
    {"PowerSystemError_BF", 7, "- PFC реле неисправно;"},
    {"PowerSystemError_BF", 8, "- выходное реле неисправно;"},
    {"PowerSystemError_BF", 9, "- Bypass реле неисправно;"},
    {"PowerSystemError_BF", 12, "- перенапряжение DC шины;"},
    {"PowerSystemError_BF", 13, "- инвертер неисправен;"},
    {"BatterySystemError_BF", 0, "- батарея отключена;"},
    {"BatterySystemError_BF", 1, "- слишком высокое напряжение батареи;"},
    {"BatterySystemError_BF", 2, "- батарея требует замены;"},
    {"BatterySystemError_BF", 3, "- перегрев батареи;"},
    {"BatterySystemError_BF", 4, "- зарядное устройство неисправно;"},
    {"BatterySystemError_BF", 5, "- датчик температуры батареи неисправен;"},
    {"BatterySystemError_BF", 6, "- ошибка шины батареи;"},
    {"RunTimeCalibrationStatus_BF", 0, "- ожидается калибровка;"},
    {"RunTimeCalibrationStatus_BF", 1, "- выполняется калибровка;"},
    {"RunTimeCalibrationStatus_BF", 2, "- калибровка успешно завершена;"},
    {"RunTimeCalibrationStatus_BF", 3, "- сбой калибровки;"},
    {"RunTimeCalibrationStatus_BF", 4, "- калибровка отменена;"},
    {"RunTimeCalibrationStatus_BF", 5, "- калибровка отменена;"},
    {"LifeTimeStatus_BF", 1, "- срок эксплуатации ИБП завершается;"},
    {"LifeTimeStatus_BF", 2, "- срок эксплуатации ИБП закончился;"},
    {"InputStatus_BF", 0, "- входное напряжение и частота в норме;"},
    {"InputStatus_BF", 1, "- ожидание стабилизации входного напряжения и частоты;"},
    {"InputStatus_BF", 2, "- входное напряжение слишком низкое;"},
    {"InputStatus_BF", 3, "- входное напряжение слишком высокое;"},
    {"InputStatus_BF", 4, "- искажение формы входного сигнала;"},
    {"InputStatus_BF", 7, "- частота входного сигнала слишком низкая;"},
    {"InputStatus_BF", 8, "- частота входного сигнала слишком высокая;"},
    {"ReplaceBatteryTestStatua_BF", 1, "- выполняется тест замены батареи;"},
    {"ReplaceBatteryTestStatua_BF", 2, "- батарея исправна или успешно заменена;"},
    {"ReplaceBatteryTestStatua_BF", 3, "- сбой замены батарей;"},
};

// Chooses the field by comparing names as strings; any name matching none of the first seven gives
// ReplaceBatteryTestStatua_BF.
uint16_t Word(const TUpsState& s, std::string_view name) {
    if (name == "UPSStatus_BF")
        return s.UPSStatus_BF;
    if (name == "GeneralError_BF")
        return s.GeneralError_BF;
    if (name == "PowerSystemError_BF")
        return s.PowerSystemError_BF;
    if (name == "BatterySystemError_BF")
        return s.BatterySystemError_BF;
    if (name == "RunTimeCalibrationStatus_BF")
        return s.RunTimeCalibrationStatus_BF;
    if (name == "LifeTimeStatus_BF")
        return s.LifeTimeStatus_BF;
    if (name == "InputStatus_BF")
        return s.InputStatus_BF;
    return s.ReplaceBatteryTestStatua_BF;
}

} // namespace

std::string FaulInfoText(int code) {
    static const char* const kTexts[] = {
        "Не известна.",
        "Отключение напряжения сети.",
        "Слишком высокое напряжение сети.",
        "Слишком низкое напряжение сети.",
        "Отключение напряжения сети.",
        "Небыло перехода на батарею.",
        "Переход по команде пользователя.",
        "Причина не установлена.",
    };
    // Codes 0 to 7 each have a text; for example, code 3 gives the fourth entry, while 8 or any
    // negative code gives the empty string.
    const char* text = Lookup(kTexts, code);
    return text ? text : "";
}

const char* SelfTestText(int code) {
    static const char* const kTexts[] = {
        "Не определен",
        "Не проводить",
        "При включении",
        "При включении и каждую неделю",
        "При включении и каждые две недели",
        "Не проводить",
    };
    // Codes 0 to 5 have texts, and any other code gives null.
    return Lookup(kTexts, code);
}

const char* SoundAlarmText(int code) {
    static const char* const kTexts[] = {
        "Не определено",
        "Через 5 с после пропадания сети",
        "Через 30 с после пропадания сети",
        "При разряде батарей",
        "Не подавать сигнал",
    };
    // Codes 0 to 4 have texts, and any other code gives null.
    return Lookup(kTexts, code);
}

const char* FaulSensibilityText(int code) {
    static const char* const kTexts[] = {"Не определена", "Высокая", "Средняя", "Низкая", "Автоподстройка"};
    // Codes 0 to 4 have texts, and any other code gives null.
    return Lookup(kTexts, code);
}

std::string BatteryHealthText(int code) {
    char buf[8];
    // Only the low byte is shown, as two upper-case hex digits: 10 gives "0A", and 300 gives "2C"
    // (300 & 0xFF is 44). The buffer holds both digits and the terminator.
    std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(code & 0xFF));
    return buf;
}

std::vector<StatusBitText> SetStatusBits(const TUpsState& state) {
    std::vector<StatusBitText> out;
    // Every entry is tested against the current state, so a state whose words are all zero gives
    // an empty list.
    for (const auto& b : kStatusBits)
        if (IsBitSet(Word(state, b.word), b.bit))
            out.push_back(b);
    return out;
}

} // namespace zentrova
