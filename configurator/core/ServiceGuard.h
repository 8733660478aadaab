#pragma once
// The agent host service is stopped while the utility works with the serial ports and started
// again on every way out (save, cancel, close, a termination signal, the end of a headless scan).
#include "shared/ServiceControl.h"

#include <mutex>

namespace zentrova::tessbar {

class ServiceGuard {
public:
    explicit ServiceGuard(ServiceControl& control) : m_control(control) {}
    ~ServiceGuard() { StartService(); }
    ServiceGuard(const ServiceGuard&) = delete;
    ServiceGuard& operator=(const ServiceGuard&) = delete;

    void StopService() {
        std::lock_guard lock(m_mutex);
        m_control.Stop(kHostServiceName);
        m_stopped = true;
    }
    // Starts the service when this guard stopped it; a second call does nothing.
    void StartService() {
        std::lock_guard lock(m_mutex);
        if (!m_stopped)
            return;
        m_stopped = false;
        m_control.Start(kHostServiceName);
    }

private:
    ServiceControl& m_control;
    std::mutex m_mutex; // guards m_stopped and the calls to m_control
    bool m_stopped = false;
};

} // namespace zentrova::tessbar
