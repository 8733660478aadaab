/*
 * Holds Russian descriptions and units keyed by the agent's configuration keys, and joins them
 * with the shared field table into one listing. FormatSettingDescriptions walks kUpsSettingFields
 * in that table's order, not this one's. Each line's range comes from the field's kind and bounds,
 * while the unit and text are looked up here by key. A field missing from this table still gets a
 * line, without unit or text.
 */
#include "tools/zentrovactl/SettingDescriptions.h"

#include <sstream>

namespace zentrova::ctl {
namespace {

// Keys must equal the field keys exactly, because the lookup compares whole strings. The order of
// this array has no effect on the output. An empty unit means nothing is printed after the range.
constexpr SettingDescription kDescriptions[] = {
    {"EditRunBeforeShutDown", "", "программа перед отключением (общая для сбоя питания, перегрева и планировщика)"},
    {"CheckBoxRunPrgImmediateFaul", "", "сбой питания: немедленно выполнить программу"},
    {"EditRunPrgImmediateFaul", "", "сбой питания: программа, выполняемая немедленно"},
    {"SpinEditMinLoadEventFaul", "%", "сбой питания: действовать при заряде батарей менее (шаг 10)"},
    {"MaxWrkTimeAtBatEdit", "мин", "сбой питания: или при работе от батарей более"},
    {"CheckBoxRunPrgFaulEventFaul", "", "сбой питания: выполнить программу перед отключением"},
    {"CheckBoxWaitRunProgramFaul", "", "сбой питания: ожидать завершения этой программы"},
    {"SpinEditWaitRunProgramFaul", "с", "сбой питания: ожидать программу не дольше"},
    {"CheckBoxShutDownPCfaul", "", "сбой питания: завершить работу компьютера"},
    {"ComboBoxMethodShutDownPCfaul", "", "сбой питания: 0 завершить работу, 1 приостановить"},
    {"CheckBoxSutDownUPSFaul", "", "сбой питания: отключить нагрузку от ИБП после паузы"},
    {"SpinEditPauseBeforeUPSTurnOff", "с", "сбой питания: пауза перед отключением ИБП"},
    {"CheckBoxRunPrgRestoreFaul", "", "питание восстановлено: выполнить программу"},
    {"EditRunPrgRestoreFaul", "", "питание восстановлено: программа"},
    {"SpinEditOverHeatVal", "°C", "перегрев: действовать при температуре ИБП более"},
    {"CheckBoxOverHeatRunProg", "", "перегрев: выполнить программу"},
    {"CheckBoxOverHeatWait", "", "перегрев: ожидать завершения программы"},
    {"SpinEditOverHeatWait", "с", "перегрев: ожидать программу не дольше"},
    {"CheckBoxOverHeatShutDownOrHibernate", "", "перегрев: завершить работу компьютера"},
    {"ComboBoxOverHeatShutDownMethod", "", "перегрев: 0 завершить работу, 1 приостановить"},
    {"CheckBoxOverHeatUPSOff", "", "перегрев: отключить нагрузку от ИБП после паузы"},
    {"SpinEditPauseBeforeOverHeatUPSOff", "с", "перегрев: пауза перед отключением ИБП"},
    {"CheckBoxRunPrgPlanner", "", "планировщик, выключение: выполнить программу"},
    {"CheckBoxWaitRunPrgPlanner", "", "планировщик, выключение: ожидать завершения программы"},
    {"SpinEditWaitRunPrgPlanner", "с", "планировщик, выключение: ожидать программу не дольше"},
    {"CheckBoxSutDownComputerPlanner", "", "планировщик, выключение: завершить работу компьютера"},
    {"ComboBoxMethodShutDownCompPlanner", "", "планировщик, выключение: 0 завершить работу, 1 приостановить"},
    {"CheckBoxShutDownUPSPlanner", "", "планировщик, выключение: отключить ИБП"},
};

} // namespace

// Linear search that returns the first match, as a pointer into the static array, so the pointer
// stays valid for the program's lifetime.
const SettingDescription* FindSettingDescription(const std::string& key) {
    for (const auto& d : kDescriptions)
        if (key == d.key)
            return &d;
    return nullptr;
}

std::string FormatSettingDescriptions() {
    std::ostringstream out;
    for (const auto& f : kUpsSettingFields) {
        const SettingDescription* d = FindSettingDescription(f.key);
        out << f.key << "  ";
        // Step-only fields show the step command instead of a range: the overheat pause maps to
        // overheat-off-delay, and any other step-only field to off-delay. Text fields give
        // maxValue as a character count, Bool fields give "0 или 1", and every other kind gives
        // min ... max. For example, bounds 0 and 100 with unit "%" give "KEY  0 ... 100 %  text".
        if (f.stepOnly)
            out << "только шагом: zentrovactl step "
                << (std::string(f.key) == "SpinEditPauseBeforeOverHeatUPSOff" ? "overheat-off-delay" : "off-delay");
        else if (f.kind == UpsSettingField::Text)
            out << "текст до " << f.maxValue << " символов";
        else if (f.kind == UpsSettingField::Bool)
            out << "0 или 1";
        else
            out << f.minValue << " ... " << f.maxValue;
        // The unit is written only when its string is non-empty.
        if (d && *d->unit)
            out << ' ' << d->unit;
        // Two spaces separate key, range and description; with no description the line ends after
        // the two spaces.
        out << "  " << (d ? d->text : "") << '\n';
    }
    return out.str();
}

} // namespace zentrova::ctl
