#pragma once
// The agent reached over TCP through the shared exchange client, in plain or over TLS. Over TLS the
// agent's certificate must be the one pinned (the local line's certificate file, else the
// known-agents file) or vouched for by a system CA; --trust-new pins an unknown one.
#include "shared/ExchangeClient.h"
#include "tools/zentrovactl/AgentLink.h"

#include <chrono>
#include <ostream>
#include <string>

namespace zentrova::ctl {

struct LinkTls {
    bool on = false;
    std::string pin;             // the fingerprint of a local agent's certificate file
    std::string knownAgentsPath; // where the user's pins live
    bool trustNew = false;
    std::ostream* note = nullptr; // where a fingerprint pinned on the way is reported
};

class TcpAgentLink : public AgentLink {
public:
    TcpAgentLink(std::string host, int port, std::chrono::milliseconds readTimeout, LinkTls tls = {});

    ExchangeStatus Exchange(const std::string& storedPass, int32_t command, int32_t size, void* payload) override;
    TlsPeerCheck TlsRefusal() const override { return m_refusal; }

private:
    ExchangeClient::TlsRule Rule() const;

    ExchangeClient m_client;
    const std::string m_host;
    const int m_port;
    const LinkTls m_tls;
    TlsPeerCheck m_refusal;
};

} // namespace zentrova::ctl
