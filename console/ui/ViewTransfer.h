#pragma once
// The one load or transfer with an agent a view may have under way (its history, its log, its
// settings, its schedule): a newer one, a cancel or the view's end supersedes it, and only the
// newest reports progress or delivers, and only while its slot still holds the same UPS.
#include "console/core/RequestTicket.h"

#include <QPointer>

#include <functional>

class QObject;

namespace zentrova::console {

class ViewHost;

class ViewTransfer {
public:
    // owner: the view this is a member of; buttons (may be empty): enables the view's buttons;
    // progressPane: whether the transfer shows in the progress pane.
    ViewTransfer(ViewHost* host, QObject* owner, std::function<void(bool)> buttons = {}, bool progressPane = true);
    ~ViewTransfer();
    ViewTransfer(const ViewTransfer&) = delete;
    ViewTransfer& operator=(const ViewTransfer&) = delete;

    bool Loading() const { return m_loading; }
    void Cancel();
    // Starts a new transfer for slot after superseding the one under way; host must be set.
    RequestTicket Begin(int slot);
    // On the window thread when ticket's transfer returns: true when its result is still wanted,
    // that is it is the newest, not cancelled, and its slot still holds the same UPS in the same
    // list.
    bool Finish(const RequestTicket& ticket);

private:
    void Buttons(bool enabled);

    ViewHost* m_host;
    QPointer<QObject> m_owner;
    std::function<void(bool)> m_buttons;
    bool m_progressPane;
    bool m_loading = false;
    ViewLoads m_loads;
};

} // namespace zentrova::console
