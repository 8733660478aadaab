#pragma once
// One TLS session over a connected socket the caller owns, for either side of the exchange link.
// Every operation works on blocking and non-blocking sockets alike: on a non-blocking one it
// returns what it waits for, and the caller polls (or calls the *Until forms, which poll up to a
// deadline).
#include <chrono>
#include <cstddef>
#include <string>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_session_st SSL_SESSION;

namespace zentrova {

// What a client makes of the certificate an agent showed.
struct TlsPeerCheck {
    enum class Kind {
        Trusted, // the pinned fingerprint, or a system CA vouches for it and it names the address
        Unknown, // nothing pinned and no CA vouches: a person must compare the fingerprint
        Changed, // another fingerprint than the one pinned: nothing may be sent
    };
    Kind kind = Kind::Unknown;
    std::string seen;   // the fingerprint the agent showed
    std::string pinned; // the one expected, when there was one
};

class TlsLink {
public:
    enum class Step { Done, WantRead, WantWrite, Failed };
    using Clock = std::chrono::steady_clock;

    // A session over fd. hostName (a client's) is what the certificate is checked against when a
    // system CA is to vouch for it; session, when given, is offered for resumption.
    TlsLink(SSL_CTX* context, int fd, bool server, const std::string& hostName = {}, SSL_SESSION* session = nullptr);
    ~TlsLink();
    TlsLink(const TlsLink&) = delete;
    TlsLink& operator=(const TlsLink&) = delete;

    bool Valid() const { return m_ssl != nullptr; }
    Step Handshake();
    // Moves at most size bytes; done is how many moved (0 with Step::Failed: the peer closed).
    Step Read(void* data, size_t size, size_t& done);
    Step Write(const void* data, size_t size, size_t& done);

    bool HandshakeUntil(Clock::time_point deadline);
    bool ReadAllUntil(void* data, size_t size, Clock::time_point deadline);
    bool WriteAllUntil(const void* data, size_t size, Clock::time_point deadline);

    // The peer's certificate against a pinned fingerprint (empty: none pinned).
    TlsPeerCheck CheckPeer(const std::string& pinned) const;
    bool Resumed() const;
    // The session to offer next time (the caller frees it with SSL_SESSION_free); null when none
    // can be resumed.
    SSL_SESSION* TakeSession() const;

private:
    Step Result(int rc);
    bool WaitFor(Step step, Clock::time_point deadline) const;

    SSL* m_ssl = nullptr;
    int m_fd;
};

} // namespace zentrova
