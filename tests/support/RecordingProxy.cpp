/*
 * Listens on a loopback port the system chose. An accept thread starts one relay thread per
 * client, and each relay connects to the server and copies bytes both ways, recording them as
 * chunks. One eventfd written in the destructor wakes every poll so all threads end.
 */
#include "tests/support/RecordingProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zentrova::test {
namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

} // namespace

RecordingProxy::RecordingProxy(int serverPort) : m_serverPort(serverPort) {
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 makes the system choose; getsockname then reads the chosen port.
    sockaddr_in a = Loopback(0);
    ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(m_listenFd, 64);
    socklen_t len = sizeof a;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    // Written once and never read, so it stays readable and wakes the accept thread and every
    // relay alike.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC);
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

RecordingProxy::~RecordingProxy() {
    m_stop = true;
    uint64_t one = 1;
    (void)!::write(m_wakeFd, &one, sizeof one);
    // The accept thread is joined first, so m_relays no longer grows while the relays are joined.
    m_acceptThread.join();
    for (auto& t : m_relays)
        t.join();
    ::close(m_listenFd);
    ::close(m_wakeFd);
}

void RecordingProxy::AcceptLoop() {
    while (!m_stop) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        // A readable wake descriptor brings the loop back to the m_stop check, which ends it.
        if (::poll(fds, 2, -1) <= 0 || fds[1].revents)
            continue;
        int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        size_t index;
        {
            std::lock_guard lock(m_mutex);
            // The slot is reserved before the relay starts so its index is fixed. A connection the
            // server refuses still leaves an empty entry.
            index = m_connections.size();
            m_connections.emplace_back();
        }
        m_relays.emplace_back([this, client, index] { Relay(client, index); });
    }
}

void RecordingProxy::Relay(int client, size_t index) {
    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(m_serverPort);
    if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(server);
        ::close(client);
        return;
    }
    char buf[16384];
    while (!m_stop) {
        pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (::poll(fds, 3, -1) <= 0 || fds[2].revents)
            break;
        // When both sides are ready, the client side is served first; one direction is handled per
        // pass.
        const bool fromClient = fds[0].revents != 0;
        int from = fromClient ? client : server, to = fromClient ? server : client;
        ssize_t n = ::recv(from, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        {
            std::lock_guard lock(m_mutex);
            auto& chunks = m_connections[index];
            // Consecutive reads in one direction merge, so chunks mark turns, not TCP segments.
            // For example, a client sending 3 bytes and then 4 before any reply gives one chunk of
            // 7.
            if (!chunks.empty() && chunks.back().fromClient == fromClient)
                chunks.back().bytes.append(buf, static_cast<size_t>(n));
            else
                chunks.push_back({fromClient, std::string(buf, static_cast<size_t>(n))});
        }
        // A send that takes fewer bytes than were read ends the relay.
        if (::send(to, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n)
            break;
    }
    ::close(server);
    ::close(client);
}

std::vector<RecordingProxy::Connection> RecordingProxy::Connections() const {
    std::lock_guard lock(m_mutex);
    return m_connections;
}

std::string RecordingProxy::AllFrom(bool client) const {
    std::string all;
    // Concatenates the connections in the order they were accepted.
    for (const auto& connection : Connections())
        for (const auto& chunk : connection)
            if (chunk.fromClient == client)
                all += chunk.bytes;
    return all;
}

std::vector<uint8_t> RecordingProxy::RecordTypes(const Connection& connection, bool fromClient) {
    std::string stream;
    for (const auto& chunk : connection)
        if (chunk.fromClient == fromClient)
            stream += chunk.bytes;
    std::vector<uint8_t> types;
    // A TLS record header is a type byte, two version bytes and a two-byte big-endian length. For
    // 16 03 03 00 2a the type is 22 and the next record starts 5 + 42 = 47 bytes on. A trailing
    // partial header is ignored.
    for (size_t at = 0; at + 5 <= stream.size();) {
        types.push_back(static_cast<uint8_t>(stream[at]));
        at += 5 + (static_cast<uint8_t>(stream[at + 3]) << 8 | static_cast<uint8_t>(stream[at + 4]));
    }
    return types;
}

} // namespace zentrova::test
