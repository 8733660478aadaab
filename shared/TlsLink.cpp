/*
 * Wraps one OpenSSL session over a socket the caller owns. The constructor sets up the client or
 * server side. Handshake, Read and Write each make one attempt and turn OpenSSL's result into a
 * Step. The *Until forms repeat those calls, waiting on the socket through WaitFor until the step
 * is done or the deadline passes. After the handshake, a client judges the certificate with
 * CheckPeer and keeps a resumable session with TakeSession. A null context leaves m_ssl null, and
 * every operation then fails.
 */
#include "shared/TlsLink.h"

#include "shared/TlsIdentity.h"

#include <poll.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <climits>

namespace zentrova {

TlsLink::TlsLink(SSL_CTX* context, int fd, bool server, const std::string& hostName, SSL_SESSION* session) : m_fd(fd) {
    m_ssl = context ? SSL_new(context) : nullptr;
    if (!m_ssl)
        return;
    SSL_set_fd(m_ssl, fd);
    if (server) {
        SSL_set_accept_state(m_ssl);
        return;
    }
    SSL_set_connect_state(m_ssl);
    if (!hostName.empty()) {
        // An address is checked as an address, a name as a name; only for the CA's vouching: a
        // pinned fingerprint needs neither.
        X509_VERIFY_PARAM* param = SSL_get0_param(m_ssl);
        // Succeeds only for a textual IPv4 or IPv6 address. Any other text is taken as a host
        // name, which is also sent as SNI, since SNI carries only names.
        if (X509_VERIFY_PARAM_set1_ip_asc(param, hostName.c_str()) != 1) {
            X509_VERIFY_PARAM_set1_host(param, hostName.c_str(), 0);
            SSL_set_tlsext_host_name(m_ssl, hostName.c_str());
        }
    }
    if (session)
        SSL_set_session(m_ssl, session);
}

TlsLink::~TlsLink() {
    if (m_ssl)
        SSL_free(m_ssl); // no close_notify: the socket is closed next, and waiting for it buys nothing
}

// Only a positive rc is success. For anything else, SSL_get_error decides, and every outcome other
// than want-read or want-write, a closed peer included, becomes Failed.
TlsLink::Step TlsLink::Result(int rc) {
    if (rc > 0)
        return Step::Done;
    switch (SSL_get_error(m_ssl, rc)) {
    case SSL_ERROR_WANT_READ:
        return Step::WantRead;
    case SSL_ERROR_WANT_WRITE:
        return Step::WantWrite;
    default:
        ERR_clear_error(); // the thread's error queue must not spill into the next session
        return Step::Failed;
    }
}

TlsLink::Step TlsLink::Handshake() {
    if (!m_ssl)
        return Step::Failed;
    return Result(SSL_do_handshake(m_ssl));
}

TlsLink::Step TlsLink::Read(void* data, size_t size, size_t& done) {
    done = 0;
    if (!m_ssl)
        return Step::Failed;
    int rc = SSL_read_ex(m_ssl, data, size, &done);
    // SSL_read_ex returns 1 or 0, so every other result goes to Result for SSL_get_error to
    // classify.
    return rc == 1 ? Step::Done : Result(rc);
}

TlsLink::Step TlsLink::Write(const void* data, size_t size, size_t& done) {
    done = 0;
    if (!m_ssl)
        return Step::Failed;
    int rc = SSL_write_ex(m_ssl, data, size, &done);
    return rc == 1 ? Step::Done : Result(rc);
}

bool TlsLink::WaitFor(Step step, Clock::time_point deadline) const {
    if (step != Step::WantRead && step != Step::WantWrite)
        return false;
    while (true) {
        // The wait is the time left, rounded down to whole milliseconds and clamped to INT_MAX for
        // poll. An interrupted poll is retried with the time recomputed; a timeout or any other
        // poll error gives false.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p{m_fd, static_cast<short>(step == Step::WantRead ? POLLIN : POLLOUT), 0};
        int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

bool TlsLink::HandshakeUntil(Clock::time_point deadline) {
    while (true) {
        Step step = Handshake();
        if (step == Step::Done)
            return true;
        if (!WaitFor(step, deadline))
            return false;
    }
}

bool TlsLink::ReadAllUntil(void* data, size_t size, Clock::time_point deadline) {
    auto* p = static_cast<unsigned char*>(data);
    while (size > 0) {
        size_t done = 0;
        Step step = Read(p, size, done);
        // Advances by whatever each call moved, even when the call also asks to wait; a Failed
        // step ends in false through WaitFor.
        p += done;
        size -= done;
        if (step == Step::Done)
            continue;
        if (!WaitFor(step, deadline))
            return false;
    }
    return true;
}

bool TlsLink::WriteAllUntil(const void* data, size_t size, Clock::time_point deadline) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        size_t done = 0;
        Step step = Write(p, size, done);
        p += done;
        size -= done;
        if (step == Step::Done)
            continue;
        if (!WaitFor(step, deadline))
            return false;
    }
    return true;
}

TlsPeerCheck TlsLink::CheckPeer(const std::string& pinned) const {
    TlsPeerCheck check;
    check.pinned = pinned;
    check.seen = m_ssl ? TlsIdentity::Fingerprint(SSL_get0_peer_certificate(m_ssl)) : std::string();
    // A pin, when given, decides alone. Only without one does the chain's verify result count,
    // which requires a handshake that did not already fail on an unvouched certificate.
    if (check.seen.empty())
        check.kind = TlsPeerCheck::Kind::Unknown;
    else if (!pinned.empty())
        check.kind = TlsIdentity::SameFingerprint(pinned, check.seen) ? TlsPeerCheck::Kind::Trusted
                                                                      : TlsPeerCheck::Kind::Changed;
    else
        check.kind =
            SSL_get_verify_result(m_ssl) == X509_V_OK ? TlsPeerCheck::Kind::Trusted : TlsPeerCheck::Kind::Unknown;
    return check;
}

bool TlsLink::Resumed() const {
    return m_ssl && SSL_session_reused(m_ssl);
}

SSL_SESSION* TlsLink::TakeSession() const {
    // SSL_get1_session adds a reference for the caller. A session that cannot be resumed is
    // released here, so the caller gets either null or one it must free.
    SSL_SESSION* session = m_ssl ? SSL_get1_session(m_ssl) : nullptr;
    if (session && !SSL_SESSION_is_resumable(session)) {
        SSL_SESSION_free(session);
        return nullptr;
    }
    return session;
}

} // namespace zentrova
