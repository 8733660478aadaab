#include "tools/zentrovactl/TcpAgentLink.h"

namespace zentrova::ctl {

TcpAgentLink::TcpAgentLink(std::string host, int port, std::chrono::milliseconds readTimeout)
    : m_client(readTimeout), m_host(std::move(host)), m_port(port) {}

ExchangeStatus TcpAgentLink::Exchange(const std::string& storedPass, int32_t command, int32_t size, void* payload) {
    std::string error;
    if (m_client.SrvExchange(m_host, m_port, storedPass, error, command, size, payload))
        return ExchangeStatus::Ok;
    // The client tells its failures apart only by the text it gives.
    if (error == ExchangeClient::kNoAgentText)
        return ExchangeStatus::NoAgent;
    if (error == ExchangeClient::kBadAnswerText)
        return ExchangeStatus::NoAnswer;
    return ExchangeStatus::TooLarge;
}

} // namespace zentrova::ctl
