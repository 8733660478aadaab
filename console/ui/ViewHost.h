#pragma once
// What a tab page needs of the main window, and nothing more: the current UPS, the slots with
// each UPS's data and how its agent is reached, the two request lanes (loads and transfers on one
// worker, one-shot commands on another), the dialogs, the status bar's message and progress pane.
// The main window hands one of these to each page it builds; tests hand a fake.
#include "console/core/RequestTicket.h"
#include "console/core/UpsSlots.h"

#include "shared/ExchangeClient.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <optional>

class QObject;
class QWidget;

namespace zentrova::console {

class RequestWorker;
class UserDialogs;

class ViewHost {
public:
    using Continuation = std::function<void()>;
    using Job = std::function<Continuation()>;
    using CommandDone = std::function<void(bool ok, const TUpsCommand& answer, const std::string& error)>;

    virtual ~ViewHost() = default;
    virtual int CurrentUps() const = 0;
    // The list's slots with each UPS's last state and records; the window thread's only.
    virtual UpsSlots& Slots() = 0;
    // Changes whenever the list is rebuilt: a result fetched under another generation is dropped.
    virtual quint64 Generation() const = 0;
    // The requests lane's connection, for a transfer that holds the poller aside.
    virtual ExchangeClient& Client() = 0;
    // Runs job on the requests lane; its continuation runs on context's thread unless context is gone.
    virtual void RunOnWorker(Job job, QObject* context) = 0;
    // One exchange of a job on the requests lane; refused once the console closes.
    virtual bool Exchange(const SlotEndpoint& endpoint, int32_t command, int32_t size, void* payload,
                          std::string& error) = 0;
    // A command on the command lane, which never waits behind a transfer; done runs on context's
    // thread with the answer (or the reason it failed) unless context is gone.
    virtual void SendCommand(const SlotEndpoint& endpoint, TUpsCommand command, CommandDone done, QObject* context) = 0;
    // A message in the status bar for 15 s.
    virtual void StatusMessage(const QString& text) = 0;
    // Whether page is on the tab shown now.
    virtual bool Showing(const QWidget* page) const = 0;
    virtual UserDialogs& Dialogs() = 0;
    // A save dialog, window-modal; answer gets the chosen path, or an empty text when cancelled.
    virtual void AskSaveFileName(QWidget* parent, const QString& caption, const QString& filter, const QString& suffix,
                                 std::function<void(QString)> answer) = 0;
    // Opens a file or web address with the desktop's default application; false when none did.
    virtual bool OpenWithDesktop(const QString& pathOrUrl) = 0;
    // The progress pane of the status bar: 0 ... 100, or -1 to hide it.
    virtual void Progress(int percent) = 0;

    // Where slot's agent is reached; nothing for a slot that does not exist.
    std::optional<SlotEndpoint> Endpoint(int slot);
    // A ticket of slot as the list stands now, superseded by nothing.
    RequestTicket Ticket(int slot);
    // The data of the ticket's slot while it still holds the same UPS in the same list; null once
    // the list or the slot changed, so a late answer is never stored on another UPS.
    TUPSData* SlotOf(const RequestTicket& ticket);
};

// A ViewHost made of the window's own pieces; the dialogs and the desktop calls are Qt's.
struct ViewHostParts {
    std::function<int()> currentUps;
    UpsSlots* upsSlots = nullptr;
    std::function<quint64()> generation;
    ExchangeClient* client = nullptr;
    RequestWorker* requests = nullptr;
    ExchangeClient* commandClient = nullptr;
    RequestWorker* commands = nullptr;
    const std::atomic<bool>* closing = nullptr; // exchanges are refused once it is set
    UserDialogs* dialogs = nullptr;
    std::function<void(const QString&)> status;
    std::function<bool(const QWidget*)> showing;
    std::function<void(int)> progress;
    std::function<bool(const QString&)> open; // null: the desktop's default application
};

class PartsViewHost : public ViewHost {
public:
    explicit PartsViewHost(ViewHostParts parts) : m_parts(std::move(parts)) {}
    int CurrentUps() const override { return m_parts.currentUps(); }
    UpsSlots& Slots() override { return *m_parts.upsSlots; }
    quint64 Generation() const override { return m_parts.generation(); }
    ExchangeClient& Client() override { return *m_parts.client; }
    void RunOnWorker(Job job, QObject* context) override;
    bool Exchange(const SlotEndpoint& endpoint, int32_t command, int32_t size, void* payload,
                  std::string& error) override;
    void SendCommand(const SlotEndpoint& endpoint, TUpsCommand command, CommandDone done, QObject* context) override;
    void StatusMessage(const QString& text) override { m_parts.status(text); }
    bool Showing(const QWidget* page) const override { return m_parts.showing(page); }
    UserDialogs& Dialogs() override { return *m_parts.dialogs; }
    void AskSaveFileName(QWidget* parent, const QString& caption, const QString& filter, const QString& suffix,
                         std::function<void(QString)> answer) override;
    bool OpenWithDesktop(const QString& pathOrUrl) override;
    void Progress(int percent) override { m_parts.progress(percent); }

private:
    ViewHostParts m_parts;
};

} // namespace zentrova::console
