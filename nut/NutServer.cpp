/*
 * Serves NUT clients on one thread with level-triggered epoll, which watches the listening
 * sockets, one Conn per client keyed by its descriptor, an eventfd written by Stop, and the notify
 * descriptor of the password-check pool. Input is cut into lines in Conn::in and handed to the
 * client's NutSession; answers collect in Conn::out until the socket takes them. A login password
 * is not checked inline: the connection pauses under a ticket until FinishChecks delivers the
 * result, and the same line is then handled again. STARTTLS wraps the socket in SSL once the clear
 * answer has been sent.
 */
#include "nut/NutServer.h"

#include "nut/NutSession.h"
#include "shared/SocketAddress.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zentrova::nut {

struct NutServer::Conn {
    int fd = -1;
    std::string peer;
    std::unique_ptr<NutSession> session;
    std::string in, out;
    bool discarding = false; // dropping the rest of an over-long line
    size_t lineLength = 0;   // bytes of the unfinished line at the end of in
    bool closing = false;    // close once out is sent
    SSL* ssl = nullptr;
    bool handshaking = false;
    bool wantWrite = false; // TLS needs the socket writable to go on
    uint32_t interest = 0;
    uint64_t checkTicket = 0; // a password check is under way: nothing is read or answered
    ~Conn() {
        if (ssl)
            SSL_free(ssl);
    }
};

// The check pool calls backend.CheckUser through a captured reference, so the backend must outlive
// this server.
NutServer::NutServer(NutBackend& backend, AddressLimiter::Now now)
    : m_backend(backend), m_wrongPasswords(std::move(now)),
      m_checks([&backend](const std::string& user,
                          const std::string& password) { return backend.CheckUser(user, password); },
               kCheckWorkers, kMaxQueuedChecks) {
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    m_stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // This descriptor is held in reserve: when accept runs out of descriptors, closing it frees
    // one, so the waiting client can be taken and dropped.
    m_spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = m_stopFd;
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_stopFd, &ev);
    ev.data.fd = m_checks.NotifyFd();
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_checks.NotifyFd(), &ev);
}

NutServer::~NutServer() {
    for (auto& [fd, conn] : m_conns)
        ::close(fd);
    m_conns.clear();
    for (int fd : m_listenFds)
        ::close(fd);
    for (int fd : {m_epoll, m_stopFd, m_spareFd})
        if (fd >= 0)
            ::close(fd);
    if (m_tls)
        SSL_CTX_free(m_tls);
}

bool NutServer::EnableTls(const std::string& certificate, const std::string& key, std::string& error) {
    m_tls = SSL_CTX_new(TLS_server_method());
    // Only TLS 1.2 or newer is accepted. The certificate chain must load, the key must load, and
    // the check that the two belong together must succeed.
    if (m_tls && SSL_CTX_set_min_proto_version(m_tls, TLS1_2_VERSION) &&
        SSL_CTX_use_certificate_chain_file(m_tls, certificate.c_str()) == 1 &&
        SSL_CTX_use_PrivateKey_file(m_tls, key.c_str(), SSL_FILETYPE_PEM) == 1 && SSL_CTX_check_private_key(m_tls) == 1)
        return true;
    char buf[256];
    // Reports the oldest error that OpenSSL queued and leaves m_tls null rather than half set up.
    ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
    error = "cannot use the certificate " + certificate + " and key " + key + ": " + buf;
    if (m_tls)
        SSL_CTX_free(m_tls);
    m_tls = nullptr;
    return false;
}

bool NutServer::Listen(const std::vector<ListenAddress>& addresses, std::string& error) {
    for (const auto& a : addresses) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_PASSIVE;
        addrinfo* res = nullptr;
        const std::string port = std::to_string(a.port);
        // Only the first address getaddrinfo returns is bound. A failure returns at once and
        // leaves the listeners already opened in m_listenFds for the destructor to close.
        if (int rc = getaddrinfo(a.host.c_str(), port.c_str(), &hints, &res); rc != 0) {
            error = "cannot resolve " + a.host + ": " + gai_strerror(rc);
            return false;
        }
        int fd = ::socket(res->ai_family, res->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, res->ai_protocol);
        int one = 1;
        if (fd >= 0) {
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
            if (res->ai_family == AF_INET6)
                setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        }
        const bool ok = fd >= 0 && ::bind(fd, res->ai_addr, res->ai_addrlen) == 0 && ::listen(fd, 128) == 0;
        freeaddrinfo(res);
        if (!ok) {
            error = "cannot listen on " + a.host + " port " + port + ": " + std::strerror(errno);
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev);
        m_listenFds.push_back(fd);
    }
    return true;
}

int NutServer::BoundPort() const {
    if (m_listenFds.empty())
        return 0;
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    // Gives the actual port of the first listener; it differs from the requested port only when
    // that was 0 and the kernel chose one.
    getsockname(m_listenFds[0], reinterpret_cast<sockaddr*>(&addr), &len);
    return addr.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6&>(addr).sin6_port)
                                      : ntohs(reinterpret_cast<sockaddr_in&>(addr).sin_port);
}

void NutServer::Stop() {
    uint64_t one = 1;
    // This only wakes Run through the eventfd; Run returns when it sees that event, and the call
    // may come from another thread.
    [[maybe_unused]] ssize_t n = ::write(m_stopFd, &one, sizeof one);
}

void NutServer::Run() {
    epoll_event events[64];
    while (true) {
        int n = epoll_wait(m_epoll, events, 64, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            std::perror("zentrova-nutd: epoll_wait");
            return;
        }
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            // Any events after the stop event in the same batch are dropped.
            if (fd == m_stopFd)
                return;
            if (fd == m_checks.NotifyFd()) {
                FinishChecks();
                continue;
            }
            if (std::find(m_listenFds.begin(), m_listenFds.end(), fd) != m_listenFds.end()) {
                Accept(fd);
                continue;
            }
            auto it = m_conns.find(fd);
            if (it != m_conns.end())
                OnEvent(*it->second, events[i].events);
        }
    }
}

void NutServer::Accept(int listenFd) {
    // At most 64 clients are taken per wake-up; the listener stays readable, so the rest are taken
    // on the next wake-up.
    for (int k = 0; k < 64; ++k) {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if ((errno == EMFILE || errno == ENFILE) && m_spareFd >= 0) {
                // Out of descriptors: take the waiting client and close it, or it would wake us forever.
                ::close(m_spareFd);
                int victim = ::accept(listenFd, nullptr, nullptr);
                if (victim >= 0)
                    ::close(victim);
                m_spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
                std::fprintf(stderr, "zentrova-nutd: out of file descriptors; a client was turned away.\n");
            }
            return;
        }
        auto c = std::make_unique<Conn>();
        c->fd = fd;
        c->peer = PeerAddress(reinterpret_cast<const sockaddr*>(&addr));
        c->session = std::make_unique<NutSession>(m_backend, c->peer);
        c->session->DeferChecks();
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = fd;
        c->interest = EPOLLIN;
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &ev);
        m_conns[fd] = std::move(c);
    }
}

bool NutServer::StartCheck(Conn& c) {
    // An address with too many recent wrong passwords is refused without a check; refusals are
    // reported in batches through refusalsToReport.
    const auto verdict = m_wrongPasswords.Check(c.peer);
    if (verdict.refusalsToReport)
        std::fprintf(stderr,
                     "zentrova-nutd: refused %llu password check(s) from %s without checking: too many wrong "
                     "passwords from there.\n",
                     static_cast<unsigned long long>(verdict.refusalsToReport), c.peer.c_str());
    if (!verdict.refused) {
        const uint64_t ticket = m_nextTicket++;
        // Submit fails when the queue is full; then, as with a refused address, the session gets
        // Refused and the false result tells ProcessLines to handle the line again at once.
        if (m_checks.Submit(ticket, c.session->User(), c.session->Password())) {
            c.checkTicket = ticket;
            // Maps the ticket back to the descriptor, which may be closed and reused by another
            // client before the result arrives.
            m_checking[ticket] = c.fd;
            return true;
        }
    }
    c.session->SetCheckResult(CheckResult::Refused);
    return false;
}

void NutServer::FinishChecks() {
    for (const auto& result : m_checks.TakeResults()) {
        auto waiting = m_checking.find(result.ticket);
        if (waiting == m_checking.end())
            continue;
        const int fd = waiting->second;
        m_checking.erase(waiting);
        auto it = m_conns.find(fd);
        // The ticket comparison also catches a descriptor reused by a newer client, whose
        // checkTicket differs.
        if (it == m_conns.end() || it->second->checkTicket != result.ticket)
            continue; // the client left meanwhile
        Conn& c = *it->second;
        c.checkTicket = 0;
        // Only wrong answers count against the address; Failure is true when this failure starts
        // the refusal that the message announces.
        if (!result.right && m_wrongPasswords.Failure(c.peer))
            std::fprintf(stderr,
                         "zentrova-nutd: %d wrong passwords from %s within a minute; its logins are refused for a "
                         "minute.\n",
                         AddressLimiter::kMaxFailures, c.peer.c_str());
        c.session->SetCheckResult(result.right ? CheckResult::Right : CheckResult::Wrong);
        // Resumes the paused connection: the login line is still first in in, and it is handled
        // again now that the result is set.
        Continue(c);
    }
}

void NutServer::Close(int fd) {
    // The descriptor is removed from epoll before it is closed. Erasing the Conn frees its SSL
    // object and session, so callers must return without touching the Conn again.
    epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    m_conns.erase(fd);
}

void NutServer::StartTls(Conn& c) {
    c.ssl = SSL_new(m_tls);
    if (!c.ssl || SSL_set_fd(c.ssl, c.fd) != 1) {
        c.closing = true;
        c.out.clear();
        return;
    }
    c.handshaking = true;
    c.session->SetTlsActive();
}

void NutServer::OnEvent(Conn& c, uint32_t events) {
    const int fd = c.fd;
    // Errors or hang-ups without readable data close the connection at once; with EPOLLIN the data
    // is read first, and that read then sees the end.
    if (events & (EPOLLERR | EPOLLHUP) && !(events & EPOLLIN)) {
        Close(fd);
        return;
    }
    if (c.handshaking) {
        ERR_clear_error();
        // Once the handshake completes, the same wake-up goes on to flush and read; until then it
        // waits on whichever direction SSL asked for.
        int rc = SSL_accept(c.ssl);
        if (rc == 1) {
            c.handshaking = false;
        } else {
            int err = SSL_get_error(c.ssl, rc);
            if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) {
                Close(fd);
                return;
            }
            c.wantWrite = err == SSL_ERROR_WANT_WRITE;
            UpdateInterest(c);
            return;
        }
    }
    // Pending output goes first, which may bring out back under kMaxPendingOutput and let reading
    // resume.
    if (!Flush(c)) {
        Close(fd);
        return;
    }
    if (c.checkTicket) {
        UpdateInterest(c);
        return;
    }
    Continue(c);
}

void NutServer::Continue(Conn& c) {
    const int fd = c.fd;
    // Reads only while output is below kMaxPendingOutput, so a client that never reads its answers
    // cannot make out grow without bound; its unread input stays in the socket.
    if (c.out.size() < kMaxPendingOutput && !c.closing && !c.checkTicket) {
        if (!ReadInput(c)) {
            Close(fd);
            return;
        }
        ProcessLines(c);
        if (!Flush(c)) {
            Close(fd);
            return;
        }
    } else if (c.out.size() < kMaxPendingOutput && !c.checkTicket) {
        ProcessLines(c);
    }
    if (c.closing && c.out.empty()) {
        Close(fd);
        return;
    }
    UpdateInterest(c);
}

bool NutServer::ReadInput(Conn& c) {
    char buf[4096];
    // A bounded amount per wake-up keeps one busy client from starving the others.
    for (int round = 0; round < 16; ++round) {
        ssize_t n;
        // SSL may hold decrypted bytes that epoll cannot report, so TLS reads go on until SSL
        // wants more; WANT_WRITE during a read sets wantWrite, so UpdateInterest waits until the
        // socket is writable.
        if (c.ssl) {
            ERR_clear_error();
            int rc = SSL_read(c.ssl, buf, sizeof buf);
            if (rc <= 0) {
                int err = SSL_get_error(c.ssl, rc);
                if (err == SSL_ERROR_WANT_READ)
                    return true;
                if (err == SSL_ERROR_WANT_WRITE) {
                    c.wantWrite = true;
                    return true;
                }
                return false;
            }
            n = rc;
        } else {
            // EAGAIN means the socket is drained, 0 means the client closed, and any other error
            // closes the connection.
            n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n < 0)
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            if (n == 0)
                return false;
        }
        for (ssize_t i = 0; i < n; ++i) {
            const char ch = buf[i];
            if (c.discarding) {
                c.discarding = ch != '\n';
                continue;
            }
            if (ch == '\n') {
                c.in += ch;
                c.lineLength = 0;
            } else if (c.lineLength == kMaxLine) {
                // Stands for the dropped line, so its one ERR goes out in order with the other answers.
                c.in.resize(c.in.size() - c.lineLength);
                // Once kMaxLine bytes of a line are held, the next byte that is not a newline
                // drops them, queues the marker and discards input up to the next newline; a line
                // of exactly kMaxLine bytes is still accepted.
                c.in += "\x01\n";
                c.lineLength = 0;
                c.discarding = true;
            } else {
                c.in += ch;
                ++c.lineLength;
            }
        }
        if (c.in.size() > 16 * kMaxLine)
            return true; // enough queued; the rest waits in the socket
        // A short read from a plain socket means its buffer is empty, so another recv is not
        // needed.
        if (!c.ssl && static_cast<size_t>(n) < sizeof buf)
            return true;
    }
    return true;
}

void NutServer::ProcessLines(Conn& c) {
    // pos marks how much input has been consumed; the buffer is cut once at the end rather than
    // after each line.
    size_t pos = 0;
    while (!c.closing && c.out.size() < kMaxPendingOutput) {
        const size_t lf = c.in.find('\n', pos);
        if (lf == std::string::npos)
            break;
        std::string_view line(c.in.data() + pos, lf - pos);
        const size_t start = pos;
        pos = lf + 1;
        if (line == "\x01") {
            c.out += "ERR TOO-LONG\n";
            continue;
        }
        // Both LF and CRLF line endings are accepted, and blank lines get no answer.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        SessionReply reply = c.session->Handle(line);
        if (reply.awaitCheck) {
            // The line is left unconsumed so that it is handled again once the check result is
            // set.
            pos = start;
            if (StartCheck(c))
                break;
            continue; // refused without a check: the same line again, now answered
        }
        c.out += reply.text;
        if (reply.close)
            c.closing = true;
        if (reply.startTls) {
            // The answer goes out in clear; everything after it is TLS.
            c.in.erase(0, pos);
            if (!Flush(c) || !c.out.empty()) {
                c.closing = true;
                c.out.clear();
                return;
            }
            // Bytes that followed STARTTLS arrived in clear and are dropped, so none of them is
            // taken as part of the TLS session.
            c.in.clear();
            StartTls(c);
            return;
        }
    }
    c.in.erase(0, pos);
}

bool NutServer::Flush(Conn& c) {
    c.wantWrite = false;
    while (!c.out.empty()) {
        ssize_t n;
        if (c.ssl && !c.handshaking) {
            ERR_clear_error();
            // Each SSL_write sends at most 16384 bytes, the largest TLS record payload. WANT_READ
            // leaves wantWrite false, so the connection waits for input instead.
            int rc = SSL_write(c.ssl, c.out.data(), static_cast<int>(std::min<size_t>(c.out.size(), 16384)));
            if (rc <= 0) {
                int err = SSL_get_error(c.ssl, rc);
                if (err == SSL_ERROR_WANT_WRITE || err == SSL_ERROR_WANT_READ) {
                    c.wantWrite = err == SSL_ERROR_WANT_WRITE;
                    return true;
                }
                return false;
            }
            n = rc;
        } else if (c.ssl) {
            return true;
        } else {
            // MSG_NOSIGNAL turns a closed peer into an error return here instead of a SIGPIPE.
            n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                    c.wantWrite = true;
                    return true;
                }
                return false;
            }
        }
        c.out.erase(0, static_cast<size_t>(n));
    }
    if (c.out.capacity() > 4 * kMaxLine)
        c.out.shrink_to_fit(); // an idle client keeps no big buffer
    return true;
}

void NutServer::UpdateInterest(Conn& c) {
    uint32_t want = 0;
    if (c.checkTicket) {
        // Reading stops during a check, and only pending output is watched; with no output the
        // interest is empty, though epoll still reports errors and hang-ups.
        want = c.out.empty() && !c.wantWrite ? 0u : static_cast<uint32_t>(EPOLLOUT);
    } else if (c.handshaking) {
        want = c.wantWrite ? EPOLLOUT : EPOLLIN;
    } else {
        if (!c.out.empty() || c.wantWrite)
            want |= EPOLLOUT;
        if (c.out.size() < kMaxPendingOutput && !c.closing)
            want |= EPOLLIN;
    }
    // Skips the system call when the interest has not changed.
    if (want == c.interest)
        return;
    epoll_event ev{};
    ev.events = want;
    ev.data.fd = c.fd;
    epoll_ctl(m_epoll, EPOLL_CTL_MOD, c.fd, &ev);
    c.interest = want;
}

} // namespace zentrova::nut
