// The ModBus frame, its CRC and the register decoders of the shared code.
#include "shared/ModbusFrame.h"
#include "shared/ModbusRegisters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zentrova {
namespace {

// Copies the bytes to the front of a zeroed TBytes, so the vector must fit inside TBytes.
TBytes Frame(const std::vector<uint8_t>& bytes) {
    TBytes f{};
    std::copy(bytes.begin(), bytes.end(), f.begin());
    return f;
}

// A read answer carrying the given register values, with its CRC.
TBytes ReadAnswer(const std::vector<uint16_t>& values, int& count) {
    // Slave 1, function 3, then the byte count of two per register; each value follows high byte
    // first.
    std::vector<uint8_t> b{1, 3, static_cast<uint8_t>(values.size() * 2)};
    for (uint16_t v : values) {
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v & 0xFF));
    }
    // Two placeholder bytes reserve room for the CRC that SealRequest writes over them.
    b.push_back(0);
    b.push_back(0);
    // The count includes the CRC; for example, one register gives 3 + 2 + 2 = 7 bytes.
    count = static_cast<int>(b.size());
    TBytes f = Frame(b);
    ModbusFrame::SealRequest(f, static_cast<uint16_t>(count));
    return f;
}

TEST(ModbusFrameTest, CrcIsTheStandardModbusCrc) {
    const std::string check = "123456789";
    // 0x4B37 is the published CRC-16/MODBUS check value for the ASCII text 123456789.
    EXPECT_EQ(ModbusFrame::Crc16(reinterpret_cast<const uint8_t*>(check.data()), 9), 0x4B37);
    TBytes request = ModbusFrame::ReadRequest(0x0097, 1);
    ModbusFrame::SealRequest(request, ModbusFrame::kShortRequestSize);
    // The eight bytes are the six request bytes followed by the two CRC bytes written by
    // SealRequest.
    EXPECT_EQ(std::vector<uint8_t>(request.begin(), request.begin() + 8),
              (std::vector<uint8_t>{0x01, 0x03, 0x00, 0x97, 0x00, 0x01, 0x35, 0xE6}));
    // Only the low 8 bits of the count are used.
    EXPECT_EQ(ModbusFrame::GenCRC(request, 6), ModbusFrame::GenCRC(request, 256 + 6));
}

TEST(ModbusFrameTest, WritesOfOneAndTwoRegisters) {
    // Function 6 carries the register address and then the value, each as a high and a low byte.
    TBytes single = ModbusFrame::WriteSingleRequest(0x0604, 0x0002);
    EXPECT_EQ(std::vector<uint8_t>(single.begin(), single.begin() + 6),
              (std::vector<uint8_t>{0x01, 0x06, 0x06, 0x04, 0x00, 0x02}));
    // Function 16 for two registers: address, register count 2, byte count 4, then the 32-bit
    // value high word first, so 0x00012345 is sent as 00 01 23 45.
    TBytes two = ModbusFrame::WriteLongRequest(0x0407, 0x00012345);
    EXPECT_EQ(std::vector<uint8_t>(two.begin(), two.begin() + 11),
              (std::vector<uint8_t>{0x01, 0x10, 0x04, 0x07, 0x00, 0x02, 0x04, 0x00, 0x01, 0x23, 0x45}));
}

TEST(ModbusFrameTest, AnswerValidity) {
    int n = 0;
    TBytes good = ReadAnswer({0x1234}, n);
    // The first argument is the function code the answer is expected to carry.
    EXPECT_TRUE(ModbusFrame::ValidAnswer(3, good, n));
    EXPECT_FALSE(ModbusFrame::ValidAnswer(6, good, n)); // another function's answer
    TBytes badCrc = good;
    // Flipping one bit of the last CRC byte must fail the check.
    badCrc[n - 1] ^= 0x01;
    EXPECT_FALSE(ModbusFrame::ValidAnswer(3, badCrc, n));
    TBytes otherSlave = good;
    otherSlave[0] = 7;
    // The frame is resealed after the address changes, so only the slave byte differs from the
    // good answer.
    ModbusFrame::SealRequest(otherSlave, static_cast<uint16_t>(n));
    EXPECT_TRUE(ModbusFrame::ValidAnswer(3, otherSlave, n)); // the slave address is not compared
    // Sealed over all five bytes, so its CRC is right and only the function byte 0x83 can
    // disqualify it.
    TBytes exception = Frame({0x01, 0x83, 0x02, 0, 0});
    ModbusFrame::SealRequest(exception, 5);
    EXPECT_FALSE(ModbusFrame::ValidAnswer(3, exception, 5)); // right CRC, exception code
    // A good frame is still rejected when the stated length is too short or too long for an
    // answer.
    EXPECT_FALSE(ModbusFrame::ValidAnswer(3, good, 2));
    EXPECT_FALSE(ModbusFrame::ValidAnswer(3, good, 81));
}

// A frame of the given bytes with its CRC appended.
std::vector<uint8_t> Sealed(std::vector<uint8_t> bytes) {
    bytes.push_back(0);
    bytes.push_back(0);
    TBytes f = Frame(bytes);
    ModbusFrame::SealRequest(f, static_cast<uint16_t>(bytes.size()));
    // Returns exactly the original bytes plus the two CRC bytes, with nothing from the zero
    // padding.
    return {f.begin(), f.begin() + bytes.size()};
}

struct AnswerCase {
    const char* name;
    std::vector<uint8_t> request; // sealed
    std::vector<uint8_t> answer;
    ModbusFrame::AnswerDefect defect;
};

TEST(ModbusFrameTest, AnswersThatAreNotData) {
    using D = ModbusFrame::AnswerDefect;
    const auto readStatus = Sealed({1, 3, 0x00, 0x00, 0x00, 0x02}); // the status read, two registers
    const auto readCharge = Sealed({1, 3, 0x00, 0x82, 0x00, 0x01}); // one register
    const auto writeOne = Sealed({1, 6, 0x06, 0x04, 0x00, 0x02});   // switch-off
    const auto writeTwo = Sealed({1, 16, 0x06, 0x02, 0, 2, 4, 0x47, 0xD0, 0, 0});
    // Inserts the extra byte before the old CRC and reseals, giving a frame one byte longer that
    // still carries a valid CRC.
    auto plus = [](std::vector<uint8_t> v, uint8_t extra) {
        v.insert(v.end() - 2, extra);
        return Sealed({v.begin(), v.end() - 2});
    };
    const AnswerCase cases[] = {
        {"two registers", readStatus, Sealed({1, 3, 4, 0, 0, 0, 2}), D::None},
        {"one register", readCharge, Sealed({1, 3, 2, 0xC8, 0}), D::None},
        // A loopback plug: the status request read back as "on battery" (0x02C4 has bit 2 set).
        {"the status read echoed", readStatus, readStatus, D::Echo},
        {"the charge read echoed", readCharge, readCharge, D::Echo},
        {"byte count of one register for two", readStatus, Sealed({1, 3, 2, 0, 4}), D::WrongByteCount},
        {"byte count beyond the frame", readCharge, Sealed({1, 3, 4, 0xC8, 0}), D::WrongByteCount},
        {"a register short", readStatus, Sealed({1, 3, 4, 0, 0, 0}), D::WrongLength},
        {"a byte too many", readCharge, plus(Sealed({1, 3, 2, 0xC8, 0}), 0x55), D::WrongLength},
        {"exception", readCharge, Sealed({1, 0x83, 2}), D::OtherFunction},
        {"bad CRC", readCharge, {1, 3, 2, 0xC8, 0, 0x12, 0x34}, D::BadCrc},
        {"two bytes", readCharge, {1, 3}, D::TooShort},
        {"a single write answers with the request", writeOne, writeOne, D::None},
        {"a write of two registers echoed", writeTwo, writeTwo, D::Echo},
        {"a write of two registers answered", writeTwo, Sealed({1, 16, 0x06, 0x02, 0, 2}), D::None},
    };
    // CheckAnswer judges an answer against the request that caused it. An echo of a read or of a
    // two-register write is reported as Echo, while a single write answered by its own bytes is
    // the normal answer.
    for (const AnswerCase& c : cases) {
        const TBytes request = Frame(c.request);
        const TBytes answer = Frame(c.answer);
        const auto requestCount = static_cast<uint16_t>(c.request.size());
        const int count = static_cast<int>(c.answer.size());
        EXPECT_EQ(ModbusFrame::CheckAnswer(request, requestCount, answer, count), c.defect) << c.name;
    }
}

struct ScaledCase {
    uint16_t value;
    bool isSigned;
    int power;
    double expected;
};

TEST(ModbusRegistersTest, ScaledValues) {
    // The word is divided by 2 to the power given, for example 0x0B80 = 2944 / 128 = 23.0. A
    // signed word with its top bit set becomes the negated bitwise complement, so 0xFF00 gives
    // -(255 / 128) = -1.992, shown as -1.99. Results are rounded to two decimals: 0x8000 at power
    // 5 gives -(32767 / 32) = -1023.96875, which becomes -1023.97. The complement form turns
    // 0xFFFF into -0.0.
    const ScaledCase cases[] = {
        {0x0B80, true, 7, 23.0},   // temperature
        {0xFF00, true, 7, -1.99},  // complement 0x00FF over 128, two decimals
        {0xFF00, false, 7, 510.0}, // the same word unsigned
        {0xC800, false, 9, 100.0}, // battery charge
        {0x8000, true, 5, -1023.97}, {0x7FFF, true, 0, 32767.0}, {0xFFFF, false, 0, 65535.0},
        {0xFFFF, true, 0, -0.0},     {0x3960, false, 6, 229.5}, // voltage
        {0x0000, true, 5, 0.0},
    };
    for (const auto& c : cases) {
        int n = 0;
        TBytes answer = ReadAnswer({c.value}, n);
        EXPECT_DOUBLE_EQ(ModbusRegisters::ScaledRegister(answer, n, c.isSigned, c.power), c.expected)
            << std::hex << c.value << " signed " << c.isSigned << " p " << std::dec << c.power;
    }
}

TEST(ModbusRegistersTest, ShortAnswersGiveZero) {
    int n = 0;
    TBytes answer = ReadAnswer({0x1234, 0x5678}, n);
    // The first register needs five bytes (slave, function, count and two data bytes) and the
    // second needs seven; anything shorter gives 0.
    EXPECT_EQ(ModbusRegisters::FirstRegister(answer, 5), 0x1234);
    EXPECT_EQ(ModbusRegisters::FirstRegister(answer, 4), 0);
    EXPECT_EQ(ModbusRegisters::SecondRegister(answer, 7), 0x5678);
    EXPECT_EQ(ModbusRegisters::SecondRegister(answer, 6), 0);
}

TEST(ModbusRegistersTest, RegistersToText) {
    int n = 0;
    // "Smart\x01UPS ЖЖ" in registers: the control byte becomes a space, 0xC6 stays.
    TBytes answer = ReadAnswer({0x2053, 0x6D61, 0x7274, 0x0155, 0x5053, 0x20C6, 0xC620}, n);
    // The leading and trailing spaces held in the first and last registers do not appear in the
    // text.
    EXPECT_EQ(ModbusRegisters::RegistersToText(answer, n), "Smart UPS ЖЖ");
    TBytes tooLong = answer;
    // A byte count of 80 is refused outright and yields empty text.
    tooLong[2] = 80;
    EXPECT_EQ(ModbusRegisters::RegistersToText(tooLong, n), "");
    // Three bytes hold no register data.
    EXPECT_EQ(ModbusRegisters::RegistersToText(answer, 3), "");
    // A byte count beyond what arrived reads only what arrived.
    TBytes claims = answer;
    claims[2] = 79;
    // With 79 claimed but only 7 bytes present, only bytes 3 to 6 are read: a space, then S, m and
    // a, with the leading space dropped.
    EXPECT_EQ(ModbusRegisters::RegistersToText(claims, 7), "Sma");
}

TEST(ModbusRegistersTest, DatesAreDaysSince2000) {
    EXPECT_EQ(ModbusRegisters::DaysToDateText(0), "01/01/00");
    // Day 7741 after 01/01/00 is 12 March 2021, written day/month/year.
    EXPECT_EQ(ModbusRegisters::DaysToDateText(7741), "12/03/21");
    EXPECT_EQ(ModbusRegisters::DateTextToDays("12/03/21"), 7741);
    EXPECT_EQ(ModbusRegisters::DateTextToDays("01/01/00"), 0);
    // Text that does not parse gives the same day count as 01/01/24, not nullopt.
    EXPECT_EQ(ModbusRegisters::DateTextToDays("xx/yy/zz"), ModbusRegisters::DateTextToDays("01/01/24"));
    // Impossible dates, such as a 31st of February, month 13 or day 0, give nullopt rather than
    // rolling over.
    EXPECT_EQ(ModbusRegisters::DateTextToDays("31/02/24"), std::nullopt);
    EXPECT_EQ(ModbusRegisters::DateTextToDays("01/13/24"), std::nullopt);
    EXPECT_EQ(ModbusRegisters::DateTextToDays("00/01/24"), std::nullopt);
}

TEST(ModbusRegistersTest, FaultCauseCodes) {
    // The pairs sit on the edges of each group: 3 and 8 both give 4, 9 and 12 give 6, 13 and 30
    // give 7, and 31 and 0xFFFF give 0.
    const std::pair<uint16_t, uint8_t> cases[] = {{0, 5},  {1, 2},  {2, 3},  {3, 4},  {8, 4},     {9, 6},
                                                  {12, 6}, {13, 7}, {30, 7}, {31, 0}, {0xFFFF, 0}};
    for (const auto& [value, code] : cases)
        EXPECT_EQ(ModbusRegisters::FaulCode(value), code) << value;
}

} // namespace
} // namespace zentrova
