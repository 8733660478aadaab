/*
 * Builds a NutConfig from the agents' configuration file: one NutLine for each line
 * ConfiguredLines reports, then the keys of [Nut]. ParseListen turns the Listen text into host and
 * port pairs, and any bad item fails the whole list instead of being skipped.
 */
#include "nut/NutConfig.h"

#include "shared/ConfiguredLines.h"
#include "shared/FileIo.h"
#include "shared/Tini.h"
#include "shared/TlsIdentity.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace zentrova::nut {
namespace {

std::string Upper(std::string s) {
    // Trims spaces and tabs at both ends; an all-blank string becomes empty, because
    // find_last_not_of then gives npos and npos + 1 is 0.
    s.erase(0, s.find_first_not_of(" \t"));
    s.erase(s.find_last_not_of(" \t") + 1);
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The second ":" field of an SNMP connect string ("SNMP:APC:host:community") names the family.
std::string Family(const std::string& connect) {
    std::vector<std::string> fields;
    std::stringstream in(connect);
    std::string f;
    while (std::getline(in, f, ':'))
        fields.push_back(f);
    if (fields.size() < 2 || Upper(fields[0]) != "SNMP")
        return {};
    const std::string family = Upper(fields[1]);
    // Example: "snmp: Eaton :host:public" gives EATON; any other family, or a connect string that
    // does not start with SNMP, gives an empty string.
    return family == "APC" || family == "EATON" ? family : "";
}

bool ParsePort(const std::string& text, int& port) {
    // At most five digits, so stoi cannot overflow; "0" and "65536" pass this test and are refused
    // by the range check below, while "00080" gives 80.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::stoi(text);
    return port > 0 && port < 65536;
}

} // namespace

std::optional<std::vector<ListenAddress>> ParseListen(const std::string& text, int defaultPort) {
    std::vector<ListenAddress> out;
    std::string item;
    std::string spaced = text;
    for (char& c : spaced)
        if (c == ',')
            c = ' ';
    std::stringstream in(spaced);
    while (in >> item) {
        ListenAddress a;
        a.port = defaultPort;
        // Bracketed form: "[::1]:3493" gives host ::1 and port 3493, "[::1]" keeps defaultPort,
        // and anything after the bracket other than ":port" fails.
        if (item[0] == '[') {
            const size_t close = item.find(']');
            if (close == std::string::npos)
                return std::nullopt;
            a.host = item.substr(1, close - 1);
            const std::string rest = item.substr(close + 1);
            if (!rest.empty() && (rest[0] != ':' || !ParsePort(rest.substr(1), a.port)))
                return std::nullopt;
        } else if (std::count(item.begin(), item.end(), ':') == 1) {
            // Exactly one colon means host:port; an IPv6 address has more colons and falls through
            // to the last case.
            a.host = item.substr(0, item.find(':'));
            if (!ParsePort(item.substr(item.find(':') + 1), a.port))
                return std::nullopt;
        } else {
            a.host = item; // an IPv6 address without a port, or an IPv4 address
        }
        if (a.host.empty())
            return std::nullopt;
        out.push_back(a);
    }
    if (out.empty())
        out.push_back({"127.0.0.1", defaultPort});
    return out;
}

std::optional<NutConfig> ReadNutConfig(const std::string& path, std::string& error) {
    auto lines = ConfiguredLines::ReadAgentLines(path, error);
    if (!lines)
        return std::nullopt;
    Tini ini(path);
    NutConfig config;
    for (const auto& l : *lines) {
        NutLine n;
        n.lineNo = l.lineNo;
        n.upsName = "ups" + std::to_string(l.lineNo);
        n.name = l.name;
        n.description = l.name.empty() ? "Unavailable" : l.name;
        n.host = l.ClientHost();
        n.port = l.port;
        n.storedPass = l.storedPass;
        n.family = Family(l.connect);
        n.tls = l.Tls != 0;
        n.certificate = TlsIdentity::FilesOfLine(path, l.lineNo, FolderOf(path)).certificate;
        config.lines.push_back(n);
    }
    const std::string listen = ini.ReadString("Nut", "Listen", "");
    auto parsed = ParseListen(listen);
    if (!parsed) {
        error = "[Nut] Listen in " + path + " is not a list of addresses (127.0.0.1, [::1]:3493, ...): " + listen;
        return std::nullopt;
    }
    config.listen = *parsed;
    config.usersPath = ini.ReadString("Nut", "Users", "");
    config.anonymousRead = ini.ReadInteger("Nut", "AllowAnonymousRead", 1) == 1;
    config.certificate = ini.ReadString("Nut", "Certificate", "");
    config.key = ini.ReadString("Nut", "Key", "");
    return config;
}

} // namespace zentrova::nut
