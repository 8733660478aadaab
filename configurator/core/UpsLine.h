#pragma once
// One line of the agent configuration: a UPS, how it is reached, and where its agent listens.
// Texts are UTF-8 here; the file holds them in Windows-1251.
#include <map>
#include <string>
#include <vector>

namespace zentrova::tessbar {

struct UpsLine {
    std::string comPort;  // connect string
    std::string state;    // "Ok" after a detection or check; never saved
    std::string upsName;  // model text
    std::string serverIp; // address the line's agent listens on
    int udpPort = 0;      // TCP port of the line's agent (the key name notwithstanding)
    std::string pass;     // AcPassHash digest, or empty
    int tls = 0;          // Tls: 0 plain, 1 TLS and plain, 2 TLS only
    // Number of the section the line was read from (0: a new line). The line's whole section,
    // the agent's own protective and mail keys included, moves with it when rows move.
    int sourceSection = 0;
};

// What the utility keeps of the file.
struct TessbarConfig {
    int comPortMax = 4;
    std::string ipAddressDefault = "127.0.0.1";
    std::vector<UpsLine> lines;
    // [ComPorts] entries to add on save (COMn -> device), for UPSes found on devices that no
    // COMn named yet.
    std::map<std::string, std::string> comPortsToAdd;
};

inline constexpr int kFirstAgentPort = 7050;
inline constexpr int kComPortWidth = 27;
inline constexpr int kStateWidth = 50;
inline constexpr int kUpsNameWidth = 100;
inline constexpr int kServerIpWidth = 15;
inline constexpr int kPassWidth = 50;
// More lines than this are not loaded into the table (their sections stay in the file).
inline constexpr int kMaxLines = 1000;

} // namespace zentrova::tessbar
