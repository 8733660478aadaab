#pragma once
// What the command-line client needs of an agent: one request, one answer. The real link goes
// over TCP; the tests put a scripted agent behind this interface.
#include "shared/TlsLink.h"

#include <cstdint>
#include <string>

namespace zentrova::ctl {

enum class ExchangeStatus {
    Ok,
    NoAgent,            // no connection could be made
    NoAnswer,           // connected, but no valid answer: a refused password, another protocol version
    TooLarge,           // the payload does not fit into a packet; nothing was sent
    Untrusted,          // over TLS, a certificate neither pinned nor vouched for by a CA; nothing was sent
    CertificateChanged, // over TLS, another certificate than the one pinned; nothing was sent
};

class AgentLink {
public:
    virtual ~AgentLink() = default;
    // storedPass is the password's stored form; the payload goes out and the answer comes back in it.
    virtual ExchangeStatus Exchange(const std::string& storedPass, int32_t command, int32_t size, void* payload) = 0;
    // The check of the agent's certificate behind Untrusted or CertificateChanged.
    virtual TlsPeerCheck TlsRefusal() const { return {}; }
};

} // namespace zentrova::ctl
