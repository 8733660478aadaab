/*
 * Turns one line of the simulator's control language into a ControlCommand and carries out the
 * commands that act on a SmartUpsModel. Parse splits the line on whitespace, lowercases only the
 * keyword, and tries the keyword families in a fixed order: numeric settings with a range, "mains
 * ... after", on/off switches, commands without arguments, then garbage, lack and drop. It returns
 * either a command or an error text. Apply runs a parsed command against the model and builds the
 * "OK ..." reply, with numbers shown to one decimal. Garbage, wait and quit get an "ERR" reply
 * from it and are left to the caller.
 */
#include "tools/upssim/ControlCommand.h"

#include "tools/upssim/SmartUpsModel.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace zentrova::upssim {

namespace {

// Largest count "garbage" accepts; the same constant appears in its usage message.
constexpr int kMaxGarbage = 4096;

// The cast to unsigned char keeps std::tolower defined for bytes above 0x7F. Only ASCII letters
// change.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string TrimBlanks(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return std::string(text.substr(begin, end - begin));
}

// strtod has to consume the whole word, so "12abc" is rejected. "inf" and "nan" parse but fail the
// isfinite test. The empty check matters because strtod on "" stops at the terminator and would
// otherwise give 0.
std::optional<double> ParseNumber(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Case-insensitive, so "On" and "OFF" are accepted. Any other word gives nullopt, and the caller
// turns that into its usage error.
std::optional<bool> ParseOnOff(const std::string& text) {
    std::string word = Lower(text);
    if (word == "on")
        return true;
    if (word == "off")
        return false;
    return std::nullopt;
}

// Always one decimal place: Number(-40) gives "-40.0" and Number(27.55) gives "27.5" or "27.6"
// depending on the binary value. The usage texts and the OK replies both use it.
std::string Number(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

} // namespace

std::optional<ControlCommand> ControlCommand::Parse(std::string_view line, std::string& error) {
    // The error is cleared first so that a nullopt with an empty error can only mean a blank or
    // comment line.
    error.clear();
    std::istringstream in{std::string(line)};
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    // Any first word that begins with "#" makes the line a comment, so "#x" counts as well as "#
    // x".
    if (words.empty() || words[0].starts_with("#"))
        return std::nullopt;

    // Only the keyword is lowercased. Arguments keep their case, which matters for byte lists,
    // where "c" and "C" are different command bytes.
    std::string keyword = Lower(words[0]);
    ControlCommand command;
    auto fail = [&error](std::string text) {
        error = std::move(text);
        return std::nullopt;
    };
    // True only for exactly n arguments, so "charge 50 extra" fails the same way a missing
    // argument does.
    auto wantArguments = [&](std::size_t n) { return words.size() == n + 1; };

    struct Ranged {
        const char* keyword;
        Kind kind;
        double low;
        double high;
    };
    static const Ranged kRanged[] = {
        {"temp", Kind::Temperature, -40.0, 150.0}, {"charge", Kind::Charge, 0.0, 100.0},
        {"load", Kind::Load, 0.0, 1000.0},         {"voltage", Kind::Voltage, 0.0, 500.0},
        {"wait", Kind::Wait, 0.0, 86400.0},
    };
    for (const Ranged& ranged : kRanged) {
        if (keyword != ranged.keyword)
            continue;
        std::optional<double> value = wantArguments(1) ? ParseNumber(words[1]) : std::nullopt;
        // Both bounds are inclusive: "charge 100" and "temp -40" pass, while "charge 100.1" fails
        // with "usage: charge <number from 0.0 to 100.0>".
        if (!value || *value < ranged.low || *value > ranged.high)
            return fail(std::string("usage: ") + ranged.keyword + " <number from " + Number(ranged.low) + " to " +
                        Number(ranged.high) + ">");
        command.kind = ranged.kind;
        command.value = *value;
        return command;
    }

    struct Switch {
        const char* keyword;
        Kind kind;
    };
    static const Switch kSwitches[] = {{"mains", Kind::Mains}, {"replace", Kind::Replace}, {"cal", Kind::Calibration}};
    // "mains on|off after <byte>": the mains change right after the UPS answers that byte, so a
    // signal character can be placed in the middle of a host's sequence.
    if (keyword == "mains" && wantArguments(3) && Lower(words[2]) == "after") {
        std::optional<bool> on = ParseOnOff(words[1]);
        auto bytes = ParseByteList(words[3]);
        // Exactly one byte is allowed. "after C,B" and "after none" (an empty set) both fail.
        if (!on || !bytes || bytes->size() != 1)
            return fail("usage: mains on|off after <command byte>");
        command.kind = Kind::Mains;
        command.on = *on;
        command.bytes = *bytes;
        return command;
    }
    for (const Switch& entry : kSwitches) {
        if (keyword != entry.keyword)
            continue;
        // The on/off word must be the only argument. "replace" and "cal" share this path with a
        // plain "mains on|off".
        std::optional<bool> on = wantArguments(1) ? ParseOnOff(words[1]) : std::nullopt;
        if (!on)
            return fail(std::string("usage: ") + entry.keyword + " on|off");
        command.kind = entry.kind;
        command.on = *on;
        return command;
    }

    struct Plain {
        const char* keyword;
        Kind kind;
    };
    static const Plain kPlain[] = {{"silent", Kind::Silent}, {"resume", Kind::Resume}, {"status", Kind::Status},
                                   {"help", Kind::Help},     {"quit", Kind::Quit},     {"exit", Kind::Quit}};
    for (const Plain& entry : kPlain) {
        if (keyword != entry.keyword)
            continue;
        // These keywords take no arguments. "exit" is an alias that produces the same Kind::Quit
        // as "quit".
        if (!wantArguments(0))
            return fail(std::string("usage: ") + entry.keyword + " (no arguments)");
        command.kind = entry.kind;
        return command;
    }

    if (keyword == "garbage") {
        std::optional<double> n = wantArguments(1) ? ParseNumber(words[1]) : std::nullopt;
        // The floor comparison rejects fractions, so "garbage 2.5" fails while "garbage 4096" is
        // the largest accepted.
        if (!n || *n < 1 || *n > kMaxGarbage || *n != std::floor(*n))
            return fail("usage: garbage <count from 1 to " + std::to_string(kMaxGarbage) + ">");
        command.kind = Kind::Garbage;
        command.count = static_cast<int>(*n);
        return command;
    }
    if (keyword == "lack") {
        // "lack none" parses to an empty set and is accepted. Applying it clears the list of
        // lacking commands.
        std::optional<std::set<unsigned char>> bytes = wantArguments(1) ? ParseByteList(words[1]) : std::nullopt;
        if (!bytes)
            return fail("usage: lack <commands separated by commas, e.g. C,B,0x01> | lack none");
        command.kind = Kind::Lack;
        command.bytes = *bytes;
        return command;
    }
    // "drop <commands> [n]": the next n answers to each of those commands are lost on the line, as
    // one answer is on a busy or noisy link, while the UPS carries them out.
    if (keyword == "drop") {
        std::optional<std::set<unsigned char>> bytes =
            words.size() == 2 || words.size() == 3 ? ParseByteList(words[1]) : std::nullopt;
        // With no count word the count defaults to 1. An explicit 0 is allowed, but unlike "lack"
        // an empty byte list is rejected.
        std::optional<double> n = words.size() == 3 ? ParseNumber(words[2]) : std::optional<double>(1);
        if (!bytes || bytes->empty() || !n || *n < 0 || *n > 1000 || *n != std::floor(*n))
            return fail("usage: drop <commands separated by commas> [count from 0 to 1000]");
        command.kind = Kind::Drop;
        command.bytes = *bytes;
        command.count = static_cast<int>(*n);
        return command;
    }
    // The word is echoed as typed, before lowercasing.
    return fail("unknown command \"" + words[0] + "\"; \"help\" lists the commands");
}

std::optional<std::set<unsigned char>> ControlCommand::ParseByteList(std::string_view text) {
    std::set<unsigned char> bytes;
    // "none" is recognized only as the whole text, ignoring blanks and case. Inside a list it is
    // an invalid item.
    if (Lower(TrimBlanks(text)) == "none")
        return bytes;
    std::size_t start = 0;
    // Using "<=" means text ending in a comma yields one last empty item, which is rejected.
    // "C,,B" and "" are rejected the same way.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos)
            comma = text.size();
        std::string item = TrimBlanks(text.substr(start, comma - start));
        // A single character stands for its own byte, so "1" means the character '1', not 0x01. A
        // comma can only be given as 0x2C because it is the separator.
        if (item.size() == 1) {
            bytes.insert(static_cast<unsigned char>(item[0]));
        } else if (item.size() > 2 && item.size() <= 4 && Lower(item.substr(0, 2)) == "0x") {
            char* end = nullptr;
            long byte = std::strtol(item.c_str() + 2, &end, 16);
            if (*end != '\0' || byte < 0 || byte > 0xFF)
                return std::nullopt;
            bytes.insert(static_cast<unsigned char>(byte));
        } else {
            return std::nullopt;
        }
        start = comma + 1;
    }
    return bytes;
}

const char* ControlCommand::HelpText() {
    return "commands: mains on|off [after <byte>], temp <celsius>, charge <percent>, load <percent>, voltage <volts>, "
           "silent, "
           "resume, garbage <n>, lack <cmds>|none, drop <cmds> [n], replace on|off, cal on|off, status, help, quit "
           "(wait <seconds> in scripts)";
}

// Each case calls one model setter and reports the value it was given. The model's own state is
// not read back, except by "status".
std::string ControlCommand::Apply(SmartUpsModel& model) const {
    auto onOff = [this] { return on ? "on" : "off"; };
    switch (kind) {
    case Kind::Mains:
        // A non-empty set can only come from the "mains ... after" form, which Parse limits to one
        // byte.
        if (!bytes.empty()) {
            model.SetMainsAfter(*bytes.begin(), on);
            return std::string("OK mains=") + onOff() + " after " + std::string(1, static_cast<char>(*bytes.begin()));
        }
        model.SetMains(on);
        return std::string("OK mains=") + onOff();
    case Kind::Temperature:
        model.SetTemperature(value);
        return "OK temp=" + Number(value);
    case Kind::Charge:
        model.SetCharge(value);
        return "OK charge=" + Number(value);
    case Kind::Load:
        model.SetLoad(value);
        return "OK load=" + Number(value);
    case Kind::Voltage:
        model.SetInputVoltage(value);
        return "OK voltage=" + Number(value);
    case Kind::Silent:
        model.SetSilent(true);
        return "OK silent=on";
    case Kind::Resume:
        model.SetSilent(false);
        return "OK silent=off";
    case Kind::Lack: {
        model.SetLacking(bytes);
        std::string list;
        for (unsigned char byte : bytes) {
            char name[8];
            // Printable bytes other than the comma are shown as themselves and the rest as 0xNN,
            // so the reply is a list ParseByteList would accept again. The set gives ascending
            // byte order.
            if (std::isgraph(byte) && byte != ',')
                std::snprintf(name, sizeof name, "%c", byte);
            else
                std::snprintf(name, sizeof name, "0x%02X", byte);
            list += (list.empty() ? "" : ",") + std::string(name);
        }
        return "OK lack=" + (list.empty() ? std::string("none") : list);
    }
    case Kind::Drop:
        // The same count is applied to each listed command on its own. "drop C,B 2" loses two
        // answers to C and two to B.
        for (unsigned char byte : bytes)
            model.DropAnswers(byte, count);
        return "OK drop=" + std::to_string(count);
    case Kind::Replace:
        model.SetReplaceBattery(on);
        return std::string("OK replace=") + onOff();
    case Kind::Calibration:
        model.SetCalibration(on);
        return std::string("OK calibrating=") + onOff();
    case Kind::Status:
        return "OK " + model.StatusLine();
    case Kind::Help:
        return std::string("OK ") + HelpText();
    // These kinds need the program itself (its loop, its timing or its exit), so they reach the
    // ERR reply below.
    case Kind::Garbage:
    case Kind::Wait:
    case Kind::Quit:
        break;
    }
    return "ERR not a command for the UPS itself";
}

} // namespace zentrova::upssim
