#pragma once
// The window thread's own requests to agents run here, one after another in the order they were
// posted, on a thread of their own: the window thread never waits on the network. A job runs on
// this thread and returns what is to be done with its result on the window thread. The console has
// two lanes: "requests" for loads of the tabs and the list request, and "commands" with a
// connection of its own, so a one-shot command or an answer to an event never waits behind a long
// transfer.
#include <QObject>
#include <QPointer>
#include <QThread>

#include <functional>

namespace zentrova::console {

class RequestWorker : public QObject {
    Q_OBJECT
public:
    using Continuation = std::function<void()>;
    using Job = std::function<Continuation()>;

    explicit RequestWorker(const char* threadName = "requests");
    ~RequestWorker() override;

    // Runs job on the worker; its continuation runs on context's thread unless context is gone.
    void Post(Job job, QObject* context);
    void Stop();

private:
    QThread m_thread;
};

} // namespace zentrova::console
