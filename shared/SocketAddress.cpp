/*
 * Turns Listen texts into host and port pairs, tells loopback hosts from others, and writes a
 * connected client's address as text. ParseListen keeps nothing between calls and rejects the
 * whole text at the first item it cannot read.
 */
#include "shared/SocketAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <sstream>

namespace zentrova {
namespace {

// Five digits at most keeps std::stoi from overflowing; "0" and 65536 to 99999 are still refused
// by the range check.
bool ParsePort(const std::string& text, int& port) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::stoi(text);
    return port > 0 && port < 65536;
}

} // namespace

std::optional<std::vector<ListenAddress>> ParseListen(const std::string& text, int defaultPort) {
    std::vector<ListenAddress> out;
    std::string item;
    // Commas become blanks so that the stream below splits on either; empty items such as "a,,b"
    // vanish.
    std::string spaced = text;
    for (char& c : spaced)
        if (c == ',')
            c = ' ';
    std::stringstream in(spaced);
    while (in >> item) {
        ListenAddress a;
        a.port = defaultPort;
        // "[::1]:3493" gives host "::1" and port 3493; "[::1]" keeps the default port; "[::1]x" is
        // refused.
        if (item[0] == '[') {
            const size_t close = item.find(']');
            if (close == std::string::npos)
                return std::nullopt;
            a.host = item.substr(1, close - 1);
            const std::string rest = item.substr(close + 1);
            if (!rest.empty() && (rest[0] != ':' || !ParsePort(rest.substr(1), a.port)))
                return std::nullopt;
        } else if (std::count(item.begin(), item.end(), ':') == 1) {
            a.host = item.substr(0, item.find(':'));
            if (!ParsePort(item.substr(item.find(':') + 1), a.port))
                return std::nullopt;
        } else {
            a.host = item; // an IPv6 address without a port, or an IPv4 address
        }
        // "[]" or ":3493" leaves the host empty.
        if (a.host.empty())
            return std::nullopt;
        out.push_back(a);
    }
    // This is reached only when the text held no item at all: it was empty or only blanks and
    // commas.
    if (out.empty())
        out.push_back({"127.0.0.1", defaultPort});
    return out;
}

bool IsLoopback(const std::string& host) {
    if (host == "localhost")
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::string PeerAddress(const sockaddr* addr) {
    char text[INET6_ADDRSTRLEN] = {};
    if (addr && addr->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, text, sizeof text);
    } else if (addr && addr->sa_family == AF_INET6) {
        const auto& a6 = reinterpret_cast<const sockaddr_in6*>(addr)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&a6))
            inet_ntop(AF_INET, &a6.s6_addr[12], text, sizeof text);
        else
            inet_ntop(AF_INET6, &a6, text, sizeof text);
    }
    // The buffer starts zeroed, so a null address or any other family gives an empty text.
    return text;
}

} // namespace zentrova
