/*
 * Simulates a smart-protocol UPS as a state machine fed one byte at a time. Each received byte
 * first brings the simulation up to the current time through Update. Answer then replies to it, or
 * AnswerPending does when an earlier byte opened a multi-byte sequence. NoteChanges compares
 * mains, low battery, overload and replace-battery with what was last announced and queues signal
 * characters in m_signals, which ReceiveByte and Tick hand out. Adjustable settings live in
 * m_parameters as lists of allowed strings with a current index. MainsPresent and the shutdown and
 * wake delays read their numbers from that table through ParameterNumber.
 */
#include "tools/upssim/SmartUpsModel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <utility>

namespace zentrova::upssim {

namespace {

// Input voltage limits for the trim and boost paths of OutputVoltage and for the 0x02 and 0x04
// status bits; for example 250 V in gives 250 × 0.9 = 225 V out, and 200 V gives 220 V.
constexpr double kBoostBelow = 207.0;
constexpr double kTrimAbove = 246.0;
constexpr double kTrimFactor = 0.9;
constexpr double kBoostFactor = 1.1;
// Output voltage reported by "O" while the output runs on battery.
constexpr double kBatteryOutputVoltage = 230.0;
constexpr double kFrequency = 50.0;
// "B" interpolates linearly between these two; at 50% charge it gives 21 + 6.36 × 0.5 = 24.18,
// sent as "24.18".
constexpr double kEmptyBatteryVolts = 21.0;
constexpr double kFullBatteryVolts = 27.36;
// Below this the load no longer shortens the run time: the UPS's own consumption dominates.
constexpr double kIdleLoad = 5.0;
// Cap for the run time of "j" and StatusLine, also returned when the discharge rate is zero.
constexpr double kMaxRuntimeMinutes = 9999.0;
// Health is clamped to 0 ... kMaxHealth in the constructor and by the "+" step.
constexpr int kMaxHealth = 0xFE;
// The stay-off time of "@" counts in tenths of an hour.
constexpr double kUpsSecondsPerOnTimeStep = 360.0;
// Number of bytes collected after "x" and "-" before the battery date is replaced.
constexpr std::size_t kDateLength = 8;
// Number of digits that complete an "@" command.
constexpr std::size_t kOnTimeDigits = 3;
// Length of the history of received bytes shown as "last" in StatusLine.
constexpr std::size_t kLastBytesKept = 16;

// snprintf cuts off anything beyond 31 characters of output.
std::string Format(const char* format, double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Masks to the low byte, so the result is always two upper-case hex digits: 0xE6 gives "E6", 256
// gives "00".
std::string Hex2(int value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02X", value & 0xFF);
    return buffer;
}

// Every text answer ends in CR LF; the bare acknowledgements "|" and "*" and the signal characters
// do not go through here.
std::string Line(std::string_view text) {
    return std::string(text) + "\r\n";
}

// The comma is spelled as hex because StatusLine joins these names with commas: ',' gives "0x2C",
// a space "0x20", 'C' gives "C".
std::string ByteName(unsigned char byte) {
    if (std::isgraph(byte) && byte != ',')
        return std::string(1, static_cast<char>(byte));
    return "0x" + Hex2(byte);
}

} // namespace

// m_lastUpdate calls m_now in its initialiser, which works because m_now is declared, and so
// initialised, before it; charge and health are clamped to their valid ranges.
SmartUpsModel::SmartUpsModel(Config config, NowFunction now)
    : m_config(std::move(config)), m_now(std::move(now)), m_lastUpdate(m_now()), m_inputVoltage(m_config.inputVoltage),
      m_load(m_config.load), m_temperature(m_config.temperature), m_charge(std::clamp(m_config.charge, 0.0, 100.0)),
      m_health(std::clamp(m_config.health, 0, kMaxHealth)), m_batteryDate(m_config.batteryDate),
      m_lacking(m_config.lacking) {
    // Allowed values in the order "-" walks through them; the second field is the factory setting.
    m_parameters = {
        {'E', "selftest", {"336", "168", "ON", "OFF"}, 0, 0},
        {'e', "mincharge", {"00", "15", "50", "90"}, 0, 0},
        {'k', "alarm", {"0", "T", "L", "N"}, 0, 0},
        {'l', "lowtransfer", {"188", "196", "204", "208"}, 1, 1},
        {'u', "hightransfer", {"253", "257", "261", "265"}, 0, 0},
        {'p', "offdelay", {"020", "180", "300", "600"}, 0, 0},
        {'q', "lowwarn", {"02", "05", "07", "10"}, 0, 0},
        {'r', "ondelay", {"000", "060", "180", "300"}, 0, 0},
        {'s', "sensitivity", {"H", "M", "L"}, 0, 0},
    };
    // The state the UPS starts in is not a change: nothing is announced for it.
    m_reportedMains = MainsPresent();
    // Thresholds are strict in the same way as in NoteChanges and StatusByte, so the first
    // NoteChanges finds nothing to report.
    m_reportedLow = m_charge < m_config.lowBatteryPercent;
    m_reportedOverload = m_load > 100.0;
    m_reportedReplace = m_replaceBattery;
    // MainsPresent reads the "l" and "u" parameters, so these lines must follow the table;
    // TrackMains seeds m_mainsSince, which the WhenMains wake in Update dereferences.
    TrackMains(m_lastUpdate);
}

// Bytes are handled one at a time, so the result is each byte's answer followed by the signals it
// caused, in arrival order.
std::string SmartUpsModel::Receive(std::string_view bytes) {
    std::string out;
    for (char c : bytes)
        out += ReceiveByte(static_cast<unsigned char>(c));
    return out;
}

// std::exchange leaves m_signals empty, so each signal character goes out exactly once.
std::string SmartUpsModel::Tick() {
    Update();
    return std::exchange(m_signals, {});
}

// Signals that became due before this byte arrived go out ahead of its answer.
std::string SmartUpsModel::ReceiveByte(unsigned char byte) {
    Update();
    std::string out = std::exchange(m_signals, {});
    // Recorded before the silence check, so StatusLine shows what arrived even while the UPS
    // cannot hear it.
    m_lastBytes.push_back(byte);
    if (m_lastBytes.size() > kLastBytesKept)
        m_lastBytes.erase(m_lastBytes.begin());
    // A pulled cable or a UPS without power: the byte never reaches its controller.
    if (m_silent || !Alive())
        return out;
    std::string answer;
    // After "R" the UPS is dumb and only "Y" gets through to Answer.
    if (m_mode == Mode::Dumb) {
        if (byte == 'Y')
            answer = Answer(byte);
    } else {
        answer = Answer(byte);
    }
    // A drop is used up only when there was an answer to lose; a byte that merely opens a pair
    // answers nothing and leaves the count as it was. Answer has already run, so the command still
    // took effect.
    if (auto drop = m_dropping.find(byte); drop != m_dropping.end() && !answer.empty()) {
        answer.clear();
        ++m_dropped;
        if (--drop->second <= 0)
            m_dropping.erase(drop);
    }
    // The mains change after the answer was computed, so the answer still reflects the old state;
    // NoteChanges then appends the resulting "!" or "$". The armed switch survives bytes the UPS
    // did not hear.
    if (m_mainsAfter && m_mainsAfter->first == byte) {
        m_mainsSwitch = m_mainsAfter->second;
        m_mainsAfter.reset();
    }
    NoteChanges();
    return out + answer + std::exchange(m_signals, {});
}

// The pending state is cleared before the byte is checked, so a wrong or late byte cancels the
// sequence; consumed stays false and Answer treats the byte as an ordinary command.
std::string SmartUpsModel::AnswerPending(unsigned char byte, bool& consumed) {
    consumed = false;
    if (m_pending == Pending::None)
        return {};
    // m_lastUpdate was just set by the Update in ReceiveByte, so it is the arrival time of this
    // byte.
    TimePoint now = m_lastUpdate;
    std::chrono::milliseconds window = m_config.digitWindow;
    if (m_pending == Pending::One)
        window = m_config.progWindow;
    else if (m_pending == Pending::PowerOff || m_pending == Pending::PowerOn)
        window = m_config.pairWindow;
    Pending pending = std::exchange(m_pending, Pending::None);
    // A late second byte is not part of the pair: it starts over as a command of its own.
    if (now - m_pendingAt > window)
        return {};
    switch (pending) {
    case Pending::One:
        // For example "1" then "1" within progWindow (4 s by default) enters programming mode and
        // answers "PROG".
        if (byte != '1')
            return {};
        consumed = true;
        m_mode = Mode::Programming;
        return Line("PROG");
    case Pending::PowerOff:
        if (byte != 'Z')
            return {};
        consumed = true;
        // Z-Z cancels any scheduled switch-off and uses Wake::Never, so Update never brings the
        // output back; only 0x0E-0x0E does.
        m_offAt.reset();
        SwitchOutputOff(Wake::Never);
        return "*";
    case Pending::PowerOn:
        if (byte != 0x0E)
            return {};
        consumed = true;
        SwitchOutputOn();
        return "*";
    case Pending::At: {
        // A non-digit aborts the entry, and the digits collected so far are discarded.
        if (!std::isdigit(byte))
            return {};
        consumed = true;
        m_pendingText += static_cast<char>(byte);
        // Each digit re-arms the window, so the limit applies between consecutive digits, not to
        // the whole entry.
        if (m_pendingText.size() < kOnTimeDigits) {
            m_pending = Pending::At;
            m_pendingAt = now;
            return {};
        }
        // For "@" "0" "1" "2": 12 steps, so the output stays off for 12 × 360 = 4320 UPS seconds
        // after switching off once the "p" delay (20 UPS seconds at the factory setting "020") has
        // passed.
        int steps = std::stoi(m_pendingText);
        m_offAt = now + UpsSeconds(ParameterNumber('p'));
        m_wakeAfterOff = Wake::AfterTime;
        m_stayOff = UpsSeconds(steps * kUpsSecondsPerOnTimeStep);
        return Line("OK");
    }
    case Pending::DateEntry:
        // Every byte counts here, not only digits, until eight have arrived; each one re-arms the
        // digit window.
        consumed = true;
        m_pendingText += static_cast<char>(byte);
        if (m_pendingText.size() < kDateLength) {
            m_pending = Pending::DateEntry;
            m_pendingAt = now;
            return {};
        }
        m_batteryDate = m_pendingText;
        return Line("OK");
    case Pending::None:
        break;
    }
    return {};
}

std::string SmartUpsModel::Answer(unsigned char byte) {
    bool consumed = false;
    std::string pendingAnswer = AnswerPending(byte, consumed);
    if (consumed)
        return pendingAnswer;

    TimePoint now = m_lastUpdate;
    // Only the steps act on the selection; every other request ends it, so a stray request between
    // a query and its "-" shows up as a refused step.
    char selected = std::exchange(m_selected, 0);
    // The selection is already cleared, so a lacking command also ends it; a lacking "-" or "+" is
    // refused here as well.
    if (m_lacking.contains(byte))
        return Line("NA");
    if (byte == '-' || byte == '+') {
        // The selection is put back so several steps in a row act on the same setting.
        m_selected = selected;
        return StepSelected(byte == '-');
    }
    // Querying a table entry answers its current value and selects it for the following "-" or
    // "+".
    if (const Parameter* parameter = FindParameter(static_cast<char>(byte))) {
        m_selected = parameter->command;
        return Line(parameter->values[parameter->index]);
    }
    bool mains = MainsPresent();
    switch (byte) {
    case 'Y':
        m_mode = Mode::Smart;
        return Line("SM");
    case 'Q':
        return Line(Hex2(StatusByte()));
    case 0x01:
        return Line(m_config.model);
    case 'n':
        return Line(m_config.serial);
    case 'm':
        return Line(m_config.manufactureDate);
    case 'x':
        m_selected = 'x';
        return Line(m_batteryDate);
    case 'L':
        // Reports the configured voltage even when it lies outside "l" ... "u" and MainsPresent is
        // false; for example 180 V reads "180.0". Only a switched-off supply reads "000.0".
        return Line(Format("%05.1f", m_mainsSwitch ? m_inputVoltage : 0.0));
    case 'O':
        return Line(Format("%05.1f", OutputVoltage()));
    case 'P':
        // The load reads zero while the output is off.
        return Line(Format("%05.1f", m_outputOn ? m_load : 0.0));
    case 'B':
        return Line(Format("%05.2f", kEmptyBatteryVolts + (kFullBatteryVolts - kEmptyBatteryVolts) * m_charge / 100.0));
    case 'C':
        return Line(Format("%05.1f", m_temperature));
    case 'F':
        return Line(Format("%05.2f", kFrequency));
    case 'f':
        return Line(Format("%05.1f", m_charge));
    case 'j':
        // Rounded to whole minutes, four digits and a colon: 45.6 minutes gives "0046:".
        return Line(Format("%04.0f", std::round(RuntimeMinutes())) + ":");
    case 'G':
        // Starts as 'O' and changes only when NoteChanges sees the mains go away.
        return Line(std::string(1, m_lastCause));
    case '0':
        // Selects the health estimate for the steps, which StepSelected allows only in programming
        // mode.
        m_selected = '0';
        return Line(Hex2(m_health));
    // Nothing is answered until the second "1" arrives or the window runs out.
    case '1':
        m_pending = Pending::One;
        m_pendingAt = now;
        return {};
    case 'R':
        m_mode = Mode::Dumb;
        return Line("BYE");
    // Acknowledged without any effect on the state.
    case 'W':
    case 'A':
        return Line("OK");
    case 'D':
        // Calibration discharges the battery down to a known point; without mains it cannot start.
        if (!mains)
            return Line("NA");
        // The end time is on the UPS clock; while it is set, StatusByte reports bit 0x01.
        m_calibrationEnd = now + UpsSeconds(m_config.calibrationSeconds);
        return Line("OK");
    case 'U':
        if (!mains)
            return Line("NA");
        // The failure lasts real time. MainsPresent is false until it ends, so the "OK" is
        // followed in the same reply by "!" with cause 'S', and a later Update sends "$".
        m_testFailureEnd = now + m_config.testFailureLength;
        return Line("OK");
    case 'z':
        // Only the parameter table returns to the factory indexes; health and battery date are
        // kept.
        ResetParameters();
        return Line("CLEAR");
    case 'Z':
        m_pending = Pending::PowerOff;
        m_pendingAt = now;
        return {};
    case 0x0E:
        m_pending = Pending::PowerOn;
        m_pendingAt = now;
        return {};
    case 'S':
        // Allowed only on battery with the output on. After the "p" delay the output goes off and
        // comes back through the WhenMains path in Update.
        if (mains || !m_outputOn)
            return Line("NA");
        m_offAt = now + UpsSeconds(ParameterNumber('p'));
        m_wakeAfterOff = Wake::WhenMains;
        return Line("OK");
    case '@':
        m_pending = Pending::At;
        m_pendingAt = now;
        m_pendingText.clear();
        return {};
    case 0x7F:
        // Cancels only a switch-off that has not happened yet; an output already off stays off.
        if (!m_offAt)
            return Line("NA");
        m_offAt.reset();
        return Line("OK");
    default:
        return Line("NA");
    }
}

// "-" moves forward through a value list and answers only "|", while "+" moves back and answers
// the new value.
std::string SmartUpsModel::StepSelected(bool down) {
    if (m_selected == '0') {
        // The battery-health estimate is a service setting: it moves only in programming mode.
        if (m_mode != Mode::Programming)
            return Line("NO");
        if (down) {
            // Down answers only "|"; up answers the new value; both stay within 0 ... kMaxHealth.
            m_health = std::max(0, m_health - 1);
            return "|";
        }
        m_health = std::min(kMaxHealth, m_health + 1);
        return Line(Hex2(m_health));
    }
    if (m_selected == 'x') {
        // The date only accepts "-", which starts the entry of eight bytes.
        if (!down)
            return Line("NO");
        // The new date follows as eight bytes; until then digits are not commands.
        m_pending = Pending::DateEntry;
        m_pendingAt = m_lastUpdate;
        m_pendingText.clear();
        return "|";
    }
    Parameter* parameter = FindParameter(m_selected);
    // No selection, or a selection that is not a table entry, refuses the step.
    if (!parameter)
        return Line("NO");
    std::size_t count = parameter->values.size();
    if (down) {
        // For "l" at index 1 ("196"), "-" goes to index 2 ("204") and answers "|"; "+" from index
        // 1 goes to index 0 and answers "188". Both wrap at the ends.
        parameter->index = (parameter->index + 1) % count;
        return "|";
    }
    parameter->index = (parameter->index + count - 1) % count;
    return Line(parameter->values[parameter->index]);
}

void SmartUpsModel::Update() {
    // Taking the maximum keeps time from running backwards if the injected clock does.
    TimePoint now = std::max(m_now(), m_lastUpdate);
    // Real seconds times timeScale gives UPS minutes: 2 real seconds at a scale of 60 are 2 UPS
    // minutes.
    double upsMinutes = std::chrono::duration<double>(now - m_lastUpdate).count() * m_config.timeScale / 60.0;
    m_lastUpdate = now;

    bool mains = MainsPresent();
    if (m_outputOn && !mains) {
        // The battery drains only while it feeds the output. With mains it recharges even while
        // the output is off; with neither, the charge stays as it is.
        m_charge = std::max(0.0, m_charge - DischargeRatePerMinute() * upsMinutes);
        if (m_charge <= 0.0)
            SwitchOutputOff(Wake::WhenMains);
    } else if (mains) {
        m_charge = std::min(100.0, m_charge + m_config.rechargeRate * upsMinutes);
    }

    // The test and calibration periods end before TrackMains, so mains that come back at the end
    // of a "U" failure are seen in this same Update.
    if (m_testFailureEnd && now >= *m_testFailureEnd)
        m_testFailureEnd.reset();
    if (m_calibrationEnd && now >= *m_calibrationEnd)
        m_calibrationEnd.reset();
    TrackMains(now);
    mains = MainsPresent();

    if (m_offAt && now >= *m_offAt) {
        TimePoint offAt = *m_offAt;
        m_offAt.reset();
        SwitchOutputOff(m_wakeAfterOff);
        // The stay-off time counts from the scheduled moment, not from now, so a late Update does
        // not lengthen it; only "@" sets m_stayOff.
        m_wakeAt = offAt + m_stayOff;
    }
    if (!m_outputOn) {
        if (m_wake == Wake::WhenMains && mains) {
            // The "r" delay counts from whichever came later, mains return or switch-off. With
            // mains back at 10 s, output off since 4 s, "r" at "060" and scale 1, the output
            // returns at 70 s.
            TimePoint since = std::max(*m_mainsSince, m_offSince);
            if (now - since >= UpsSeconds(ParameterNumber('r')))
                SwitchOutputOn();
        } else if (m_wake == Wake::AfterTime && mains && now >= m_wakeAt) {
            SwitchOutputOn();
        }
    }
    NoteChanges();
}

// Holds the moment mains most recently became present, and nothing while they are absent.
void SmartUpsModel::TrackMains(TimePoint now) {
    if (!MainsPresent())
        m_mainsSince.reset();
    else if (!m_mainsSince)
        m_mainsSince = now;
}

void SmartUpsModel::NoteChanges() {
    // Run first, so a mains change made by a Set method gets its timestamp before the wake logic
    // needs it.
    TrackMains(m_lastUpdate);
    std::string signals;
    bool mains = MainsPresent();
    if (mains != m_reportedMains) {
        m_reportedMains = mains;
        signals += mains ? '$' : '!';
        if (!mains) {
            // The cause is chosen in this order: a "U" test gives 'S', a switched-off supply 'T',
            // a voltage below "l" 'L', and otherwise the voltage was above "u", giving 'H'.
            if (m_testFailureEnd)
                m_lastCause = 'S';
            else if (!m_mainsSwitch)
                m_lastCause = 'T';
            else if (m_inputVoltage < ParameterNumber('l'))
                m_lastCause = 'L';
            else
                m_lastCause = 'H';
        }
    }
    // Low battery is strictly below the threshold, the same test as status bit 0x40.
    bool low = m_charge < m_config.lowBatteryPercent;
    if (low != m_reportedLow) {
        m_reportedLow = low;
        signals += low ? '%' : '+';
    }
    bool overload = m_load > 100.0;
    if (overload != m_reportedOverload) {
        m_reportedOverload = overload;
        signals += overload ? '?' : '=';
    }
    if (m_replaceBattery != m_reportedReplace) {
        m_reportedReplace = m_replaceBattery;
        // Only the start of a replace request is announced; clearing it updates the flag without a
        // signal.
        if (m_replaceBattery)
            signals += '#';
    }
    // What happens while nobody can hear it is lost, as it would be on a real line.
    if (!m_silent && m_mode != Mode::Dumb && Alive())
        m_signals += signals;
}

void SmartUpsModel::SwitchOutputOff(Wake wake) {
    // m_offSince changes only on a real transition, so repeated switch-offs keep the first time.
    if (m_outputOn)
        m_offSince = m_lastUpdate;
    m_outputOn = false;
    m_wake = wake;
}

void SmartUpsModel::SwitchOutputOn() {
    m_outputOn = true;
    m_wake = Wake::Never;
}

void SmartUpsModel::ResetParameters() {
    for (Parameter& parameter : m_parameters)
        parameter.index = parameter.defaultIndex;
}

// Linear search over the table; returns null for any byte that is not a setting command.
SmartUpsModel::Parameter* SmartUpsModel::FindParameter(char command) {
    for (Parameter& parameter : m_parameters) {
        if (parameter.command == command)
            return &parameter;
    }
    return nullptr;
}

// Reuses the non-const search; the result is handed back as const.
const SmartUpsModel::Parameter* SmartUpsModel::FindParameter(char command) const {
    return const_cast<SmartUpsModel*>(this)->FindParameter(command);
}

// Parses the current value string: "020" gives 20. The callers ask only for "l", "u", "p" and "r",
// whose values are all numeric; an unknown command gives 0.
double SmartUpsModel::ParameterNumber(char command) const {
    const Parameter* parameter = FindParameter(command);
    return parameter ? std::stod(parameter->values[parameter->index]) : 0.0;
}

double SmartUpsModel::DischargeRatePerMinute() const {
    return m_config.dischargeRate * std::max(m_load, kIdleLoad) / kReferenceLoad;
}

// 100% charge at 0.936 %/min gives about 106.8 minutes, which "j" reports as "0107:".
double SmartUpsModel::RuntimeMinutes() const {
    double rate = DischargeRatePerMinute();
    if (rate <= 0.0)
        return kMaxRuntimeMinutes;
    return std::min(kMaxRuntimeMinutes, m_charge / rate);
}

double SmartUpsModel::OutputVoltage() const {
    if (!m_outputOn)
        return 0.0;
    if (!MainsPresent())
        return kBatteryOutputVoltage;
    if (m_inputVoltage > kTrimAbove)
        return m_inputVoltage * kTrimFactor;
    if (m_inputVoltage < kBoostBelow)
        return m_inputVoltage * kBoostFactor;
    return m_inputVoltage;
}

// Converts UPS seconds into a real steady_clock duration: 300 UPS seconds at a scale of 60 are 5
// real seconds.
std::chrono::steady_clock::duration SmartUpsModel::UpsSeconds(double seconds) const {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(seconds / m_config.timeScale));
}

// With mains present the UPS is powered even while its output is off.
bool SmartUpsModel::Alive() const {
    return m_outputOn || MainsPresent();
}

// Both limits are inclusive: with "l" at "196", 196.0 V counts as present and 195.9 V does not.
bool SmartUpsModel::MainsPresent() const {
    return m_mainsSwitch && !m_testFailureEnd && m_inputVoltage >= ParameterNumber('l') &&
           m_inputVoltage <= ParameterNumber('u');
}

// With the defaults (mains present, output on, 229.4 V, load 23.4, full charge) only 0x08 is set,
// so "Q" answers "08".
int SmartUpsModel::StatusByte() const {
    bool mains = MainsPresent();
    int status = 0;
    if (m_calibrationEnd)
        status |= 0x01;
    if (m_outputOn && mains && m_inputVoltage > kTrimAbove)
        status |= 0x02;
    if (m_outputOn && mains && m_inputVoltage < kBoostBelow)
        status |= 0x04;
    if (mains)
        status |= 0x08;
    if (m_outputOn && !mains)
        status |= 0x10;
    if (m_load > 100.0)
        status |= 0x20;
    if (m_charge < m_config.lowBatteryPercent)
        status |= 0x40;
    if (m_replaceBattery)
        status |= 0x80;
    return status;
}

void SmartUpsModel::SetMains(bool on) {
    // Update runs first, so the time before the change is counted under the old state; the same
    // holds for the other Set methods.
    Update();
    m_mainsSwitch = on;
    NoteChanges();
}

void SmartUpsModel::SetMainsAfter(unsigned char byte, bool on) {
    // Replaces any switch already armed; it fires on the next heard byte equal to `byte`, in
    // ReceiveByte.
    m_mainsAfter = std::make_pair(byte, on);
}

void SmartUpsModel::SetTemperature(double celsius) {
    // Temperature raises no signal, so NoteChanges is not needed.
    Update();
    m_temperature = celsius;
}

void SmartUpsModel::SetCharge(double percent) {
    Update();
    m_charge = std::clamp(percent, 0.0, 100.0);
    NoteChanges();
}

void SmartUpsModel::SetLoad(double percent) {
    Update();
    // Negative loads become zero; there is no upper bound.
    m_load = std::max(0.0, percent);
    NoteChanges();
}

void SmartUpsModel::SetInputVoltage(double volts) {
    Update();
    m_inputVoltage = std::max(0.0, volts);
    NoteChanges();
}

void SmartUpsModel::SetSilent(bool silent) {
    Update();
    m_silent = silent;
    // A half-received pair or entry is dropped, so it cannot complete across the silent period.
    m_pending = Pending::None;
}

void SmartUpsModel::SetLacking(std::set<unsigned char> bytes) {
    m_lacking = std::move(bytes);
}

void SmartUpsModel::DropAnswers(unsigned char byte, int count) {
    // A count of zero or less cancels the drop for that byte; a positive count replaces the
    // remaining one.
    if (count > 0)
        m_dropping[byte] = count;
    else
        m_dropping.erase(byte);
}

void SmartUpsModel::SetReplaceBattery(bool replace) {
    Update();
    m_replaceBattery = replace;
    NoteChanges();
}

void SmartUpsModel::SetCalibration(bool on) {
    // Unlike "D", this starts a calibration without checking for mains.
    Update();
    if (on)
        m_calibrationEnd = m_lastUpdate + UpsSeconds(m_config.calibrationSeconds);
    else
        m_calibrationEnd.reset();
}

std::string SmartUpsModel::StatusLine() {
    // Update runs first, so every value reflects the current time.
    Update();
    auto onOff = [](bool value) { return value ? "on" : "off"; };
    std::string line;
    auto add = [&line](std::string_view key, std::string_view value) {
        if (!line.empty())
            line += ' ';
        line += key;
        line += '=';
        line += value;
    };
    add("mains", onOff(MainsPresent()));
    add("output", onOff(m_outputOn));
    add("mode", m_mode == Mode::Dumb ? "dumb" : m_mode == Mode::Smart ? "smart" : "prog");
    add("silent", onOff(m_silent));
    add("status", Hex2(StatusByte()));
    add("charge", Format("%.1f", m_charge));
    add("load", Format("%.1f", m_load));
    add("temp", Format("%.1f", m_temperature));
    add("voltage", Format("%.1f", m_mainsSwitch ? m_inputVoltage : 0.0));
    add("runtime", Format("%.0f", std::round(RuntimeMinutes())));
    add("cause", std::string(1, m_lastCause));
    add("health", Hex2(m_health));
    add("calibrating", onOff(m_calibrationEnd.has_value()));
    add("replace", onOff(m_replaceBattery));
    for (const Parameter& parameter : m_parameters)
        add(parameter.name, parameter.values[parameter.index]);
    add("batterydate", m_batteryDate);
    add("selected", m_selected ? ByteName(static_cast<unsigned char>(m_selected)) : "none");
    std::string pendingOff = "none";
    if (m_offAt)
        pendingOff = Format("%.0f", std::chrono::duration<double, std::milli>(*m_offAt - m_lastUpdate).count()) + "ms";
    add("pending_off", pendingOff);
    // An output that is on shows "none" whatever m_wake holds.
    add("wake", m_outputOn ? "none" : m_wake == Wake::Never ? "manual" : m_wake == Wake::WhenMains ? "mains" : "time");
    std::string lacking;
    for (unsigned char byte : m_lacking)
        lacking += (lacking.empty() ? "" : ",") + ByteName(byte);
    add("lack", lacking.empty() ? "none" : lacking);
    std::string dropping;
    for (const auto& [byte, count] : m_dropping)
        dropping += (dropping.empty() ? "" : ",") + ByteName(byte) + ":" + std::to_string(count);
    add("drop", dropping.empty() ? "none" : dropping);
    add("dropped", std::to_string(m_dropped));
    std::string last;
    for (unsigned char byte : m_lastBytes)
        last += (last.empty() ? "" : ",") + Hex2(byte);
    add("last", last.empty() ? "none" : last);
    return line;
}

} // namespace zentrova::upssim
