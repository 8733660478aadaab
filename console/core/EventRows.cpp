/*
 * Builds the event window's rows from the polled slots, together with the text that tells what the
 * agent will do. Update first drops rows whose slot number is gone or now points at another
 * endpoint, then walks slots 1 to UPSsCount(). Answering slots with no event lose their row,
 * answering slots with an event get it added or refreshed, and silent slots keep theirs. The
 * returned EventChanges tells the caller whether to show or hide the window, which balloons to
 * raise and which slots still need their settings.
 */
#include "console/core/EventRows.h"

#include "console/core/ListDisplay.h"

#include "shared/UpsCodeTexts.h"

#include <algorithm>

namespace zentrova::console {
namespace {

const char* kRunProgram = "выполнение внеш. приложения; ";
const char* kUpsOff = "отключение ИБП; ";
// Said when no action is configured, so a line never ends at its colon and the operator knows
// the agent will only wait.
const char* kNothing = "ничего не будет выполнено; ";

const char* ComputerText(int method) {
    return method == 0 ? "откючение ПК; " : method == 1 ? "перевод ПК в режим сна; " : "";
}

} // namespace

// The text has three parts, for power failure, planner and overheating, each added only when its
// event is set. An event answered with command 2 shows only that it was cancelled. For example, a
// power failure with command 0, threshold 30, charge 25 and only UPS-off checked gives "При
// падении заряда до 30(25): отключение ИБП; ".
std::string DefaultActionText(const TUpsSetting& s, const TUpsState& t) {
    std::string text;
    if (!s.UpsSettingReady)
        return text;
    if (t.EventPowerFault) {
        if (t.UserCommandToEventPowerFault == 2) {
            text += "отключение ИБП отменено; ";
        } else {
            // Only command 0 writes the threshold prefix; any other command except 2 lists the
            // actions without it.
            if (t.UserCommandToEventPowerFault == 0)
                text += "При падении заряда до " + std::to_string(s.SpinEditMinLoadEventFaul) + "(" +
                        std::to_string(t.BatteryCharge) + "): ";
            // before marks where this event's actions start, so kNothing is added only when no
            // checked action added text.
            const size_t before = text.size();
            if (s.CheckBoxRunPrgImmediateFaul)
                text += kRunProgram;
            if (s.CheckBoxRunPrgFaulEventFaul)
                text += kRunProgram;
            if (s.CheckBoxShutDownPCfaul)
                text += ComputerText(s.ComboBoxMethodShutDownPCfaul);
            if (s.CheckBoxSutDownUPSFaul)
                text += kUpsOff;
            if (text.size() == before)
                text += kNothing;
        }
    }
    if (t.EventPlanner) {
        if (t.UserCommandToEventPlanner == 2) {
            text += "отменено; ";
        } else if (t.PlannerEventType == 0) {
            text += "будет выполнено включение ИБП; ";
        } else if (t.PlannerEventType == 1) {
            const size_t before = text.size();
            if (s.CheckBoxRunPrgPlanner)
                text += kRunProgram;
            if (s.CheckBoxSutDownComputerPlanner)
                text += ComputerText(s.ComboBoxMethodShutDownCompPlanner);
            if (s.CheckBoxShutDownUPSPlanner)
                text += kUpsOff;
            if (text.size() == before)
                text += kNothing;
        } else if (t.PlannerEventType == 2) {
            text += "будет выполнена калибровка ИБП; ";
        }
    }
    if (t.EventOwerHeat) {
        if (t.UserCommandToEventOverHeat == 2) {
            text += "отключение ИБП отменено; ";
        } else {
            if (t.UserCommandToEventOverHeat == 0)
                text += "При достижении температуры " + std::to_string(s.SpinEditOverHeatVal) + "(" +
                        std::to_string(t.Temperature_ / 100) + "): ";
            const size_t before = text.size();
            if (s.CheckBoxOverHeatRunProg)
                text += kRunProgram;
            if (s.CheckBoxOverHeatShutDownOrHibernate)
                text += ComputerText(s.ComboBoxOverHeatShutDownMethod);
            if (s.CheckBoxOverHeatUPSOff)
                text += kUpsOff;
            if (text.size() == before)
                text += kNothing;
        }
    }
    return text;
}

const EventRow* EventRows::Find(int upsIndex) const {
    for (const EventRow& r : m_rows)
        if (r.UpsIndex == upsIndex)
            return &r;
    return nullptr;
}

void EventRows::SetAnswerError(int upsIndex, const std::string& text) {
    for (EventRow& r : m_rows)
        if (r.UpsIndex == upsIndex)
            r.AnswerError = text;
}

EventChanges EventRows::Update(const UpsSlots& slots, bool trayEnabled) {
    EventChanges changes;
    bool hadRows = !m_rows.empty();
    // A row of a slot that now holds another agent (the list changed) or no slot at all is not
    // that UPS's event any more.
    std::erase_if(m_rows, [&](const EventRow& r) {
        // A row survives only when its number is still in range and EndpointOf still matches the
        // endpoint stored in the row, that is, the same agent still holds that number.
        return r.UpsIndex > slots.UPSsCount() || !(slots.EndpointOf(r.UpsIndex) == r.Endpoint);
    });
    // Slots are numbered from 1, matching EventRow::UpsIndex.
    for (int i = 1; i <= slots.UPSsCount(); ++i) {
        const TUPSData* slot = slots.Slot(i);
        const TUpsState& t = slot->UpsState;
        // Slots without data keep their rows unchanged: an agent that stops answering during a
        // power failure must not make the failure disappear from the window.
        if (!t.DataInUpsStateIsReady || !t.UpsServerReady)
            continue;
        auto it = std::find_if(m_rows.begin(), m_rows.end(), [i](const EventRow& r) { return r.UpsIndex == i; });
        if (!t.EventPowerFault && !t.EventPlanner && !t.EventOwerHeat) {
            if (it != m_rows.end())
                m_rows.erase(it);
            continue;
        }
        bool adding = it == m_rows.end();
        // An existing row is copied so that its AnswerError carries over into the rebuilt row.
        EventRow row = adding ? EventRow{} : *it;
        row.UpsIndex = i;
        row.UPSName = slot->Name;
        row.IconIndex = slot->IconIndex;
        row.UPSserverIP = slot->Ip + ":" + std::to_string(slot->IpPort);
        row.Endpoint = slots.EndpointOf(i);
        // A slot whose settings are not ready gets an empty DefAction and is listed in
        // NeedSettings on every pass until they arrive.
        std::string defAction = DefaultActionText(slot->UpsSetting, t);
        if (!slot->UpsSetting.UpsSettingReady)
            changes.NeedSettings.push_back(i);
        // balloon reads row.Event when it is called, so each balloon carries the event text set
        // just before it.
        auto balloon = [&] {
            if (trayEnabled)
                changes.Balloons.push_back({row.UPSName, row.Event});
        };
        if (t.EventPowerFault) {
            row.Event = GetUpsState(t);
            row.Description = FaulInfoText(t.FaulInfo);
            row.DefAction = defAction;
            if (adding)
                balloon();
        }
        // This is checked after the power failure and before the planner, so when several events
        // are set the planner's Event and Description win, then overheating's. Unlike the other
        // two, overheating raises a balloon on every pass while it lasts, not only when the row is
        // added.
        if (t.EventOwerHeat) {
            row.Event = GetUpsState(t);
            row.Description = "Перегрев ИБП";
            row.DefAction = defAction;
            balloon();
        }
        if (t.EventPlanner) {
            switch (t.PlannerEventType) {
            case 0:
                row.Event = "Включение ИБП";
                row.Description = "ИБП подаст напряжение на нагрузку";
                break;
            case 1:
                row.Event = "Отключение ИБП";
                row.Description = "ИБП отключит нагрузку";
                break;
            case 2:
                row.Event = "Калибровка ИБП";
                row.Description = "ИБП выполнит калибровку для корректировки прогнозируемого времени работы от батарей";
                break;
            default:
                break;
            }
            row.DefAction = defAction;
            if (adding)
                balloon();
        }
        // Inserted is set only for new rows, so refreshing an existing row never reopens the
        // window.
        if (adding) {
            m_rows.push_back(std::move(row));
            changes.Inserted = true;
        } else {
            *it = std::move(row);
        }
    }
    // BecameEmpty needs rows from before this pass, so a list that was already empty and stays
    // empty triggers nothing.
    changes.BecameEmpty = hadRows && m_rows.empty();
    return changes;
}

} // namespace zentrova::console
