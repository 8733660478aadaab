#pragma once
// A real snmpd started for a test, unprivileged on a free loopback UDP port, playing a UPS's
// network card through tools/snmpsim (both families). The UPS is changed by rewriting its state
// file; "silent=1" holds every answer back.
#include "tests/support/TestSupport.h"

#include <map>
#include <string>

namespace zentrova::test {

class SnmpdUps {
public:
    explicit SnmpdUps(std::string folder);
    ~SnmpdUps();
    // Starts snmpd and waits until it answers.
    bool Start();
    int Port() const { return m_port; }
    // Sets one key of the UPS's state (mains, charge, temp, load, voltage, replace, silent).
    void Set(const std::string& key, const std::string& value);
    ChildProcess& Process() { return m_process; }
    std::string Log() const;

private:
    std::string m_folder;
    int m_port = 0;
    std::map<std::string, std::string> m_state;
    ChildProcess m_process;
};

// A UDP port on 127.0.0.1 that nothing is bound to right now, chosen by the system.
int FreeUdpPort();

} // namespace zentrova::test
