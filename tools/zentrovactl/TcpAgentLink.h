#pragma once
// The agent reached over TCP through the shared exchange client.
#include "shared/ExchangeClient.h"
#include "tools/zentrovactl/AgentLink.h"

#include <chrono>
#include <string>

namespace zentrova::ctl {

class TcpAgentLink : public AgentLink {
public:
    TcpAgentLink(std::string host, int port, std::chrono::milliseconds readTimeout);

    ExchangeStatus Exchange(const std::string& storedPass, int32_t command, int32_t size, void* payload) override;

private:
    ExchangeClient m_client;
    const std::string m_host;
    const int m_port;
};

} // namespace zentrova::ctl
