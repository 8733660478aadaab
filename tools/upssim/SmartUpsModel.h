#pragma once
// The simulated smart-protocol UPS without any I/O: bytes in, bytes out, and the state in between.
// Time comes from an injected clock so that the rules about time (pairs of bytes, delays, the
// battery) can be driven by tests without waiting.
//
// Two kinds of time: the protocol windows (the gap allowed inside a byte pair, the programming-mode
// "1" pair, the digits after "@", the short mains failure of "U") are real time, because they are
// about the host's timing. Everything the UPS does over minutes (battery charge and discharge,
// shutdown and power-on delays, the stay-off time of "@", calibration) runs on the UPS's own
// clock, which goes `timeScale` times faster than real time.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::upssim {

class SmartUpsModel {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using NowFunction = std::function<TimePoint()>;

    struct Config {
        std::string model = "Simulated UPS 1500";
        std::string serial = "SIM0001234";
        std::string manufactureDate = "12/03/21";
        std::string batteryDate = "12/03/21";
        double charge = 100.0;     // percent
        double load = 23.4;        // percent of rated load
        double temperature = 32.4; // degrees Celsius
        double inputVoltage = 229.4;
        int health = 0xE6;          // battery-health estimate, 0 ... 0xFE
        double timeScale = 1.0;     // UPS clock speed relative to real time
        double dischargeRate = 2.0; // percent of charge per UPS minute on battery, at kReferenceLoad
        double rechargeRate = 1.0;  // percent of charge per UPS minute on line
        double lowBatteryPercent = 25.0;
        double calibrationSeconds = 120.0; // UPS seconds
        std::chrono::milliseconds pairWindow{3000};
        std::chrono::milliseconds progWindow{4000};
        std::chrono::milliseconds digitWindow{3000};
        std::chrono::milliseconds testFailureLength{3000};
        std::set<unsigned char> lacking; // command bytes answered "NA"
    };

    // The discharge rate is given for this load; the real rate scales with the load.
    static constexpr double kReferenceLoad = 50.0;

    explicit SmartUpsModel(
        Config config, NowFunction now = [] { return std::chrono::steady_clock::now(); });

    // Every received byte gets its answer at once; the result also carries the signal characters
    // that became due, in the order they arose.
    std::string Receive(std::string_view bytes);
    // Lets time pass: returns the signal characters the UPS sends on its own.
    std::string Tick();

    // Control of the simulated world. Signal characters they cause come out of the next Tick or
    // Receive.
    void SetMains(bool on);
    // The mains change once the UPS has answered the next such byte.
    void SetMainsAfter(unsigned char byte, bool on);
    void SetTemperature(double celsius);
    void SetCharge(double percent);
    void SetLoad(double percent);
    void SetInputVoltage(double volts);
    void SetSilent(bool silent);
    void SetLacking(std::set<unsigned char> bytes);
    // The next count answers to that command byte are lost on the line (the UPS still acts on it).
    void DropAnswers(unsigned char byte, int count);
    void SetReplaceBattery(bool replace);
    void SetCalibration(bool on);

    bool Silent() const { return m_silent; }
    bool OutputOn() const { return m_outputOn; }
    // False while the output is off and no mains feeds the UPS: it then hears and says nothing.
    bool Alive() const;
    bool MainsPresent() const;
    double Charge() const { return m_charge; }
    int StatusByte() const;
    std::string BatteryDate() const { return m_batteryDate; }
    // One line of key=value pairs for the control channel.
    std::string StatusLine();

private:
    struct Parameter {
        char command;
        const char* name;
        std::vector<std::string> values;
        std::size_t defaultIndex;
        std::size_t index;
    };
    enum class Wake { Never, WhenMains, AfterTime };
    enum class Mode { Dumb, Smart, Programming };
    enum class Pending { None, One, PowerOff, PowerOn, At, DateEntry };

    std::string ReceiveByte(unsigned char byte);
    std::string Answer(unsigned char byte);
    std::string AnswerPending(unsigned char byte, bool& consumed);
    std::string StepSelected(bool down);
    void Update();
    void TrackMains(TimePoint now);
    void NoteChanges();
    void SwitchOutputOff(Wake wake);
    void SwitchOutputOn();
    void ResetParameters();
    Parameter* FindParameter(char command);
    const Parameter* FindParameter(char command) const;
    double DischargeRatePerMinute() const;
    double RuntimeMinutes() const;
    double OutputVoltage() const;
    std::chrono::steady_clock::duration UpsSeconds(double seconds) const;
    double ParameterNumber(char command) const;

    Config m_config;
    NowFunction m_now;
    TimePoint m_lastUpdate;

    // The world around the UPS.
    bool m_mainsSwitch = true;
    std::optional<std::pair<unsigned char, bool>> m_mainsAfter;
    double m_inputVoltage;
    double m_load;
    double m_temperature;
    std::optional<TimePoint> m_testFailureEnd;

    // The UPS itself.
    double m_charge;
    int m_health;
    bool m_replaceBattery = false;
    std::optional<TimePoint> m_calibrationEnd;
    bool m_outputOn = true;
    Wake m_wake = Wake::Never;
    TimePoint m_wakeAt{};
    TimePoint m_offSince{};
    std::optional<TimePoint> m_mainsSince;
    std::optional<TimePoint> m_offAt;
    Wake m_wakeAfterOff = Wake::Never;
    std::chrono::steady_clock::duration m_stayOff{};
    char m_lastCause = 'O';
    std::string m_batteryDate;
    std::vector<Parameter> m_parameters;

    // The protocol.
    Mode m_mode = Mode::Smart;
    bool m_silent = false;
    std::set<unsigned char> m_lacking;
    std::map<unsigned char, int> m_dropping; // command byte -> answers still to lose
    long long m_dropped = 0;                 // answers lost so far
    char m_selected = 0;
    Pending m_pending = Pending::None;
    TimePoint m_pendingAt{};
    std::string m_pendingText;
    std::vector<unsigned char> m_lastBytes;

    // What the UPS last announced with signal characters, and what is waiting to go out.
    bool m_reportedMains = true;
    bool m_reportedLow = false;
    bool m_reportedOverload = false;
    bool m_reportedReplace = false;
    std::string m_signals;
};

} // namespace zentrova::upssim
