#pragma once
// Fields of a connect string ("SNMP:APC:192.168.1.20", "MODBUS:COM2") counted exactly: field n
// (from 1) split at ":", empty when the string has fewer fields. The general SplitField answers its
// last field for a missing one, which would turn "SNMP:APC" into a request to the host "APC".
#include <string>

namespace zentrova::tessbar {

inline std::string ConnectField(const std::string& text, int n) {
    size_t start = 0;
    for (int i = 1; i < n; ++i) {
        size_t colon = text.find(':', start);
        if (colon == std::string::npos)
            return {};
        start = colon + 1;
    }
    size_t end = text.find(':', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace zentrova::tessbar
