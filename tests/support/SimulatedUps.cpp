/*
 * Starts the upssim program with a link, a control socket and a byte log in the test folder, and
 * reads that log back as timestamped bytes. ControlSocketCommand talks to the control socket of
 * any simulator. Received parses the whole log again on every call, and ReceivedText and
 * CountReceived build on it, so all three see everything logged so far.
 */
#include "tests/support/SimulatedUps.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>

namespace zentrova::test {

SimulatedUps::SimulatedUps(std::string folder)
    : m_folder(std::move(folder)), m_link(m_folder + "/ttyUPS"), m_control(m_folder + "/upssim.ctl"),
      m_byteLog(m_folder + "/upssim-bytes.log") {}

bool SimulatedUps::Start(const std::vector<std::string>& extraArgs) {
    std::vector<std::string> args{"--link", m_link, "--control", m_control, "--log-bytes", m_byteLog};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    if (!m_process.Start("upssim", args, m_folder))
        return false;
    return WaitFor([&] { return std::filesystem::exists(m_link) && std::filesystem::exists(m_control); });
}

void SimulatedUps::Stop() {
    m_process.Signal(SIGTERM);
    m_process.Wait(std::chrono::seconds(5));
}

std::string SimulatedUps::Control(const std::string& command) {
    return ControlSocketCommand(m_control, command);
}

std::vector<SimulatedUps::ReceivedByte> SimulatedUps::Received() const {
    std::vector<ReceivedByte> bytes;
    std::istringstream in(ReadFileBytes(m_byteLog));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        long long ms = 0;
        std::string hex;
        // Each log line holds a time in milliseconds and a hexadecimal byte, so "1234 0d" gives
        // {1234, 0x0D}. Lines without both fields are skipped.
        if (fields >> ms >> hex)
            bytes.push_back({ms, static_cast<uint8_t>(std::stoi(hex, nullptr, 16))});
    }
    return bytes;
}

std::string SimulatedUps::ReceivedText() const {
    std::string text;
    for (const auto& b : Received())
        text += static_cast<char>(b.byte);
    return text;
}

int SimulatedUps::CountReceived(uint8_t byte) const {
    int n = 0;
    for (const auto& b : Received())
        n += b.byte == byte;
    return n;
}

std::string ControlSocketCommand(const std::string& socketPath, const std::string& command) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    // A failed socket and a failed connect both yield the empty reply. A failed connect includes
    // the case where the simulator has not created its socket yet.
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (fd >= 0)
            close(fd);
        return {};
    }
    std::string line = command + "\n";
    if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        close(fd);
        return {};
    }
    std::string reply;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Reads until a newline arrives, the peer closes, or five seconds pass. Polling in 100 ms
    // slices keeps the deadline checked even when nothing arrives.
    while (reply.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buf[512];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0)
            break;
        reply.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    // Only the first line is returned, without its newline. A reply cut off before any newline is
    // returned whole.
    return reply.substr(0, reply.find('\n'));
}

} // namespace zentrova::test
