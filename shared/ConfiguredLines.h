#pragma once
// The UPS lines of the agents' configuration file (Data/Tessbar.ini), read the same way by every
// program: [Harvola] LineCount and, for each line N, what [UpsN] says about how its UPS is reached
// and where its agent listens. Texts come as UTF-8 (the file holds Windows-1251), as the ini layer
// gives them; each number has its one parse and its one default here. The file is parsed once
// into its sections, so a file of thousands of lines is read in time linear in its size.
#include "shared/IniSections.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova {

struct ConfiguredLine {
    static constexpr int kDefaultPort = 7050;

    int lineNo = 0;          // N of [UpsN]
    bool hasSection = false; // the file holds [UpsN]
    bool hasConnect = false; // [UpsN] holds ComPort (the mark of a line that was set up)
    std::string connect;     // ComPort: "COM1", "MODBUS:COM2", "SNMP:APC:host:community"
    std::string address;     // UPSserverIP as stored: where the agent listens, empty for every address
    int port = kDefaultPort; // UDPport
    bool portGiven = false;  // UDPport holds a number (port is the default otherwise)
    std::string storedPass;  // AcPass: the stored form of the access password, empty for none
    std::string name;        // UPSName
    int Tls = 0;             // Tls, 0 when missing or not a number

    // Where a client reaches the agent: the listening address, with the any-addresses (and no
    // address at all) read as the loopback of the same family, since nothing connects to "every
    // address".
    std::string ClientHost() const;
};

class ConfiguredLines {
public:
    // The keys of [UpsN] an agent completes with their defaults when they are missing.
    enum class Key { Address, Port, Connect, Password, Name };

    explicit ConfiguredLines(std::string_view bytes);

    // The file at path; nothing, with why (the system's text, as strerror gives it), when it is
    // missing, too large or cannot be read.
    static std::optional<ConfiguredLines> Read(const std::string& path, std::string* why = nullptr);

    // [Harvola] LineCount as stored; 0 when missing or not a number (a negative count stays negative).
    int LineCount() const;
    ConfiguredLine Line(int lineNo) const;
    // Lines 1 ... LineCount, at most limit of them.
    std::vector<ConfiguredLine> Lines(int limit) const;
    bool HasSection(int lineNo) const;
    // N of every section [UpsN] the file holds with 1 <= N <= upTo, ascending ("Ups01" is no line).
    std::vector<int> SectionNumbers(int upTo) const;
    // The whole file, for the keys that are not about the lines.
    const IniSections& Document() const { return m_doc; }

    // The lines a client reaches agents on: 1 ... LineCount whose section holds ComPort. Nothing,
    // with error saying why (Russian, for the administrator), when the file cannot be read or holds
    // no such line.
    static std::optional<std::vector<ConfiguredLine>> ReadAgentLines(const std::string& path, std::string& error);

    // The agent's own reading of [UpsN]: the keys named in complete that the section lacks are
    // written back with their defaults (one write), as the agent does with every key it reads, so
    // a first start completes the file.
    static ConfiguredLine ReadCompleting(const std::string& path, int lineNo, std::initializer_list<Key> complete);
    // LineCount, written back as 0 when missing.
    static int ReadLineCountCompleting(const std::string& path);

    static std::string Section(int lineNo) { return "Ups" + std::to_string(lineNo); }

private:
    IniSections m_doc;
};

} // namespace zentrova
