/*
 * Records each client address once, cut to 70 characters, in a mutex-guarded list of at most 254
 * entries.
 */
#include "agent/ConnectedHosts.h"

namespace zentrova {

bool ConnectedHosts::IsNewIPConnect(const std::string& address) {
    const std::string stored = address.substr(0, kAddressCapacity);
    std::lock_guard lock(m_mutex);
    for (const auto& a : m_addresses)
        if (a == stored)
            return false;
    if (m_addresses.size() < kSlots)
        m_addresses.push_back(stored);
    else
        m_addresses.back() = stored;
    return true;
}

void ConnectedHosts::Clear() {
    std::lock_guard lock(m_mutex);
    m_addresses.clear();
}

} // namespace zentrova
