#include "host/LineFingerprint.h"

#include "shared/UpsMessageFields.h"
#include "shared/UpsSettingFields.h"

#include <set>
#include <sstream>
#include <utility>

namespace zentrova {

std::string LineFingerprint(const IniDocument& config, int line) {
    const std::string section = "Ups" + std::to_string(line);
    std::string print;
    auto add = [&](std::string_view sec, std::string_view key, std::string_view def) {
        print +=
            std::string(sec) + "." + std::string(key) + "=" + config.Get(sec, key).value_or(std::string(def)) + "\n";
    };
    const std::pair<const char*, const char*> kLineKeys[] = {
        {"UPSserverIP", ""}, {"UDPport", "7050"}, {"ComPort", ""}, {"AcPass", ""}};
    for (const auto& [key, def] : kLineKeys)
        add(section, key, def);
    for (const UpsSettingField& f : kUpsSettingFields)
        add(section, f.key, f.defaultValue);
    // The mail settings; the notification service is the default only for a line without a server.
    const bool noServer = config.Get(section, "SMTPServerEdit").value_or("").empty();
    for (const UpsMessageField& f : kUpsMessageFields)
        add(section, f.key, f.defaultValue ? f.defaultValue : noServer ? "1" : "0");
    const std::pair<const char*, const char*> kHarvolaKeys[] = {{"Community", "public"},
                                                                {"Write_Wait_ReadInterval", "250"},
                                                                {"UpsStateUpdateInterval", "8"},
                                                                {"NotifyServiceUrl", ""},
                                                                {"SmtpVerifyCertificate", "0"}};
    for (const auto& [key, def] : kHarvolaKeys)
        add("Harvola", key, def);
    // "COM3", "MODBUS:COM3": the device a COM name stands for.
    const std::string port = config.Get(section, "ComPort").value_or("");
    const std::string name = port.substr(port.rfind(':') == std::string::npos ? 0 : port.rfind(':') + 1);
    if (!name.empty())
        add("ComPorts", name, "");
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
