/*
 * Formats TUpsState in four ways. The raw forms walk one table built by Rows, where each row holds
 * the record's field name, a Russian label, a kind, and the value widened to uint32_t or held as
 * text; the text and JSON forms render the same rows by kind. The readable forms start from
 * StatusText, built on StatusWords. Only when the data is ready do they list StateValues, skipping
 * entries meant only for NUT, and add the set status bits for connection type 4.
 */
#include "tools/zentrovactl/StateFormat.h"

#include "shared/JsonText.h"
#include "shared/UpsCodeTexts.h"

#include <cstdio>
#include <iterator>
#include <sstream>
#include <vector>

namespace zentrova::ctl {
namespace {

const char* YesNo(bool b) {
    return b ? "да" : "нет";
}

// Four upper-case hex digits after "0x", so 161 becomes "0x00A1". The 8-byte buffer holds those
// six characters and the terminating NUL.
std::string Hex4(uint16_t word) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", word);
    return buf;
}

// One table drives both forms, so the text and the JSON never disagree about a field.
struct Row {
    const char* field;
    const char* label;
    // Flag prints да/нет or true/false, Number prints the integer, Hundredths prints a decimal,
    // Text prints the string, and Word prints hex in text but a plain decimal in JSON.
    enum Kind { Flag, Number, Hundredths, Text, Word } kind;
    const char* unit;
    // The value widened to 32 bits; it is 0 for Text rows, which carry their value in text.
    uint32_t number;
    // For Text rows this is the value; for other rows it is an optional decoded description, shown
    // in parentheses in the text form.
    std::string text;
};

// Rebuilt on every call, and its order is the output order.
std::vector<Row> Rows(const TUpsState& s) {
    return {
        {"DataInUpsStateIsReady", "Данные готовы", Row::Flag, "", s.DataInUpsStateIsReady, ""},
        {"UpsServerReady", "Сервер агента работает", Row::Flag, "", s.UpsServerReady, ""},
        {"UPSReady", "Связь с ИБП", Row::Flag, "", s.UPSReady, ""},
        {"UpsConnectType", "Подключение", Row::Number, "", s.UpsConnectType, ConnectTypeText(s.UpsConnectType)},
        {"UpsModel", "Модель", Row::Text, "", 0, s.UpsModel.Load()},
        {"SerialUPS", "Серийный номер", Row::Text, "", 0, s.SerialUPS.Load()},
        {"CrDate", "Дата изготовления", Row::Text, "", 0, s.CrDate.Load()},
        {"BatChDate", "Дата замены батарей", Row::Text, "", 0, s.BatChDate.Load()},
        {"LedPowerOk", "Питание от сети", Row::Flag, "", s.LedPowerOk, ""},
        {"LedOnBattery", "Питание от батарей", Row::Flag, "", s.LedOnBattery, ""},
        {"LedCalibration", "Калибровка", Row::Flag, "", s.LedCalibration, ""},
        {"LedLoBattery", "Батарея разряжена", Row::Flag, "", s.LedLoBattery, ""},
        {"LedSmartTrim", "Понижение напряжения", Row::Flag, "", s.LedSmartTrim, ""},
        {"LedSmartBoost", "Повышение напряжения", Row::Flag, "", s.LedSmartBoost, ""},
        {"LedOverLoad", "Перегрузка", Row::Flag, "", s.LedOverLoad, ""},
        {"LedReplaceBattery", "Требуется замена батарей", Row::Flag, "", s.LedReplaceBattery, ""},
        {"InVoltage_", "Вход", Row::Hundredths, "В", s.InVoltage_, ""},
        {"OutVoltage_", "Выход", Row::Hundredths, "В", s.OutVoltage_, ""},
        {"Frequency", "Частота сети", Row::Number, "Гц", s.Frequency, ""},
        {"Loading_", "Нагрузка", Row::Hundredths, "%", s.Loading_, ""},
        {"BatteryCharge", "Заряд батарей", Row::Number, "%", s.BatteryCharge, ""},
        {"BatteryVoltage", "Напряжение батарей", Row::Hundredths, "В", s.BatteryVoltage, ""},
        {"Temperature_", "Температура", Row::Hundredths, "°C", s.Temperature_, ""},
        {"MaxTimeWork", "Время работы от батарей", Row::Number, "мин", s.MaxTimeWork, ""},
        {"FaulInfo", "Причина последнего перехода на батареи", Row::Number, "", s.FaulInfo, FaulInfoText(s.FaulInfo)},
        {"BatteryHealth", "Оценка качества батарей", Row::Number, "", s.BatteryHealth, ""},
        {"HiFaulVoltage", "Верхний порог перехода на батареи", Row::Number, "В", s.HiFaulVoltage, ""},
        {"LoFaulVoltage", "Нижний порог перехода на батареи", Row::Number, "В", s.LoFaulVoltage, ""},
        {"SelfTest", "Интервал самотестирования (код)", Row::Number, "", s.SelfTest, ""},
        {"SoundAlarm", "Звуковой сигнал (код)", Row::Number, "", s.SoundAlarm, ""},
        {"ChargeForPowerOn", "Заряд для включения", Row::Number, "%", s.ChargeForPowerOn, ""},
        {"PowerOnDelay", "Задержка включения", Row::Number, "с", s.PowerOnDelay, ""},
        {"FaulSensibility", "Чувствительность (код)", Row::Number, "", s.FaulSensibility, ""},
        {"FullDischargeAlarm", "Предупреждение о разряде батарей", Row::Number, "", s.FullDischargeAlarm, ""},
        {"EventPowerFault", "Событие: сбой питания", Row::Flag, "", s.EventPowerFault, ""},
        {"EventOwerHeat", "Событие: перегрев", Row::Flag, "", s.EventOwerHeat, ""},
        {"EventPlanner", "Событие планировщика", Row::Flag, "", s.EventPlanner, ""},
        {"PlannerEventType", "Вид события планировщика", Row::Number, "", s.PlannerEventType, ""},
        {"UserCommandToEventPowerFault", "Ответ на сбой питания", Row::Number, "", s.UserCommandToEventPowerFault, ""},
        {"UserCommandToEventOverHeat", "Ответ на перегрев", Row::Number, "", s.UserCommandToEventOverHeat, ""},
        {"UserCommandToEventPlanner", "Ответ на событие планировщика", Row::Number, "", s.UserCommandToEventPlanner,
         ""},
        {"UPSStatus_BF", "ModBus: состояние", Row::Word, "", s.UPSStatus_BF, ""},
        {"GeneralError_BF", "ModBus: общие ошибки", Row::Word, "", s.GeneralError_BF, ""},
        {"PowerSystemError_BF", "ModBus: ошибки питания", Row::Word, "", s.PowerSystemError_BF, ""},
        {"BatterySystemError_BF", "ModBus: ошибки батарей", Row::Word, "", s.BatterySystemError_BF, ""},
        {"RunTimeCalibrationStatus_BF", "ModBus: калибровка", Row::Word, "", s.RunTimeCalibrationStatus_BF, ""},
        {"LifeTimeStatus_BF", "ModBus: срок службы", Row::Word, "", s.LifeTimeStatus_BF, ""},
        {"InputStatus_BF", "ModBus: вход", Row::Word, "", s.InputStatus_BF, ""},
        {"ReplaceBatteryTestStatua_BF", "ModBus: тест замены батарей", Row::Word, "", s.ReplaceBatteryTestStatua_BF,
         ""},
    };
}

} // namespace

std::string FormatRawStateText(const TUpsState& state) {
    std::ostringstream out;
    for (const Row& r : Rows(state)) {
        out << r.label << ": ";
        switch (r.kind) {
        case Row::Flag:
            // Any non-zero value counts as да.
            out << YesNo(r.number != 0);
            break;
        case Row::Number:
            out << r.number;
            break;
        case Row::Hundredths:
            out << Hundredths(r.number);
            break;
        case Row::Text:
            out << r.text;
            break;
        case Row::Word:
            // The cast keeps the low 16 bits for the four-digit hex form.
            out << Hex4(static_cast<uint16_t>(r.number));
            break;
        }
        if (*r.unit)
            out << ' ' << r.unit;
        // Adds the decoded code text for rows that carry one (UpsConnectType, FaulInfo) after the
        // unit, as in "Подключение: 4 (...)". Text rows are skipped, since their text is already
        // the value.
        if (r.kind != Row::Text && !r.text.empty())
            out << " (" << r.text << ')';
        out << '\n';
    }
    return out.str();
}

std::string FormatRawStateJson(const TUpsState& state) {
    std::ostringstream out;
    out << "{";
    // Tracks the first key so that commas go only between entries and the object never has a
    // trailing comma.
    bool first = true;
    for (const Row& r : Rows(state)) {
        out << (first ? "\n  " : ",\n  ") << JsonQuote(r.field) << ": ";
        first = false;
        switch (r.kind) {
        case Row::Flag:
            out << (r.number != 0 ? "true" : "false");
            break;
        case Row::Number:
        // Word rows go out as their decimal number, not in the hex form of the text output.
        case Row::Word:
            out << r.number;
            break;
        case Row::Hundredths:
            out << Hundredths(r.number);
            break;
        case Row::Text:
            out << JsonQuote(r.text);
            break;
        }
    }
    out << "\n}\n";
    return out.str();
}

namespace {

// Maps a word from StatusWords to the Russian phrase used in the status line.
struct StatusWord {
    const char* word;
    const char* text;
};

constexpr StatusWord kStatusWords[] = {
    {"OL", "от сети"},
    {"OB", "от батарей"},
    {"LB", "батарея разряжена"},
    {"OVER", "аварийное состояние (перегрузка или перегрев)"},
    {"RB", "требуется замена батарей"},
    {"CAL", "калибровка"},
    {"TRIM", "понижение напряжения"},
    {"BOOST", "повышение напряжения"},
    {"NOLINK", "нет связи с ИБП"},
    {"NODATA", "агент ещё не опросил ИБП"},
};

// An unknown word yields an empty string.
const char* StatusWordText(const std::string& word) {
    for (const auto& w : kStatusWords)
        if (word == w.word)
            return w.text;
    return "";
}

// Only connection type 4 gets the block of set status bits in the readable forms.
bool IsModbus(const TUpsState& s) {
    return s.UpsConnectType == 4;
}

} // namespace

// Joins the phrases with ", ". When StatusWords yields no word, the line falls back to a fixed
// phrase.
std::string StatusText(const TUpsState& state) {
    std::string out;
    for (const auto& w : StatusWords(state))
        out += (out.empty() ? "" : ", ") + std::string(StatusWordText(w));
    return out.empty() ? "связь с ИБП есть, режим не определён" : out;
}

std::string FormatStateText(const TUpsState& state, const std::string& readAt) {
    std::ostringstream out;
    out << "Состояние: " << StatusText(state) << " (данные на " << readAt << ")\n";
    // Without ready data, only the status line is printed. The early return also keeps the
    // status-bit block below from appearing.
    if (!state.DataInUpsStateIsReady)
        return out.str();
    for (const auto& v : StateValues(state)) {
        if (v.audience == StateValue::NutOnly)
            continue;
        out << v.name << ": ";
        // Only the value "1" shows as да; any other value shows нет.
        if (v.kind == StateValue::Flag)
            out << YesNo(v.value == "1");
        else
            out << v.value;
        if (!v.unit.empty())
            out << ' ' << v.unit;
        out << '\n';
    }
    if (IsModbus(state)) {
        out << "Дополнительная информация:\n";
        for (const auto& b : SetStatusBits(state))
            out << b.text << '\n';
    }
    return out.str();
}

// Keys come in this order: time, data_ready, status, the values, then the optional modbus.info and
// units. When data is not ready, values stays empty, so the output has the three leading keys and
// an empty units object.
std::string FormatStateJson(const TUpsState& state, const std::string& readAt) {
    std::ostringstream out;
    out << "{\n  \"time\": " << JsonQuote(readAt)
        << ",\n  \"data_ready\": " << (state.DataInUpsStateIsReady ? "true" : "false")
        << ",\n  \"status\": " << JsonQuote(StatusText(state));
    std::vector<StateValue> values = state.DataInUpsStateIsReady ? StateValues(state) : std::vector<StateValue>{};
    for (const auto& v : values) {
        if (v.audience == StateValue::NutOnly)
            continue;
        out << ",\n  " << JsonQuote(v.name) << ": ";
        switch (v.kind) {
        case StateValue::Flag:
            out << (v.value == "1" ? "true" : "false");
            break;
        // Number and Decimal2 values are written unquoted, as StateValues spells them.
        case StateValue::Number:
        case StateValue::Decimal2:
            out << v.value;
            break;
        case StateValue::Text:
            out << JsonQuote(v.value);
            break;
        }
    }
    // The data-ready test matches the early return of the text form, so both forms show status
    // bits under the same condition.
    if (IsModbus(state) && state.DataInUpsStateIsReady) {
        out << ",\n  \"modbus.info\": [";
        bool first = true;
        for (const auto& b : SetStatusBits(state)) {
            out << (first ? "" : ", ") << JsonQuote(b.text);
            first = false;
        }
        out << "]";
    }
    // Units sit in a separate object keyed by the same names, holding only the values that have a
    // unit.
    out << ",\n  \"units\": {";
    bool first = true;
    for (const auto& v : values) {
        if (v.unit.empty() || v.audience == StateValue::NutOnly)
            continue;
        out << (first ? "" : ", ") << JsonQuote(v.name) << ": " << JsonQuote(v.unit);
        first = false;
    }
    out << "}\n}\n";
    return out.str();
}

} // namespace zentrova::ctl
