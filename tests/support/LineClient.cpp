/*
 * Implements a line client: the constructor connects once, Send writes in a loop, and ReadLine
 * buffers received bytes and splits them on LF under a deadline.
 */
#include "tests/support/LineClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zentrova::test {

LineClient::LineClient(int port, const char* from) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (from) {
        // Binding with port 0 lets the system choose the source port. The same address structure
        // is then overwritten with the destination for connect.
        inet_pton(AF_INET, from, &a.sin_addr);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // When connect fails, m_fd stays -1, so Connected reports false and Send fails.
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

LineClient::~LineClient() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool LineClient::Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns writing to a closed peer into an error return instead of SIGPIPE.
        ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

size_t LineClient::SendWhatFits(const std::string& bytes) {
    // Returns at once; a full socket buffer gives 0.
    ssize_t n = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

std::optional<std::string> LineClient::ReadLine(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Bytes after the first LF stay buffered, so a later call can return their line without
        // touching the socket.
        if (size_t lf = m_buffer.find('\n'); lf != std::string::npos) {
            std::string line = m_buffer.substr(0, lf);
            m_buffer.erase(0, lf + 1);
            return line;
        }
        // The time left is recomputed on every pass, so several recv calls together stay within
        // one timeout.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{m_fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        char buf[4096];
        ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        if (n <= 0)
            return std::nullopt;
        m_buffer.append(buf, static_cast<size_t>(n));
    }
}

std::optional<std::string> LineClient::Ask(const std::string& line) {
    if (!Send(line + "\n"))
        return std::nullopt;
    return ReadLine();
}

std::optional<std::string> LineClient::Login(const std::string& user, const std::string& password,
                                             const std::string& ups) {
    Send("USERNAME " + user + "\nPASSWORD " + password + "\nLOGIN " + ups + "\n");
    // A missing line compares unequal to "OK", so a time-out also fails here. The first two OKs
    // answer USERNAME and PASSWORD, and the third line read answers LOGIN.
    if (ReadLine() != "OK" || ReadLine() != "OK")
        return std::nullopt;
    return ReadLine();
}

} // namespace zentrova::test
