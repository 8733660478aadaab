#pragma once
// ModBus RTU frames as the UPS drivers and the port search build them: slave address 1, the
// function code, the fields high byte first, and the CRC-16/MODBUS low byte first. Requests are
// built with two zero bytes where the CRC goes; the transaction fills them in.
#include <array>
#include <cstdint>

namespace zentrova {

// A frame buffer: requests and answers both fit in 80 bytes.
using TBytes = std::array<uint8_t, 80>;
// A CRC as it goes on the wire: low byte first.
using TCRC = std::array<uint8_t, 2>;

class ModbusFrame {
public:
    static constexpr uint8_t kSlave = 1;
    static constexpr uint8_t kReadHolding = 3;
    static constexpr uint8_t kWriteSingle = 6;
    static constexpr uint8_t kWriteMultiple = 16;

    // CRC-16/MODBUS (reflected polynomial 0xA001, initial 0xFFFF) over the first byteCount bytes;
    // only the low 8 bits of byteCount count, enough for an 80-byte frame.
    static TCRC GenCRC(const TBytes& message, uint16_t byteCount);
    static uint16_t Crc16(const uint8_t* data, int count);

    // Function 3: read `count` holding registers from `reg`; 8 bytes.
    static TBytes ReadRequest(uint16_t reg, uint16_t count);
    // Function 6: write one register; 8 bytes.
    static TBytes WriteSingleRequest(uint16_t reg, uint16_t value);
    // Function 16: write two registers from four data bytes; 13 bytes.
    static TBytes WriteTwoRequest(uint16_t reg, const std::array<uint8_t, 4>& data);
    // Function 16 with a 32-bit value, high word first.
    static TBytes WriteLongRequest(uint16_t reg, uint32_t value);
    static constexpr uint16_t kShortRequestSize = 8;
    static constexpr uint16_t kTwoRegisterRequestSize = 13;

    // Stores the CRC of the first count-2 bytes in the last two of count bytes.
    static void SealRequest(TBytes& request, uint16_t count);
    // An answer counts when it is longer than 2 bytes, its CRC is right and its function code is
    // the request's (an exception answer has the top bit set and so does not count). The slave
    // address is not compared. count beyond the buffer never counts.
    static bool ValidAnswer(uint8_t requestFunction, const TBytes& answer, int count);

    // Why an answer to a request is not data. A loopback plug or a two-wire adapter hands the
    // request back with a right CRC and the right function code, so the CRC alone proves nothing:
    // an answer identical to the request is an echo (except for a single write, whose answer is
    // the request by definition), and a read answer must carry exactly the byte count the request
    // asked for (two per register) in a frame of exactly that length.
    enum class AnswerDefect { None, TooShort, BadCrc, OtherFunction, Echo, WrongByteCount, WrongLength };
    // The echo and the read answer's shape only: the utility's search judges the CRC itself.
    static AnswerDefect ShapeDefect(const TBytes& request, uint16_t requestCount, const TBytes& answer, int count);
    // Every rule: length, CRC, function code, then the shape.
    static AnswerDefect CheckAnswer(const TBytes& request, uint16_t requestCount, const TBytes& answer, int count);
};

} // namespace zentrova
