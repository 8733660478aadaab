#pragma once
// One UPS line of a functional test: a simulated UPS with its files in a folder of its own, the
// line's agent ("nodrik start N") on a free port of 127.0.0.1, and the line's sections of
// Tessbar.ini.
#include "tests/support/SimulatedUps.h"
#include "tests/support/TestSupport.h"

#include <chrono>
#include <string>
#include <vector>

namespace zentrova::test {

class AgentLine {
public:
    AgentLine(int lineNo, std::string upsFolder);

    // "[Harvola]" with LineCount and a state every second, then extraKeys.
    static std::string HarvolaSection(int lineCount, const std::string& extraKeys = "");
    // "[UpsN]" with the simulator's link, the agent's address and port, then keys ("UPSName=...\n").
    std::string Section(const std::string& keys = "") const;

    bool StartUps(const std::vector<std::string>& extraArgs = {}) { return m_ups.Start(extraArgs); }
    // The agent of the line in the program folder whose Data/Tessbar.ini names it.
    bool StartAgent(const std::string& programFolder);
    // SIGTERM, and its end waited for.
    bool StopAgent(std::chrono::milliseconds timeout = std::chrono::seconds(30));

    int Port() const { return m_port; }
    SimulatedUps& Ups() { return m_ups; }
    const SimulatedUps& Ups() const { return m_ups; }
    ChildProcess& Agent() { return m_agent; }

private:
    const int m_lineNo;
    const int m_port;
    SimulatedUps m_ups;
    ChildProcess m_agent;
};

} // namespace zentrova::test
