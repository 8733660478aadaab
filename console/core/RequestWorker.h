#pragma once
// The window thread's own requests to agents (the list request now, the editors later) run here,
// one after another in the order they were posted, on a thread of their own ("requests"): the
// window thread never waits on the network. A job runs on this thread and returns what is to be
// done with its result on the window thread.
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

    RequestWorker();
    ~RequestWorker() override;

    // Runs job on the worker; its continuation runs on context's thread unless context is gone.
    void Post(Job job, QObject* context);
    void Stop();

private:
    QThread m_thread;
};

} // namespace zentrova::console
