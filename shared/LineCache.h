#pragma once
// One UPS line's state as its readers (the NUT bridge, the web gateway) see it: refreshed from the
// line's agent by its own thread (`poll-<N>`) with one state request about every second and one
// settings request at start and every minute, whatever the number of clients. Readers take a copy.
#include "shared/NutStatus.h"
#include "shared/Records.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zentrova {

class ExchangeClient;

// A configured UPS line and where its agent answers.
struct CachedLine {
    int lineNo = 0;          // N of [UpsN]
    std::string name;        // UPSName as configured, may be empty
    std::string upsName;     // the name NUT clients use: "ups1" for [Ups1]
    std::string description; // UPSName, "Unavailable" when empty
    std::string host;        // the agent: UPSserverIP, 127.0.0.1 when empty or any-address
    int port = 0;            // UDPport
    std::string storedPass;  // AcPass as stored
    std::string family;      // the SNMP model family of the connect string (APC, EATON), else empty
    bool tls = false;        // [UpsN] Tls is not 0: the agent is reached over TLS
    // The agent's certificate file: its fingerprint is the pin (read at each connection, so a
    // certificate the agent makes after the reader started is found).
    std::string certificate;
};

struct LineSnapshot {
    bool fresh = false; // the agent answered lately, has polled its UPS and has a link to it
    std::vector<std::pair<std::string, std::string>> vars; // NUT name and value, in table order
    // The answer the variables were built from, for readers that need more than NUT names.
    TUpsState state{};
    int64_t atMs = -1;            // SteadyMs() of the answer
    bool ruleHolds = false;       // the agent's power-fault rule holds
    bool sequenceStarted = false; // the agent's protective sequence has started
};

// The newest answer whatever its age, and whether the agent answered the latest request.
struct LineView {
    std::shared_ptr<const LineSnapshot> last; // null until the agent first answered
    bool agentUp = false;                     // answered lately (within kStaleAfterMs)
    int64_t ageMs = -1;                       // since the last answer, -1 without one
};

class LineCache {
public:
    static constexpr int kStateIntervalMs = 1000;
    static constexpr int kSettingIntervalMs = 60000;
    // A state older than this is stale even if the agent still answers nothing wrong.
    static constexpr int kStaleAfterMs = 5000;

    explicit LineCache(CachedLine line);
    ~LineCache();
    LineCache(const LineCache&) = delete;
    LineCache& operator=(const LineCache&) = delete;

    void Start();
    void Stop();
    const CachedLine& Line() const { return m_line; }
    // Built once per answer of the agent, so a client's request costs a lookup, not a conversion.
    std::shared_ptr<const LineSnapshot> Snapshot() const;
    LineView View() const;
    // Requests sent to the agent so far: state, settings.
    std::pair<uint64_t, uint64_t> RequestCounts() const { return {m_stateRequests.load(), m_settingRequests.load()}; }

    // Sets client to reach line's agent as the line says: over TLS, pinned by the agent's own
    // certificate file (never by trusting what answers first), or plain. Every reader of a line's
    // agent (the cache's poller, the web gateway's records) connects this one way.
    static void ReachAgentOf(const CachedLine& line, ExchangeClient& client);

    // The variables of a state (exposed for tests): the shared table's rows for NUT clients.
    static std::vector<std::pair<std::string, std::string>> Variables(const CachedLine& line, const TUpsState& state,
                                                                      const PowerRule& rule);

private:
    void Run();

    const CachedLine m_line;
    std::thread m_thread;
    std::atomic<uint64_t> m_stateRequests{0}, m_settingRequests{0};

    mutable std::mutex m_mutex; // guards everything below
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_agentUp = false;
    int64_t m_lastStateMs = -1;
    TUpsState m_state{};
    TUpsSetting m_setting{};
    bool m_settingKnown = false;
    PowerRule m_rule;
    std::shared_ptr<const LineSnapshot> m_snapshot; // the variables of m_state
};

int64_t SteadyMs();

} // namespace zentrova
