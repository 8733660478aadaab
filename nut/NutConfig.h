#pragma once
// What the NUT bridge reads of the agents' configuration file (Data/Tessbar.ini): the UPS lines
// with their agents, and its own section [Nut].
#include <optional>
#include <string>
#include <vector>

namespace zentrova::nut {

struct NutLine {
    int lineNo = 0;          // N of [UpsN]
    std::string upsName;     // the name NUT clients use: "ups1" for [Ups1]
    std::string description; // UPSName, "Unavailable" when empty
    std::string host;        // the agent: UPSserverIP, 127.0.0.1 when empty or any-address
    int port = 0;            // UDPport
    std::string storedPass;  // AcPass as stored
    std::string family;      // the SNMP model family of the connect string (APC, EATON), else empty
    bool tls = false;        // [UpsN] Tls is not 0: the agent is reached over TLS
    // The agent's certificate file: its fingerprint is the pin (read at each connection, so a
    // certificate the agent makes after the bridge started is found).
    std::string certificate;
};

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
// "127.0.0.1", "127.0.0.1:3493", "[::1]:3493", "::1", separated by commas or blanks.
std::optional<std::vector<ListenAddress>> ParseListen(const std::string& text);

} // namespace zentrova::nut
