// Request 2 (the UPS state) on persistent connections, 1 and 8 clients at once, against the real
// agent and against the floor: a minimal thread-per-connection server that only echoes 464-byte
// packets. Both run on this machine in the same process as the clients.
#include "agent/Agent.h"
#include "shared/Crc64.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace zentrova;

// Gets a free loopback port by binding to port 0 and reading back the port the kernel chose. The
// socket is closed before the port is used, so the port is free only at that moment and is not
// reserved.
int FreePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// Sends or receives until exactly size bytes have moved, looping over partial transfers; a closed
// peer (0) or an error gives false. MSG_NOSIGNAL keeps a send to a closed peer from raising
// SIGPIPE.
bool Exactly(int fd, void* buf, size_t size, bool write) {
    auto* p = static_cast<uint8_t*>(buf);
    size_t done = 0;
    while (done < size) {
        ssize_t n = write ? send(fd, p + done, size - done, MSG_NOSIGNAL) : recv(fd, p + done, size - done, 0);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

int Connect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int one = 1;
    // Disables Nagle's algorithm so each small request leaves at once instead of waiting for an
    // acknowledgement.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// The floor: accept, then one thread per connection echoing packets.
class EchoServer {
public:
    EchoServer() : m_port(FreePort()) {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(m_port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(m_fd, 64);
        // The accept loop runs detached for the life of the process and ends only when accept
        // fails.
        std::thread([fd = m_fd] {
            while (true) {
                int c = accept(fd, nullptr, nullptr);
                if (c < 0)
                    return;
                int one = 1;
                setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                std::thread([c] {
                    TExchData p;
                    // Reads one whole TExchData, writes the same bytes back, and repeats until
                    // either direction fails.
                    while (Exactly(c, &p, sizeof p, false) && Exactly(c, &p, sizeof p, true)) {
                    }
                    close(c);
                }).detach();
            }
        }).detach();
    }
    int Port() const { return m_port; }

private:
    int m_port;
    int m_fd;
};

class AgentServer {
public:
    AgentServer() : m_port(FreePort()) {
        // Builds a throwaway program folder whose Data/Tessbar.ini describes one line, with
        // UDPport set to the port the clients connect to.
        std::string folder = std::filesystem::temp_directory_path() / ("zentrova-bench-ex-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder + "/Data");
        std::ofstream(folder + "/Data/Tessbar.ini")
            << "[Harvola]\nLineCount=1\n[Ups1]\nComPort=\nUPSserverIP=127.0.0.1\nUDPport=" << m_port << "\n";
        Agent::Options options;
        options.programFolder = folder;
        options.device = std::make_unique<UpsDevice>();
        options.runCycleThread = false;
        m_agent = std::make_unique<Agent>(std::move(options));
        m_agent->RunUpsControlProcess(1);
    }
    int Port() const { return m_port; }

private:
    int m_port;
    std::unique_ptr<Agent> m_agent;
};

// A state request: command 2, packet version 15, and a 148-byte data area whose CRC covers those
// 148 zeroed bytes.
TExchData StateRequest() {
    TExchData p{};
    p.PacketID = 1;
    p.PacketVersion = 15;
    p.Command = 2;
    p.SizeData = 148;
    p.CRC = Crc64(p.Data, 148);
    return p;
}

// Each benchmark thread opens its own connection. Each iteration then sends one request and waits
// for one full answer, so an iteration is one round trip.
void Run(benchmark::State& state, int port) {
    int fd = Connect(port);
    TExchData request = StateRequest(), answer;
    for (auto _ : state) {
        if (!Exactly(fd, &request, sizeof request, true) || !Exactly(fd, &answer, sizeof answer, false)) {
            state.SkipWithError("exchange failed");
            break;
        }
    }
    // An item is one round trip, so the report gives requests per second.
    state.SetItemsProcessed(state.iterations());
    close(fd);
}

void BM_Request2_Agent(benchmark::State& state) {
    // A function-local static starts one server on first use and shares it across the 1- and
    // 8-thread runs.
    static AgentServer server;
    Run(state, server.Port());
}
BENCHMARK(BM_Request2_Agent)->Threads(1)->Threads(8)->UseRealTime()->MinTime(2.0);

void BM_Request2_EchoFloor(benchmark::State& state) {
    static EchoServer server;
    Run(state, server.Port());
}
BENCHMARK(BM_Request2_EchoFloor)->Threads(1)->Threads(8)->UseRealTime()->MinTime(2.0);

} // namespace
