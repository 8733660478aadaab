/*
 * Runs the modbussim program for a test. The constructor fixes the link, control-socket and
 * write-log paths inside the test folder. Start launches the simulator with those paths and waits
 * until the link and socket exist, so Control should only follow a successful Start. Reads and
 * Writes parse the log again on every call.
 */
#include "tests/support/SimulatedModbusUps.h"

#include "tests/support/SimulatedUps.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

namespace zentrova::test {

SimulatedModbusUps::SimulatedModbusUps(std::string folder)
    : m_folder(std::move(folder)), m_link(m_folder + "/ttyMODBUS"), m_control(m_folder + "/modbussim.ctl"),
      m_writeLog(m_folder + "/modbussim-writes.log") {}

bool SimulatedModbusUps::Start(const std::vector<std::string>& extraArgs) {
    std::vector<std::string> args{"--link", m_link, "--control", m_control, "--log", m_writeLog};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    if (!m_process.Start("modbussim", args, m_folder))
        return false;
    return WaitFor([&] { return std::filesystem::exists(m_link) && std::filesystem::exists(m_control); });
}

void SimulatedModbusUps::Stop() {
    m_process.Signal(SIGTERM);
    m_process.Wait(std::chrono::seconds(5));
}

std::string SimulatedModbusUps::Control(const std::string& command) {
    return ControlSocketCommand(m_control, command);
}

int SimulatedModbusUps::Reads(uint16_t reg) const {
    char wanted[40];
    // For reg 0x1F the pattern is " read register=0x001F ". The spaces on both sides make it match
    // only a whole field, and a space is appended to each line so a register at the end of a line
    // still matches.
    std::snprintf(wanted, sizeof wanted, " read register=0x%04X ", reg);
    std::istringstream in(ReadFileBytes(m_writeLog));
    std::string line;
    int count = 0;
    while (std::getline(in, line))
        count += (line + " ").find(wanted) != std::string::npos;
    return count;
}

std::vector<std::string> SimulatedModbusUps::Writes() const {
    std::vector<std::string> writes;
    std::istringstream in(ReadFileBytes(m_writeLog));
    std::string line;
    while (std::getline(in, line)) {
        size_t space = line.find(' ');
        // The first field is the time. Lines whose second field is read are register reads, so
        // they are left out of the writes.
        if (space != std::string::npos && line.compare(space + 1, 5, "read ") != 0)
            writes.push_back(line.substr(space + 1));
    }
    return writes;
}

} // namespace zentrova::test
