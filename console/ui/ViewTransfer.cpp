#include "console/ui/ViewTransfer.h"

#include "console/ui/ViewHost.h"

#include <QCoreApplication>

namespace zentrova::console {

ViewTransfer::ViewTransfer(ViewHost* host, QObject* owner, std::function<void(bool)> buttons)
    : m_host(host), m_owner(owner), m_buttons(std::move(buttons)) {}

ViewTransfer::~ViewTransfer() {
    if (m_cancel)
        m_cancel->store(true);
}

void ViewTransfer::Cancel() {
    if (m_cancel)
        m_cancel->store(true);
    m_cancel.reset();
    ++m_token;
    if (m_loading && m_host)
        m_host->Progress(-1);
    m_loading = false;
    m_buttons(m_host != nullptr);
}

ViewTransfer::Ticket ViewTransfer::Begin() {
    Ticket ticket;
    ticket.cancel = std::make_shared<std::atomic<bool>>(false);
    m_cancel = ticket.cancel;
    ticket.token = m_token;
    ticket.generation = m_host->Generation();
    m_loading = true;
    m_buttons(false);
    m_host->Progress(0);
    // This object dies with its owner, so the owner's pointer guards both.
    ticket.progress = [owner = m_owner, self = this, token = ticket.token, shown = -1](int percent) mutable {
        if (percent == shown)
            return;
        shown = percent;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [owner, self, token, percent] {
                if (owner && self->m_token == token && self->m_host)
                    self->m_host->Progress(percent);
            },
            Qt::QueuedConnection);
    };
    return ticket;
}

bool ViewTransfer::Finish(const Ticket& ticket) {
    if (m_token != ticket.token || ticket.cancel->load())
        return false;
    m_loading = false;
    m_cancel.reset();
    m_host->Progress(-1);
    m_buttons(true);
    return m_host->Generation() == ticket.generation;
}

} // namespace zentrova::console
