#include "shared/SystemdServiceControl.h"

#include "shared/ProcessRunner.h"

#include <chrono>
#include <utility>

namespace zentrova {

namespace {

// systemctl answers a query at once unless the bus hangs; the console polls the state, and a hung
// query must not freeze it.
constexpr std::chrono::milliseconds kQueryTimeout = std::chrono::seconds(5);
constexpr std::chrono::milliseconds kStartTimeout = std::chrono::seconds(10);
// Stop returns only when the agents have ended, so the serial ports are free for a search right
// after it. The host service gives its agents 10 s before it kills them; this leaves room for that.
constexpr std::chrono::milliseconds kStopTimeout = std::chrono::seconds(20);

std::string Trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

} // namespace

SystemdServiceControl::SystemdServiceControl(std::string systemctl) : m_systemctl(std::move(systemctl)) {}

std::string SystemdServiceControl::UnitName(const std::string& name) {
    std::string unit;
    unit.reserve(name.size() + 8);
    for (char c : name)
        unit += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return unit + ".service";
}

bool SystemdServiceControl::IsInstalled(const std::string& name) {
    RunResult r = RunAndWait({m_systemctl, "show", "-p", "LoadState", "--value", UnitName(name)}, kQueryTimeout, true);
    return r.exited && r.exitCode == 0 && Trimmed(r.output) == "loaded";
}

int SystemdServiceControl::QueryState(const std::string& name) {
    // is-active ends with a non-zero code for every state but active, so only its answer counts.
    RunResult r = RunAndWait({m_systemctl, "is-active", UnitName(name)}, kQueryTimeout, true);
    if (!r.exited)
        return kServiceUnknown;
    std::string state = Trimmed(r.output);
    if (state == "active" || state == "reloading")
        return kServiceRunning;
    if (state == "inactive" || state == "failed")
        return kServiceStopped;
    if (state == "activating")
        return kServiceStartPending;
    if (state == "deactivating")
        return kServiceStopPending;
    return kServiceUnknown;
}

void SystemdServiceControl::Start(const std::string& name) {
    // Like a start through the service manager, return as soon as the start is under way.
    RunAndWait({m_systemctl, "start", "--no-block", UnitName(name)}, kStartTimeout);
}

void SystemdServiceControl::Stop(const std::string& name) {
    RunAndWait({m_systemctl, "stop", UnitName(name)}, kStopTimeout);
}

} // namespace zentrova
