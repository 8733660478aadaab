#include "console/core/ServiceWorker.h"

#include <QCoreApplication>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zentrova::console {

struct ServiceWorker::Shared {
    std::unique_ptr<ServiceControl> control; // used on the worker thread only
    std::mutex mutex;                        // guards calls, pending, stop, finished
    std::condition_variable wake;
    std::deque<std::function<void(ServiceControl&)>> calls;
    int pending = 0;
    bool stop = false;
    bool finished = false;
};

ServiceWorker::ServiceWorker(std::unique_ptr<ServiceControl> control) : m_shared(std::make_shared<Shared>()) {
    m_shared->control = std::move(control);
    std::thread([shared = m_shared] {
        pthread_setname_np(pthread_self(), "service");
        std::unique_lock lock(shared->mutex);
        for (;;) {
            shared->wake.wait(lock, [&] { return shared->stop || !shared->calls.empty(); });
            if (shared->stop)
                break;
            auto call = std::move(shared->calls.front());
            shared->calls.pop_front();
            lock.unlock();
            call(*shared->control);
            lock.lock();
            --shared->pending;
        }
        shared->finished = true;
        shared->wake.notify_all();
    }).detach();
}

ServiceWorker::~ServiceWorker() {
    std::unique_lock lock(m_shared->mutex);
    m_shared->stop = true;
    m_shared->calls.clear();
    m_shared->wake.notify_all();
    // A call that hangs is left to end on its own; the program does not wait for it.
    m_shared->wake.wait_for(lock, std::chrono::milliseconds(300), [&] { return m_shared->finished; });
}

void ServiceWorker::Post(std::function<void(ServiceControl&)> call) {
    std::lock_guard lock(m_shared->mutex);
    m_shared->calls.push_back(std::move(call));
    ++m_shared->pending;
    m_shared->wake.notify_all();
}

int ServiceWorker::Pending() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->pending;
}

void ServiceWorker::QueryState(QObject* context, std::function<void(State)> done) {
    QPointer<QObject> target(context);
    Post([target, done = std::move(done)](ServiceControl& control) {
        State state;
        state.Installed = control.IsInstalled(kHostServiceName);
        if (state.Installed)
            state.Value = control.QueryState(kHostServiceName);
        // Queued to the application, which outlives every window; the target is checked there. A call
        // that outlived the program's end finds no application and reports to no one.
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [target, done, state] {
                    if (target)
                        done(state);
                },
                Qt::QueuedConnection);
    });
}

void ServiceWorker::Start() {
    Post([](ServiceControl& control) { control.Start(kHostServiceName); });
}

void ServiceWorker::Stop() {
    Post([](ServiceControl& control) { control.Stop(kHostServiceName); });
}

} // namespace zentrova::console
