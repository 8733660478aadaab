#pragma once
// The one ModBus question the utility asks: read holding registers of slave 1 on an open port
// and decode them as text. The utility's own exchange rules (a valid answer needs only more than
// two bytes and a correct CRC; the function code is not compared) belong to the implementation;
// the pauses and log lines around it belong to the search.
#include "shared/SerialTransport.h"

#include <cstdint>
#include <string>

namespace zentrova::tessbar {

struct ModbusText {
    bool ok = false;           // a valid answer came (its text may still be empty)
    bool portTimedOut = false; // the port did not complete the write or the read
    std::string text;          // registers decoded as text, trimmed
};

class ModbusProber {
public:
    virtual ~ModbusProber() = default;
    virtual ModbusText ReadRegistersText(SerialTransport& port, uint16_t firstRegister, uint16_t count) = 0;
};

} // namespace zentrova::tessbar
