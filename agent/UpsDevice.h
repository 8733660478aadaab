#pragma once
// The device operations the agent's start-up and cycle call, whatever the connection type.
#include <string>

namespace zentrova {

class UpsDevice {
public:
    virtual ~UpsDevice() = default;
    virtual bool ConnectToUPS() = 0;
    virtual std::string GetModel() = 0;
    virtual std::string GetUPSSerial() = 0;
    virtual std::string GetUPSDateP() = 0;
};

// A line no driver serves: every operation gives its neutral result.
class NoUpsDevice : public UpsDevice {
public:
    bool ConnectToUPS() override { return false; }
    std::string GetModel() override { return {}; }
    std::string GetUPSSerial() override { return {}; }
    std::string GetUPSDateP() override { return {}; }
};

} // namespace zentrova
