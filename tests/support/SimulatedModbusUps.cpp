#include "tests/support/SimulatedModbusUps.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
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

std::vector<std::string> SimulatedModbusUps::Writes() const {
    std::vector<std::string> writes;
    std::istringstream in(ReadFileBytes(m_writeLog));
    std::string line;
    while (std::getline(in, line)) {
        size_t space = line.find(' ');
        if (space != std::string::npos)
            writes.push_back(line.substr(space + 1));
    }
    return writes;
}

std::string ControlSocketCommand(const std::string& socketPath, const std::string& command) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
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
    return reply.substr(0, reply.find('\n'));
}

} // namespace zentrova::test
