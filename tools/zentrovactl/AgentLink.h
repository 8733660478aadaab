#pragma once
// What the command-line client needs of an agent: one request, one answer. The real link goes
// over TCP; the tests put a scripted agent behind this interface.
#include <cstdint>
#include <string>

namespace zentrova::ctl {

enum class ExchangeStatus {
    Ok,
    NoAgent,  // no connection could be made
    NoAnswer, // connected, but no valid answer: a refused password, another protocol version
    TooLarge, // the payload does not fit into a packet; nothing was sent
};

class AgentLink {
public:
    virtual ~AgentLink() = default;
    // storedPass is the password's stored form; the payload goes out and the answer comes back in it.
    virtual ExchangeStatus Exchange(const std::string& storedPass, int32_t command, int32_t size, void* payload) = 0;
};

} // namespace zentrova::ctl
