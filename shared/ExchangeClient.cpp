/*
 * Carries each exchange over one cached socket. SrvExchange checks the size, draws a packet
 * identifier and builds the request, then, with m_mutex held for the whole round trip,
 * TcpSendReceiveLocked reuses or replaces the connection, opens TLS through OpenTlsLocked when the
 * rule asks, and overwrites the request with the answer. SrvExchange then copies the payload back
 * and turns the outcome into errorText. The monopoly flag and endpoint are separate state, read by
 * the poller through MonopolyHolds.
 */
#include "shared/ExchangeClient.h"

#include "shared/Platform.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace zentrova {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMaxPacketId = 999'999;

// Clamped at 0 so that a passed deadline makes poll return at once; a negative timeout would make
// it wait without end.
int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for the events on fd until the deadline; false on a time-out or an error.
bool PollUntil(int fd, short events, Clock::time_point deadline) {
    // EINTR retries with the remaining time recomputed, so a signal never stretches the deadline.
    while (true) {
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, RemainingMs(deadline));
        if (n > 0)
            return true;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

int ConnectOne(const addrinfo& ai, Clock::time_point deadline) {
    // Non-blocking from the start so the connect wait is bounded; the socket stays non-blocking,
    // which is why the reads and writes below poll on EAGAIN.
    int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol);
    if (fd < 0)
        return -1;
    if (::connect(fd, ai.ai_addr, ai.ai_addrlen) != 0) {
        int err = errno;
        // POLLOUT alone does not mean success: SO_ERROR gives the outcome of the pending connect,
        // and any nonzero value closes the socket.
        socklen_t len = sizeof err;
        if (err != EINPROGRESS || !PollUntil(fd, POLLOUT, deadline) ||
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            ::close(fd);
            return -1;
        }
    }
    // Small request-answer pairs: waiting to coalesce them would only add latency. Keep-alive
    // notices an agent host that vanished while the connection sat idle between polls.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    return fd;
}

// Every address the name resolves to is tried within one budget.
int Connect(const std::string& address, int port, std::chrono::milliseconds budget) {
    if (port <= 0 || port > 65535)
        return -1;
    auto deadline = Clock::now() + budget;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &list) != 0)
        return -1;
    int fd = -1;
    // Addresses are tried in the resolver's order; each try gets only what remains of the budget,
    // so a slow first address can starve the rest.
    for (addrinfo* ai = list; ai && fd < 0 && Clock::now() < deadline; ai = ai->ai_next)
        fd = ConnectOne(*ai, deadline);
    ::freeaddrinfo(list);
    return fd;
}

void WriteAll(int fd, const uint8_t* data, size_t size, Clock::time_point deadline) {
    while (size > 0) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE,
        // whose default action ends the process.
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && PollUntil(fd, POLLOUT, deadline)) {
            continue;
        } else {
            return; // the read that follows sees the failure
        }
    }
}

bool ReadAll(int fd, uint8_t* data, size_t size, Clock::time_point deadline) {
    while (size > 0) {
        ssize_t n = ::recv(fd, data, size, 0);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
        } else if (n == 0) {
            return false;
        } else if (errno == EINTR) {
            continue;
        } else if ((errno == EAGAIN || errno == EWOULDBLOCK) && PollUntil(fd, POLLIN, deadline)) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

// Between exchanges nothing may arrive on the connection: readable means the agent closed it (it
// restarted, or stopped its server for a long command) or a late answer to a timed-out request
// is waiting. Either way the stream is useless, and a fresh connection saves one failed request.
bool IdleConnectionSpoilt(int fd) {
    // A zero timeout only samples the state; POLLRDHUP also catches a peer that shut down its
    // writing side, and a poll error (-1) counts as spoilt too.
    pollfd p{fd, POLLIN | POLLRDHUP, 0};
    return ::poll(&p, 1, 0) != 0;
}

} // namespace

ExchangeClient::ExchangeClient(std::chrono::milliseconds readTimeout)
    : m_random(std::random_device{}()), m_readTimeoutMs(static_cast<int>(readTimeout.count())) {}

ExchangeClient::~ExchangeClient() {
    Close();
}

void ExchangeClient::SetTlsRules(TlsRules rules) {
    std::lock_guard lock(m_mutex);
    m_tlsRules = std::move(rules);
    // New rules may change whether this connection should be TLS or which pin applies, so it is
    // dropped.
    CloseLocked();
}

TlsPeerCheck ExchangeClient::LastTlsRefusal() {
    std::lock_guard lock(m_mutex);
    return m_refusal;
}

bool ExchangeClient::LastTlsResumed() {
    std::lock_guard lock(m_mutex);
    return m_lastResumed;
}

void ExchangeClient::SetReadTimeout(std::chrono::milliseconds timeout) {
    m_readTimeoutMs.store(static_cast<int>(timeout.count()));
}

bool ExchangeClient::SrvExchange(const std::string& address, int port, const std::string& storedPass,
                                 std::string& errorText, int32_t command, int32_t size, void* payload) {
    errorText.clear();
    // Too large for the 420-byte Data: refused with Beep before anything is sent, and errorText
    // stays empty.
    if (size > kMaxDataSize) {
        Beep(900, 100);
        return false;
    }
    if (size < 0 || (size > 0 && !payload))
        return false;

    std::lock_guard lock(m_mutex);
    const int32_t sentId = std::uniform_int_distribution<int32_t>(0, kMaxPacketId)(m_random);
    TExchData packet = MakeRequest(storedPass, sentId, command, payload, size);

    bool connected = false;
    bool ok = TcpSendReceiveLocked(address, port, packet, connected);
    if (ok) {
        // Only up to the request's own size is copied back, so a larger SizeData cannot overrun
        // the caller's buffer; the copy precedes the check, so a rejected answer's bytes reach
        // payload too.
        int32_t back = std::clamp(packet.SizeData, 0, size);
        if (back > 0)
            std::memcpy(payload, packet.Data, static_cast<size_t>(back));
        AnswerCheck check = CheckAnswer(packet, sentId);
        // Whatever answers out of turn leaves the stream unusable for the next request.
        if (check == AnswerCheck::OtherRequest)
            CloseLocked();
        ok = check == AnswerCheck::Ok;
    }
    // A TLS refusal takes precedence and names the certificate's state; otherwise a connection
    // that was made means a bad answer, and none means no agent.
    if (!ok)
        errorText = !m_refused                                      ? (connected ? kBadAnswerText : kNoAgentText)
                    : m_refusal.kind == TlsPeerCheck::Kind::Changed ? kCertificateChangedText
                                                                    : kUntrustedText;
    return ok;
}

bool ExchangeClient::TcpSendReceive(const std::string& address, int port, TExchData& packet, bool& connected) {
    std::lock_guard lock(m_mutex);
    return TcpSendReceiveLocked(address, port, packet, connected);
}

bool ExchangeClient::TcpSendReceiveLocked(const std::string& address, int port, TExchData& packet, bool& connected) {
    connected = false;
    m_refused = false;
    const TlsRule rule = m_tlsRules ? m_tlsRules(address, port) : TlsRule{};
    // The cached socket is kept only for the same endpoint and the same plain-or-TLS choice, and
    // only if nothing arrived while it sat idle.
    if (m_socket >= 0 &&
        (address != m_address || port != m_port || rule.on != (m_link != nullptr) || IdleConnectionSpoilt(m_socket)))
        CloseLocked();
    if (m_socket < 0) {
        m_socket = Connect(address, port, ConnectTimeout(std::chrono::milliseconds(m_readTimeoutMs.load())));
        if (m_socket < 0)
            return false;
        m_address = address;
        m_port = port;
        if (rule.on && !OpenTlsLocked(address, port, rule)) {
            connected = true; // something answered the port, but no request went out
            CloseLocked();
            return false;
        }
    } else if (m_link && m_link->CheckPeer(rule.pin).kind != TlsPeerCheck::Kind::Trusted) {
        CloseLocked();
        return TcpSendReceiveLocked(address, port, packet, connected);
    }

    auto timeout = std::chrono::milliseconds(m_readTimeoutMs.load());
    TExchData answer;
    bool got = false;
    if (m_link) {
        // Each direction gets its own deadline, so a round trip may take up to twice the read
        // timeout.
        got = m_link->WriteAllUntil(&packet, sizeof packet, Clock::now() + timeout) &&
              m_link->ReadAllUntil(&answer, sizeof answer, Clock::now() + timeout);
        if (got && !m_sessionKept) {
            // A TLS 1.3 agent hands out its resumable session with the first answer.
            m_tlsContext->Remember(*m_link, address, port);
            m_sessionKept = true;
        }
    } else {
        WriteAll(m_socket, reinterpret_cast<const uint8_t*>(&packet), sizeof packet, Clock::now() + timeout);
        got = ReadAll(m_socket, reinterpret_cast<uint8_t*>(&answer), sizeof answer, Clock::now() + timeout);
    }
    connected = true;
    // A failed read still returns true with an all-zero answer: PacketID 0 differs from any sentId
    // but 0, and for sentId 0 a CRC of 0 fails against the empty checksum, so a bad answer is
    // reported.
    if (!got)
        std::memset(&answer, 0, sizeof answer);
    packet = answer;
    return true;
}

bool ExchangeClient::OpenTlsLocked(const std::string& address, int port, const TlsRule& rule) {
    if (!m_tlsContext)
        m_tlsContext = std::make_unique<TlsClientContext>();
    m_link = m_tlsContext->Open(m_socket, address, port);
    m_sessionKept = false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_readTimeoutMs.load());
    if (!m_link->Valid() || !m_link->HandshakeUntil(deadline)) {
        // On a failed handshake or a refused peer, Forget drops what the context holds for this
        // endpoint, so the next attempt does not reuse it.
        m_tlsContext->Forget(address, port);
        return false;
    }
    m_lastResumed = m_link->Resumed();
    TlsPeerCheck check = m_link->CheckPeer(rule.pin);
    if (check.kind != TlsPeerCheck::Kind::Trusted) {
        m_refusal = check;
        m_refused = true;
        m_tlsContext->Forget(address, port);
        return false;
    }
    return true;
}

void ExchangeClient::BeginMonopolyExchange() {
    BeginMonopolyExchange(std::string(), 0);
}

void ExchangeClient::BeginMonopolyExchange(const std::string& address, int port) {
    {
        std::lock_guard lock(m_monopolyMutex);
        m_monopolyAddress = address;
        m_monopolyPort = port;
    }
    // The endpoint is stored before the flag is raised, so a poller that sees the flag reads this
    // series' endpoint.
    m_runMonopolyExchange.store(true);
    // Lets an exchange the poller has already begun run to its end (or be dropped) before the
    // series starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

void ExchangeClient::EndMonopolyExchange() {
    m_runMonopolyExchange.store(false);
}

bool ExchangeClient::MonopolyHolds(const std::string& address, int port) const {
    if (!m_runMonopolyExchange.load())
        return false;
    std::lock_guard lock(m_monopolyMutex);
    // Endpoints match as strings: a series begun for a host name does not hold the same agent
    // reached by its numeric address.
    return m_monopolyAddress.empty() || (m_monopolyAddress == address && m_monopolyPort == port);
}

void ExchangeClient::Close() {
    std::lock_guard lock(m_mutex);
    CloseLocked();
}

void ExchangeClient::CloseLocked() {
    m_link.reset(); // before its socket
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    m_address.clear();
    m_port = 0;
}

} // namespace zentrova
