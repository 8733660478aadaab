#include "configurator/core/SerialModbusProber.h"

#include "shared/ModbusFrame.h"
#include "shared/ModbusRegisters.h"

namespace zentrova::tessbar {

ModbusText SerialModbusProber::ReadRegistersText(SerialTransport& port, uint16_t firstRegister, uint16_t count) {
    ModbusText result;
    TBytes request = ModbusFrame::ReadRequest(firstRegister, count);
    ModbusFrame::SealRequest(request, ModbusFrame::kShortRequestSize);
    TBytes answer{};
    SerialExchange x = port.WriteWaitRead(request.data(), ModbusFrame::kShortRequestSize, answer.data(),
                                          static_cast<int>(answer.size()), kAnswerWaitMs);
    if (x.timedOut || x.failure) {
        // A port the system refuses (the device vanished) is logged like one that timed out.
        result.portTimedOut = true;
        return result;
    }
    // The function code is not compared: checked against the answer's own code, only the length
    // and the CRC count.
    if (x.count < 3 || !ModbusFrame::ValidAnswer(answer[1], answer, x.count))
        return result;
    result.ok = true;
    result.text = ModbusRegisters::RegistersToText(answer, x.count);
    return result;
}

} // namespace zentrova::tessbar
