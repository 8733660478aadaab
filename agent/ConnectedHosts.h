#pragma once
// The client addresses an agent has seen, so that each host is logged once: 254 places, the last
// one reused once they are full.
#include <mutex>
#include <string>
#include <vector>

namespace zentrova {

class ConnectedHosts {
public:
    static constexpr size_t kSlots = 254;
    static constexpr size_t kAddressCapacity = 70;

    // True when the address was not recorded yet (it is recorded now).
    bool IsNewIPConnect(const std::string& address);
    void Clear();

private:
    std::mutex m_mutex; // guards m_addresses
    std::vector<std::string> m_addresses;
};

} // namespace zentrova
