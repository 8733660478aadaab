#pragma once
// A test peer from tests/tools (the SMTP server on aiosmtpd, the HTTP form server) run with the
// system's Python in a folder of its own, on a port the system chose; stopped by pid.
#include "tests/support/TestSupport.h"

#include <string>
#include <vector>

namespace zentrova::test {

class PeerServer {
public:
    // folder: where the peer keeps what it received (created when missing).
    explicit PeerServer(std::string folder);
    ~PeerServer();

    // script: a file name in tests/tools. Waits until the peer listens.
    bool Start(const std::string& script, const std::vector<std::string>& args);
    void Stop();

    int Port() const { return m_port; }
    const std::string& Folder() const { return m_folder; }
    std::string File(const std::string& name) const;
    bool Has(const std::string& name) const;
    std::string Stderr() const { return m_process.Stderr(); }

private:
    std::string m_folder;
    ChildProcess m_process;
    int m_port = 0;
};

} // namespace zentrova::test
