#include "shared/TlsClientContext.h"

#include <openssl/ssl.h>

#include <signal.h>

#include <mutex>

namespace zentrova {

TlsClientContext::TlsClientContext() {
    // OpenSSL writes to the socket without MSG_NOSIGNAL: an agent that closed its end would end
    // the whole program (a console, a test) where the exchange is to fail and say so. A program
    // that chose its own handling of SIGPIPE keeps it.
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            ::signal(SIGPIPE, SIG_IGN);
    });
    m_context = SSL_CTX_new(TLS_client_method());
    if (!m_context)
        return;
    SSL_CTX_set_min_proto_version(m_context, TLS1_3_VERSION);
    // The chain is checked, and its verdict read after the handshake: a certificate no CA vouches
    // for may still be the one pinned, so the handshake itself must not fail on it.
    SSL_CTX_set_verify(m_context, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_default_verify_paths(m_context);
    SSL_CTX_set_session_cache_mode(m_context, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    // An answer's record in one read rather than header and body apart. Every reader of a link
    // calls Read before it polls (and polls only on WantRead), so bytes read ahead are never
    // waited for on the socket.
    SSL_CTX_set_read_ahead(m_context, 1);
}

TlsClientContext::~TlsClientContext() {
    for (auto& [endpoint, session] : m_sessions)
        SSL_SESSION_free(session);
    if (m_context)
        SSL_CTX_free(m_context);
}

std::unique_ptr<TlsLink> TlsClientContext::Open(int fd, const std::string& address, int port) {
    std::lock_guard lock(m_mutex);
    auto found = m_sessions.find(address + ":" + std::to_string(port));
    return std::make_unique<TlsLink>(m_context, fd, false, address,
                                     found == m_sessions.end() ? nullptr : found->second);
}

void TlsClientContext::Remember(const TlsLink& link, const std::string& address, int port) {
    SSL_SESSION* session = link.TakeSession();
    if (!session)
        return;
    std::lock_guard lock(m_mutex);
    SSL_SESSION*& slot = m_sessions[address + ":" + std::to_string(port)];
    if (slot)
        SSL_SESSION_free(slot);
    slot = session;
}

void TlsClientContext::Forget(const std::string& address, int port) {
    std::lock_guard lock(m_mutex);
    auto found = m_sessions.find(address + ":" + std::to_string(port));
    if (found == m_sessions.end())
        return;
    SSL_SESSION_free(found->second);
    m_sessions.erase(found);
}

} // namespace zentrova
