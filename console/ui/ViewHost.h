#pragma once
// What a tab page needs of the main window, and nothing more: the current UPS and how its agent
// is reached, a worker for the requests, the dialogs, the progress pane. The main window hands
// one of these to each page it builds; tests hand a fake.
#include "console/core/UpsSlots.h"

#include "shared/ExchangeClient.h"

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

class QObject;
class QWidget;

namespace zentrova::console {

class UserDialogs;

class ViewHost {
public:
    using Continuation = std::function<void()>;
    using Job = std::function<Continuation()>;

    virtual ~ViewHost() = default;
    virtual int CurrentUps() const = 0;
    // Where slot's agent is reached; nothing for a slot that does not exist.
    virtual std::optional<SlotEndpoint> Endpoint(int slot) const = 0;
    // Changes whenever the list is rebuilt: a result fetched under another generation is dropped.
    virtual quint64 Generation() const = 0;
    virtual ExchangeClient& Client() = 0;
    // Runs job on a worker thread; its continuation runs on context's thread unless context is gone.
    virtual void RunOnWorker(Job job, QObject* context) = 0;
    virtual UserDialogs& Dialogs() = 0;
    // A save dialog, window-modal; answer gets the chosen path, or an empty text when cancelled.
    virtual void AskSaveFileName(QWidget* parent, const QString& caption, const QString& filter, const QString& suffix,
                                 std::function<void(QString)> answer) = 0;
    // Opens a file or web address with the desktop's default application; false when none did.
    virtual bool OpenWithDesktop(const QString& pathOrUrl) = 0;
    // The progress pane of the status bar: 0 ... 100, or -1 to hide it.
    virtual void Progress(int percent) = 0;
};

// A ViewHost made of the window's own pieces; the dialogs and the desktop calls are Qt's.
struct ViewHostParts {
    std::function<int()> currentUps;
    std::function<std::optional<SlotEndpoint>(int)> endpoint;
    std::function<quint64()> generation;
    ExchangeClient* client = nullptr;
    std::function<void(ViewHost::Job, QObject*)> runOnWorker;
    UserDialogs* dialogs = nullptr;
    std::function<void(int)> progress;
    std::function<bool(const QString&)> open; // null: the desktop's default application
};

class PartsViewHost : public ViewHost {
public:
    explicit PartsViewHost(ViewHostParts parts) : m_parts(std::move(parts)) {}
    int CurrentUps() const override { return m_parts.currentUps(); }
    std::optional<SlotEndpoint> Endpoint(int slot) const override { return m_parts.endpoint(slot); }
    quint64 Generation() const override { return m_parts.generation(); }
    ExchangeClient& Client() override { return *m_parts.client; }
    void RunOnWorker(Job job, QObject* context) override { m_parts.runOnWorker(std::move(job), context); }
    UserDialogs& Dialogs() override { return *m_parts.dialogs; }
    void AskSaveFileName(QWidget* parent, const QString& caption, const QString& filter, const QString& suffix,
                         std::function<void(QString)> answer) override;
    bool OpenWithDesktop(const QString& pathOrUrl) override;
    void Progress(int percent) override { m_parts.progress(percent); }

private:
    ViewHostParts m_parts;
};

} // namespace zentrova::console
