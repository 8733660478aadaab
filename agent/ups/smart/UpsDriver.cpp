/*
 * Carries out the smart protocol's device operations over a SmartLink. Most queries go through
 * GatedQuery, which sends only on a smart line (connect type 1 or 2) while the shared upsReady
 * flag is set, and otherwise returns 0 without sending. Answers are turned into UTF-8 text by
 * AnswerToText and into numbers by AnswerToReal. ConnectToUPS must open the port first, and
 * GetStatus is the only place in this file that sets upsReady, which then opens the gate for the
 * other queries. Multi-step commands pace their bytes with the context's sleeper.
 */
#include "agent/ups/smart/UpsDriver.h"

#include "shared/Cp1251.h"
#include "shared/IniHelpers.h"
#include "shared/Platform.h"
#include "shared/TextUtils.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace zentrova {

// m_link is built from m_ctx and *m_port, so those two members must stay declared before m_link to
// be initialised first.
UpsDriver::UpsDriver(DriverContext context, std::unique_ptr<SerialTransport> port)
    : m_ctx(std::move(context)), m_port(std::move(port)), m_link(std::make_unique<SmartLink>(m_ctx, *m_port)) {}

UpsDriver::~UpsDriver() {
    m_link.reset(); // its receive thread uses the port
    m_port->Close();
}

std::string UpsDriver::AnswerToText(const TArrayChar& answer, int count) {
    // A count of 0, which is what the link returns on silence or a port failure, gives an empty
    // string, as does a count larger than the buffer.
    if (count <= 0 || count > static_cast<int>(answer.size()))
        return {};
    return Trim(Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(answer.data()), count)));
}

// An empty answer gives 0.0, and any text that is not a whole fixed-notation number gives -1.0.
// For example, "+230.5" gives 230.5 once the '+' that from_chars would reject is stripped, while
// "NA" gives -1.0.
double UpsDriver::AnswerToReal(const TArrayChar& answer, int count) {
    std::string text = AnswerToText(answer, count);
    if (text.empty())
        return 0.0;
    std::string_view s = text;
    if (s.front() == '+')
        s.remove_prefix(1);
    double v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v))
        return -1.0;
    return v;
}

// --- connection ---------------------------------------------------------------------------------

bool UpsDriver::ConnectToUPS() {
    bool result = false;
    // Only connect type 1 opens the port here, so every other type returns false.
    if (m_ctx.connectType == 1) {
        m_link->SetBaudRate(kSmartBaud);
        // The handler is attached before the port opens, so the receive thread started by
        // OpenComPort analyses stray bytes from its first wait.
        m_link->AttachReceiveHandler(true);
        if (!m_link->OpenComPort(m_ctx.portName, kSmartBaud)) {
            m_ctx.log("Не удалось открыть порт " + m_ctx.portName,
                      "Возможно он занят другой программой. Выгрузите ее и повторите попытку.", 3);
            return false;
        }
        result = CheckUPSOnComPort();
        if (!result)
            m_ctx.log("ИБП на порте " + m_ctx.portName + " не обнаружен",
                      "Проверьте модель, подключение и состояние вашего ИБП", 3);
    }
    // ModBus and SNMP lines connect through their own drivers; an "LR" line never does.
    if (result)
        m_ctx.connected();
    return result;
}

bool UpsDriver::UPSSMARTOn() {
    if (!Smart())
        return false;
    TArrayChar answer{};
    int n = m_link->Transaction('Y', answer);
    return UpperAscii(AnswerToText(answer, n)) == "SM";
}

TStatus UpsDriver::GetStatus() {
    TStatus status;
    if (!Smart())
        return status;
    TArrayChar answer{};
    int n = m_link->Transaction('Q', answer);
    // A zero count covers both silence and port failure. Because exchange(false) logs only when
    // the flag flips from ready, a timeout already logged inside Transaction is not logged twice.
    if (n == 0) {
        if (m_ctx.upsReady->exchange(false))
            m_ctx.log("Потеряна связь с ИБП", "Возможно проблема в соединении ИБП с компьютером", 3);
        m_ctx.editState([](TUpsState& s) { s.UPSReady = false; });
        return status;
    }
    *m_ctx.upsReady = true;
    m_ctx.editState([](TUpsState& s) { s.UPSReady = true; });
    // The answer is hex text, and only its low byte is kept; each of the eight flags is taken from
    // it through ByteBits.
    auto bits = static_cast<uint8_t>(HexTextToInt(AnswerToText(answer, n)) & 0xFF);
    for (int i = 0; i < 8; ++i)
        status.L[i] = ByteBits(bits, i) == 1;
    return status;
}

// --- queries ------------------------------------------------------------------------------------

int UpsDriver::GatedQuery(uint8_t command, TArrayChar& answer) {
    const int n = Smart() && Ready() ? m_link->Transaction(command, answer) : 0;
    if (n == 0)
        NoteFailedRead();
    return n;
}

std::string UpsDriver::GatedText(uint8_t command) {
    TArrayChar answer{};
    return AnswerToText(answer, GatedQuery(command, answer));
}

std::string UpsDriver::GatedCode(uint8_t command) {
    return UpperAscii(GatedText(command));
}

double UpsDriver::RealQuery(uint8_t command) {
    TArrayChar answer{};
    return AnswerToReal(answer, GatedQuery(command, answer));
}

std::string UpsDriver::GetModel() {
    return GatedText(0x01);
}
std::string UpsDriver::GetUPSSerial() {
    return GatedText('n');
}
std::string UpsDriver::GetUPSBatChDate() {
    return GatedText('x');
}

std::string UpsDriver::GetUPSDateP() {
    TArrayChar answer{};
    int n = GatedQuery('m', answer);
    // The answer must be longer than its two-byte line end, and those last two bytes are cut, so a
    // 10-byte answer keeps 8.
    if (n < 3)
        return {};
    // Without the line end, and not trimmed: the date is shown as the UPS keeps it.
    return Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(answer.data()), static_cast<size_t>(n - 2)));
}

double UpsDriver::GetTemperature() {
    TArrayChar answer{};
    int n = GatedQuery('C', answer);
    if (AnswerToText(answer, n) == "NA") // the temperature answer alone is compared as it comes
        return 0;
    return AnswerToReal(answer, n);
}

uint8_t UpsDriver::GetFaulInfo() {
    // Codes are compared after upper-casing, and an empty or unknown answer gives 0.
    static const std::pair<const char*, uint8_t> kCodes[] = {{"R", 1}, {"H", 2}, {"L", 3}, {"T", 4},
                                                             {"O", 5}, {"S", 6}, {"NA", 7}};
    std::string code = GatedCode('G');
    for (const auto& [text, value] : kCodes)
        if (code == text)
            return value;
    return 0;
}

uint8_t UpsDriver::GetBatteryHealth() {
    return static_cast<uint8_t>(HexTextToInt(GatedText('0')) & 0xFF);
}

uint8_t UpsDriver::GetSelfTestInterval() {
    std::string code = GatedCode('E');
    // An unrecognised or missing answer maps to 0, as in the two lookups below.
    return code == "ON" ? 2 : code == "168" ? 3 : code == "336" ? 4 : code == "OFF" ? 5 : 0;
}

uint8_t UpsDriver::GetSoundDelay() {
    std::string code = GatedCode('k');
    return code == "0" ? 1 : code == "T" ? 2 : code == "L" ? 3 : code == "N" ? 4 : 0;
}

uint8_t UpsDriver::GetFaulSensibility() {
    std::string code = GatedCode('s');
    return code == "H" ? 1 : code == "M" ? 2 : code == "L" ? 3 : code == "F" ? 4 : 0;
}

double UpsDriver::GetUPSOffDelay() {
    TArrayChar answer{};
    int n = GatedQuery('p', answer);
    if (n < 5) // the first answer after selecting the delay can come short; the second is whole
        n = GatedQuery('p', answer);
    return AnswerToReal(answer, n);
}

uint16_t UpsDriver::GetFullDischargeAlarm() {
    // The value is rounded to the nearest integer and clamped, so the -1.0 error value becomes 0
    // and 70000 becomes 65535.
    double v = std::nearbyint(RealQuery('q'));
    return static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
}

// --- stepping and modes -------------------------------------------------------------------------

void UpsDriver::Minus() {
    GatedCommand('-');
}

std::string UpsDriver::PlusAndGetValue() {
    return GatedText('+');
}

bool UpsDriver::UPSProgModeOn() {
    if (!Smart())
        return false;
    TArrayChar answer{};
    // Programming mode needs '1' sent twice, two seconds apart; only the second answer is checked
    // for "PROG".
    m_link->Transaction('1', answer);
    Sleep(2000);
    int n = m_link->Transaction('1', answer);
    return UpperAscii(AnswerToText(answer, n)) == "PROG";
}

void UpsDriver::GatedCommand(uint8_t command) {
    TArrayChar answer{};
    GatedQuery(command, answer);
}

void UpsDriver::DoubleCommand(uint8_t command) {
    if (!Smart() || !Ready())
        return;
    TArrayChar answer{};
    m_link->Transaction(command, answer);
    // The same command is sent twice, 1550 ms apart, and both answers are ignored; power-on and
    // immediate switch-off use this.
    Sleep(1550);
    m_link->Transaction(command, answer);
}

void UpsDriver::GoCalibration() {
    if (!Smart() || !Ready())
        return;
    *m_ctx.calibrateState = true;
    GatedCommand('D');
}

std::string UpsDriver::SetUPSBatChDate(const std::string& date) {
    if (!Smart() || !Ready())
        return {};
    std::string bytes = Utf8ToCp1251(date);
    // Exactly 8 CP1251 bytes are accepted, and every path returns an empty string.
    if (bytes.size() != 8)
        return {};
    TArrayChar answer{};
    // 'x' selects the date, '-' comes next, and then each byte is sent on its own with a 100 ms
    // pause between them.
    m_link->Transaction('x', answer);
    Sleep(100);
    m_link->Transaction('-', answer);
    Sleep(100);
    for (char c : bytes) {
        m_link->Transaction(static_cast<uint8_t>(c), answer);
        Sleep(100);
    }
    return {};
}

// --- switching the output -----------------------------------------------------------------------

void UpsDriver::Beep() {
    if (IniReadBool(m_ctx.settingFile, "Harvola", "SoundShutDownEvent", true))
        zentrova::Beep(1000, 100, m_ctx.settingFile);
}

void UpsDriver::UPSPowerOff(int onTime) {
    // The beep sounds even when the line is not smart or not ready, because the gate is checked
    // after it.
    if (onTime < 1)
        onTime = 1;
    Beep();
    if (!Smart() || !Ready())
        return;
    char digits[16];
    // The delay is zero-padded to three digits, so 5 becomes "005", while 1234 becomes "1234" and
    // only "123" is sent.
    std::snprintf(digits, sizeof digits, "%03d", onTime);
    TArrayChar answer{};
    m_link->Transaction('@', answer);
    for (int i = 0; i < 3; ++i) { // a UPS takes three digits; a longer number is cut
        Sleep(100);
        m_link->Transaction(static_cast<uint8_t>(digits[i]), answer);
    }
    m_ctx.log("- отправлена команда: Отключить ИБП", "", 1);
}

void UpsDriver::UPSPowerOFFAndReturnWhenACOn() {
    m_ctx.log("- отправлена команда: Отключить ИБП до появления напряжения в сети. ", "", 2);
    Beep();
    GatedCommand('S');
}

bool UpsDriver::CancelUpsOff() {
    return GatedCode(0x7F) == "OK";
}

bool UpsDriver::SetPowerOffTime(int seconds) {
    // Connect type 4 reports success without contacting any device.
    if (m_ctx.connectType == 4)
        return true;
    if (!Smart())
        return false;
    // Each step reads the delay, compares it after rounding, and presses Minus between 200 ms
    // pauses. After 30 steps it stops and returns false.
    int i = 0;
    while (true) {
        double delay = GetUPSOffDelay();
        if (std::lround(delay) == seconds || i == 30)
            break;
        ++i;
        Sleep(200);
        Minus();
        Sleep(200);
    }
    Sleep(200);
    return i < 30;
}

void UpsDriver::SetHealthBatteryToMax() {
    if (!Smart())
        return;
    Sleep(1000);
    // If programming mode is not confirmed, the value is left alone, but the UPS is still returned
    // to SMART below.
    if (UPSProgModeOn()) {
        m_ctx.log("- режим программирования включен", "", 1);
        Sleep(1000);
        GetBatteryHealth(); // selects the parameter; its value is not used
        int k = 1;
        int v = 0;
        // '+' is pressed until the value reaches 254, or at most 253 times as k runs from 2 to
        // 254.
        do {
            ++k;
            Sleep(600);
            v = HexTextToInt(PlusAndGetValue()) & 0xFF;
            m_ctx.log(" доступно значение: " + std::to_string(v), "", 1);
        } while (v < 254 && k < 254);
        m_ctx.log(" Установлено значение: " + std::to_string(v), "", 1);
        Sleep(500);
        UPSProgModeOFF();
        Sleep(200);
        m_ctx.log("- режим программирования выключен", "", 1);
    }
    // SMART mode is re-entered whether or not programming mode was entered.
    UPSSMARTOn();
    m_ctx.log("- возвращаем ИБП в режим SMART", "", 1);
    m_ctx.log("---изменение оценки качества батарей завершено", "", 1);
}

} // namespace zentrova
