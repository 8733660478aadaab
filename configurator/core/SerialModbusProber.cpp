#include "configurator/core/SerialModbusProber.h"

#include "shared/ModbusFrame.h"
#include "shared/ModbusRegisters.h"

namespace zentrova::tessbar {

ModbusText SerialModbusProber::ReadRegistersText(SerialTransport& port, uint16_t firstRegister, uint16_t count) {
    ModbusText result;
    TBytes request = ModbusFrame::ReadRequest(firstRegister, count);
    ModbusFrame::SealRequest(request, ModbusFrame::kShortRequestSize);
    TBytes answer{};
    port.FlushInput();
    SerialExchange x = port.WriteWaitRead(request.data(), ModbusFrame::kShortRequestSize, answer.data(),
                                          static_cast<int>(answer.size()), kAnswerWaitMs);
    if (x.timedOut || x.failure) {
        // A port the system refuses (the device vanished) is logged like one that timed out.
        result.portTimedOut = true;
        return result;
    }
    // The function code is not compared: checked against the answer's own code, only the length
    // and the CRC count. A line that echoes (a loopback plug, a two-wire adapter) returns the
    // request itself with a right CRC, so an echo and a frame without the asked-for registers are
    // refused as well.
    if (x.count < 3 || !ModbusFrame::ValidAnswer(answer[1], answer, x.count) ||
        ModbusFrame::ShapeDefect(request, ModbusFrame::kShortRequestSize, answer, x.count) !=
            ModbusFrame::AnswerDefect::None) {
        port.FlushInput();
        return result;
    }
    result.ok = true;
    result.text = ModbusRegisters::RegistersToText(answer, x.count);
    return result;
}

} // namespace zentrova::tessbar
