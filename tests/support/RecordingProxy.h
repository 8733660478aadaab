#pragma once
// A TCP relay on 127.0.0.1 between clients and one server, keeping every byte that passes in each
// direction, per connection: what anyone on the wire between a console and an agent would see.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zentrova::test {

class RecordingProxy {
public:
    struct Chunk {
        bool fromClient;
        std::string bytes;
    };
    using Connection = std::vector<Chunk>; // in the order they passed

    explicit RecordingProxy(int serverPort);
    ~RecordingProxy();
    RecordingProxy(const RecordingProxy&) = delete;
    RecordingProxy& operator=(const RecordingProxy&) = delete;

    int Port() const { return m_port; }
    std::vector<Connection> Connections() const;
    // Everything one direction carried over every connection.
    std::string AllFrom(bool client) const;

    // TLS records of one direction of a connection, by type (22 handshake, 23 application data...).
    static std::vector<uint8_t> RecordTypes(const Connection& connection, bool fromClient);

private:
    void AcceptLoop();
    void Relay(int client, size_t index);

    int m_serverPort;
    int m_port = 0;
    int m_listenFd = -1;
    int m_wakeFd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptThread;
    std::vector<std::thread> m_relays; // touched by the accept thread, joined by the destructor

    mutable std::mutex m_mutex; // guards m_connections
    std::vector<Connection> m_connections;
};

} // namespace zentrova::test
