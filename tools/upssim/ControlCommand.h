#pragma once
// One line of the simulator's control language, as typed on stdin, sent over the control socket or
// written in a script: "mains off", "load 120", "lack C,B", "status", ...
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace zentrova::upssim {

class SmartUpsModel;

class ControlCommand {
public:
    enum class Kind {
        Mains,
        Temperature,
        Charge,
        Load,
        Voltage,
        Silent,
        Resume,
        Garbage,
        Lack,
        Drop,
        Replace,
        Calibration,
        Status,
        Help,
        Wait,
        Quit,
    };

    // Nothing for a blank line or a "#" comment (error stays empty) and for a line that is not a
    // command (error says why).
    static std::optional<ControlCommand> Parse(std::string_view line, std::string& error);
    // Command bytes separated by commas: a printable character stands for itself, "0xNN" for any
    // byte; "none" is the empty list.
    static std::optional<std::set<unsigned char>> ParseByteList(std::string_view text);
    static const char* HelpText();

    // Carries out a command that acts on the UPS alone and gives the reply line ("OK ..."). The
    // commands that concern the program (garbage, wait, quit) are left to it.
    std::string Apply(SmartUpsModel& model) const;

    Kind kind = Kind::Status;
    bool on = false;
    double value = 0.0;
    int count = 0;
    std::set<unsigned char> bytes;
};

} // namespace zentrova::upssim
