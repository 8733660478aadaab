/*
 * Sets up one agent line for a test: a simulated UPS on the given folder, a free TCP port picked
 * once at construction, the matching settings sections, and the agent process, started for this
 * line number and stopped with SIGTERM.
 */
#include "tests/support/AgentLine.h"

#include <signal.h>

namespace zentrova::test {

AgentLine::AgentLine(int lineNo, std::string upsFolder)
    : m_lineNo(lineNo), m_port(FreeTcpPort()), m_ups(std::move(upsFolder)) {}

std::string AgentLine::HarvolaSection(int lineCount, const std::string& extraKeys) {
    return "[Harvola]\nLineCount=" + std::to_string(lineCount) + "\nUpsStateUpdateInterval=1\n" + extraKeys;
}

std::string AgentLine::Section(const std::string& keys) const {
    return "[Ups" + std::to_string(m_lineNo) + "]\nComPort=" + m_ups.Link() +
           "\nUPSserverIP=127.0.0.1\nUDPport=" + std::to_string(m_port) + "\n" + keys;
}

bool AgentLine::StartAgent(const std::string& programFolder) {
    return m_agent.Start("nodrik", {"start", std::to_string(m_lineNo)}, programFolder);
}

// False when the agent has not exited within the timeout after SIGTERM.
bool AgentLine::StopAgent(std::chrono::milliseconds timeout) {
    m_agent.Signal(SIGTERM);
    return m_agent.Wait(timeout).has_value();
}

} // namespace zentrova::test
