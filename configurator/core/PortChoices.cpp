/*
 * Reads [ComPorts] from the settings file and lays the pending mappings over it. That map is used
 * to build the drop-down entries and to resolve connect strings to devices. ConnectChoices lists
 * the by-id devices first, each tied either to the COM name that already reaches its resolved path
 * or to a newly allotted free name. Then come COM1 to COM255 with their devices, and then the two
 * templates. FirstFreeCom runs again after each allotment, so two new devices never get the same
 * name.
 */
#include "configurator/core/PortChoices.h"

#include "configurator/core/DevicePaths.h"
#include "shared/IniDocument.h"
#include "shared/TextUtils.h"
#include "shared/Tini.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zentrova::tessbar {
namespace {

namespace fs = std::filesystem;

// Every loop and range check here covers COM1 to COM255.
constexpr int kComPortCount = 255;
constexpr const char* kDash = " \u2014 ";
constexpr const char* kArrow = " \u2192 ";

// A non-empty mapping wins. Otherwise the name falls back to /dev/ttyS numbered n-1, so COM3 gives
// /dev/ttyS2. Callers pass only names built as "COM" followed by a number.
std::string DeviceOfCom(const std::string& com, const std::map<std::string, std::string>& comPorts) {
    auto it = comPorts.find(com);
    if (it != comPorts.end() && !it->second.empty())
        return it->second;
    return "/dev/ttyS" + std::to_string(std::stoi(com.substr(3)) - 1);
}

} // namespace

std::string ComOfConnect(const std::string& connect) {
    // Case and outer spaces are ignored and a MODBUS: prefix is dropped, so " modbus:com7 " gives
    // "COM7". "COM0", "COM256" and a bare "COM" give an empty result.
    std::string key = UpperAscii(Trim(connect));
    if (key.starts_with("MODBUS:"))
        key = key.substr(7);
    int n = 0;
    if (key.size() > 3 && key.starts_with("COM") && ParseInt(key.substr(3), n) && n >= 1 && n <= kComPortCount)
        return "COM" + std::to_string(n);
    return {};
}

std::map<std::string, std::string> ComPortMap(const PortSetup& setup) {
    std::map<std::string, std::string> map;
    // A file that is missing or larger than Tini::kMaxFileSize is read as empty, so only the
    // pending mappings remain.
    std::ifstream in(setup.settingFile, std::ios::binary);
    std::ostringstream bytes;
    if (in && in.seekg(0, std::ios::end) && static_cast<size_t>(in.tellg()) <= Tini::kMaxFileSize) {
        in.seekg(0);
        bytes << in.rdbuf();
    }
    IniDocument ini(bytes.str());
    for (int n = 1; n <= kComPortCount; ++n) {
        std::string com = "COM" + std::to_string(n);
        if (auto device = ini.Get("ComPorts", com))
            map[com] = *device;
    }
    // Pending mappings replace the file's entries. Their keys are upper-cased so that they match
    // the file's COMn keys.
    for (const auto& [com, device] : setup.comPortsToAdd)
        map[UpperAscii(com)] = device;
    return map;
}

std::string DeviceBehind(const std::string& connect, const std::map<std::string, std::string>& comPorts) {
    std::string com = ComOfConnect(connect);
    if (!com.empty())
        return DeviceOfCom(com, comPorts);
    std::string t = Trim(connect);
    // A string that names no COM counts as a device only when it is an absolute path.
    return t.starts_with("/") ? t : std::string();
}

std::string FirstFreeCom(const std::set<std::string>& taken, const std::map<std::string, std::string>& comPorts) {
    for (int n = 1; n <= kComPortCount; ++n) {
        std::string com = "COM" + std::to_string(n);
        if (!taken.count(com) && !comPorts.count(com))
            return com;
    }
    return {};
}

std::vector<PortChoice> ConnectChoices(const PortSetup& setup) {
    std::vector<PortChoice> out;
    const auto comPorts = ComPortMap(setup);
    std::vector<PortChoice> coms;
    std::map<std::string, std::string> comOfReal; // the first COM name that reaches each device
    for (int n = 1; n <= kComPortCount; ++n) {
        std::string com = "COM" + std::to_string(n);
        std::string device = DeviceOfCom(com, comPorts);
        coms.push_back({com + kDash + device, com, device, {}, {}});
        // emplace leaves an existing key alone, so when COM1 and COM5 resolve to the same device,
        // COM1 is kept.
        comOfReal.emplace(RealPath(device), com);
    }

    std::set<std::string> taken;
    // COM names that the table's lines already use count as taken, so a new device never gets a
    // name a line holds.
    for (const auto& c : setup.lineConnects)
        if (auto com = ComOfConnect(c); !com.empty())
            taken.insert(com);
    std::vector<std::string> byId;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(setup.byIdFolder, ec))
        byId.push_back(e.path().string());
    // Sorting keeps the by-id order, and so the allotted names, the same from run to run. An
    // unreadable folder leaves the list empty through ec instead of throwing.
    std::sort(byId.begin(), byId.end());
    std::string nextFree = FirstFreeCom(taken, comPorts);
    for (const auto& path : byId) {
        std::string real = RealPath(path);
        // Links that do not resolve to a character device are skipped.
        if (!IsCharDevice(real))
            continue;
        auto reached = comOfReal.find(real);
        // A device reached only through its default /dev/ttyS name still gets that name.
        if (reached != comOfReal.end()) {
            out.push_back({path + kArrow + reached->second, reached->second, path, {}, {}});
        } else if (!nextFree.empty()) {
            // Only entries with an allotted name carry mapCom and mapDevice, so choosing one adds
            // a [ComPorts] entry. When no name is free, the device is left off the list.
            out.push_back({path + kArrow + nextFree, nextFree, path, nextFree, path});
            taken.insert(nextFree);
            nextFree = FirstFreeCom(taken, comPorts);
        }
    }
    // The devices plugged in come before the long list of names, and the two templates (no device
    // behind them) last.
    out.insert(out.end(), coms.begin(), coms.end());
    out.push_back({"LR2:xxx.xxx.xxx.xxx:xxxxx", "LR2:xxx.xxx.xxx.xxx:xxxxx", {}, {}, {}});
    out.push_back({"SNMP:ModelUPS:xxx.xxx.xxx.xxx", "SNMP:ModelUPS:xxx.xxx.xxx.xxx", {}, {}, {}});
    return out;
}

} // namespace zentrova::tessbar
