#pragma once
// The table of UPS lines as the editor holds it: the rows, the highest agent port in use, the
// password hook and the rules for adding, removing and moving rows.
#include "configurator/core/UpsLine.h"

#include <string>
#include <vector>

namespace zentrova::tessbar {

enum class Column { ComPort = 0, State, UpsName, ServerIp, UdpPort, Pass, Tls, Count };

class UpsLineTable {
public:
    void Load(const TessbarConfig& config);
    TessbarConfig Config() const;

    const std::vector<UpsLine>& Lines() const { return m_config.lines; }
    int RowCount() const { return static_cast<int>(m_config.lines.size()); }
    int UdpPortInUseMax() const { return m_udpPortInUseMax; }
    int ComPortMax() const { return m_config.comPortMax; }
    void SetComPortMax(int n) { m_config.comPortMax = n; }
    const std::string& IpAddressDefault() const { return m_config.ipAddressDefault; }
    void SetIpAddressDefault(const std::string& ip) { m_config.ipAddressDefault = ip; }

    // A row added by hand: the default address and the next free agent port, a clean section.
    int InsertRow(int at);
    void RemoveRow(int row);
    void MoveRow(int from, int to);
    // Stores an edited cell, cut to its width. The password column keeps an unchanged value and
    // turns a changed one into its digest; a port must be a whole number.
    bool SetCell(int row, Column column, const std::string& value);
    std::string Cell(int row, Column column) const;

    // A UPS found by a search or probe. False (nothing added) when a line already uses the connect
    // string: two agents cannot share an exclusive port.
    bool AddFound(const std::string& connect, const std::string& name, const std::string& defaultPass);
    bool HasConnect(const std::string& connect) const;
    void SetState(int row, const std::string& state);
    void AddComPortMapping(const std::string& com, const std::string& device);
    const std::map<std::string, std::string>& ComPortsToAdd() const { return m_config.comPortsToAdd; }

    // The stored form of a password typed over `before`.
    static std::string PostPassword(const std::string& before, const std::string& typed);
    static std::string CutText(const std::string& utf8, int width);

private:
    TessbarConfig m_config;
    int m_udpPortInUseMax = kFirstAgentPort;
};

// Upper-cased connect string without blanks, for comparing lines.
std::string ConnectKey(const std::string& connect);

} // namespace zentrova::tessbar
