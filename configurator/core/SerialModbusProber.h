#pragma once
// The utility's ModBus read on the shared frame: function 3 to slave 1 sealed with GenCRC, one
// write-wait-read with the fixed 250 ms answer pause and an 80-byte read, and the registers decoded
// by RegistersToText. The utility's rules differ from the agent's link: no pause of its own (the
// search pauses 100 ms before calling), and an answer is valid with more than two bytes and a
// correct CRC, whatever its function code, as long as it is not the request echoed and carries
// exactly the registers asked for.
#include "configurator/core/ModbusProber.h"

namespace zentrova::tessbar {

class SerialModbusProber : public ModbusProber {
public:
    static constexpr int kAnswerWaitMs = 250;

    ModbusText ReadRegistersText(SerialTransport& port, uint16_t firstRegister, uint16_t count) override;
};

} // namespace zentrova::tessbar
