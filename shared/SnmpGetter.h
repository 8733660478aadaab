#pragma once
// One SNMP v1 GET of one object from a UPS's network card: the SNMP driver and the configuration
// utility's probe ask through this; SnmpClient is the real one, tests plug in their own.
#include <optional>
#include <string>

namespace zentrova {

struct SnmpTarget {
    std::string host;
    int port = 161;
    std::string community = "public";
    int timeoutMs = 5000; // per attempt
    int attempts = 3;
};

class SnmpGetter {
public:
    virtual ~SnmpGetter() = default;
    // The first value of the answer as text, or nothing: no answer within the attempts, an answer
    // without a value, or an error.
    virtual std::optional<std::string> Get(const SnmpTarget& target, const std::string& oid) = 0;
    // As Get, and whether the card answered at all: a card without the object (a sensor that is not
    // fitted) answers with an error, which is no lost link.
    virtual std::optional<std::string> GetAnswered(const SnmpTarget& target, const std::string& oid, bool& answered) {
        std::optional<std::string> value = Get(target, oid);
        answered = value.has_value();
        return value;
    }
};

} // namespace zentrova
