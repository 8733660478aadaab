/*
 * Maps a line's view to one state word, its page text, an urgency rank and whether its variables
 * are shown. The first matching case wins: agent silence, then no UPS link, then low battery, on
 * battery, overload, overheat, off and online.
 */
#include "web/LineStatus.h"

namespace zentrova::web {

LineStatus ClassifyLine(const LineView& view) {
    if (!view.agentUp || !view.last)
        return {"agent_silent", "Агент не отвечает", 3, false};
    const TUpsState& s = view.last->state;
    if (!s.DataInUpsStateIsReady || !s.UPSReady)
        return {"no_link", "Нет связи с ИБП", 2, false};
    // Checked before on-battery, so a line both on battery and low, or whose protective rule or
    // sequence has started, shows rank 0.
    if (s.LedLoBattery || view.last->ruleHolds || view.last->sequenceStarted)
        return {"low_battery", "Батарея разряжена", 0, true};
    if (s.LedOnBattery)
        return {"on_battery", "Работа от батареи", 1, true};
    if (s.LedOverLoad)
        return {"overload", "Перегрузка", 1, true};
    if (s.EventOwerHeat)
        return {"overheat", "Перегрев", 1, true};
    if (!s.LedPowerOk)
        return {"off", "ИБП выключен", 4, true};
    return {"online", "От сети", 4, true};
}

} // namespace zentrova::web
