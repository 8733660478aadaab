#pragma once
// What the connect-string drop-down offers and which device stands behind a connect string: the
// serial devices under the by-id folder, COM1 ... COM255 each with its device, then the two
// templates (the only entries without a device) ([ComPorts] of the settings file, mappings not saved yet, else
// /dev/ttyS(n-1)). A by-id path is longer than a line keeps, so choosing one gives the line the COM name that reaches
// the device, or the first free one with a new [ComPorts] entry, as the search does.
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zentrova::tessbar {

struct PortChoice {
    std::string text;    // what the list shows
    std::string connect; // what the cell receives
    std::string device;  // the device behind it (empty for the templates)
    std::string mapCom;  // when set: choosing the entry adds [ComPorts] mapCom = mapDevice
    std::string mapDevice;
};

struct PortSetup {
    std::string settingFile;                          // Data/Tessbar.ini
    std::map<std::string, std::string> comPortsToAdd; // mappings not saved yet
    std::vector<std::string> lineConnects;            // connect strings of the table's lines
    std::string byIdFolder = "/dev/serial/by-id";
};

// [ComPorts] of the file as COMn (upper case) -> device, with the pending mappings over it.
std::map<std::string, std::string> ComPortMap(const PortSetup& setup);

std::vector<PortChoice> ConnectChoices(const PortSetup& setup);

// The device a line's connect string opens: "COMn" and "MODBUS:COMn" through the map, a path as
// it is; empty for SNMP, LR and other strings that name no device.
std::string DeviceBehind(const std::string& connect, const std::map<std::string, std::string>& comPorts);

// The first COMn (n = 1 ... 255) that is neither in `taken` nor a key of `comPorts`; empty when none.
std::string FirstFreeCom(const std::set<std::string>& taken, const std::map<std::string, std::string>& comPorts);

// "COMn" of a connect string ("COMn" or "MODBUS:COMn"), else empty.
std::string ComOfConnect(const std::string& connect);

} // namespace zentrova::tessbar
