#pragma once
// What a front end serving the UPS lines to clients of its own protocol (the NUT bridge's [Nut],
// the web gateway's [Web]) reads of the agents' configuration file (Data/Tessbar.ini): the lines
// with their agents (through the shared reader of the configured lines) and its own section.
#include "shared/LineCache.h"
#include "shared/SocketAddress.h"

#include <optional>
#include <string>
#include <vector>

namespace zentrova {

struct FrontEndConfig {
    std::vector<CachedLine> lines;
    std::vector<ListenAddress> listen; // Listen, 127.0.0.1 on the default port when absent
    std::string usersPath;             // Users: crypt(3) hashes; empty: nobody may log in
    bool anonymousRead = true;         // AllowAnonymousRead
    std::string certificate, key;      // Certificate, Key: TLS is offered only with both
};

// The lines and [section]; addresses without a port get defaultPort. Nothing, with error saying
// why, when the file cannot be read, names no line, or Listen holds an address that cannot be
// parsed.
std::optional<FrontEndConfig> ReadFrontEndConfig(const std::string& path, const std::string& section, int defaultPort,
                                                 std::string& error);

} // namespace zentrova
