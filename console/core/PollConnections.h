#pragma once
// The poller's connections to the agents: one non-blocking TCP connection per agent (address and
// port), kept open between passes, and any number of state requests under way at once on the
// calling thread, driven by poll(). A connection attempt waits no longer than ExchangeClient's
// (500 ms, and never longer than ReceiveTimeout); an answer is waited for ReceiveTimeout from the
// moment the request goes out. The requests and the checks of the answers are those of
// ExchangeClient::SrvExchange, and so are the two error texts.
//
// An agent with TLS gets its handshake once per connection (a renewed connection offers the last
// session for resumption); its certificate must match the slot's pin, or be vouched for by a system
// CA when there is none, before the first request goes out. Otherwise nothing is sent and the result
// says what was seen.
#include "console/core/PollExchanges.h"

#include "shared/ExchData.h"
#include "shared/TlsClientContext.h"

#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace zentrova::console {

class PollConnections : public PollExchanges {
public:
    using Now = std::function<TimePoint()>;

    explicit PollConnections(std::chrono::milliseconds readTimeout = std::chrono::milliseconds(500),
                             Now now = &std::chrono::steady_clock::now);
    ~PollConnections() override;
    PollConnections(const PollConnections&) = delete;
    PollConnections& operator=(const PollConnections&) = delete;

    void SetReadTimeout(std::chrono::milliseconds timeout) { m_readTimeout = timeout; }

    void Begin(int slot, const SlotEndpoint& endpoint) override;
    void Abandon(int slot) override;
    void WaitForResults(TimePoint until, std::vector<PollResult>& results) override;

    // Closes the connections to agents that are no longer in the list.
    void KeepOnly(const std::vector<SlotEndpoint>& endpoints);
    void CloseAll();
    int OpenConnections() const;

    // A thousand agents need a thousand sockets, more than the usual soft limit of open files
    // allows: the soft limit is raised as far as the hard limit permits, once per process.
    static void RaiseDescriptorLimit();

private:
    enum class Phase { Idle, Connecting, Handshaking, Sending, Receiving };
    struct Connection {
        int fd = -1;
        Phase phase = Phase::Idle;
        bool tlsWanted = false;
        std::string pin;     // the fingerprint the link was checked against
        std::string address; // for the session cache and the CA's name check
        int port = 0;
        std::unique_ptr<TlsLink> tls;             // the session over fd, once the handshake began
        bool sessionKept = false;                 // its resumable session remembered
        TlsLink::Step want = TlsLink::Step::Done; // what a TLS operation waits for
        int slot = 0;                             // of the request under way
        int32_t sentId = 0;
        TExchData out{};
        TExchData in{};
        size_t done = 0; // bytes of out sent, or of in received
        TimePoint deadline{};
    };

    void Fail(Connection& c, bool connected, std::vector<PollResult>& results);
    void StartSending(Connection& c, std::vector<PollResult>& results);
    void Connected(Connection& c, std::vector<PollResult>& results);
    void Handshake(Connection& c, std::vector<PollResult>& results);
    // After a TLS read or write step: false when the step waits for the socket or failed the
    // connection (then already reported).
    bool TlsGoesOn(Connection& c, std::vector<PollResult>& results);
    void Send(Connection& c, std::vector<PollResult>& results);
    void Receive(Connection& c, std::vector<PollResult>& results);
    void Close(Connection& c);

    std::chrono::milliseconds m_readTimeout;
    Now m_now;
    std::mt19937 m_random;
    std::unordered_map<std::string, Connection> m_connections; // by "address:port"
    std::unordered_map<int, std::string> m_bySlot;             // requests under way
    std::vector<PollResult> m_ready;                           // ended without waiting (a bad address, no socket)
    std::unique_ptr<TlsClientContext> m_tls;                   // made for the first agent with TLS
};

} // namespace zentrova::console
