#pragma once
// SnmpGetter on net-snmp's client library: a GetRequest (SNMPv1, the configured community, one
// variable binding with an empty octet string) sent up to `attempts` times; an attempt counts when
// an answer with error status 0 came. Safe to use from several threads (one session per call).
#include "shared/SnmpGetter.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova {

class SnmpClient : public SnmpGetter {
public:
    std::optional<std::string> Get(const SnmpTarget& target, const std::string& oid) override;
    std::optional<std::string> GetAnswered(const SnmpTarget& target, const std::string& oid, bool& answered) override;

    // A dotted numeric object identifier ("1.3.6.1.2.1.33.1.1.1.0", a leading dot allowed);
    // nothing when it is not one.
    static std::optional<std::vector<unsigned long>> ParseOid(const std::string& text);
    // The text of an answer's value given its ASN.1 type and raw bytes as net-snmp holds them after
    // parsing (integers as native numbers): numbers in decimal, octet strings as their characters
    // (Windows-1251 to UTF-8, at most kMaxText bytes), time ticks in hundredths of a second, object
    // identifiers and addresses dotted. Nothing for an empty value (null, no such object).
    static std::optional<std::string> ValueText(uint8_t type, const uint8_t* bytes, size_t length);
    static constexpr size_t kMaxText = 255;
};

} // namespace zentrova
