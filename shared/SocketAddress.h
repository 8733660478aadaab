#pragma once
// Addresses of our servers' sockets: where a front end (the NUT bridge, the web gateway) listens,
// as written in its section's Listen and on its --listen ("127.0.0.1", "127.0.0.1:3493",
// "[::1]:3493", "::1", separated by commas or blanks), and the text of a client's address as the
// servers' messages and their wrong-password limits name it.
#include <sys/socket.h>

#include <optional>
#include <string>
#include <vector>

namespace zentrova {

struct ListenAddress {
    std::string host;
    int port = 0;
};

// An address without a port gets defaultPort, and an empty text 127.0.0.1 on it; nothing when an
// item cannot be read.
std::optional<std::vector<ListenAddress>> ParseListen(const std::string& text, int defaultPort);
// Whether clients on the address are on this computer only.
bool IsLoopback(const std::string& host);
// "192.0.2.7", "2001:db8::1"; an IPv4 client of a dual-stack socket shown as IPv4; empty for
// other families.
std::string PeerAddress(const sockaddr* addr);

} // namespace zentrova
