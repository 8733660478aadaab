/*
 * Turns the agents' configuration file into the gateway's settings. Each configured UPS line
 * becomes a CachedLine; then [Web] supplies the listen addresses, the users file, anonymous
 * reading and the HTTPS files. IsLoopback decides which hosts count as this computer.
 */
#include "web/WebConfig.h"

#include "shared/ConfiguredLines.h"
#include "shared/FileIo.h"
#include "shared/Tini.h"
#include "shared/TlsIdentity.h"

#include <arpa/inet.h>

namespace zentrova::web {

std::optional<WebConfig> ReadWebConfig(const std::string& path, std::string& error) {
    auto lines = ConfiguredLines::ReadAgentLines(path, error);
    if (!lines)
        return std::nullopt;
    Tini ini(path);
    WebConfig config;
    for (const auto& l : *lines) {
        CachedLine c;
        c.lineNo = l.lineNo;
        c.name = l.name;
        c.upsName = "ups" + std::to_string(l.lineNo);
        c.description = l.name;
        c.host = l.ClientHost();
        c.port = l.port;
        c.storedPass = l.storedPass;
        c.tls = l.Tls != 0;
        c.certificate = TlsIdentity::FilesOfLine(path, l.lineNo, FolderOf(path)).certificate;
        config.lines.push_back(std::move(c));
    }
    const std::string listen = ini.ReadString("Web", "Listen", "");
    auto parsed = nut::ParseListen(listen, kDefaultWebPort);
    if (!parsed) {
        error = "[Web] Listen in " + path + " is not a list of addresses (127.0.0.1, [::1]:8930, ...): " + listen;
        return std::nullopt;
    }
    config.listen = *parsed;
    config.usersPath = ini.ReadString("Web", "Users", "");
    // Only exactly 1 turns anonymous reading on; 0 or 2 both turn it off.
    config.anonymousRead = ini.ReadInteger("Web", "AllowAnonymousRead", 1) == 1;
    config.certificate = ini.ReadString("Web", "Certificate", "");
    config.key = ini.ReadString("Web", "Key", "");
    return config;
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

} // namespace zentrova::web
