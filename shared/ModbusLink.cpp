/*
 * Runs one request and answer, sealing a copy so the caller's buffer keeps its zero CRC slot.
 */
#include "shared/ModbusLink.h"

namespace zentrova {

ModbusExchange ModbusLink::Transaction(const TBytes& request, uint16_t requestCount, TBytes& answer) {
    ModbusExchange result;
    // A request shorter than 4 bytes or longer than the buffer sends nothing and returns the
    // default result: not valid, TooShort.
    if (requestCount < 4 || requestCount > request.size())
        return result;
    TBytes req = request;
    ModbusFrame::SealRequest(req, requestCount);
    m_sleeper.SleepMs(kPauseBeforeMs);
    answer.fill(0);
    m_port.FlushInput();
    SerialExchange x =
        m_port.WriteWaitRead(req.data(), requestCount, answer.data(), static_cast<int>(answer.size()), kAnswerWaitMs);
    if (x.failure) {
        result.failure = x.failure;
        result.error = x.error;
        return result;
    }
    result.count = x.count;
    if (x.timedOut) {
        result.timedOut = true;
        m_port.FlushInput();
        m_sleeper.SleepMs(kPauseAfterTimeoutMs);
        return result;
    }
    result.defect = ModbusFrame::CheckAnswer(req, requestCount, answer, x.count);
    result.valid = result.defect == ModbusFrame::AnswerDefect::None;
    if (!result.valid)
        m_port.FlushInput();
    return result;
}

} // namespace zentrova
