#pragma once
// A stand-in for many agents at once: one thread answering the exchange protocol on any number of
// loopback ports, each with its own state and its own way of misbehaving. For the console's tests
// of bad answers and for its benchmark with a thousand agents.
#include "shared/ExchData.h"
#include "shared/ExchangePayloads.h"
#include "shared/Records.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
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
    // Requests of one command received so far, answered or not.
    int Requests(size_t agent, int32_t command) const;
    // Connections accepted so far, and the most that were open at one time, of one agent.
    int Accepted(size_t agent) const;
    int MostOpen(size_t agent) const;

    // Request 3: a command is executed at its executeAfter-th repeat (0: at once, -1: never), and
    // its executed answer carries rParam.
    void SetCommandBehaviour(size_t agent, int executeAfter, double rParam);
    // The state the agent reports once a command was executed, as a real UPS reports the parameter
    // a step changed at its next poll.
    void SetStateAfterCommand(size_t agent, const TUpsState& state);
    std::vector<TUpsCommand> Commands(size_t agent) const; // every command received, repeats too
    // Requests 4/5 and 11/12: the stored records; refuse makes request 5 keep the old
    // SpinEditOverHeatVal, as an agent refusing a value answers what it kept.
    void SetSetting(size_t agent, const TUpsSetting& setting);
    TUpsSetting Setting(size_t agent) const;
    void SetRefuseSettings(size_t agent, bool refuse);
    void SetMail(size_t agent, const TUpsMessage& mail);
    TUpsMessage Mail(size_t agent) const;
    // Requests 6/7: the schedule.
    void SetEvents(size_t agent, std::vector<TUpsEvent> events);
    std::vector<TUpsEvent> Events(size_t agent) const;

    // The most an agent can claim in its answers: a list of 2^31 - 1 lines and a log of as many
    // rows, every text at its field's full length in two-byte letters, 9 999 events out of order.
    void SetHostile(size_t agent);

    // A ready state of a UPS on mains, as an agent sends it.
    static TUpsState ReadyState(int inVoltage100 = 22940);

private:
    void Run();
    void Answer(int fd, size_t agent, TExchData request);
    struct Agent;
    void AnswerRecords(Agent& a, TExchData& packet);

    struct Agent {
        int listenFd = -1;
        Mode mode = Mode::Answer;
        TUpsState state{};
        int requests = 0;
        std::unordered_map<int32_t, int> requestsOf; // by command
        bool hostile = false;
        int accepted = 0;
        int open = 0;
        int mostOpen = 0;
        int executeAfter = 0;
        double rParam = 0;
        std::optional<TUpsState> stateAfterCommand;
        std::vector<TUpsCommand> commands;
        TUpsSetting setting{};
        bool refuseSettings = false;
        TUpsMessage mail{};
        std::vector<TUpsEvent> events;
        std::vector<TUpsEvent> incoming; // request 7 blocks until the last one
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
