/*
 * Checks the fixed-layout records byte for byte through memcpy, so layout, padding and text
 * encoding are tested as well as field values. Counted texts keep a length byte followed by one
 * Windows-1251 byte per character. A store cuts the text to the field's capacity in characters,
 * and a load clamps a length byte that is too large. Booleans read any nonzero byte as true and
 * write 1, and value-initialised records are all zero bytes. A golden command image is checked in
 * both directions. The last part checks that the editor bounds in kUpsSettingFields give the same
 * answer for one value as for a whole TUpsSetting record.
 */
#include "shared/Records.h"
#include "shared/UpsSettingFields.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace zentrova {
namespace {

// Copies the whole object representation, padding included, so the tests see every byte the record
// holds.
template <typename T>
std::array<uint8_t, sizeof(T)> BytesOf(const T& record) {
    std::array<uint8_t, sizeof(T)> bytes;
    std::memcpy(bytes.data(), &record, sizeof(T));
    return bytes;
}

// The static_assert refuses at compile time a byte array whose size differs from the record.
template <typename T, std::size_t N>
T RecordFrom(const std::array<uint8_t, N>& bytes) {
    static_assert(N == sizeof(T));
    T record;
    std::memcpy(&record, bytes.data(), N);
    return record;
}

// ---- Counted texts ------------------------------------------------------------------------------

struct CountedTextCase {
    const char* name;
    std::string stored;
    std::string loaded;
};

// MessageToEdit holds 50 characters, as the cases that cut long texts show.
class CountedTextCapacity50 : public testing::TestWithParam<CountedTextCase> {};

TEST_P(CountedTextCapacity50, LoadsWhatWasStoredCutToCapacity) {
    TUpsMessage message{};
    message.MessageToEdit.Store(GetParam().stored);
    EXPECT_EQ(message.MessageToEdit.Load(), GetParam().loaded);
}

// 60 ASCII characters, so a store keeps only the first 50.
const std::string kMail60 = "very.long.mailbox.name.for.alerts@monitoring.example.org.xyz";
// Ten letters that take 20 bytes in UTF-8 but 10 bytes in a record.
const std::string kCyrillic10 = "АаБбВвЁёЯя";

// A character with no Windows-1251 byte is stored as '?', so the snowman comes back as "Snow ?".
INSTANTIATE_TEST_SUITE_P(
    Records, CountedTextCapacity50,
    testing::Values(CountedTextCase{"Empty", "", ""}, CountedTextCase{"Ascii", "ups@example.org", "ups@example.org"},
                    CountedTextCase{"MailOf60KeepsFirst50", kMail60, kMail60.substr(0, 50)},
                    CountedTextCase{"ExactlyCapacity", std::string(50, 'x'), std::string(50, 'x')},
                    // One byte per character in the field: 10 Cyrillic letters fill 10 of the 50 bytes,
                    // and 60 of them are cut to 50 letters, not to 50 UTF-8 bytes.
                    CountedTextCase{"CyrillicRoundTrips", kCyrillic10, kCyrillic10},
                    CountedTextCase{"CyrillicCutByCharacters",
                                    kCyrillic10 + kCyrillic10 + kCyrillic10 + kCyrillic10 + kCyrillic10 + kCyrillic10,
                                    kCyrillic10 + kCyrillic10 + kCyrillic10 + kCyrillic10 + kCyrillic10},
                    CountedTextCase{"OutsideCodePageBecomesQuestionMark", "Snow \u2603", "Snow ?"}),
    [](const testing::TestParamInfo<CountedTextCase>& info) { return std::string(info.param.name); });

TEST(Records, CountedTextHoldsWindows1251Bytes) {
    TUpsMessage message{};
    // Four letters, eight bytes in UTF-8, must become a length byte of 4 followed by one code-page
    // byte per letter.
    message.MessageToEdit.Store("Тест");
    const auto bytes = BytesOf(message);
    EXPECT_EQ(bytes[0], 4);
    EXPECT_EQ(bytes[1], 0xD2);
    EXPECT_EQ(bytes[2], 0xE5);
    EXPECT_EQ(bytes[3], 0xF1);
    EXPECT_EQ(bytes[4], 0xF2);
}

TEST(Records, StoringAShorterTextReplacesALongerOne) {
    TUpsMessage message{};
    message.MessageToEdit.Store(kMail60);
    // The second store has to rewrite the length byte, so Load and Length give only the three new
    // characters.
    message.MessageToEdit.Store("a@b");
    EXPECT_EQ(message.MessageToEdit.Load(), "a@b");
    EXPECT_EQ(message.MessageToEdit.Length(), 3u);
}

TEST(Records, LengthByteAboveCapacityIsClamped) {
    // A damaged state whose CrDate (capacity 8) claims 200 characters: the load stops at the field's
    // end instead of reading on into SerialUPS.
    std::array<uint8_t, sizeof(TUpsState)> bytes{};
    // 200 is far above CrDate's capacity of 8.
    bytes[offsetof(TUpsState, CrDate)] = 200;
    std::memcpy(&bytes[offsetof(TUpsState, CrDate) + 1], "01/02/03", 8);
    // SerialUPS follows CrDate's eight character bytes, so a load that trusted 200 would read this
    // length byte and text as part of the date.
    bytes[offsetof(TUpsState, SerialUPS)] = 3;
    std::memcpy(&bytes[offsetof(TUpsState, SerialUPS) + 1], "ABC", 3);

    const auto state = RecordFrom<TUpsState>(bytes);
    EXPECT_EQ(state.CrDate.Load(), "01/02/03");
    EXPECT_EQ(state.CrDate.Length(), 8u);
    EXPECT_EQ(state.SerialUPS.Load(), "ABC");
}

// ---- Booleans -----------------------------------------------------------------------------------

TEST(Records, AnyNonZeroBooleanByteReadsTrue) {
    // 0x02, 0x80 and 0xFF show that every nonzero byte, not only 1, is true, both when converted
    // to bool and when compared with true.
    for (const uint8_t raw : {0x00, 0x01, 0x02, 0x80, 0xFF}) {
        std::array<uint8_t, sizeof(TUpsState)> bytes{};
        bytes[offsetof(TUpsState, LedOnBattery)] = raw;
        const auto state = RecordFrom<TUpsState>(bytes);
        EXPECT_EQ(static_cast<bool>(state.LedOnBattery), raw != 0) << "byte " << int(raw);
        EXPECT_EQ(state.LedOnBattery == true, raw != 0) << "byte " << int(raw);
    }
}

TEST(Records, TrueIsWrittenAsOne) {
    TUpsState state{};
    // A true stored through the field must come out as byte 1 and false as 0.
    state.UPSReady = true;
    state.LedPowerOk = false;
    const auto bytes = BytesOf(state);
    EXPECT_EQ(bytes[offsetof(TUpsState, UPSReady)], 1);
    EXPECT_EQ(bytes[offsetof(TUpsState, LedPowerOk)], 0);
}

// Reserved bytes must go out as 0; a value-initialised record is how every sender starts.
TEST(Records, ValueInitialisedRecordsAreAllZeroBytes) {
    // True only when every byte is 0, padding included.
    auto allZero = [](const auto& bytes) {
        for (const uint8_t b : bytes) {
            if (b != 0) {
                return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(allZero(BytesOf(TUpsState{})));
    EXPECT_TRUE(allZero(BytesOf(TUpsSetting{})));
    EXPECT_TRUE(allZero(BytesOf(TUpsMessage{})));
    EXPECT_TRUE(allZero(BytesOf(TUpsCommand{})));
    EXPECT_TRUE(allZero(BytesOf(TUpsEvent{})));
    EXPECT_TRUE(allZero(BytesOf(TUpsDiagramPoint{})));
}

// ---- Golden wire image --------------------------------------------------------------------------

// CmdId 12345678, CmdDT 45678.5, CmdExecuted, CommandIndex 7, sParam "Тест OK", rParam 230.5,
// iParam 258. Derived independently with Python:
//   s = "Тест OK".encode("cp1251")
//   struct.pack("<i4xd?3xiB", 12345678, 45678.5, True, 7, len(s)) + s + bytes(100 - len(s))
//       + bytes(3) + struct.pack("<di4x", 230.5, 258)
constexpr std::array<uint8_t, 144> kGoldenCommand = {
    0x4E, 0x61, 0xBC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xD0, 0x4D, 0xE6, 0x40, //
    0x01, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x07, 0xD2, 0xE5, 0xF1, 0xF2, 0x20, 0x4F, 0x4B, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
    0x00, 0x00, 0x00, 0x00, 0x00, 0xD0, 0x6C, 0x40, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, //
};

// Checks every field of the golden command; both decode tests share it, so clean and dirtied bytes
// must give the same values.
void ExpectGoldenCommandFields(const TUpsCommand& command) {
    EXPECT_EQ(command.CmdId, 12345678);
    EXPECT_EQ(command.CmdDT, 45678.5);
    EXPECT_TRUE(command.CmdExecuted);
    EXPECT_EQ(command.CommandIndex, 7);
    EXPECT_EQ(command.sParam.Load(), "Тест OK");
    EXPECT_EQ(command.rParam, 230.5);
    EXPECT_EQ(command.iParam, 258);
    // The event commands read only the low byte: 258 answers 2.
    EXPECT_EQ(static_cast<uint8_t>(command.iParam), 2);
}

// The whole 144-byte image is compared, so a change in layout or a nonzero padding byte makes this
// fail.
TEST(Records, CommandEncodesToGoldenBytes) {
    TUpsCommand command{};
    command.CmdId = 12345678;
    command.CmdDT = 45678.5;
    command.CmdExecuted = true;
    command.CommandIndex = 7;
    command.sParam.Store("Тест OK");
    command.rParam = 230.5;
    command.iParam = 258;
    EXPECT_EQ(BytesOf(command), kGoldenCommand);
}

TEST(Records, CommandDecodesFromGoldenBytes) {
    ExpectGoldenCommandFields(RecordFrom<TUpsCommand>(kGoldenCommand));
}

TEST(Records, NonZeroPaddingDecodesToTheSameFields) {
    auto bytes = kGoldenCommand;
    // Following the Python format, these offsets are all padding: 4-7 after CmdId, 17-19 after
    // CmdExecuted, 125-127 after the 100 text bytes, and 140-143 after iParam.
    for (const std::size_t offset : {4, 5, 6, 7, 17, 18, 19, 125, 126, 127, 140, 141, 142, 143}) {
        bytes[offset] = 0xA5;
    }
    // Undefined bytes after the text's length are ignored as well.
    bytes[offsetof(TUpsCommand, sParam) + 60] = 'Z';
    // 0x7F in the boolean byte must still read as true.
    bytes[offsetof(TUpsCommand, CmdExecuted)] = 0x7F;
    ExpectGoldenCommandFields(RecordFrom<TUpsCommand>(bytes));
}

// ---- History sample -----------------------------------------------------------------------------

TEST(Records, DiagramPointUsesWholeNumberTenths) {
    TUpsState state{};
    state.InVoltage_ = 23012;  // 230.12 V
    state.Loading_ = 4567;     // 45.67 %
    state.BatteryCharge = 87;  // 87 %
    state.Temperature_ = 3149; // 31.49 degrees
    const TUpsDiagramPoint point = MakeDiagramPoint(state, 45678.25);

    EXPECT_EQ(point.DateTime, 45678.25);
    // Hundredths become tenths by dividing by 10 and dropping the remainder: 23012 gives 2301,
    // 4567 gives 456 and 3149 gives 314, not rounded up. BatteryCharge is in whole percent, so 87
    // becomes 870.
    EXPECT_EQ(point.AVal, 2301);
    EXPECT_EQ(point.ALoading, 456);
    EXPECT_EQ(point.ABatteryCharge, 870);
    EXPECT_EQ(point.ATemperature, 314);

    // struct.pack("<dhhhh", 45678.25, 2301, 456, 870, 314) in Python.
    constexpr std::array<uint8_t, 16> kGoldenPoint = {0x00, 0x00, 0x00, 0x00, 0xC8, 0x4D, 0xE6, 0x40,
                                                      0xFD, 0x08, 0xC8, 0x01, 0x66, 0x03, 0x3A, 0x01};
    // The point packs into 16 little-endian bytes with no padding: a double followed by four
    // 16-bit values.
    EXPECT_EQ(BytesOf(point), kGoldenPoint);
}

} // namespace
} // namespace zentrova

namespace {

// A key from kUpsSettingFields, a text value, and whether the editor bounds accept it.
struct SettingRangeCase {
    const char* key;
    const char* value;
    bool inRange;
};

class SettingRangeTest : public ::testing::TestWithParam<SettingRangeCase> {};

// Starts from all defaults, which must pass, then changes only the tested field, so
// FindSettingOutOfRange can only find fault with that field, and its answer must match
// SettingValueInRange.
TEST_P(SettingRangeTest, EditorBoundsDecideBothTheValueAndTheRecord) {
    const auto& c = GetParam();
    const auto* field = zentrova::FindSettingField(c.key);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(zentrova::SettingValueInRange(*field, c.value), c.inRange);
    zentrova::TUpsSetting s{};
    for (const auto& f : zentrova::kUpsSettingFields)
        zentrova::SetSettingField(s, f, f.defaultValue);
    ASSERT_EQ(zentrova::FindSettingOutOfRange(s), nullptr);
    zentrova::SetSettingField(s, *field, c.value);
    EXPECT_EQ(zentrova::FindSettingOutOfRange(s) == nullptr, c.inRange);
}

// Values just inside and just outside each bound; for the same load field, 10 is accepted while 9
// and 101 are refused.
INSTANTIATE_TEST_SUITE_P(Bounds, SettingRangeTest,
                         ::testing::Values(SettingRangeCase{"SpinEditMinLoadEventFaul", "10", true},
                                           SettingRangeCase{"SpinEditMinLoadEventFaul", "9", false},
                                           SettingRangeCase{"SpinEditMinLoadEventFaul", "101", false},
                                           SettingRangeCase{"MaxWrkTimeAtBatEdit", "10000", true},
                                           SettingRangeCase{"MaxWrkTimeAtBatEdit", "0", false},
                                           SettingRangeCase{"SpinEditWaitRunProgramFaul", "4", false},
                                           SettingRangeCase{"SpinEditOverHeatVal", "0", true},
                                           SettingRangeCase{"SpinEditOverHeatVal", "-1", false},
                                           SettingRangeCase{"SpinEditOverHeatWait", "1001", false},
                                           SettingRangeCase{"ComboBoxMethodShutDownCompPlanner", "2", false},
                                           SettingRangeCase{"SpinEditPauseBeforeUPSTurnOff", "600", true},
                                           SettingRangeCase{"EditRunBeforeShutDown", "/usr/local/bin/x", true}));

// This text field takes 100 characters: 100 is accepted and 101 refused.
TEST(SettingRangeTest, TextLongerThanTheFieldIsRefused) {
    const auto* field = zentrova::FindSettingField("EditRunPrgRestoreFaul");
    EXPECT_TRUE(zentrova::SettingValueInRange(*field, std::string(100, 'a')));
    EXPECT_FALSE(zentrova::SettingValueInRange(*field, std::string(101, 'a')));
    zentrova::TUpsSetting s{};
    for (const auto& f : zentrova::kUpsSettingFields)
        zentrova::SetSettingField(s, f, f.defaultValue);
    // Writes 200 straight into the field's length byte, which the editor could never produce, and
    // FindSettingOutOfRange must then name this field.
    reinterpret_cast<uint8_t*>(&s)[field->offset] = 200; // a length byte no editor writes
    EXPECT_EQ(zentrova::FindSettingOutOfRange(s), field);
}

} // namespace
