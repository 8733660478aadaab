/*
 * Runs snmpd through the snmpsim script as a UPS network card for a test. The constructor writes
 * the first state file into an snmpd subfolder, with mains=on. Start picks a free loopback UDP
 * port and polls until the agent answers. Set rewrites the state file the script reads, and the
 * destructor stops the process.
 */
#include "tests/support/SnmpdUps.h"

#include "shared/SnmpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace zentrova::test {

int FreeUdpPort() {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    // Binding to port 0 lets the system choose the port. The socket is closed before returning, so
    // the port is only known to be free at that moment. A result of 0 means no port was found.
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

SnmpdUps::SnmpdUps(std::string folder) : m_folder(std::move(folder) + "/snmpd") {
    std::filesystem::create_directories(m_folder);
    Set("mains", "on");
}

SnmpdUps::~SnmpdUps() {
    m_process.Signal(SIGTERM);
    m_process.Wait(std::chrono::seconds(5));
}

bool SnmpdUps::Start() {
    // A port freed by the system can be taken again before snmpd binds it; a few tries settle it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = FreeUdpPort();
        if (!m_process.Start(ZENTROVA_SNMPSIM_DIR "/snmpd-ups.sh", {m_folder, std::to_string(m_port)}, m_folder))
            return false;
        SnmpClient client;
        SnmpTarget target{"127.0.0.1", m_port, "public", 200, 1};
        // The wait also ends when snmpd has exited, so a failed start costs one attempt rather
        // than twenty seconds. Running then tells the two outcomes apart.
        if (WaitFor([&] { return client.Get(target, "1.3.6.1.2.1.33.1.1.1.0").has_value() || !m_process.Running(); },
                    std::chrono::seconds(20)) &&
            m_process.Running())
            return true;
        m_process.Signal(SIGTERM);
        m_process.Wait(std::chrono::seconds(5));
    }
    return false;
}

void SnmpdUps::Set(const std::string& key, const std::string& value) {
    m_state[key] = value;
    std::string text;
    for (const auto& [k, v] : m_state)
        text += k + "=" + v + "\n";
    const std::string path = m_folder + "/ups.state";
    // The whole map is written, sorted by key, to a side file and renamed over the old one. The
    // reader therefore sees either the old state or the new one, never a half-written file.
    WriteFileBytes(path + ".new", text);
    std::rename((path + ".new").c_str(), path.c_str());
}

std::string SnmpdUps::Log() const {
    return ReadFileBytes(m_folder + "/snmpd.log");
}

} // namespace zentrova::test
