#pragma once
// Control of the agent host service, as the console and the configuration utility need it.
#include <string>

namespace zentrova {

// Values of the Windows service status, which the programs' texts and rules are written against.
enum ServiceState : int {
    kServiceUnknown = 0, // the service or its manager cannot be reached
    kServiceStopped = 1,
    kServiceStartPending = 2,
    kServiceStopPending = 3,
    kServiceRunning = 4,
};

class ServiceControl {
public:
    virtual ~ServiceControl() = default;
    virtual bool IsInstalled(const std::string& name) = 0;
    virtual int QueryState(const std::string& name) = 0;
    // Start and stop report nothing: callers watch the state afterwards.
    virtual void Start(const std::string& name) = 0;
    virtual void Stop(const std::string& name) = 0;
};

inline constexpr const char* kHostServiceName = "Harvola";

} // namespace zentrova
