/*
 * Runs the serial scans and the SNMP and line probes, and reports every result through the
 * SearchHost. Prepare copies the setup and seeds m_known with the table's connect keys. It must
 * run before any scan, because Known, FreeCom and DeviceOfCom all read that state. Scan builds its
 * target list from COM1 … portCount and then OtherDevices. It opens each target with OpenComPort
 * and asks it with Transaction or ModBusTransaction. Hand passes each answering UPS to the host
 * and adds its key to m_known, so later ports, later scans and ConnectSnmp see it as already
 * present.
 */
#include "configurator/core/UpsSearch.h"

#include "configurator/core/ConnectField.h"
#include "configurator/core/DevicePaths.h"
#include "configurator/core/PortChoices.h"
#include "configurator/core/UpsLineTable.h"
#include "shared/Cp1251.h"
#include "shared/IniDocument.h"
#include "shared/SerialPort.h"
#include "shared/TextUtils.h"
#include "shared/Tini.h"

#include <algorithm>
#include <filesystem>

namespace zentrova::tessbar {
namespace {

namespace fs = std::filesystem;

// Answer bytes as a text for the table: Windows-1251 to UTF-8, control characters as blanks.
std::string AnswerText(const std::string& bytes) {
    // Every byte below 0x20 and DEL becomes a blank before the conversion, so a trailing CR LF
    // ends up as blanks that Trim removes. Bytes 0x80 and above are left for Cp1251ToUtf8.
    std::string clean = bytes;
    for (char& c : clean)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = ' ';
    return Trim(Cp1251ToUtf8(clean));
}

} // namespace

UpsSearch::UpsSearch(SerialTransport& port, Sleeper& sleeper, SearchHost& host, ModbusProber& modbus,
                     std::atomic<bool>& active, std::atomic<bool>& stop)
    : m_port(port), m_sleeper(sleeper), m_host(host), m_modbus(modbus), m_active(active), m_stop(stop) {}

// Each call replaces the setup and forgets what earlier searches found. Keys are trimmed and
// upper-cased, so " com1 " is stored as "COM1".
void UpsSearch::Prepare(const SearchSetup& setup) {
    m_setup = setup;
    m_known.clear();
    for (const auto& c : setup.lineConnects)
        m_known.insert(UpperAscii(Trim(c)));
}

// Compares with the same normalisation as Prepare, so "com1" matches a line written "COM1 ".
bool UpsSearch::Known(const std::string& connect) const {
    return m_known.count(UpperAscii(Trim(connect))) > 0;
}

// A mapping found in this session but not yet saved takes precedence over whatever ResolveComPort
// makes of the settings file.
std::string UpsSearch::DeviceOfCom(const std::string& com) const {
    auto it = m_setup.comPortsToAdd.find(com);
    if (it != m_setup.comPortsToAdd.end())
        return it->second;
    return ResolveComPort(com, m_setup.settingFile);
}

std::string UpsSearch::FreeCom() const {
    // The first COMn that no line, no [ComPorts] entry and no pending mapping names.
    std::set<std::string> taken;
    // m_known also holds what Hand added during this search, so two devices found in one scan
    // never receive the same COMn.
    for (const auto& k : m_known)
        if (auto c = ComOfConnect(k); !c.empty())
            taken.insert(c);
    return FirstFreeCom(taken, ComPortMap({m_setup.settingFile, m_setup.comPortsToAdd, {}, {}}));
}

std::vector<std::string> UpsSearch::OtherDevices() const {
    if (!m_setup.tryOtherDevices)
        return {};
    // Devices already reached by a searched COM port or by a line are not tried again.
    std::set<std::string> reached;
    // The devices behind COM1 … portCount are resolved to real paths, so a by-id link that points
    // at /dev/ttyS0 is not probed a second time.
    for (int a = 1; a <= m_setup.portCount; ++a)
        reached.insert(RealPath(DeviceOfCom("COM" + std::to_string(a))));
    for (const auto& k : m_known) {
        std::string com = ComOfConnect(k);
        // A key with no COM part counts as a device only when it contains a '/'. Any other key
        // adds nothing to reached.
        std::string target = com.empty() ? k : com;
        if (!com.empty() || target.find('/') != std::string::npos)
            reached.insert(RealPath(com.empty() ? target : DeviceOfCom(com)));
    }
    std::vector<std::string> out;
    std::error_code ec;
    std::vector<std::string> byId;
    // A missing folder sets ec and yields no entries; the same ec is then reused for the /dev
    // listing.
    for (const auto& e : fs::directory_iterator(m_setup.folders.byId, ec))
        byId.push_back(e.path().string());
    // Sorting gives the fixed order that the header promises, whatever order the directory listing
    // returns.
    std::sort(byId.begin(), byId.end());
    for (const auto& p : byId) {
        std::string real = RealPath(p);
        if (!reached.count(real) && IsCharDevice(real)) {
            out.push_back(p);
            // Recording the real path means two by-id links to one device yield only the first
            // link in sorted order.
            reached.insert(real);
        }
    }
    std::vector<std::string> ttys;
    for (const auto& e : fs::directory_iterator(m_setup.folders.dev, ec)) {
        std::string name = e.path().filename().string();
        if (name.starts_with("ttyUSB") || name.starts_with("ttyACM"))
            ttys.push_back(e.path().string());
    }
    std::sort(ttys.begin(), ttys.end());
    for (const auto& p : ttys)
        if (!reached.count(RealPath(p)) && IsCharDevice(p)) {
            out.push_back(p);
            reached.insert(RealPath(p));
        }
    return out;
}

bool UpsSearch::OpenComPort(const std::string& device, int baud) {
    // The previous port is always closed first, and every open waits kPauseBeforeOpenMs (500 ms)
    // beforehand.
    m_port.Close();
    m_sleeper.SleepMs(kPauseBeforeOpenMs);
    // Recorded even when the open fails, because the timeout messages of later exchanges name this
    // device.
    m_device = device;
    return m_port.Open(device, baud);
}

std::string UpsSearch::Transaction(uint8_t request) {
    // Bytes that came between exchanges are dropped, at most a bounded amount of them, so a
    // device that floods the line cannot hold the search.
    uint8_t drop[1024];
    // At most 64 reads of up to 1024 bytes, so no more than 65536 stale bytes are discarded before
    // the request.
    for (int i = 0; i < 64 && m_port.ReadAvailable(drop, sizeof drop) > 0; ++i) {
    }
    uint8_t answer[1024];
    // The request is a single byte, and the answer is whatever arrives within kAnswerWaitMs (250
    // ms), up to 1024 bytes.
    SerialExchange ex = m_port.WriteWaitRead(&request, 1, answer, sizeof answer, kAnswerWaitMs);
    // After a timeout the bytes already read are still returned; only the log line and an extra
    // 150 ms pause are added.
    if (ex.timedOut) {
        m_host.ReplaceLastLine(m_device + "...Ошибка записи в порт");
        m_sleeper.SleepMs(kPauseAfterTimeoutMs);
    }
    // A negative count is treated as zero, which gives an empty answer.
    return std::string(reinterpret_cast<const char*>(answer), static_cast<size_t>(std::max(ex.count, 0)));
}

ModbusText UpsSearch::ModBusTransaction(uint16_t first, uint16_t count) {
    // Each ModBus read waits 100 ms first, on top of the pauses that OpenComPort adds.
    m_sleeper.SleepMs(kModbusPauseBeforeSendMs);
    ModbusText t = m_modbus.ReadRegistersText(m_port, first, count);
    if (t.portTimedOut) {
        m_host.ReplaceLastLine(m_device + "...Ошибка записи в порт");
        m_sleeper.SleepMs(kPauseAfterTimeoutMs);
    }
    return t;
}

bool UpsSearch::CheckUPSOnComPort() {
    // An answer such as "sm\r\n" passes, because it is trimmed and upper-cased before the
    // comparison with "SM".
    return UpperAscii(Trim(Transaction('Y'))) == "SM";
}

void UpsSearch::Hand(FoundUps found, const std::string& label) {
    // A UPS that is already known is only logged: its COM mapping is not stored and the host's
    // Found is not called.
    if (Known(found.connect)) {
        m_host.ReplaceLastLine(label + "...ok, ИБП уже есть в таблице (" + found.connect + ")");
        m_host.AppendLine("");
        return;
    }
    m_host.ReplaceLastLine(label + "...ok");
    m_host.AppendLine("");
    // Adding the key here makes a second port that answers with the same connect string show as
    // already present.
    m_known.insert(UpperAscii(Trim(found.connect)));
    if (!found.mapCom.empty())
        m_setup.comPortsToAdd[found.mapCom] = found.mapDevice;
    m_host.Found(found);
}

bool UpsSearch::Scan(Kind kind) {
    const bool smart = kind == Kind::Smart;
    const std::string title = smart ? "Поиск ИБП..." : "Поиск ИБП (MODBUS)...";
    // Clearing m_active from outside ends the loop before the next target. The flag is set to
    // false again on the way out.
    m_active = true;
    m_host.Status(title);
    m_host.AppendLine(title);
    m_host.AppendLine("COM");
    bool found = false;

    struct Target {
        std::string label, device, com;
        bool other;
    };
    std::vector<Target> targets;
    // The numbered COM ports come first, with other devices after them, so the status shows
    // positions such as "COM2, порт 2 из 6" when there are 4 COM ports and 2 further devices.
    for (int a = 1; a <= m_setup.portCount; ++a) {
        std::string com = "COM" + std::to_string(a);
        targets.push_back({com, DeviceOfCom(com), com, false});
    }
    for (const auto& d : OtherDevices())
        targets.push_back({d, d, {}, true});

    for (size_t i = 0; i < targets.size(); ++i) {
        const Target& t = targets[i];
        // The flags are checked only between targets, so a probe that has started always runs to
        // its end.
        if (!m_active || m_stop)
            break;
        m_host.Status(title + " " + t.label + ", порт " + std::to_string(i + 1) + " из " +
                      std::to_string(targets.size()));
        m_host.ReplaceLastLine(t.label);
        if (!OpenComPort(t.device, smart ? kSmartBaud : kModbusBaud)) {
            m_host.ReplaceLastLine(t.label + "...Ошибка открытия");
            m_sleeper.SleepMs(kPauseOpenFailedMs);
            continue;
        }
        m_host.ReplaceLastLine(t.label + "...ok");
        m_sleeper.SleepMs(kPauseAfterOpenMs);
        m_host.ReplaceLastLine(t.label + "...Поиск ИБП");
        FoundUps ups;
        if (smart) {
            // With no "SM" answer the target is skipped silently; its log line is overwritten by
            // the next target's label.
            if (!CheckUPSOnComPort())
                continue;
            ups.name = AnswerText(Transaction(0x01));
        } else {
            ModbusText model = ModBusTransaction(0x0214, 16);
            if (!model.ok)
                continue;
            ModbusText sku = ModBusTransaction(0x0224, 16);
            // When the first block reads "X" and the second block fails, "X " trims to "X". When
            // both texts are empty the name becomes "N/A (MODBUS)".
            ups.name = Trim(model.text + " " + (sku.ok ? sku.text : std::string()));
            if (ups.name.empty())
                ups.name = "N/A (MODBUS)";
        }
        std::string com = t.com;
        if (t.other) {
            // A device outside COM1 … n gets the first free COM number, which Hand records as a
            // pending mapping.
            com = FreeCom();
            if (com.empty()) {
                m_host.ReplaceLastLine(t.label + "...ok, нет свободного номера COM порта");
                m_host.AppendLine("");
                continue;
            }
            ups.mapCom = com;
            ups.mapDevice = t.device;
        }
        // For example, "COM3" for the smart protocol or "MODBUS:COM3" for ModBus.
        ups.connect = smart ? com : "MODBUS:" + com;
        // Taken before Hand runs, because Hand inserts the key. The result is true only when at
        // least one UPS that is not yet a line was found.
        bool known = Known(ups.connect);
        Hand(ups, t.label);
        found = found || !known;
    }
    m_host.ReplaceLastLine("Поиск ИБП завершен...");
    m_host.Status("");
    m_active = false;
    return found;
}

bool UpsSearch::SearchUPSonComPort() {
    return Scan(Kind::Smart);
}

bool UpsSearch::SearchMODBUSUPSonComPort() {
    return Scan(Kind::Modbus);
}

void UpsSearch::CheckConnectedUPS(const std::vector<std::string>& connects, SnmpProber& snmp,
                                  const std::string& community) {
    // Only m_stop is checked here, not m_active. Rows are reported by their index in connects.
    for (size_t row = 0; row < connects.size() && !m_stop; ++row) {
        const std::string& connect = connects[row];
        // For "MODBUS:COM3" the first field is "MODBUS" and the second is "COM3". Anything else is
        // treated as the name of a COM port for the smart protocol.
        std::string first = UpperAscii(Trim(ConnectField(connect, 1)));
        if (first == "SNMP") {
            // A line without a model cannot be asked; the others are still checked.
            if (Trim(ConnectField(connect, 2)).empty())
                continue;
            if (snmp.ExecFuncSnmp(connect, "GetModel", community).ok)
                m_host.RowAnswered(static_cast<int>(row));
        } else if (first == "MODBUS") {
            std::string port = Trim(ConnectField(connect, 2));
            if (OpenComPort(DeviceOfCom(port), kModbusBaud) && ModBusTransaction(0x0214, 16).ok)
                m_host.RowAnswered(static_cast<int>(row));
        } else {
            if (OpenComPort(DeviceOfCom(Trim(connect)), kSmartBaud) && CheckUPSOnComPort())
                m_host.RowAnswered(static_cast<int>(row));
        }
    }
}

bool UpsSearch::ConnectSnmp(const std::string& connectString, SnmpProber& snmp, const std::string& community) {
    // The model field is upper-cased, so "eaton" and "EATON" choose the same branch.
    std::string model = UpperAscii(Trim(ConnectField(connectString, 2)));
    if (model.empty()) {
        m_host.AppendLine("Модель ИБП при SNMP подключении обязательно должна быть указана");
        return false;
    }
    // A line keeps at most 27 characters of its connect string (the agents read no more); a longer
    // one (an address with a port field) would be saved cut, pointing somewhere else.
    if (UpsLineTable::CutText(connectString, kComPortWidth) != connectString) {
        m_host.AppendLine("Строка подключения длиннее " + std::to_string(kComPortWidth) +
                          " символов, ИБП не может быть добавлен: " + connectString);
        return false;
    }
    m_host.AppendLine("Подключение к " + connectString);
    std::string name;
    if (model == "EATON") {
        SnmpAnswer maker = snmp.ExecFuncSnmp(connectString, "GetManufacturer", community);
        // The model is asked only after the manufacturer has answered; a failure at either step
        // gives the same message.
        SnmpAnswer m = maker.ok ? snmp.ExecFuncSnmp(connectString, "GetModel", community) : SnmpAnswer{};
        if (!maker.ok || !m.ok) {
            m_host.AppendLine("Не удалось подключиться к ИБП с параметрами " + connectString);
            return false;
        }
        name = maker.value + " " + m.value;
    } else if (model == "APC") {
        SnmpAnswer m = snmp.ExecFuncSnmp(connectString, "GetModel", community);
        if (!m.ok) {
            m_host.AppendLine("Не удалось подключиться к ИБП с параметрами " + connectString);
            return false;
        }
        name = m.value;
    } else {
        m_host.AppendLine("Модель ИБП " + model + " не поддерживается при SNMP подключении (APC, EATON)");
        return false;
    }
    // The duplicate test comes only after a successful probe, so a UPS that is already a line is
    // still queried before it is refused.
    if (Known(connectString)) {
        m_host.AppendLine("ИБП " + connectString + " уже есть в таблице");
        return false;
    }
    // Recorded so that a later scan or probe in this session reports it as already present.
    m_known.insert(UpperAscii(Trim(connectString)));
    m_host.Found(FoundUps{connectString, name, {}, {}});
    m_host.AppendLine("Модель ИБП успешно определена: " + name);
    return true;
}

} // namespace zentrova::tessbar
