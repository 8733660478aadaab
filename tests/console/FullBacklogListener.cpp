/*
 * Fills the accept queue of a loopback listener that never accepts. Non-blocking filler sockets
 * connect one after another, and each one that completes is kept open. The first connection still
 * pending after 100 ms shows that the queue is full.
 */
#include "tests/console/FullBacklogListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace zentrova::test {

FullBacklogListener::~FullBacklogListener() {
    for (int fd : m_fillers)
        ::close(fd);
    if (m_listen >= 0)
        ::close(m_listen);
}

bool FullBacklogListener::Start() {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Binding with port 0 lets the system pick one, which getsockname reads back into addr; the
    // fillers then connect to that same addr. Backlog 0 asks for the shortest queue.
    if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(m_listen, 0) != 0 ||
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return false;
    m_port = ntohs(addr.sin_port);
    // Connections complete until the queue is full; the first one left hanging shows it is.
    for (int i = 0; i < 16; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            m_fillers.push_back(fd);
            continue;
        }
        if (errno != EINPROGRESS) {
            ::close(fd);
            return false;
        }
        pollfd p{fd, POLLOUT, 0};
        // A poll timeout means this connection got no answer, so the queue is full. That only
        // counts as success if an earlier filler got in.
        if (::poll(&p, 1, 100) == 0) {
            ::close(fd);
            return !m_fillers.empty();
        }
        m_fillers.push_back(fd);
    }
    // All sixteen connections completed, so the queue never filled.
    return false;
}

} // namespace zentrova::test
