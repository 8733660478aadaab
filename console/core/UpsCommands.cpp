/*
 * Holds the console's fixed command tables and the small conversions needed to send a command. The
 * one-shot button table is built on the first call and returned by reference, and OneShotReport
 * looks captions up in it by code. The step table is built once from the shared step lookup.
 * StepNumberField and StepTextField resolve a code through that same lookup to a member of a state
 * record. MakeCommand and NewCmdId together make a command record, and the two battery date
 * functions convert between the stored slash form and the dialog's text.
 */
#include "console/core/UpsCommands.h"

#include <cctype>
#include <random>
#include <utility>

namespace zentrova::console {

const std::vector<CommandButton>& CommandButtons() {
    // A function-local static is built once, with initialisation made thread-safe by the language,
    // and the same vector is returned on every later call.
    static const std::vector<CommandButton> kButtons = {
        {"ButtonSeftTest",
         "Самотестирование",
         kCmdSelfTest,
         {"  Выполняет самотестирование ИБП. Будет выполнен тест внутренних систем ИБП, передней панели, батареи, "
          "звукового сигнала."}},
        {"ButtonCalibration",
         "Калибровка",
         kCmdCalibration,
         {"   Запускает процесс определения фактической емкости батарей. В процессе калибровки ИБП отключится от сети "
          "и перейдет на питание нагрузки от батарей. ",
          "   Батареи будут разряжены до 90%  своей емкости, после чего ИБП скорректирует прогнозируемое время работы "
          "и перейдет на питание от сети.",
          "   ИБП имеет функцию выполнения автоматического выполнения калибровки с заданным промежутком времени.",
          "   Калибровку не следует выполнять в моменты, когда нагрузкой выполняются ответственные задания. Не "
          "следует выполнять при очень малой или отсутствующей нагрузке. Очень частое выполнение калибровки снижает "
          "срок службы батарей."}},
        {"ButtonPanelTest",
         "Тест панели",
         kCmdPanelTest,
         {"ИБП выполнит тест передней панели. Все индикаторы включаться, ИБП подаст звуковой сигнал."}},
        {"ButtonUPSPowerOn",
         "Включить ИБП",
         kCmdPowerOn,
         {" Включить нагрузку, подключенную к ИБП, если он ИБП был ранее отключен."}},
        {"ButtonPowerOffifFaul",
         "Отключить ИБП до устранения сбоя",
         kCmdPowerOffIfFault,
         {" Отключает ИБП и нагрузку, до тех пор пока не появится напряжение в эл. сети."}},
        {"ButtonPowerOffUPS", "Отключить ИБП", kCmdPowerOff, {"  Отключить нагрузку, подключенную к ИБП."}},
        {"ButtonCancelPowerOffUPS",
         "Отмена выключения ИБП",
         kCmdCancelPowerOff,
         {" Позволяет отменить команду отключения ИБП, если ИБП находится в режиме ожидания отключения. "
          "Поддерживается не всеми моделями ИБП."}},
        {"ButtonFaulDemo",
         "Имитация сбоя питания",
         kCmdFaultDemo,
         {" ИБП переключит нагрузку на питание от батарей. Такой тест необходим для проверки стабильности работы "
          "нагрузки, при пропадании напряжения питания на несколько миллисекунд."}},
        {"RzButtonFactoryReset",
         "Сброс на заводские настройки",
         kCmdFactoryReset,
         {" Все настройки ИБП будут установлены в исходное состояние, заданное заводом изготовителем."}},
        {"RzButtonSetBatChDate",
         "Установить дату замены батарей",
         kCmdSetBatteryDate,
         {" Установить дату замены батарей ИБП. (Только для сервисных центров)"}},
        {"RzButtonAdaptBatteryHealth",
         "Сброс оценки качества батарей к состоянию \"новые\"",
         kCmdAdaptBatteryHealth,
         {" Вернет оценку качества батарей в состояние \"новые\". Применяется при замене изношенных батарей новым "
          "комплектом. Данная процедура может длиться до 4 минут, в течении которых ИБП будет издавать гудки. "
          "Отключать ИБП в прецессе адаптации запрещено.",
          " После данной процедуры необходимо выполнить КАЛИБРОВКУ. Протокол работы будет представлен в Журнале."}},
    };
    return kButtons;
}

std::string OneShotReport(int code, const std::string& agent, bool delivered, bool executed, const std::string& error) {
    // This fallback name stays when no button has the code; for example, code 42 reads "с кодом
    // 42", as does any step code.
    std::string name = "с кодом " + std::to_string(code);
    // The scan has no break, so if several buttons matched, the caption of the last one would win.
    for (const CommandButton& b : CommandButtons())
        if (b.Code == code)
            name = std::string("\"") + b.Caption + "\"";
    // The order of the tests chooses among four messages. Not delivered with no error means still
    // on its way; not delivered with an error names the error; delivered then depends on executed
    // alone. An error passed with delivered true is ignored.
    if (!delivered && error.empty())
        return "Команда " + name + " отправляется агенту " + agent + "...";
    if (!delivered)
        return "Команда " + name + " не доставлена агенту " + agent + ": " + error;
    if (executed)
        return "Команда " + name + " отправлена агенту " + agent + "; агент ответил: выполнена.";
    return "Команда " + name + " отправлена агенту " + agent + "; агент ответил: принята к выполнению.";
}

std::vector<std::string> InitialDescription() {
    return {"Выберите действие, чтобы увидеть его ", "описание"};
}

const std::vector<StepButton>& StepButtons() {
    // An immediately invoked lambda computes each TextKind flag once from the shared step table.
    static const std::vector<StepButton> kSteps = [] {
        const std::pair<const char*, int> buttons[] = {
            {"ButtonHiFaulVoltage", kCmdStepHiTransfer},
            {"ButtonLoFaulVoltage", kCmdStepLoTransfer},
            {"ButtonSelfTest", kCmdStepSelfTestInterval},
            {"ButtonSoundAlarm", kCmdStepAlarm},
            {"ButtonChargeForPowerOn", kCmdStepChargeForPowerOn},
            {"ButtonPowerOnDelay", kCmdStepPowerOnDelay},
            {"ButtonFaulSensibility", kCmdStepSensitivity},
            {"ButtonFullDischargeAlarm", kCmdStepLowBatteryWarning},
        };
        std::vector<StepButton> steps;
        for (const auto& [name, code] : buttons)
            steps.push_back({name, code, FindUpsStep(code)->coded != nullptr});
        return steps;
    }();
    return kSteps;
}

uint16_t* StepNumberField(TUpsState& s, int code) {
    const UpsStep* step = FindUpsStep(code);
    // step->number is a pointer to a uint16_t member of TUpsState, applied to s with .*. An
    // unknown code, or a step with no numeric member, gives nullptr.
    return step && step->number ? &(s.*step->number) : nullptr;
}

uint8_t* StepTextField(TUpsState& s, int code) {
    const UpsStep* step = FindUpsStep(code);
    // This is the same lookup for the coded member; a step without one gives nullptr.
    return step && step->coded ? &(s.*step->coded) : nullptr;
}

TUpsCommand MakeCommand(int code, int32_t cmdId) {
    // The record is value-initialised, so every field not set below is zero.
    TUpsCommand c{};
    c.CmdId = cmdId;
    c.CommandIndex = code;
    return c;
}

int32_t NewCmdId() {
    // There is one generator per thread, seeded from random_device on its first use in that
    // thread, so concurrent callers share no state.
    static thread_local std::mt19937 random{std::random_device{}()};
    // Both ends are inclusive. Identifiers are random, not unique, so two commands may rarely
    // share one.
    return std::uniform_int_distribution<int32_t>(0, 99999999)(random);
}

std::string BatteryDateForDialog(const std::string& stored) {
    // Only '/' is replaced; the length and every other character pass through, so "05/21/19"
    // becomes "05.21.19".
    std::string s = stored;
    for (char& c : s)
        if (c == '/')
            c = '.';
    return s;
}

std::optional<std::string> BatteryDateForWire(const std::string& text) {
    // Two digits, a separator, two digits, a separator, two digits: nothing missing, whatever the
    // locale's separator, since the agent stores and the UPS expects "/".
    if (text.size() != 8)
        return std::nullopt;
    // The input is copied so the digits stay exactly as typed and only positions 2 and 5 are
    // rewritten.
    std::string out = text;
    for (size_t i = 0; i < 8; ++i) {
        // In "dd?dd?dd", indices 2 and 5 are the separators and the other six must be digits.
        bool separator = i == 2 || i == 5;
        // The value is cast first because isdigit and isspace need a value representable as
        // unsigned char, and a byte of UTF-8 text may be negative as a char.
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (separator) {
            // A separator may be any character except a digit, whitespace or '_'. So "05-21-19"
            // gives "05/21/19", while "05 21 19" and "05_21_19" are refused.
            if (std::isdigit(c) || std::isspace(c) || c == '_')
                return std::nullopt;
            out[i] = '/';
        } else if (!std::isdigit(c)) {
            return std::nullopt;
        }
    }
    // For example, "12.31.24" returns "12/31/24", while "1.2.24" already fails the length test.
    return out;
}

} // namespace zentrova::console
