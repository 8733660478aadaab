#pragma once
#include "shared/ServiceControl.h"

#include <string>

namespace zentrova {

// Service control through systemctl on the unit named after the service in lower case
// ("Harvola" -> harvola.service).
class SystemdServiceControl : public ServiceControl {
public:
    // The systemctl to run; tests put a recording stand-in here.
    explicit SystemdServiceControl(std::string systemctl = "systemctl");

    bool IsInstalled(const std::string& name) override;
    int QueryState(const std::string& name) override;
    void Start(const std::string& name) override;
    void Stop(const std::string& name) override;

    static std::string UnitName(const std::string& name);

private:
    std::string m_systemctl;
};

} // namespace zentrova
