/*
 * Drives a UPS over ModBus RTU on a serial port: each read or write is one framed transaction
 * through ModbusLink. A failed or timed-out exchange clears the shared upsReady flag and logs the
 * lost link once per outage. Connecting opens the port, waits a random moment, probes the UPS and
 * reads the relay configuration bitmask. That bitmask later selects which outlet groups the delay
 * writes and the outlet command address. GetStatus refreshes the state's bit-field words through
 * editState and derives eight status flags from them, raising power-fault and power-restore events
 * unless calibration is running.
 */
#include "agent/ups/modbus/ModbusDriver.h"

#include "shared/IniHelpers.h"
#include "shared/ModbusRegisters.h"
#include "shared/Platform.h"
#include "shared/SerialPort.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

namespace zentrova {
namespace {

// Register that takes the two-register outlet command built by OutletCommand.
constexpr uint16_t kOutletCommandRegister = 0x0602;
// Delays are clamped to 0 ... 32768 seconds before they are narrowed to 16 bits.
constexpr int kDelayCap = 32768;

} // namespace

ModbusDriver::ModbusDriver(DriverContext context, std::unique_ptr<SerialTransport> port)
    : m_ctx(std::move(context)), m_port(std::move(port)), m_link(*m_port, *m_ctx.sleeper) {}

// The port is closed on destruction even when the driver never connected.
ModbusDriver::~ModbusDriver() {
    m_port->Close();
}

bool ModbusDriver::OpenComPort() {
    if (m_comPortOpened)
        return true;
    // Every real open attempt waits 100 ms first; a port already open returns at once without
    // waiting.
    m_ctx.sleeper->SleepMs(100);
    if (!m_port->Open(ResolveComPort(m_ctx.portName, m_ctx.settingFile), kBaud))
        return false;
    m_comPortOpened = true;
    return true;
}

bool ModbusDriver::ModBusTransaction(const TBytes& request, uint16_t requestCount, TBytes& answer,
                                     uint16_t& answerCount) {
    // The link fills answer and reports the count, a time-out, validity, and the failing call with
    // its errno.
    ModbusExchange x = m_link.Transaction(request, requestCount, answer);
    answerCount = static_cast<uint16_t>(x.count);
    if (x.failure) {
        // A device that is gone (an adapter unplugged, the far end of a pty closed) never works
        // again through this descriptor; it is closed so the next connection opens it anew, and
        // the loss is reported as a lost link.
        if (x.error != EBADF)
            std::fprintf(stderr, "nodrik: %s on %s: %s\n", x.failure, m_ctx.portName.c_str(), std::strerror(x.error));
        // Only these errno values close the port; any other failure keeps the descriptor for the
        // next transaction.
        if (x.error == EIO || x.error == ENXIO || x.error == ENODEV || x.error == EBADF) {
            m_port->Close();
            m_comPortOpened = false;
        }
    }
    if (x.timedOut || x.failure) {
        // exchange(false) both clears the ready flag and tells whether this call is the first to
        // see the loss, so the loss is logged once however many transactions fail.
        if (m_ctx.upsReady->exchange(false))
            m_ctx.log("Потеряна связь с ИБП", "Возможно проблема в соединении ИБП с компьютером", 3);
        // Only port failures pause for kPauseAfterTimeoutMs; a plain time-out returns at once.
        if (x.failure)
            m_ctx.sleeper->SleepMs(ModbusLink::kPauseAfterTimeoutMs);
        return false;
    }
    // With neither a time-out nor a failure, an answer the link judged invalid still returns
    // false, and the ready flag is left untouched.
    return x.valid;
}

bool ModbusDriver::Read(uint16_t reg, uint16_t count, TBytes& answer, uint16_t& n) {
    if (ModBusTransaction(ModbusFrame::ReadRequest(reg, count), ModbusFrame::kShortRequestSize, answer, n))
        return true;
    // Only failed reads reach NoteFailedRead; failed writes through WriteSingle do not.
    NoteFailedRead();
    return false;
}

bool ModbusDriver::WriteSingle(uint16_t reg, uint16_t value) {
    TBytes answer{};
    uint16_t n = 0;
    return ModBusTransaction(ModbusFrame::WriteSingleRequest(reg, value), ModbusFrame::kShortRequestSize, answer, n);
}

double ModbusDriver::ReadScaled(uint16_t reg, bool isSigned, int power) {
    TBytes answer{};
    uint16_t n = 0;
    if (!Read(reg, 1, answer, n))
        return 0;
    return ModbusRegisters::ScaledRegister(answer, n, isSigned, power);
}

std::string ModbusDriver::ReadDate(uint16_t reg) {
    TBytes answer{};
    uint16_t n = 0;
    // A count under 5 cannot reach the two bytes of the first register, so it gives an empty date.
    if (!Read(reg, 1, answer, n) || n < 5)
        return {};
    return ModbusRegisters::DaysToDateText(ModbusRegisters::FirstRegister(answer, n));
}

// --- connection ---------------------------------------------------------------------------------

bool ModbusDriver::ConnectToUPS() {
    // The baud rate is set on every connection, including when the port is already open and
    // OpenComPort returns at once.
    m_port->SetBaudRate(kBaud);
    if (!OpenComPort()) {
        m_ctx.log("Не удалось открыть порт " + m_ctx.portName,
                  "Возможно он занят другой программой. Выгрузите ее и повторите попытку.", 3);
        return false;
    }
    // One generator per thread, seeded once; random() % 100 gives 0 ... 99, so the pause is 200 to
    // 299 ms.
    static thread_local std::minstd_rand random{std::random_device{}()};
    m_ctx.sleeper->SleepMs(200 + static_cast<int>(random() % 100));
    if (!CheckModBusUps()) {
        m_ctx.log("ИБП на порте " + m_ctx.portName + " (MODBUS) не обнаружен",
                  "Проверьте модель, подключение и состояние вашего ИБП", 3);
        return false;
    }
    // A connection succeeds only when the relay configuration is read, and only then does the
    // connected callback fire.
    const bool result = GetRelayConfiguration();
    if (result)
        m_ctx.connected();
    return result;
}

bool ModbusDriver::GetRelayConfiguration() {
    TBytes answer{};
    uint16_t n = 0;
    if (Read(0x024E, 1, answer, n)) {
        // Bits 0 ... 4 of this value pick the outlet groups the delay writes address; its low four
        // bits also form the first byte of the outlet command.
        m_sogRelayConfig = ModbusRegisters::FirstRegister(answer, n);
        // A success re-arms the one-off log below for the next failure.
        m_relayFailureLogged = false;
        return true;
    }
    // The line has no subject, so the log's once-per-outage rule does not hold it back; a UPS that
    // stays silent would otherwise add a critical row at every connection attempt.
    if (!m_relayFailureLogged.exchange(true))
        m_ctx.log("", "MODBUS: Не удалось получить конфигурацию реле нагрузки...", 3);
    return false;
}

TStatus ModbusDriver::GetStatus() {
    TStatus status;
    // Marks the line ready up front and remembers whether it already was. A failure below then
    // logs the loss only when the line had been ready and no transaction has reported it.
    const bool wasReady = m_ctx.upsReady->exchange(true);
    m_ctx.editState([](TUpsState& s) { s.UPSReady = true; });
    TBytes answer{};
    uint16_t n = 0;
    // Registers 0x0000 and 0x0001 are read in one request; the status word is the second.
    const bool ok = Read(0x0000, 2, answer, n);
    if (!ok) {
        // A UPS that stopped answering is a lost link, reported once as on the smart line; a port
        // time-out has already been reported by the transaction.
        const bool unreported = m_ctx.upsReady->exchange(false);
        m_ctx.editState([](TUpsState& s) { s.UPSReady = false; });
        if (wasReady && unreported)
            m_ctx.log("Потеряна связь с ИБП", "Возможно проблема в соединении ИБП с компьютером", 3);
        return status;
    }
    // Six bytes or fewer cannot hold the second register, so the status is returned as
    // default-built while the line stays ready.
    if (n <= 6)
        return status;
    const uint16_t upsStatus = ModbusRegisters::SecondRegister(answer, n);
    m_ctx.editState([&](TUpsState& s) {
        s.UPSReady = true;
        s.UPSStatus_BF = upsStatus;
    });

    // Each entry maps one read to the state field it fills; a two-register read keeps only the
    // second register.
    struct Word {
        uint16_t reg;
        uint16_t count;
        uint16_t TUpsState::*field;
    };
    static constexpr Word kWords[] = {
        {0x0013, 1, &TUpsState::GeneralError_BF},
        {0x0014, 2, &TUpsState::PowerSystemError_BF},
        {0x0016, 1, &TUpsState::BatterySystemError_BF},
        {0x0018, 1, &TUpsState::RunTimeCalibrationStatus_BF},
        {0x0019, 1, &TUpsState::LifeTimeStatus_BF},
        {0x0096, 1, &TUpsState::InputStatus_BF},
        {0x0017, 1, &TUpsState::ReplaceBatteryTestStatua_BF},
    };
    for (const Word& w : kWords) {
        // A failed read skips its field, which keeps its previous value in the state, and the
        // remaining words are still read.
        if (!Read(w.reg, w.count, answer, n))
            continue;
        if (w.count == 1 && n > 4) {
            const uint16_t v = ModbusRegisters::FirstRegister(answer, n);
            m_ctx.editState([&](TUpsState& s) { s.*w.field = v; });
        } else if (w.count == 2 && n > 6) {
            const uint16_t v = ModbusRegisters::SecondRegister(answer, n);
            m_ctx.editState([&](TUpsState& s) { s.*w.field = v; });
        }
    }

    bool eventPowerFault = false;
    TUpsState words{};
    // All the words and the power-fault flag are copied in one editState call, and the flags below
    // are computed from that copy.
    m_ctx.editState([&](TUpsState& s) {
        words = s;
        eventPowerFault = s.EventPowerFault;
    });
    auto bit = [](uint16_t word, int b) { return ((word >> b) & 1) != 0; };
    // For example, RunTimeCalibrationStatus_BF = 0x0002 sets L[0] through bit 1. L[3] and L[4]
    // come from status bits 1 and 2, which drive the restore and fault events below.
    status.L[0] = bit(words.RunTimeCalibrationStatus_BF, 0) || bit(words.RunTimeCalibrationStatus_BF, 1);
    status.L[1] = bit(words.InputStatus_BF, 6);
    status.L[2] = bit(words.InputStatus_BF, 5);
    status.L[3] = bit(words.UPSStatus_BF, 1);
    status.L[4] = bit(words.UPSStatus_BF, 2);
    status.L[5] = bit(words.PowerSystemError_BF, 0);
    status.L[6] = bit(words.BatterySystemError_BF, 0);
    status.L[7] = bit(words.BatterySystemError_BF, 2);

    // During calibration neither a power-fault nor a restore event is raised.
    if (!m_ctx.calibrateState->load()) {
        if (!eventPowerFault && status.L[4])
            m_ctx.powerFault();
        // EventPowerFault is read again after powerFault, so a fault raised in this call can be
        // followed by a restore in the same call when status bit 1 is also set.
        m_ctx.editState([&](TUpsState& s) { eventPowerFault = s.EventPowerFault; });
        if (eventPowerFault && status.L[3])
            m_ctx.powerRestore();
    }
    return status;
}

// --- values -------------------------------------------------------------------------------------

std::string ModbusDriver::GetModel() {
    TBytes answer{};
    uint16_t n = 0;
    // Sixteen registers of text from 0x0214; a failed read gives an empty model.
    return Read(0x0214, 16, answer, n) ? ModbusRegisters::RegistersToText(answer, n) : std::string();
}

std::string ModbusDriver::GetUPSSerial() {
    TBytes answer{};
    uint16_t n = 0;
    return Read(0x0234, 8, answer, n) ? ModbusRegisters::RegistersToText(answer, n) : std::string();
}

double ModbusDriver::GetMaxTimeWork() {
    TBytes answer{};
    uint16_t n = 0;
    if (!Read(0x0080, 2, answer, n))
        return 0;
    // The second register is divided by 60; for example, 1800 reads as 30.
    return ModbusRegisters::SecondRegister(answer, n) / 60.0;
}

uint8_t ModbusDriver::GetFaulInfo() {
    TBytes answer{};
    uint16_t n = 0;
    if (!Read(0x0002, 1, answer, n))
        return 0;
    // The raw register is rounded to a whole number before FaulCode maps it.
    const double v = std::round(ModbusRegisters::ScaledRegister(answer, n, false, 0));
    return ModbusRegisters::FaulCode(static_cast<uint16_t>(v));
}

std::string ModbusDriver::SetUPSBatChDate(const std::string& date) {
    // A date that cannot be encoded writes nothing; the read-back that follows shows the UPS's own.
    if (std::optional<uint16_t> days = ModbusRegisters::DateTextToDays(date))
        WriteSingle(0x0253, *days);
    // Always returns an empty string, whether or not the write went through.
    return {};
}

// --- commands -----------------------------------------------------------------------------------

void ModbusDriver::GoCalibration() {
    *m_ctx.calibrateState = true;
    // calibrateState is set before the write, so a GetStatus running meanwhile raises no power
    // events, and it is set again afterwards; the result of the write is not checked.
    WriteSingle(0x0606, 0x0001);
    *m_ctx.calibrateState = true;
}

void ModbusDriver::SetHealthBatteryToMax() {
    // The log entry is written only when the UPS accepted the write.
    if (WriteSingle(0x0605, 0x0001))
        m_ctx.log("MODBUS:Запущен процесс замены батареи", "", 1);
}

// Only groups whose relay bit is set are written, from group 4 down to 0. The first group written
// gets the requested delay, and each group after a successful write gets 5. For example, with
// config 0x13 and 30 s, group 4 gets 30, group 1 gets 5 and group 0 gets 5; if group 4 fails,
// group 1 gets 30 instead.
bool ModbusDriver::ModBusSetTurnOffDelay(uint16_t seconds) {
    bool last = false;
    bool previousOk = false;
    for (int g = 4; g >= 0; --g) {
        if (!((m_sogRelayConfig.load() >> g) & 1))
            continue;
        last = WriteSingle(static_cast<uint16_t>(0x0405 + 5 * g), previousOk ? 5 : seconds);
        previousOk = last;
    }
    // The result is that of the last group written, or false when no bit is set.
    return last;
}

// Same rule as the turn-off delay, but the groups are walked from 0 up to 4.
bool ModbusDriver::ModBusSetTurnOnDelay(uint16_t seconds) {
    bool last = false;
    bool previousOk = false;
    for (int g = 0; g <= 4; ++g) {
        if (!((m_sogRelayConfig.load() >> g) & 1))
            continue;
        last = WriteSingle(static_cast<uint16_t>(0x0406 + 5 * g), previousOk ? 5 : seconds);
        previousOk = last;
    }
    return last;
}

// Stay-off is a 32-bit value written over two registers per selected group; the results are
// ignored.
void ModbusDriver::ModBusSetStayOffDelay(uint32_t seconds) {
    for (int g = 0; g <= 4; ++g) {
        if (!((m_sogRelayConfig.load() >> g) & 1))
            continue;
        TBytes answer{};
        uint16_t n = 0;
        ModBusTransaction(ModbusFrame::WriteLongRequest(static_cast<uint16_t>(0x0407 + 5 * g), seconds),
                          ModbusFrame::kTwoRegisterRequestSize, answer, n);
    }
}

bool ModbusDriver::OutletCommand(uint8_t command) {
    // For example, config 0x13 keeps its low bits 0x03, so the first byte is 0x43.
    const auto first = static_cast<uint8_t>(0x40 + (m_sogRelayConfig.load() & 0x0F));
    TBytes answer{};
    uint16_t n = 0;
    return ModBusTransaction(ModbusFrame::WriteTwoRequest(kOutletCommandRegister, {first, command, 0, 0}),
                             ModbusFrame::kTwoRegisterRequestSize, answer, n);
}

bool ModbusDriver::ModBusUPSPowerOffWaitReturn(int turnOffDelay, int stayOff) {
    // A negative delay becomes 0, and anything over kDelayCap becomes 32768.
    turnOffDelay = std::clamp(turnOffDelay, 0, kDelayCap);
    stayOff = std::clamp(stayOff, 0, kDelayCap);
    ModBusSetTurnOffDelay(static_cast<uint16_t>(turnOffDelay));
    // Stay-off is fixed at 10 s; the value the caller calls stayOff is written as each group's
    // turn-on delay.
    ModBusSetStayOffDelay(10);
    ModBusSetTurnOnDelay(static_cast<uint16_t>(stayOff));
    // Only the outlet command decides the outcome; the results of the delay writes are not
    // checked.
    if (!OutletCommand(0xD0))
        return false;
    m_ctx.log("- отправлена команда: Отключить ИБП", "", 1);
    return true;
}

bool ModbusDriver::ModBusUPSPowerOffAndReturnWhenACOn(int turnOffDelay) {
    turnOffDelay = std::clamp(turnOffDelay, 0, kDelayCap);
    ModBusSetTurnOffDelay(static_cast<uint16_t>(turnOffDelay));
    ModBusSetStayOffDelay(10);
    // The turn-on delay is fixed at 10 s here, and the outlet command byte is 0xC8 rather than
    // 0xD0.
    ModBusSetTurnOnDelay(10);
    if (!OutletCommand(0xC8))
        return false;
    m_ctx.log("UPSPowerOffAndReturnWhenACOn: Выполнено...", "", 1);
    return true;
}

bool ModbusDriver::CancelUpsOff() {
    // Sends only outlet command byte 0x01 to the same groups and changes no delays.
    if (!OutletCommand(0x01))
        return false;
    m_ctx.log("CancelUpsOff: Выполнено...", "", 1);
    return true;
}

void ModbusDriver::Beep() {
    // The beep is on when SoundShutDownEvent is absent from the Harvola section.
    if (IniReadBool(m_ctx.settingFile, "Harvola", "SoundShutDownEvent", true))
        zentrova::Beep(1000, 100, m_ctx.settingFile);
}

void ModbusDriver::UPSPowerOff(int onTime) {
    // onTime is raised to at least 1, so the stay-off is at least 360.
    if (onTime < 1)
        onTime = 1;
    Beep();
    // Without a pause callback, the turn-off delay is 0.
    const int pause = m_ctx.pauseBeforeUpsTurnOff ? m_ctx.pauseBeforeUpsTurnOff() : 0;
    // The stay-off time is computed in full and capped by the sequence.
    const long long stayOff = static_cast<long long>(onTime) * 360;
    // For example, onTime 10 gives 3600, while onTime 100 gives 36000, which is capped to 32768.
    ModBusUPSPowerOffWaitReturn(pause, static_cast<int>(std::min<long long>(stayOff, kDelayCap)));
}

void ModbusDriver::UPSPowerOFFAndReturnWhenACOn() {
    m_ctx.log("- отправлена команда: Отключить ИБП до появления напряжения в сети. ", "", 2);
    Beep();
    // A 10 s turn-off delay, with the sequence's stay-off and turn-on also fixed at 10 s.
    ModBusUPSPowerOffAndReturnWhenACOn(10);
}

} // namespace zentrova
