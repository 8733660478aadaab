#include "host/LineFingerprint.h"

#include "shared/UpsSettingFields.h"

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
    const std::pair<const char*, const char*> kHarvolaKeys[] = {
        {"Community", "public"}, {"Write_Wait_ReadInterval", "250"}, {"UpsStateUpdateInterval", "8"}};
    for (const auto& [key, def] : kHarvolaKeys)
        add("Harvola", key, def);
    // "COM3", "MODBUS:COM3": the device a COM name stands for.
    const std::string port = config.Get(section, "ComPort").value_or("");
    const std::string name = port.substr(port.rfind(':') == std::string::npos ? 0 : port.rfind(':') + 1);
    if (!name.empty())
        add("ComPorts", name, "");
    return print;
}

} // namespace zentrova
