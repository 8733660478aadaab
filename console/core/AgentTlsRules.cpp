/*
 * Keeps the TLS rules keyed by "address:port". Update builds the new map outside the lock and only
 * moves it in under the mutex, so readers wait just for that swap or a single lookup.
 */
#include "console/core/AgentTlsRules.h"

namespace zentrova::console {

void AgentTlsRules::Update(const UpsListTable& table) {
    std::map<std::string, ExchangeClient::TlsRule> rules;
    for (const UpsRow& row : table.Rows())
        if (!row.isGroup && row.Tls)
            rules[row.UPSserverIP + ":" + std::to_string(row.UDPport)] = {true, row.TlsFingerprint};
    std::lock_guard lock(m_mutex);
    m_rules = std::move(rules);
}

ExchangeClient::TlsRule AgentTlsRules::RuleFor(const std::string& address, int port) const {
    std::lock_guard lock(m_mutex);
    auto found = m_rules.find(address + ":" + std::to_string(port));
    // An unknown address or port yields a default-constructed rule.
    return found == m_rules.end() ? ExchangeClient::TlsRule{} : found->second;
}

} // namespace zentrova::console
