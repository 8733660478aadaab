/*
 * Runs a tests/tools Python script in its own folder. The script reports its listening port by
 * writing the file "port", which Start waits for. Stop ends it with SIGTERM and then SIGKILL.
 */
#include "tests/support/PeerServer.h"

#include <signal.h>

#include <filesystem>

namespace zentrova::test {

PeerServer::PeerServer(std::string folder) : m_folder(std::move(folder)) {
    std::filesystem::create_directories(m_folder);
}

PeerServer::~PeerServer() {
    Stop();
}

bool PeerServer::Start(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv{std::string(ZENTROVA_TEST_TOOLS_DIR) + "/" + script};
    argv.insert(argv.end(), args.begin(), args.end());
    // The Debian python, which has aiosmtpd, whatever python an environment puts first.
    if (!m_process.Start("/usr/bin/python3", argv, m_folder))
        return false;
    // The wait ends early if the peer exits. The second Has check makes a peer that died before
    // writing "port" a failure.
    if (!WaitFor([&] { return Has("port") || !m_process.Running(); }, std::chrono::seconds(20)) || !Has("port"))
        return false;
    // The file's whole content is parsed as the port number.
    m_port = std::stoi(File("port"));
    return true;
}

void PeerServer::Stop() {
    if (m_process.Running()) {
        // Five seconds for SIGTERM, then SIGKILL; the last wait collects the killed process.
        m_process.Signal(SIGTERM);
        if (!m_process.Wait(std::chrono::seconds(5)))
            m_process.Signal(SIGKILL);
        m_process.Wait(std::chrono::seconds(5));
    }
}

std::string PeerServer::File(const std::string& name) const {
    return ReadFileBytes(m_folder + "/" + name);
}

bool PeerServer::Has(const std::string& name) const {
    return std::filesystem::exists(m_folder + "/" + name);
}

} // namespace zentrova::test
