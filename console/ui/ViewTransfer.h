#pragma once
// The one transfer with an agent a view may have under way (its history, its log): a newer one,
// a cancel or the view's end supersedes it, and only the newest reports progress or delivers.
#include <QPointer>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <memory>

class QObject;

namespace zentrova::console {

class ViewHost;

class ViewTransfer {
public:
    struct Ticket {
        std::shared_ptr<std::atomic<bool>> cancel;
        quint64 token = 0;
        quint64 generation = 0;
        // Called on the worker; each new percent reaches the progress pane while the ticket is newest.
        std::function<void(int percent)> progress;
    };

    // owner: the view this is a member of; buttons: enables the view's buttons.
    ViewTransfer(ViewHost* host, QObject* owner, std::function<void(bool)> buttons);
    ~ViewTransfer();
    ViewTransfer(const ViewTransfer&) = delete;
    ViewTransfer& operator=(const ViewTransfer&) = delete;

    bool Loading() const { return m_loading; }
    void Cancel();
    // Starts a new transfer after Cancel has superseded the one under way; host must be set.
    Ticket Begin();
    // On the window thread when ticket's transfer returns: true when its result is still wanted,
    // that is it is the newest, not cancelled, and the list was not rebuilt meanwhile (a slot may
    // then belong to another UPS).
    bool Finish(const Ticket& ticket);

private:
    ViewHost* m_host;
    QPointer<QObject> m_owner;
    std::function<void(bool)> m_buttons;
    bool m_loading = false;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    quint64 m_token = 0;
};

} // namespace zentrova::console
