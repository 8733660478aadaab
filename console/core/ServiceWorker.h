#pragma once
// Calls to the host service (installed, state, start, stop) on a thread of their own ("service"):
// systemctl can hang for its whole time-out, and neither the window nor the agents' requests may
// wait behind it. Results come back to the window thread by queued calls.
//
// The thread is a std::thread rather than a QThread so that the program can end while a call
// still hangs: the destructor waits a moment and then leaves the thread behind, which owns
// everything it touches (the queue and the ServiceControl are shared with it).
#include "shared/ServiceControl.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace zentrova::console {

class ServiceWorker {
public:
    // control: what the calls go through; it is moved to the worker's shared state.
    explicit ServiceWorker(std::unique_ptr<ServiceControl> control);
    ~ServiceWorker();
    ServiceWorker(const ServiceWorker&) = delete;
    ServiceWorker& operator=(const ServiceWorker&) = delete;

    struct State {
        bool Installed = false;
        int Value = kServiceUnknown;
    };

    // Asks whether the service is installed and its state; done runs on context's thread.
    void QueryState(QObject* context, std::function<void(State)> done);
    void Start();
    void Stop();
    // Calls waiting or running now (tests and the benchmark).
    int Pending() const;

private:
    struct Shared;
    void Post(std::function<void(ServiceControl&)> call);
    std::shared_ptr<Shared> m_shared;
};

} // namespace zentrova::console
