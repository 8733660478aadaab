#pragma once
// The ModBus UPS simulator (libmodbus's RTU server on a pty) started for a test: a link in the test
// folder, a control socket, and the log of the writes it accepted.
#include "tests/support/TestSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zentrova::test {

class SimulatedModbusUps {
public:
    // The files live in folder: ttyMODBUS (link), modbussim.ctl (socket), modbussim-writes.log.
    explicit SimulatedModbusUps(std::string folder);
    bool Start(const std::vector<std::string>& extraArgs = {});
    void Stop();

    const std::string& Link() const { return m_link; }
    std::string Control(const std::string& command);
    // The writes the UPS accepted, oldest first, without their times ("turn-off-delay group=2 seconds=180").
    std::vector<std::string> Writes() const;
    // The reads of a register the UPS answered (the simulator started with --log-reads).
    int Reads(uint16_t reg) const;
    ChildProcess& Process() { return m_process; }

private:
    std::string m_folder, m_link, m_control, m_writeLog;
    ChildProcess m_process;
};

} // namespace zentrova::test
