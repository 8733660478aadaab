/*
 * Keeps the utility's working copy of the configuration and edits its lines for the table. Load
 * copies a TessbarConfig and records the highest agent port in use, never below kFirstAgentPort.
 * InsertRow and AddFound take the next port from that counter and SetCell raises it, so a new line
 * gets a port above every port seen. Text cells are cut to their column width in characters, and
 * passwords are stored as AcPassHash digests. Config returns the edited copy for saving.
 */
#include "configurator/core/UpsLineTable.h"

#include "shared/AcPassHash.h"
#include "shared/TextUtils.h"

#include <algorithm>

namespace zentrova::tessbar {

// Lines are compared by connect string without regard to case or outer spaces, so " com3" and
// "COM3" are the same line.
std::string ConnectKey(const std::string& connect) {
    return UpperAscii(Trim(connect));
}

// Counts characters by their UTF-8 lead bytes (those not of the form 10xxxxxx) and cuts before the
// lead byte of character width+1, so a multibyte letter is never split. For example, "ёж1" with
// width 2 keeps "ёж".
std::string UpsLineTable::CutText(const std::string& utf8, int width) {
    int chars = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
            if (chars == width)
                return utf8.substr(0, i);
            ++chars;
        }
    }
    return utf8;
}

std::string UpsLineTable::PostPassword(const std::string& before, const std::string& typed) {
    std::string cut = CutText(typed, kPassWidth);
    // An unchanged value is kept as it is, so an existing digest is not hashed again. Any other
    // value is hashed.
    return cut == before ? cut : AcPassHash(cut);
}

void UpsLineTable::Load(const TessbarConfig& config) {
    m_config = config;
    // The counter never falls below kFirstAgentPort, so the first new line in a file with no ports
    // gets 7051.
    m_udpPortInUseMax = kFirstAgentPort;
    for (const auto& l : m_config.lines)
        m_udpPortInUseMax = std::max(m_udpPortInUseMax, l.udpPort);
}

TessbarConfig UpsLineTable::Config() const {
    return m_config;
}

int UpsLineTable::InsertRow(int at) {
    // Out-of-range positions are clamped, so -1 inserts at the top and a large number appends.
    at = std::clamp(at, 0, RowCount());
    UpsLine line;
    line.serverIp = CutText(m_config.ipAddressDefault, kServerIpWidth);
    // Pre-increment: with ports 7050 to 7053 loaded, the new line gets 7054.
    line.udpPort = ++m_udpPortInUseMax;
    m_config.lines.insert(m_config.lines.begin() + at, line);
    return at;
}

void UpsLineTable::RemoveRow(int row) {
    if (row >= 0 && row < RowCount())
        m_config.lines.erase(m_config.lines.begin() + row);
}

void UpsLineTable::MoveRow(int from, int to) {
    if (from < 0 || from >= RowCount() || to < 0 || to >= RowCount() || from == to)
        return;
    // The line is copied before the erase because erase destroys it. to is the index in the final
    // order.
    UpsLine l = m_config.lines[from];
    m_config.lines.erase(m_config.lines.begin() + from);
    m_config.lines.insert(m_config.lines.begin() + to, l);
}

std::string UpsLineTable::Cell(int row, Column column) const {
    if (row < 0 || row >= RowCount())
        return {};
    const UpsLine& l = m_config.lines[row];
    switch (column) {
    case Column::ComPort:
        return l.comPort;
    case Column::State:
        return l.state;
    case Column::UpsName:
        return l.upsName;
    case Column::ServerIp:
        return l.serverIp;
    case Column::UdpPort:
        // Port 0 means none and shows as an empty cell.
        return l.udpPort > 0 ? std::to_string(l.udpPort) : std::string();
    case Column::Pass:
        return l.pass;
    case Column::Tls:
        return std::to_string(l.tls);
    default:
        return {};
    }
}

bool UpsLineTable::SetCell(int row, Column column, const std::string& value) {
    if (row < 0 || row >= RowCount())
        return false;
    UpsLine& l = m_config.lines[row];
    // A control character rejects the whole value, whatever the column.
    if (HasControlCharacters(value))
        return false; // never a connect string, name, address, port or password typed on purpose
    switch (column) {
    case Column::ComPort:
        l.comPort = CutText(value, kComPortWidth);
        return true;
    case Column::State:
        // State is set only through SetState and AddFound.
        return false;
    case Column::UpsName:
        l.upsName = CutText(value, kUpsNameWidth);
        return true;
    case Column::ServerIp:
        l.serverIp = CutText(value, kServerIpWidth);
        return true;
    case Column::UdpPort: {
        int port = 0;
        // A blank value clears the port to 0. Any other value must parse and lie in 1..65535. The
        // counter only rises, so a later new line gets a port above the one typed.
        if (!Trim(value).empty() && (!ParseInt(value, port) || port < 1 || port > 65535))
            return false;
        l.udpPort = port;
        m_udpPortInUseMax = std::max(m_udpPortInUseMax, port);
        return true;
    }
    case Column::Pass:
        l.pass = PostPassword(l.pass, value);
        return true;
    case Column::Tls: {
        int mode = 0;
        if (!ParseInt(Trim(value), mode) || mode < 0 || mode > 2)
            return false;
        l.tls = mode;
        return true;
    }
    default:
        return false;
    }
}

bool UpsLineTable::HasConnect(const std::string& connect) const {
    const std::string key = ConnectKey(connect);
    return std::any_of(m_config.lines.begin(), m_config.lines.end(),
                       [&](const UpsLine& l) { return ConnectKey(l.comPort) == key; });
}

bool UpsLineTable::AddFound(const std::string& connect, const std::string& name, const std::string& defaultPass) {
    // A connect string already in the table makes this return false and add nothing.
    if (HasConnect(connect))
        return false;
    UpsLine line;
    line.comPort = CutText(connect, kComPortWidth);
    line.state = "Ok";
    line.upsName = CutText(name, kUpsNameWidth);
    line.serverIp = CutText(m_config.ipAddressDefault, kServerIpWidth);
    line.udpPort = ++m_udpPortInUseMax;
    // The default password is hashed against an empty previous value, so an empty default stays
    // empty.
    line.pass = PostPassword(std::string(), defaultPass);
    m_config.lines.push_back(line);
    return true;
}

void UpsLineTable::SetState(int row, const std::string& state) {
    if (row >= 0 && row < RowCount())
        m_config.lines[row].state = CutText(state, kStateWidth);
}

void UpsLineTable::AddComPortMapping(const std::string& com, const std::string& device) {
    // A later mapping for the same COM name replaces the earlier one.
    m_config.comPortsToAdd[com] = device;
}

} // namespace zentrova::tessbar
