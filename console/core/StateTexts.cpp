#include "console/core/StateTexts.h"

#include "shared/TextUtils.h"

#include <cstdio>
#include <cstring>

namespace zentrova::console {
namespace {

struct BitText {
    uint16_t TUpsState::*word;
    int bit;
    const char* text;
};

// In output order.
const BitText kBitTexts[] = {
    {&TUpsState::UPSStatus_BF, 13, "- ИБП работает в энергосберегающем режиме;"},
    {&TUpsState::GeneralError_BF, 0, "- перепутана полярность батареи;"},
    {&TUpsState::GeneralError_BF, 1, "- EEPROM повреждена;"},
    {&TUpsState::GeneralError_BF, 2, "- DC конвертер поврежден;"},
    {&TUpsState::GeneralError_BF, 3, "- сбой логики;"},
    {&TUpsState::GeneralError_BF, 4, "- сбой процессора;"},
    {&TUpsState::GeneralError_BF, 5, "- сбой передней панели;"},
    {&TUpsState::GeneralError_BF, 7, "- выполнено аварийное отключение;"},
    {&TUpsState::PowerSystemError_BF, 0, "- ИБП перегружен;"},
    {&TUpsState::PowerSystemError_BF, 1, "- короткое замыкание нагрузки;"},
    {&TUpsState::PowerSystemError_BF, 2, "- слишком высокое напряжение нагрузки;"},
    {&TUpsState::PowerSystemError_BF, 4, "- ИБП перегрелся;"},
    {&TUpsState::PowerSystemError_BF, 5, "- реле нагрузки неисправно;"},
    {&TUpsState::PowerSystemError_BF, 6, "- AVR реле неисправно;"},
    {&TUpsState::PowerSystemError_BF, 7, "- PFC реле неисправно;"},
    {&TUpsState::PowerSystemError_BF, 8, "- выходное реле неисправно;"},
    {&TUpsState::PowerSystemError_BF, 9, "- Bypass реле неисправно;"},
    {&TUpsState::PowerSystemError_BF, 12, "- перенапряжение DC шины;"},
    {&TUpsState::PowerSystemError_BF, 13, "- инвертер неисправен;"},
    {&TUpsState::BatterySystemError_BF, 0, "- батарея отключена;"},
    {&TUpsState::BatterySystemError_BF, 1, "- слишком высокое напряжение батареи;"},
    {&TUpsState::BatterySystemError_BF, 2, "- батарея требует замены;"},
    {&TUpsState::BatterySystemError_BF, 3, "- перегрев батареи;"},
    {&TUpsState::BatterySystemError_BF, 4, "- зарядное устройство неисправно;"},
    {&TUpsState::BatterySystemError_BF, 5, "- датчик температуры батареи неисправен;"},
    {&TUpsState::BatterySystemError_BF, 6, "- ошибка шины батареи;"},
    {&TUpsState::RunTimeCalibrationStatus_BF, 0, "- ожидается калибровка;"},
    {&TUpsState::RunTimeCalibrationStatus_BF, 1, "- выполняется калибровка;"},
    {&TUpsState::RunTimeCalibrationStatus_BF, 2, "- калибровка успешно завершена;"},
    {&TUpsState::RunTimeCalibrationStatus_BF, 3, "- сбой калибровки;"},
    {&TUpsState::RunTimeCalibrationStatus_BF, 4, "- калибровка отменена;"},
    {&TUpsState::RunTimeCalibrationStatus_BF, 5, "- калибровка отменена;"},
    {&TUpsState::LifeTimeStatus_BF, 1, "- срок эксплуатации ИБП завершается;"},
    {&TUpsState::LifeTimeStatus_BF, 2, "- срок эксплуатации ИБП закончился;"},
    {&TUpsState::InputStatus_BF, 0, "- входное напряжение и частота в норме;"},
    {&TUpsState::InputStatus_BF, 1, "- ожидание стабилизации входного напряжения и частоты;"},
    {&TUpsState::InputStatus_BF, 2, "- входное напряжение слишком низкое;"},
    {&TUpsState::InputStatus_BF, 3, "- входное напряжение слишком высокое;"},
    {&TUpsState::InputStatus_BF, 4, "- искажение формы входного сигнала;"},
    {&TUpsState::InputStatus_BF, 7, "- частота входного сигнала слишком низкая;"},
    {&TUpsState::InputStatus_BF, 8, "- частота входного сигнала слишком высокая;"},
    {&TUpsState::ReplaceBatteryTestStatua_BF, 1, "- выполняется тест замены батареи;"},
    {&TUpsState::ReplaceBatteryTestStatua_BF, 2, "- батарея исправна или успешно заменена;"},
    {&TUpsState::ReplaceBatteryTestStatua_BF, 3, "- сбой замены батарей;"},
};

constexpr uint16_t TUpsState::*kWords[8] = {
    &TUpsState::UPSStatus_BF,
    &TUpsState::GeneralError_BF,
    &TUpsState::PowerSystemError_BF,
    &TUpsState::BatterySystemError_BF,
    &TUpsState::RunTimeCalibrationStatus_BF,
    &TUpsState::LifeTimeStatus_BF,
    &TUpsState::InputStatus_BF,
    &TUpsState::ReplaceBatteryTestStatua_BF,
};

template <size_t N>
std::optional<std::string> FromTable(const char* const (&table)[N], int code) {
    if (code < 0 || static_cast<size_t>(code) >= N)
        return std::nullopt;
    return std::string(table[code]);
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
    return FromTable(kTexts, code).value_or("");
}

std::optional<std::string> SelfTestText(int code) {
    static const char* const kTexts[] = {"Не определен",
                                         "Не проводить",
                                         "При включении",
                                         "При включении и каждую неделю",
                                         "При включении и каждые две недели",
                                         "Не проводить"};
    return FromTable(kTexts, code);
}

std::optional<std::string> SoundAlarmText(int code) {
    static const char* const kTexts[] = {"Не определено", "Через 5 с после пропадания сети",
                                         "Через 30 с после пропадания сети", "При разряде батарей",
                                         "Не подавать сигнал"};
    return FromTable(kTexts, code);
}

std::optional<std::string> FaulSensibilityText(int code) {
    static const char* const kTexts[] = {"Не определена", "Высокая", "Средняя", "Низкая", "Автоподстройка"};
    return FromTable(kTexts, code);
}

std::vector<std::string> MemoInfoLines(const TUpsState& state) {
    std::vector<std::string> lines{"Причина последнено сбоя:" + FaulInfoText(state.FaulInfo)};
    if (state.UpsConnectType == 4) {
        lines.emplace_back("Дополнительная информация:");
        for (const BitText& b : kBitTexts)
            if (IsBitSet(state.*(b.word), b.bit))
                lines.emplace_back(b.text);
    }
    return lines;
}

bool MemoInfoMemory::Changed(int slot, const TUpsState& state) {
    uint16_t words[8];
    for (int i = 0; i < 8; ++i)
        words[i] = state.*kWords[i];
    bool changed = !m_valid || m_slot != slot || m_connectType != state.UpsConnectType ||
                   m_faulInfo != state.FaulInfo || std::memcmp(words, m_words, sizeof words) != 0;
    m_valid = true;
    m_slot = slot;
    m_connectType = state.UpsConnectType;
    m_faulInfo = state.FaulInfo;
    std::memcpy(m_words, words, sizeof words);
    return changed;
}

std::string CountersText(int total, int online) {
    return "Всего/онлайн: " + std::to_string(total) + "/" + std::to_string(online);
}

std::string BatteryHealthText(int batteryHealth) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", batteryHealth & 0xFF);
    return std::string("Оценка батарей: ") + hex;
}

} // namespace zentrova::console
