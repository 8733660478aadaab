/*
 * Builds, seals and checks ModBus RTU frames in fixed 80-byte buffers. Builders leave the CRC slot
 * zero, and SealRequest writes the CRC of the bytes before it, low byte first. CheckAnswer tests
 * length, CRC and function code in that order. It then hands the frame to ShapeDefect, which
 * rejects echoes and read answers whose size does not match the request.
 */
#include "shared/ModbusFrame.h"

#include <algorithm>

namespace zentrova {

// Each byte is XORed into the low end, then shifted right eight times, with 0xA001 XORed in
// whenever a 1 bit falls out.
uint16_t ModbusFrame::Crc16(const uint8_t* data, int count) {
    uint16_t crc = 0xFFFF;
    for (int i = 0; i < count; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    return crc;
}

TCRC ModbusFrame::GenCRC(const TBytes& message, uint16_t byteCount) {
    // Only the low 8 bits count, then the buffer clamps them: a byteCount of 300 covers 44 bytes.
    int n = byteCount & 0xFF;
    if (n > static_cast<int>(message.size()))
        n = static_cast<int>(message.size());
    uint16_t crc = Crc16(message.data(), n);
    return {static_cast<uint8_t>(crc & 0xFF), static_cast<uint8_t>(crc >> 8)};
}

namespace {

void PutWord(TBytes& f, int at, uint16_t v) {
    f[at] = static_cast<uint8_t>(v >> 8);
    f[at + 1] = static_cast<uint8_t>(v & 0xFF);
}

} // namespace

TBytes ModbusFrame::ReadRequest(uint16_t reg, uint16_t count) {
    TBytes f{};
    f[0] = kSlave;
    f[1] = kReadHolding;
    PutWord(f, 2, reg);
    PutWord(f, 4, count);
    return f;
}

TBytes ModbusFrame::WriteSingleRequest(uint16_t reg, uint16_t value) {
    TBytes f{};
    f[0] = kSlave;
    f[1] = kWriteSingle;
    PutWord(f, 2, reg);
    PutWord(f, 4, value);
    return f;
}

// Address, function, register, register count 2, byte count 4, data at bytes 7 to 10, and the CRC
// slot at 11 and 12.
TBytes ModbusFrame::WriteTwoRequest(uint16_t reg, const std::array<uint8_t, 4>& data) {
    TBytes f{};
    f[0] = kSlave;
    f[1] = kWriteMultiple;
    PutWord(f, 2, reg);
    PutWord(f, 4, 2);
    f[6] = 4;
    for (int i = 0; i < 4; ++i)
        f[7 + i] = data[i];
    return f;
}

TBytes ModbusFrame::WriteLongRequest(uint16_t reg, uint32_t value) {
    // 0x12345678 goes out as 12 34 56 78, so the lower register number holds 0x1234.
    return WriteTwoRequest(reg, {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                                 static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

void ModbusFrame::SealRequest(TBytes& request, uint16_t count) {
    // A count below 2 leaves no room for the CRC, and a count past the buffer would write outside
    // it; both leave the request unchanged.
    if (count < 2 || count > request.size())
        return;
    TCRC crc = GenCRC(request, static_cast<uint16_t>(count - 2));
    request[count - 2] = crc[0];
    request[count - 1] = crc[1];
}

bool ModbusFrame::ValidAnswer(uint8_t requestFunction, const TBytes& answer, int count) {
    if (count <= 2 || count > static_cast<int>(answer.size()))
        return false;
    TCRC crc = GenCRC(answer, static_cast<uint16_t>(count - 2));
    return answer[count - 2] == crc[0] && answer[count - 1] == crc[1] && answer[1] == requestFunction;
}

ModbusFrame::AnswerDefect ModbusFrame::ShapeDefect(const TBytes& request, uint16_t requestCount, const TBytes& answer,
                                                   int count) {
    if (count < 3 || count > static_cast<int>(answer.size()))
        return AnswerDefect::TooShort;
    const uint8_t function = request[1];
    // The echo test compares requestCount bytes, so it applies only to an answer exactly as long
    // as the request.
    if (function != kWriteSingle && count == requestCount && requestCount <= request.size() &&
        std::equal(request.begin(), request.begin() + requestCount, answer.begin()))
        return AnswerDefect::Echo;
    if (function == kReadHolding) {
        // A read of 2 registers needs byte count 4 and a 9-byte frame: address, function, byte
        // count, 4 data bytes and 2 CRC bytes.
        const int registers = request[4] << 8 | request[5];
        if (answer[2] != 2 * registers)
            return AnswerDefect::WrongByteCount;
        if (count != 5 + 2 * registers)
            return AnswerDefect::WrongLength;
    }
    return AnswerDefect::None;
}

ModbusFrame::AnswerDefect ModbusFrame::CheckAnswer(const TBytes& request, uint16_t requestCount, const TBytes& answer,
                                                   int count) {
    if (count <= 2 || count > static_cast<int>(answer.size()))
        return AnswerDefect::TooShort;
    const TCRC crc = GenCRC(answer, static_cast<uint16_t>(count - 2));
    if (answer[count - 2] != crc[0] || answer[count - 1] != crc[1])
        return AnswerDefect::BadCrc;
    if (answer[1] != request[1])
        return AnswerDefect::OtherFunction;
    return ShapeDefect(request, requestCount, answer, count);
}

} // namespace zentrova
