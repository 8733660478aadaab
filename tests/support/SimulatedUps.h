#pragma once
// The UPS simulator started for a test: a pty behind a link in the test folder, a control socket,
// and the log of every byte it received.
#include "tests/support/TestSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zentrova::test {

class SimulatedUps {
public:
    struct ReceivedByte {
        long long ms; // steady clock
        uint8_t byte;
    };

    // The files live in folder: ttyUPS (link), upssim.ctl (socket), upssim-bytes.log.
    explicit SimulatedUps(std::string folder);
    bool Start(const std::vector<std::string>& extraArgs = {});
    void Stop();

    const std::string& Link() const { return m_link; }
    // Sends one control command and returns its reply line ("" when the simulator does not answer).
    std::string Control(const std::string& command);
    std::vector<ReceivedByte> Received() const;
    // The received bytes as text, for searching.
    std::string ReceivedText() const;
    int CountReceived(uint8_t byte) const;
    ChildProcess& Process() { return m_process; }

private:
    std::string m_folder, m_link, m_control, m_byteLog;
    ChildProcess m_process;
};

// One command line to a simulator's control socket; its reply line, "" when none came.
std::string ControlSocketCommand(const std::string& socketPath, const std::string& command);

} // namespace zentrova::test
