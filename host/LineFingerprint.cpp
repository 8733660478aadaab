#include "host/LineFingerprint.h"

#include "shared/Cp1251.h"
#include "shared/UpsMessageFields.h"
#include "shared/UpsSettingFields.h"

#include <set>
#include <sstream>
#include <utility>

namespace zentrova {

std::string LineFingerprint(const ConfiguredLines& config, int line) {
    const std::string section = ConfiguredLines::Section(line);
    const IniSections& doc = config.Document();
    std::string print;
    auto add = [&](std::string_view sec, std::string_view key, std::string_view def) {
        print += std::string(sec) + "." + std::string(key) + "=" + doc.Get(sec, key).value_or(std::string(def)) + "\n";
    };
    // How the agent is reached and how it reaches its UPS, as the agent reads them.
    const ConfiguredLine l = config.Line(line);
    print += section + ".UPSserverIP=" + l.address + "\n" + section + ".UDPport=" + std::to_string(l.port) + "\n" +
             section + ".ComPort=" + l.connect + "\n" + section + ".AcPass=" + l.storedPass + "\n";
    // How its TLS links are taken and which certificate they show.
    print += section + ".Tls=" + std::to_string(l.Tls) + "\n";
    add(section, "TlsCertificate", "");
    add(section, "TlsKey", "");
    for (const UpsSettingField& f : kUpsSettingFields)
        add(section, f.key, f.defaultValue);
    // The mail settings; the notification service is the default only for a line without a server.
    const bool noServer = doc.Get(section, "SMTPServerEdit").value_or("").empty();
    for (const UpsMessageField& f : kUpsMessageFields)
        add(section, f.key, f.defaultValue ? f.defaultValue : noServer ? "1" : "0");
    const std::pair<const char*, const char*> kHarvolaKeys[] = {{"Community", "public"},
                                                                {"Write_Wait_ReadInterval", "250"},
                                                                {"UpsStateUpdateInterval", "8"},
                                                                {"NotifyServiceUrl", ""},
                                                                {"SmtpVerifyCertificate", "0"},
                                                                {"TlsCertificate", ""},
                                                                {"TlsKey", ""}};
    for (const auto& [key, def] : kHarvolaKeys)
        add("Harvola", key, def);
    // "COM3", "MODBUS:COM3": the device a COM name stands for.
    const std::string& port = l.connect;
    const std::string name = port.substr(port.rfind(':') == std::string::npos ? 0 : port.rfind(':') + 1);
    if (!name.empty())
        add("ComPorts", Utf8ToCp1251(name), "");
    return print;
}

std::string FingerprintDifference(const std::string& before, const std::string& after) {
    auto lines = [](const std::string& print) {
        std::set<std::string> out;
        std::istringstream in(print);
        for (std::string line; std::getline(in, line);)
            out.insert(line);
        return out;
    };
    const auto a = lines(before), b = lines(after);
    std::set<std::string> keys; // "Section.Key" of every line only one side has
    for (const auto* side : {&a, &b})
        for (const auto& line : *side)
            if (!(side == &a ? b : a).contains(line))
                keys.insert(line.substr(0, line.find('=')));
    std::string out;
    for (const auto& key : keys) {
        const size_t dot = key.find('.');
        out += (out.empty() ? "" : ", ") + ("[" + key.substr(0, dot) + "] " + key.substr(dot + 1));
    }
    return out;
}

} // namespace zentrova
