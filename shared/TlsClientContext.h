#pragma once
// The client side's TLS settings, shared by every connection of a program: TLS 1.3 only, the
// system's CA store (a certificate it vouches for, naming the address dialled, needs no pin), and
// one resumable session per agent so a renewed connection skips the full handshake.
#include "shared/TlsLink.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace zentrova {

class TlsClientContext {
public:
    TlsClientContext();
    ~TlsClientContext();
    TlsClientContext(const TlsClientContext&) = delete;
    TlsClientContext& operator=(const TlsClientContext&) = delete;

    bool Valid() const { return m_context != nullptr; }
    // A session over the connected fd to address:port, offering the agent's last session.
    std::unique_ptr<TlsLink> Open(int fd, const std::string& address, int port);
    // Keeps the link's session for the next connection to address:port.
    void Remember(const TlsLink& link, const std::string& address, int port);
    void Forget(const std::string& address, int port);

private:
    SSL_CTX* m_context = nullptr;
    std::mutex m_mutex;                             // guards m_sessions
    std::map<std::string, SSL_SESSION*> m_sessions; // "address:port" -> its last resumable session
};

} // namespace zentrova
