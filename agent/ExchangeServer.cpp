/*
 * Serves the exchange protocol over TCP. Start binds, listens and launches an accept thread, which
 * gives each connection its own detached small-stack thread running Serve. Serve may complete a
 * TLS handshake, then reads fixed-size TExchData packets. Each packet passes checksum, version,
 * rate-limit and password checks before the dispatch callback, and the same packet is written
 * back. The connection map under m_mutex lets Stop shut every socket and wait until each thread
 * has removed its entry. An eventfd wakes the accept thread's poll.
 */
#include "agent/ExchangeServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "shared/SocketAddress.h"
#include "shared/TlsLink.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zentrova {
namespace {

// Connection threads only read, check and copy records; a small stack lets an agent hold
// thousands of idle connections in little memory.
constexpr size_t kConnectionStack = 256 * 1024;

// Both paths return true only after exactly size bytes. A plain recv is retried on EINTR and fails
// on 0, which means the peer closed, or on an error, so a partial packet never reaches dispatch.
bool ReadExactly(int fd, TlsLink* tls, void* buf, size_t size) {
    if (tls) {
        size_t done = 0;
        for (auto* p = static_cast<uint8_t*>(buf); size > 0; p += done, size -= done)
            if (tls->Read(p, size, done) != TlsLink::Step::Done)
                return false;
        return true;
    }
    auto* p = static_cast<uint8_t*>(buf);
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::recv(fd, p + got, size - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// MSG_NOSIGNAL stops a vanished peer from raising SIGPIPE; the failed send then ends the
// connection through a false result.
bool WriteExactly(int fd, TlsLink* tls, const void* buf, size_t size) {
    if (tls) {
        size_t done = 0;
        for (auto* p = static_cast<const uint8_t*>(buf); size > 0; p += done, size -= done)
            if (tls->Write(p, size, done) != TlsLink::Step::Done)
                return false;
        return true;
    }
    const auto* p = static_cast<const uint8_t*>(buf);
    size_t sent = 0;
    while (sent < size) {
        ssize_t n = ::send(fd, p + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// A TLS client opens with a handshake record holding its ClientHello: type 22, a 3.x version, a
// length, then handshake type 1. A plain request opens with its checksum, which matches those six
// bytes about once in 2^40 requests.
bool OpensWithTlsHandshake(int fd, bool& closed) {
    // MSG_PEEK leaves the six bytes in the socket, so the TLS handshake or the plain reader later
    // starts from the first byte. MSG_WAITALL waits until all six arrive or the peer closes.
    uint8_t head[6] = {};
    ssize_t n;
    do
        n = ::recv(fd, head, sizeof head, MSG_PEEK | MSG_WAITALL);
    while (n < 0 && errno == EINTR);
    closed = n < static_cast<ssize_t>(sizeof head);
    // head[2] bounds the minor version, head[3] bounds the high byte of the record length, head[4]
    // is not checked, and head[5] is the handshake type.
    return !closed && head[0] == 0x16 && head[1] == 0x03 && head[2] <= 0x04 && head[3] <= 0x48 && head[5] == 0x01;
}

} // namespace

ExchangeServer::ExchangeServer(std::string storedPassword, ConnectedHosts& hosts, Callbacks callbacks,
                               AddressLimiter::Now now)
    : m_storedPassword(std::move(storedPassword)), m_hosts(hosts), m_callbacks(std::move(callbacks)),
      m_wrongPasswords(std::move(now)) {}

ExchangeServer::~ExchangeServer() {
    Stop();
}

void ExchangeServer::SetTls(TlsMode mode, std::shared_ptr<TlsServerContext> context) {
    // Without a context, TLS is off whatever mode was asked for.
    m_tlsMode = context ? mode : TlsMode::Off;
    m_tlsContext = std::move(context);
}

// Returns true at once if already running. On false, m_startError holds the reason. An empty
// address binds the IPv4 wildcard; a given address may resolve to any family.
bool ExchangeServer::Start(const std::string& address, int port) {
    if (Running())
        return true;
    m_startError.clear();
    if (port < 1 || port > 65535) {
        m_startError = "the port is outside 1 ... 65535";
        return false;
    }
    addrinfo hints{};
    hints.ai_family = address.empty() ? AF_INET : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (int rc = getaddrinfo(address.empty() ? nullptr : address.c_str(), service.c_str(), &hints, &found); rc != 0) {
        m_startError = std::string("the address cannot be resolved: ") + gai_strerror(rc);
        return false;
    }
    int fd = -1;
    int error = 0;
    // Each resolved address is tried until one binds and listens. The errno of the last failure
    // feeds the message.
    for (addrinfo* ai = found; ai && fd < 0; ai = ai->ai_next) {
        fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        int one = 1;
        // SO_REUSEADDR lets a restarted agent bind while old connections to the port are still
        // closing.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || ::listen(fd, 128) != 0) {
            error = errno;
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) {
        m_startError = std::strerror(error);
        return false;
    }
    // m_listenFd is set before the thread starts because AcceptLoop reads it once at its start.
    m_wakeFd = eventfd(0, EFD_CLOEXEC);
    m_listenFd = fd;
    m_acceptThread = std::thread([this] { AcceptLoop(); });
    return true;
}

void ExchangeServer::Stop() {
    // Exchanging in -1 makes only the first Stop proceed; a second call returns at once.
    int fd = m_listenFd.exchange(-1);
    if (fd < 0)
        return;
    uint64_t one = 1;
    (void)!::write(m_wakeFd, &one, sizeof one);
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    ::close(fd);
    ::close(m_wakeFd);
    m_wakeFd = -1;
    std::unique_lock lock(m_mutex);
    // shutdown rather than close: each descriptor stays owned by its thread, whose blocked read
    // returns and which then closes and erases it.
    for (const auto& [connFd, peer] : m_connections)
        ::shutdown(connFd, SHUT_RDWR); // their threads see the end and leave
    // Waits until every Serve has erased its entry and notified.
    m_connectionsGone.wait(lock, [this] { return m_connections.empty(); });
}

size_t ExchangeServer::ConnectionCount() const {
    std::lock_guard lock(m_mutex);
    return m_connections.size();
}

void ExchangeServer::AcceptLoop() {
    pthread_setname_np(pthread_self(), "tcp-accept");
    const int listenFd = m_listenFd.load();
    while (true) {
        pollfd fds[2] = {{listenFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        if (fds[1].revents)
            return;
        if (!(fds[0].revents & POLLIN))
            continue;
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            // The listening socket stays readable while descriptors are exhausted, so a 100 ms
            // pause keeps the loop from spinning.
            if (errno == EMFILE || errno == ENFILE) // out of descriptors: let some connections end first
                poll(nullptr, 0, 100);
            continue;
        }
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::string peer = PeerAddress(reinterpret_cast<const sockaddr*>(&addr));
        {
            std::lock_guard lock(m_mutex);
            // The connection is recorded before its thread exists, so Stop shuts it down even if
            // the thread has not run yet.
            m_connections.emplace(fd, peer);
        }
        struct Start {
            ExchangeServer* server;
            int fd;
            std::string peer;
        };
        // The heap block carries fd and peer into the C-style thread function, which deletes it.
        // If the thread cannot be created, the block, the map entry and the socket are undone
        // here.
        auto* start = new Start{this, fd, peer};
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, kConnectionStack);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_t thread;
        int rc = pthread_create(
            &thread, &attr,
            [](void* arg) -> void* {
                auto* s = static_cast<Start*>(arg);
                s->server->Serve(s->fd, std::move(s->peer));
                delete s;
                return nullptr;
            },
            start);
        pthread_attr_destroy(&attr);
        if (rc != 0) {
            delete start;
            std::lock_guard lock(m_mutex);
            m_connections.erase(fd);
            ::close(fd);
        }
    }
}

void ExchangeServer::Serve(int fd, std::string peer) {
    // Only the first 15 characters of "conn-" plus the peer fit in the thread name.
    pthread_setname_np(pthread_self(), ("conn-" + peer).substr(0, 15).c_str());
    // No time limit on a read: a silent client holds only this thread, whether it sends nothing,
    // half a handshake or half a request.
    std::unique_ptr<TlsLink> tls;
    bool serve = true;
    // Handling depends on the first bytes. A TLS opening gets a handshake. A peer that closes
    // early is dropped. A plain opening is refused and reported when the mode is Only, and served
    // plain otherwise.
    if (m_tlsMode != TlsMode::Off) {
        bool closed = false;
        if (OpensWithTlsHandshake(fd, closed)) {
            tls = std::make_unique<TlsLink>(m_tlsContext->Context(), fd, true);
            serve = tls->Handshake() == TlsLink::Step::Done;
        } else if (closed) {
            serve = false;
        } else if (m_tlsMode == TlsMode::Only) {
            ReportPlainRefused(peer);
            serve = false;
        }
    }
    TExchData packet;
    while (serve && ReadExactly(fd, tls.get(), &packet, sizeof packet)) {
        // A packet failing the checks gets no answer, and the connection stays open for the next
        // one.
        if (!CheckRequest(packet, peer))
            continue;
        m_callbacks.dispatch(packet);
        FinishAnswer(packet);
        if (!WriteExactly(fd, tls.get(), &packet, sizeof packet))
            break;
    }
    // The TLS object is released before its descriptor is closed.
    tls.reset();
    // Erase, close and notify happen under the lock Stop waits on, so Stop sees each removal.
    std::lock_guard lock(m_mutex);
    m_connections.erase(fd);
    ::close(fd);
    m_connectionsGone.notify_all();
}

// Reports a refused plain connection at most once a minute per address. Above 4096 entries, those
// not heard from within the minute are pruned first.
void ExchangeServer::ReportPlainRefused(const std::string& peer) {
    using Clock = std::chrono::steady_clock;
    const auto now = Clock::now();
    std::lock_guard lock(m_refusalMutex);
    if (m_plainRefusals.size() > 4096) // many addresses: only those heard from within the minute matter
        std::erase_if(m_plainRefusals,
                      [&](const auto& entry) { return now - entry.second >= std::chrono::minutes(1); });
    auto [it, fresh] = m_plainRefusals.try_emplace(peer, now);
    // A new entry is reported. An existing one within the minute stays silent; otherwise its time
    // is refreshed and it is reported again.
    if (!fresh && now - it->second < std::chrono::minutes(1))
        return;
    it->second = now;
    std::fprintf(stderr,
                 "nodrik: a plain connection from %s was closed: this line takes TLS connections only (Tls=2); "
                 "connect with TLS (zentrovactl --tls, the console's TLS column)\n",
                 peer.c_str());
}

bool ExchangeServer::PasswordMatches(const TExchData& packet) const {
    // Both forms as the same fixed-size bytes, compared in constant time so the time taken tells
    // nothing about how much of a guess was right.
    uint8_t sent[17] = {}, stored[17] = {};
    const auto* raw = reinterpret_cast<const uint8_t*>(&packet.AcPass);
    // The first byte of AcPass is the length, capped at 16. Both buffers are zero-padded to 17
    // bytes, so they are equal only when the lengths and contents agree. For example, a stored
    // "abc" becomes 3, 'a', 'b', 'c' followed by zeros.
    size_t sentLength = std::min<size_t>(raw[0], 16);
    sent[0] = static_cast<uint8_t>(sentLength);
    std::memcpy(sent + 1, raw + 1, sentLength);
    size_t storedLength = std::min<size_t>(m_storedPassword.size(), 16);
    stored[0] = static_cast<uint8_t>(storedLength);
    std::memcpy(stored + 1, m_storedPassword.data(), storedLength);
    // A stored form longer than the field can never be sent whole, so it never matches.
    bool fits = m_storedPassword.size() <= 16;
    return CRYPTO_memcmp(sent, stored, sizeof sent) == 0 && fits;
}

// Checks run in order: checksum, version, wrong-password lock-out, password. IsNewIPConnect
// records the host on its first call, so only the first logged event per host is written. A host
// whose first request failed is not logged again when it later succeeds.
bool ExchangeServer::CheckRequest(const TExchData& packet, const std::string& peer) {
    if (!PacketChecksumOk(packet))
        return false;
    if (packet.PacketVersion != kPacketVersion) {
        if (m_hosts.IsNewIPConnect(peer))
            m_callbacks.log("Версии службы Zentrova и клиента на хосте " + peer + " не совпадают", "", 3);
        return false;
    }
    if (m_wrongPasswords.Check(peer).refused)
        return false;
    if (!PasswordMatches(packet)) {
        // Failure returning true triggers the stderr note that the address is locked out for a
        // minute.
        if (m_wrongPasswords.Failure(peer))
            std::fprintf(stderr,
                         "nodrik: %d wrong passwords from %s within a minute; its requests go unanswered for a "
                         "minute.\n",
                         AddressLimiter::kMaxFailures, peer.c_str());
        if (m_hosts.IsNewIPConnect(peer))
            m_callbacks.log("Отклонена попытка подключения к службе Zentrova с хоста " + peer, "Неверный пароль.", 3);
        return false;
    }
    if (m_hosts.IsNewIPConnect(peer))
        m_callbacks.log("Выполнено подключение к службе Zentrova с хоста " + peer, "", 2);
    return true;
}

} // namespace zentrova
