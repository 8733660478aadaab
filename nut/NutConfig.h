#pragma once
// What the NUT bridge reads of the agents' configuration file (Data/Tessbar.ini): the UPS lines
// with their agents, and its own section [Nut].
#include "shared/LineCache.h"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::nut {

using NutLine = CachedLine;

struct ListenAddress {
    std::string host;
    int port = 3493;
};

struct NutConfig {
    std::vector<NutLine> lines;
    std::vector<ListenAddress> listen; // [Nut] Listen, 127.0.0.1:3493 when absent
    std::string usersPath;             // [Nut] Users, empty: nobody may LOGIN
    bool anonymousRead = true;         // [Nut] AllowAnonymousRead
    std::string certificate, key;      // [Nut] Certificate, Key: STARTTLS is offered only with both
};

// Nothing, with error saying why, when the file cannot be read, names no line, or Listen holds an
// address that cannot be parsed.
std::optional<NutConfig> ReadNutConfig(const std::string& path, std::string& error);
// "127.0.0.1", "127.0.0.1:3493", "[::1]:3493", "::1", separated by commas or blanks; an address
// without a port gets defaultPort, and an empty text 127.0.0.1 on it.
std::optional<std::vector<ListenAddress>> ParseListen(const std::string& text, int defaultPort = 3493);

} // namespace zentrova::nut
