#pragma once
// How the console reaches each agent of its list, for the exchange clients of the request and
// command threads: TLS or plain, and the fingerprint the user trusted. The window thread updates
// it from the list; the request threads read it when they connect.
#include "console/core/UpsListTable.h"

#include "shared/ExchangeClient.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace zentrova::console {

class AgentTlsRules {
public:
    void Update(const UpsListTable& table);
    ExchangeClient::TlsRule RuleFor(const std::string& address, int port) const;
    // For ExchangeClient::SetTlsRules; the rules must outlive the client.
    ExchangeClient::TlsRules Rules() const {
        return [this](const std::string& address, int port) { return RuleFor(address, port); };
    }

private:
    mutable std::mutex m_mutex;                             // guards m_rules
    std::map<std::string, ExchangeClient::TlsRule> m_rules; // "address:port" of the rows with TLS
};

} // namespace zentrova::console
