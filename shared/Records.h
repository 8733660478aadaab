#pragma once
// The fixed-layout records the agent and the console exchange, also the elements of the agent's
// planner and history files. Each is declared so that its in-memory bytes are exactly its wire
// and file bytes: every field at its natural alignment, every gap an explicit member, so a record
// is copied whole with memcpy and never serialised field by field. Changing any offset breaks the
// peers and the stored files; the assertions below pin them.
#include "shared/CountedText.h"
#include "shared/DateTime.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zentrova {

// Multi-byte fields such as InVoltage_ are taken straight from the copied bytes, with no byte
// swapping anywhere.
static_assert(std::endian::native == std::endian::little, "the records are copied as little-endian bytes");

// One byte on the wire. Peers write 1 for true but any non-zero byte means true, so the byte is
// kept as received and only interpreted when read.
class Boolean {
public:
    // Defaulted so the type stays trivial and records stay trivially copyable; the byte is zero
    // only when its owner is value-initialised, as with point{} below.
    Boolean() = default;
    // Implicit, so a record field takes true or false directly, stored as 1 or 0.
    constexpr Boolean(bool value) : m_value(value ? 1 : 0) {}
    constexpr operator bool() const { return m_value != 0; }

private:
    // A received 2 reads as true and, when the record is copied whole, is passed on as 2.
    uint8_t m_value;
};

// Live state of one UPS.
struct TUpsState {
    Boolean DataInUpsStateIsReady;
    Boolean UpsServerReady;
    Boolean UPSReady;
    Boolean LedPowerOk;
    Boolean LedOnBattery;
    Boolean LedCalibration;
    Boolean LedLoBattery;
    Boolean LedSmartTrim;
    Boolean LedSmartBoost;
    Boolean LedOverLoad;
    Boolean LedReplaceBattery;
    // Eleven Booleans fill bytes 0 to 10; this byte puts InVoltage_ on the even offset 12.
    uint8_t pad11;
    uint16_t InVoltage_; // volts x 100
    uint16_t Loading_;   // percent of rated load x 100
    uint16_t MaxTimeWork;
    uint16_t BatteryCharge;
    uint16_t BatteryVoltage; // volts x 100
    uint16_t Temperature_;   // degrees Celsius x 100
    uint8_t FaulInfo;
    // Puts Frequency on the even offset 26.
    uint8_t pad25;
    uint16_t Frequency;
    uint16_t OutVoltage_; // volts x 100
    // CountedText<40> is 41 bytes with alignment 1, so it spans 30 to 70; by the offsets, CrDate
    // takes 9 bytes, SerialUPS 16 and BatChDate 9, and the texts need no padding between them.
    CountedText<40> UpsModel;
    CountedText<8> CrDate;
    CountedText<15> SerialUPS;
    CountedText<8> BatChDate;
    // A one-byte field that fills the odd offset 105 after BatChDate, so HiFaulVoltage lands on
    // 106 without padding.
    uint8_t BatteryHealth;
    uint16_t HiFaulVoltage;
    uint16_t LoFaulVoltage;
    uint8_t SelfTest;
    uint8_t SoundAlarm;
    uint16_t ChargeForPowerOn;
    uint16_t PowerOnDelay;
    uint8_t FaulSensibility;
    // Puts FullDischargeAlarm on 118.
    uint8_t pad117;
    uint16_t FullDischargeAlarm;
    uint16_t UPSStatus_BF;
    uint16_t GeneralError_BF;
    uint16_t PowerSystemError_BF;
    uint16_t BatterySystemError_BF;
    uint16_t RunTimeCalibrationStatus_BF;
    uint16_t LifeTimeStatus_BF;
    uint16_t InputStatus_BF;
    uint16_t ReplaceBatteryTestStatua_BF;
    uint8_t reserved136[2]; // written as 0, ignored when read
    Boolean EventPowerFault;
    Boolean EventPlanner;
    Boolean EventOwerHeat;
    uint8_t PlannerEventType;
    uint8_t UserCommandToEventPowerFault;
    uint8_t UserCommandToEventOverHeat;
    uint8_t UserCommandToEventPlanner;
    uint8_t reserved145; // written as 0, ignored when read
    uint8_t UpsConnectType;
    // Makes the tail byte a member, so every one of the 148 bytes is named and covered by
    // initialisation.
    uint8_t pad147;
};

// Protective-action settings of one UPS.
struct TUpsSetting {
    // The two Booleans at 0 and 1 let the 101-byte text start at 2 with no gap.
    Boolean UpsSettingReady;
    Boolean CheckBoxRunPrgImmediateFaul;
    CountedText<100> EditRunPrgImmediateFaul;
    // EditRunPrgImmediateFaul spans 2 to 102; this byte puts the int16 on 104.
    uint8_t pad103;
    int16_t SpinEditMinLoadEventFaul;
    int16_t MaxWrkTimeAtBatEdit;
    Boolean CheckBoxRunPrgFaulEventFaul;
    Boolean CheckBoxWaitRunProgramFaul;
    // Two bytes to put the int32 on 112, a multiple of 4.
    uint8_t pad110[2];
    int32_t SpinEditWaitRunProgramFaul;
    Boolean CheckBoxShutDownPCfaul;
    uint8_t pad117;
    int16_t ComboBoxMethodShutDownPCfaul;
    Boolean CheckBoxSutDownUPSFaul;
    uint8_t pad121;
    uint16_t SpinEditPauseBeforeUPSTurnOff;
    Boolean CheckBoxRunPrgRestoreFaul;
    CountedText<100> EditRunPrgRestoreFaul;
    // Starts at 226, straight after the 101-byte text at 125, which is already even.
    int16_t SpinEditOverHeatVal;
    Boolean CheckBoxOverHeatRunProg;
    Boolean CheckBoxOverHeatWait;
    int16_t SpinEditOverHeatWait;
    Boolean CheckBoxOverHeatShutDownOrHibernate;
    // Puts ComboBoxOverHeatShutDownMethod on 234.
    uint8_t pad233;
    int16_t ComboBoxOverHeatShutDownMethod;
    Boolean CheckBoxOverHeatUPSOff;
    uint8_t pad237;
    uint16_t SpinEditPauseBeforeOverHeatUPSOff;
    Boolean CheckBoxRunPrgPlanner;
    Boolean CheckBoxWaitRunPrgPlanner;
    uint8_t pad242[2];
    int32_t SpinEditWaitRunPrgPlanner;
    Boolean CheckBoxSutDownComputerPlanner;
    // Three bytes bring the int32 from 249 to 252.
    uint8_t pad249[3];
    int32_t ComboBoxMethodShutDownCompPlanner;
    Boolean CheckBoxShutDownUPSPlanner;
    CountedText<100> EditRunBeforeShutDown;
    // Pads 358 up to 360, a multiple of 4, the alignment the int32 members give the record.
    uint8_t pad358[2];
};

// Notification settings of one UPS.
struct TUpsMessage {
    // 51 bytes, so the three Booleans after it sit at 51, 52 and 53, and MaxMessagePerHour lands
    // even at 54.
    CountedText<50> MessageToEdit;
    Boolean CheckBoxSendInformMes;
    Boolean CheckBoxSendWarnMes;
    Boolean CheckBoxSendCriticalMes;
    uint16_t MaxMessagePerHour; // 0 = no limit
    CountedText<50> SMTPServerEdit;
    Boolean TlsConnect;
    // Even at 108, because TlsConnect takes the odd byte 107 after the 51-byte text at 56.
    uint16_t IpPortSMTPMail;
    CountedText<50> MessageFromEdit;
    CountedText<50> MessageEmailEdit;
    Boolean AutorezCheckBox;
    CountedText<50> EmailUserNameEdit;
    CountedText<50> EmailPasswordEdit;
    CountedText<50> AddMessageTextEdit;
    Boolean UseInternalMailServiceCheckBox;
    // Pads 367 to 368, a multiple of the record's alignment of 2.
    uint8_t pad367;
};

// One UPS command, as the console sends it and the agent queues it.
struct TUpsCommand {
    int32_t CmdId;
    // Puts CmdDT at 8; CmdExecuted's offset of 16 shows that TDateTime takes 8 bytes.
    uint8_t pad4[4];
    TDateTime CmdDT;
    Boolean CmdExecuted;
    // Three bytes put CommandIndex at 20.
    uint8_t pad17[3];
    int32_t CommandIndex;
    CountedText<100> sParam;
    // sParam ends at 125; these three bytes put the double rParam at 128.
    uint8_t pad125[3];
    double rParam;
    int32_t iParam; // only the low byte is meaningful
    // Pads 140 to 144, a multiple of the 8-byte double.
    uint8_t pad140[4];
};

// One planner event.
struct TUpsEvent {
    TDateTime EventDateTime;
    uint8_t Event; // 0 switch on, 1 switch off, 2 calibration
    // Pads the 9 used bytes to 16, so consecutive events stay 16 bytes apart.
    uint8_t pad9[7];
};

// One history sample, in tenths.
struct TUpsDiagramPoint {
    TDateTime DateTime;
    // The four int16 members follow the 8-byte time with no gap: 8 + 4 x 2 = 16.
    int16_t AVal;
    int16_t ALoading;
    int16_t ABatteryCharge;
    int16_t ATemperature;
};

// Whole-number division on purpose: stored history must match what earlier agents wrote for the
// same readings, so 230.12 V becomes 2301, never 2302.
inline TUpsDiagramPoint MakeDiagramPoint(const TUpsState& state, TDateTime when) {
    TUpsDiagramPoint point{};
    point.DateTime = when;
    // An InVoltage_ of 23012 (230.12 V) gives 2301; Loading_ and Temperature_ go the same way, so
    // 4567 gives 456.
    point.AVal = static_cast<int16_t>(state.InVoltage_ / 10);
    point.ALoading = static_cast<int16_t>(state.Loading_ / 10);
    // BatteryCharge is multiplied rather than divided, so 87 is stored as 870.
    point.ABatteryCharge = static_cast<int16_t>(state.BatteryCharge * 10);
    point.ATemperature = static_cast<int16_t>(state.Temperature_ / 10);
    return point;
}

// ---- Layout checks -------------------------------------------------------------------------------

template <typename T>
constexpr bool kIsWireRecord = std::is_trivially_copyable_v<T>&& std::is_standard_layout_v<T>;

// Each record relies on Boolean being a single byte that needs no alignment.
static_assert(sizeof(Boolean) == 1 && alignof(Boolean) == 1 && kIsWireRecord<Boolean>);
// Only CountedText<40> is checked directly; the other lengths are pinned through the offsets of
// the fields that follow them.
static_assert(sizeof(CountedText<40>) == 41 && alignof(CountedText<40>) == 1 && kIsWireRecord<CountedText<40>>);

// The size check catches a field added at the end, which no offset check would notice.
static_assert(kIsWireRecord<TUpsState> && sizeof(TUpsState) == 148);
static_assert(offsetof(TUpsState, DataInUpsStateIsReady) == 0);
static_assert(offsetof(TUpsState, UpsServerReady) == 1);
static_assert(offsetof(TUpsState, UPSReady) == 2);
static_assert(offsetof(TUpsState, LedPowerOk) == 3);
static_assert(offsetof(TUpsState, LedOnBattery) == 4);
static_assert(offsetof(TUpsState, LedCalibration) == 5);
static_assert(offsetof(TUpsState, LedLoBattery) == 6);
static_assert(offsetof(TUpsState, LedSmartTrim) == 7);
static_assert(offsetof(TUpsState, LedSmartBoost) == 8);
static_assert(offsetof(TUpsState, LedOverLoad) == 9);
static_assert(offsetof(TUpsState, LedReplaceBattery) == 10);
static_assert(offsetof(TUpsState, pad11) == 11);
static_assert(offsetof(TUpsState, InVoltage_) == 12);
static_assert(offsetof(TUpsState, Loading_) == 14);
static_assert(offsetof(TUpsState, MaxTimeWork) == 16);
static_assert(offsetof(TUpsState, BatteryCharge) == 18);
static_assert(offsetof(TUpsState, BatteryVoltage) == 20);
static_assert(offsetof(TUpsState, Temperature_) == 22);
static_assert(offsetof(TUpsState, FaulInfo) == 24);
static_assert(offsetof(TUpsState, pad25) == 25);
static_assert(offsetof(TUpsState, Frequency) == 26);
static_assert(offsetof(TUpsState, OutVoltage_) == 28);
static_assert(offsetof(TUpsState, UpsModel) == 30);
static_assert(offsetof(TUpsState, CrDate) == 71);
static_assert(offsetof(TUpsState, SerialUPS) == 80);
static_assert(offsetof(TUpsState, BatChDate) == 96);
static_assert(offsetof(TUpsState, BatteryHealth) == 105);
static_assert(offsetof(TUpsState, HiFaulVoltage) == 106);
static_assert(offsetof(TUpsState, LoFaulVoltage) == 108);
static_assert(offsetof(TUpsState, SelfTest) == 110);
static_assert(offsetof(TUpsState, SoundAlarm) == 111);
static_assert(offsetof(TUpsState, ChargeForPowerOn) == 112);
static_assert(offsetof(TUpsState, PowerOnDelay) == 114);
static_assert(offsetof(TUpsState, FaulSensibility) == 116);
static_assert(offsetof(TUpsState, pad117) == 117);
static_assert(offsetof(TUpsState, FullDischargeAlarm) == 118);
static_assert(offsetof(TUpsState, UPSStatus_BF) == 120);
static_assert(offsetof(TUpsState, GeneralError_BF) == 122);
static_assert(offsetof(TUpsState, PowerSystemError_BF) == 124);
static_assert(offsetof(TUpsState, BatterySystemError_BF) == 126);
static_assert(offsetof(TUpsState, RunTimeCalibrationStatus_BF) == 128);
static_assert(offsetof(TUpsState, LifeTimeStatus_BF) == 130);
static_assert(offsetof(TUpsState, InputStatus_BF) == 132);
static_assert(offsetof(TUpsState, ReplaceBatteryTestStatua_BF) == 134);
static_assert(offsetof(TUpsState, reserved136) == 136);
static_assert(offsetof(TUpsState, EventPowerFault) == 138);
static_assert(offsetof(TUpsState, EventPlanner) == 139);
static_assert(offsetof(TUpsState, EventOwerHeat) == 140);
static_assert(offsetof(TUpsState, PlannerEventType) == 141);
static_assert(offsetof(TUpsState, UserCommandToEventPowerFault) == 142);
static_assert(offsetof(TUpsState, UserCommandToEventOverHeat) == 143);
static_assert(offsetof(TUpsState, UserCommandToEventPlanner) == 144);
static_assert(offsetof(TUpsState, reserved145) == 145);
static_assert(offsetof(TUpsState, UpsConnectType) == 146);
static_assert(offsetof(TUpsState, pad147) == 147);

// The offsets follow declaration order, so a dropped or reordered field fails at the first
// assertion past it.
static_assert(kIsWireRecord<TUpsSetting> && sizeof(TUpsSetting) == 360);
static_assert(offsetof(TUpsSetting, UpsSettingReady) == 0);
static_assert(offsetof(TUpsSetting, CheckBoxRunPrgImmediateFaul) == 1);
static_assert(offsetof(TUpsSetting, EditRunPrgImmediateFaul) == 2);
static_assert(offsetof(TUpsSetting, pad103) == 103);
static_assert(offsetof(TUpsSetting, SpinEditMinLoadEventFaul) == 104);
static_assert(offsetof(TUpsSetting, MaxWrkTimeAtBatEdit) == 106);
static_assert(offsetof(TUpsSetting, CheckBoxRunPrgFaulEventFaul) == 108);
static_assert(offsetof(TUpsSetting, CheckBoxWaitRunProgramFaul) == 109);
static_assert(offsetof(TUpsSetting, pad110) == 110);
static_assert(offsetof(TUpsSetting, SpinEditWaitRunProgramFaul) == 112);
static_assert(offsetof(TUpsSetting, CheckBoxShutDownPCfaul) == 116);
static_assert(offsetof(TUpsSetting, pad117) == 117);
static_assert(offsetof(TUpsSetting, ComboBoxMethodShutDownPCfaul) == 118);
static_assert(offsetof(TUpsSetting, CheckBoxSutDownUPSFaul) == 120);
static_assert(offsetof(TUpsSetting, pad121) == 121);
static_assert(offsetof(TUpsSetting, SpinEditPauseBeforeUPSTurnOff) == 122);
static_assert(offsetof(TUpsSetting, CheckBoxRunPrgRestoreFaul) == 124);
static_assert(offsetof(TUpsSetting, EditRunPrgRestoreFaul) == 125);
static_assert(offsetof(TUpsSetting, SpinEditOverHeatVal) == 226);
static_assert(offsetof(TUpsSetting, CheckBoxOverHeatRunProg) == 228);
static_assert(offsetof(TUpsSetting, CheckBoxOverHeatWait) == 229);
static_assert(offsetof(TUpsSetting, SpinEditOverHeatWait) == 230);
static_assert(offsetof(TUpsSetting, CheckBoxOverHeatShutDownOrHibernate) == 232);
static_assert(offsetof(TUpsSetting, pad233) == 233);
static_assert(offsetof(TUpsSetting, ComboBoxOverHeatShutDownMethod) == 234);
static_assert(offsetof(TUpsSetting, CheckBoxOverHeatUPSOff) == 236);
static_assert(offsetof(TUpsSetting, pad237) == 237);
static_assert(offsetof(TUpsSetting, SpinEditPauseBeforeOverHeatUPSOff) == 238);
static_assert(offsetof(TUpsSetting, CheckBoxRunPrgPlanner) == 240);
static_assert(offsetof(TUpsSetting, CheckBoxWaitRunPrgPlanner) == 241);
static_assert(offsetof(TUpsSetting, pad242) == 242);
static_assert(offsetof(TUpsSetting, SpinEditWaitRunPrgPlanner) == 244);
static_assert(offsetof(TUpsSetting, CheckBoxSutDownComputerPlanner) == 248);
static_assert(offsetof(TUpsSetting, pad249) == 249);
static_assert(offsetof(TUpsSetting, ComboBoxMethodShutDownCompPlanner) == 252);
static_assert(offsetof(TUpsSetting, CheckBoxShutDownUPSPlanner) == 256);
static_assert(offsetof(TUpsSetting, EditRunBeforeShutDown) == 257);
static_assert(offsetof(TUpsSetting, pad358) == 358);

static_assert(kIsWireRecord<TUpsMessage> && sizeof(TUpsMessage) == 368);
static_assert(offsetof(TUpsMessage, MessageToEdit) == 0);
static_assert(offsetof(TUpsMessage, CheckBoxSendInformMes) == 51);
static_assert(offsetof(TUpsMessage, CheckBoxSendWarnMes) == 52);
static_assert(offsetof(TUpsMessage, CheckBoxSendCriticalMes) == 53);
static_assert(offsetof(TUpsMessage, MaxMessagePerHour) == 54);
static_assert(offsetof(TUpsMessage, SMTPServerEdit) == 56);
static_assert(offsetof(TUpsMessage, TlsConnect) == 107);
static_assert(offsetof(TUpsMessage, IpPortSMTPMail) == 108);
static_assert(offsetof(TUpsMessage, MessageFromEdit) == 110);
static_assert(offsetof(TUpsMessage, MessageEmailEdit) == 161);
static_assert(offsetof(TUpsMessage, AutorezCheckBox) == 212);
static_assert(offsetof(TUpsMessage, EmailUserNameEdit) == 213);
static_assert(offsetof(TUpsMessage, EmailPasswordEdit) == 264);
static_assert(offsetof(TUpsMessage, AddMessageTextEdit) == 315);
static_assert(offsetof(TUpsMessage, UseInternalMailServiceCheckBox) == 366);
static_assert(offsetof(TUpsMessage, pad367) == 367);

static_assert(kIsWireRecord<TUpsCommand> && sizeof(TUpsCommand) == 144);
static_assert(offsetof(TUpsCommand, CmdId) == 0);
static_assert(offsetof(TUpsCommand, pad4) == 4);
static_assert(offsetof(TUpsCommand, CmdDT) == 8);
static_assert(offsetof(TUpsCommand, CmdExecuted) == 16);
static_assert(offsetof(TUpsCommand, pad17) == 17);
static_assert(offsetof(TUpsCommand, CommandIndex) == 20);
static_assert(offsetof(TUpsCommand, sParam) == 24);
static_assert(offsetof(TUpsCommand, pad125) == 125);
static_assert(offsetof(TUpsCommand, rParam) == 128);
static_assert(offsetof(TUpsCommand, iParam) == 136);
static_assert(offsetof(TUpsCommand, pad140) == 140);

static_assert(kIsWireRecord<TUpsEvent> && sizeof(TUpsEvent) == 16);
static_assert(offsetof(TUpsEvent, EventDateTime) == 0);
static_assert(offsetof(TUpsEvent, Event) == 8);
static_assert(offsetof(TUpsEvent, pad9) == 9);

static_assert(kIsWireRecord<TUpsDiagramPoint> && sizeof(TUpsDiagramPoint) == 16);
static_assert(offsetof(TUpsDiagramPoint, DateTime) == 0);
static_assert(offsetof(TUpsDiagramPoint, AVal) == 8);
static_assert(offsetof(TUpsDiagramPoint, ALoading) == 10);
static_assert(offsetof(TUpsDiagramPoint, ABatteryCharge) == 12);
static_assert(offsetof(TUpsDiagramPoint, ATemperature) == 14);

} // namespace zentrova
