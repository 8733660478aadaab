#pragma once
// What the web gateway reads of the agents' configuration file (Data/Tessbar.ini): the UPS lines
// (the shared reader of the configured lines) and its own section [Web]; addresses are written as
// for the NUT bridge's [Nut] Listen.
#include "nut/NutConfig.h"
#include "shared/LineCache.h"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::web {

constexpr int kDefaultWebPort = 8930;

struct WebConfig {
    std::vector<CachedLine> lines;
    std::vector<nut::ListenAddress> listen; // [Web] Listen, 127.0.0.1:8930 when absent
    std::string usersPath;                  // [Web] Users: crypt(3) hashes, the bridge's file format
    bool anonymousRead = true;              // [Web] AllowAnonymousRead
    std::string certificate, key;           // [Web] Certificate, Key: HTTPS with both
};

// Nothing, with error saying why, when the file cannot be read, names no line, or Listen holds an
// address that cannot be parsed.
std::optional<WebConfig> ReadWebConfig(const std::string& path, std::string& error);
// Whether clients on the address are on this computer only.
bool IsLoopback(const std::string& host);

} // namespace zentrova::web
