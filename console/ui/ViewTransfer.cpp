/*
 * Tracks a view's one transfer through m_loads. Begin supersedes the earlier tickets and disables
 * the buttons. Finish accepts only the newest ticket that is not cancelled, and restores the
 * buttons. Cancel drops all tickets. Progress reports from the worker are filtered to changes and
 * posted to the application's thread.
 */
#include "console/ui/ViewTransfer.h"

#include "console/ui/ViewHost.h"

#include <QCoreApplication>

namespace zentrova::console {

ViewTransfer::ViewTransfer(ViewHost* host, QObject* owner, std::function<void(bool)> buttons, bool progressPane)
    : m_host(host), m_owner(owner), m_buttons(std::move(buttons)), m_progressPane(progressPane) {}

ViewTransfer::~ViewTransfer() {
    m_loads.CancelAll();
}

void ViewTransfer::Buttons(bool enabled) {
    if (m_buttons)
        m_buttons(enabled);
}

void ViewTransfer::Cancel() {
    m_loads.CancelAll();
    // The pane is hidden only when this view had a transfer showing in it.
    if (m_loading && m_host && m_progressPane)
        m_host->Progress(-1);
    m_loading = false;
    Buttons(m_host != nullptr);
}

RequestTicket ViewTransfer::Begin(int slot) {
    RequestTicket ticket = m_loads.Next(slot, m_host->Endpoint(slot).value_or(SlotEndpoint{}), m_host->Generation());
    m_loading = true;
    Buttons(false);
    if (!m_progressPane)
        return ticket;
    m_host->Progress(0);
    // This object dies with its owner, so the owner's pointer guards both.
    ticket.Progress = [owner = m_owner, self = this, sequence = ticket.ViewSequence, shown = -1](int percent) mutable {
        if (percent == shown)
            return;
        shown = percent;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [owner, self, sequence, percent] {
                // owner is tested first, since self is dangling once the view is gone. The bare
                // ticket carries only the sequence, so IsLatest drops the reports of a superseded
                // transfer.
                if (owner && self->m_loading && self->m_loads.IsLatest(RequestTicket{0, {}, 0, sequence}) &&
                    self->m_host)
                    self->m_host->Progress(percent);
            },
            Qt::QueuedConnection);
    };
    return ticket;
}

bool ViewTransfer::Finish(const RequestTicket& ticket) {
    if (!m_loads.IsLatest(ticket) || ticket.Cancelled())
        return false;
    m_loading = false;
    if (m_progressPane)
        m_host->Progress(-1);
    Buttons(true);
    // The buttons come back even when the slot changed; only the result is refused then.
    return ticket.SameUps(m_host->Slots(), m_host->Generation());
}

} // namespace zentrova::console
