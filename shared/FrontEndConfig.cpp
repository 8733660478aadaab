/*
 * Builds a FrontEndConfig from the agents' configuration file. The configured lines come from
 * ConfiguredLines::ReadAgentLines and each becomes a CachedLine, then a Tini on the same path
 * supplies the front end's own section: Listen, Users, AllowAnonymousRead, Certificate and Key. A
 * failing line reader or an unparsable Listen returns nothing with error set.
 */
#include "shared/FrontEndConfig.h"

#include "shared/ConfiguredLines.h"
#include "shared/FileIo.h"
#include "shared/Tini.h"
#include "shared/TlsIdentity.h"

#include <cctype>
#include <sstream>

namespace zentrova {
namespace {

// Trims blanks and tabs at both ends before upper-casing, so " apc " gives "APC"; an all-blank
// string becomes empty, since the second erase starts at npos + 1, which wraps to 0.
std::string Upper(std::string s) {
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
    // Fewer than two fields, a first field other than SNMP, or any family but APC or EATON gives
    // an empty family; "snmp: eaton :h:c" gives "EATON".
    if (fields.size() < 2 || Upper(fields[0]) != "SNMP")
        return {};
    const std::string family = Upper(fields[1]);
    return family == "APC" || family == "EATON" ? family : "";
}

} // namespace

std::optional<FrontEndConfig> ReadFrontEndConfig(const std::string& path, const std::string& section, int defaultPort,
                                                 std::string& error) {
    auto lines = ConfiguredLines::ReadAgentLines(path, error);
    if (!lines)
        return std::nullopt;
    Tini ini(path);
    FrontEndConfig config;
    for (const auto& l : *lines) {
        CachedLine c;
        c.lineNo = l.lineNo;
        c.upsName = "ups" + std::to_string(l.lineNo);
        c.name = l.name;
        // A line without a name is still served, described as "Unavailable".
        c.description = l.name.empty() ? "Unavailable" : l.name;
        c.host = l.ClientHost();
        c.port = l.port;
        c.storedPass = l.storedPass;
        c.family = Family(l.connect);
        c.tls = l.Tls != 0;
        c.certificate = TlsIdentity::FilesOfLine(path, l.lineNo, FolderOf(path)).certificate;
        config.lines.push_back(std::move(c));
    }
    // An absent Listen reaches ParseListen as an empty string, with the same defaultPort the error
    // message quotes.
    const std::string listen = ini.ReadString(section, "Listen", "");
    auto parsed = ParseListen(listen, defaultPort);
    if (!parsed) {
        error = "[" + section + "] Listen in " + path +
                " is not a list of addresses (127.0.0.1, [::1]:" + std::to_string(defaultPort) + ", ...): " + listen;
        return std::nullopt;
    }
    config.listen = *parsed;
    config.usersPath = ini.ReadString(section, "Users", "");
    // The default of 1 keeps anonymous reads on when the key is absent; any other stored number,
    // such as 2, turns them off.
    config.anonymousRead = ini.ReadInteger(section, "AllowAnonymousRead", 1) == 1;
    config.certificate = ini.ReadString(section, "Certificate", "");
    config.key = ini.ReadString(section, "Key", "");
    return config;
}

} // namespace zentrova
