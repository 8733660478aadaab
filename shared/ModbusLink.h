#pragma once
// The ModBus request/answer primitive over a serial transport: seals the request with its CRC,
// pauses 10 ms, drops what is waiting in the port, writes the request and takes what arrived within
// the fixed 250 ms as the answer (at most 80 bytes). After a failed exchange the port is emptied
// again, so noise or a late answer never shifts the answers that follow. What a lost link means is
// the caller's business; the link only reports it.
#include "shared/ModbusFrame.h"
#include "shared/SerialTransport.h"
#include "shared/Sleeper.h"

namespace zentrova {

struct ModbusExchange {
    bool valid = false; // an answer came that is data (ModbusFrame::CheckAnswer)
    ModbusFrame::AnswerDefect defect = ModbusFrame::AnswerDefect::TooShort;
    bool timedOut = false;         // the port could not complete the write or the read
    int count = 0;                 // bytes received
    const char* failure = nullptr; // the system refused the write or the read
    int error = 0;
};

class ModbusLink {
public:
    static constexpr int kPauseBeforeMs = 10;
    static constexpr int kAnswerWaitMs = 250;
    static constexpr int kPauseAfterTimeoutMs = 150;

    ModbusLink(SerialTransport& port, Sleeper& sleeper) : m_port(port), m_sleeper(sleeper) {}

    // Sends the first requestCount bytes of request (the CRC's two included, filled in here).
    ModbusExchange Transaction(const TBytes& request, uint16_t requestCount, TBytes& answer);

private:
    SerialTransport& m_port;
    Sleeper& m_sleeper;
};

} // namespace zentrova
