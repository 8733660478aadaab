/*
 * Keeps the event window's rows in step with the host's UPS slots and carries the operator's
 * answers back to the agents. Pass rebuilds the rows, starts a settings fetch for each slot that
 * needs one, and hands rows and changes to the window. Fetched settings are written into the
 * slot's data, so a row's text appears on a later pass. The in-flight set allows one fetch per
 * slot at a time.
 */
#include "console/ui/EventAnswers.h"

#include "console/core/ListEditRules.h"
#include "console/core/UpsCommands.h"
#include "console/ui/EventWindow.h"
#include "console/ui/ViewHost.h"

#include "shared/ExchData.h"

namespace zentrova::console {

EventAnswers::EventAnswers(ViewHost* host, EventWindow* window, QObject* parent)
    : QObject(parent), m_host(host), m_window(window) {
    connect(m_window, &EventWindow::answerRequested, this, &EventAnswers::OnAnswer);
}

void EventAnswers::Pass() {
    EventChanges changes = m_rows.Update(m_host->Slots(), m_window->TrayEnabled());
    // The text fills in on the pass after the settings arrive.
    for (int slot : changes.NeedSettings)
        ReadUpsSetting(slot);
    m_window->Apply(m_rows, changes);
}

void EventAnswers::ReadUpsSetting(int slot) {
    // Skips a slot that is already being fetched or no longer exists.
    if (m_settingsInFlight.count(slot) || !m_host->Slots().Slot(slot))
        return;
    m_settingsInFlight.insert(slot);
    const RequestTicket ticket = m_host->Ticket(slot);
    ViewHost* host = m_host;
    m_host->RunOnWorker(
        [this, host, ticket]() -> ViewHost::Continuation {
            TUpsSetting setting{};
            std::string error;
            // A known endpoint problem fails the read without any exchange.
            bool ok = !EndpointProblem(ticket.Endpoint) &&
                      host->Exchange(ticket.Endpoint, kCmdGetSetting, sizeof setting, &setting, error);
            return [this, ticket, ok, setting]() mutable {
                m_settingsInFlight.erase(ticket.Slot);
                // The ticket may no longer match a slot because the UPS went away or changed; the
                // result is then dropped.
                TUPSData* s = m_host->SlotOf(ticket);
                if (!s)
                    return;
                if (ok) {
                    setting.UpsSettingReady = true;
                    s->UpsSetting = setting;
                } else {
                    s->UpsSetting.UpsSettingReady = false;
                }
            };
        },
        this);
}

void EventAnswers::OnAnswer(int upsIndex, int answer) {
    const EventRow* row = m_rows.Find(upsIndex);
    if (!row)
        return;
    TUpsCommand command = MakeCommand(kCmdEventAnswer, NewCmdId());
    command.iParam = answer;
    m_rows.SetAnswerError(upsIndex, "");
    m_host->SendCommand(
        row->Endpoint, command,
        [this, upsIndex, endpoint = row->Endpoint](bool ok, const TUpsCommand&, const std::string& error) {
            const EventRow* now = m_rows.Find(upsIndex);
            // A reply for a row that has gone, or now belongs to another endpoint, is ignored.
            if (!now || !(now->Endpoint == endpoint))
                return;
            // The row stays for another try; the window says why the answer did not arrive.
            m_rows.SetAnswerError(upsIndex, ok ? "" : "ответ не доставлен агенту: " + error);
            // Empty changes redraw the error line without showing, hiding or ballooning.
            m_window->Apply(m_rows, {});
        },
        this);
}

} // namespace zentrova::console
