#pragma once
// A stand-in for many agents at once: one thread answering the exchange protocol on any number of
// loopback ports, each with its own state and its own way of misbehaving. For the console's tests
// of bad answers and for its benchmark with a thousand agents.
#include "shared/ExchData.h"
#include "shared/ExchangePayloads.h"
#include "shared/Records.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace zentrova::test {

class FakeAgentServer {
public:
    enum class Mode { Answer, Garbage, HalfPacket, WrongVersion, Silent };

    FakeAgentServer() = default;
    ~FakeAgentServer();

    // Opens count listening ports on 127.0.0.1 (chosen by the system) and starts answering.
    bool Start(int count);
    void Stop();
    const std::vector<int>& Ports() const { return m_ports; }

    void SetMode(size_t agent, Mode mode);
    void SetState(size_t agent, const TUpsState& state);
    // The list request's answers: LineCount and the lines.
    void SetLines(std::vector<TUpsListEntry> lines);
    int Requests(size_t agent) const;
    // Connections accepted so far, and the most that were open at one time, of one agent.
    int Accepted(size_t agent) const;
    int MostOpen(size_t agent) const;

    // A ready state of a UPS on mains, as an agent sends it.
    static TUpsState ReadyState(int inVoltage100 = 22940);

private:
    void Run();
    void Answer(int fd, size_t agent, TExchData request);

    struct Agent {
        int listenFd = -1;
        Mode mode = Mode::Answer;
        TUpsState state{};
        int requests = 0;
        int accepted = 0;
        int open = 0;
        int mostOpen = 0;
    };
    mutable std::mutex m_mutex; // guards m_agents' mode, state and counts and m_lines
    std::vector<Agent> m_agents;
    std::vector<TUpsListEntry> m_lines;
    std::vector<int> m_ports;
    int m_wakeFds[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace zentrova::test
