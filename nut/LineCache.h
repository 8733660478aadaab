#pragma once
// One UPS line's state as NUT clients see it: refreshed from the line's agent by its own thread
// (`poll-<N>`) with one state request about every second and one settings request at start and
// every minute, whatever the number of NUT clients. Readers take a copy.
#include "nut/NutConfig.h"
#include "nut/NutStatus.h"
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

namespace zentrova::nut {

struct LineSnapshot {
    bool fresh = false; // the agent answered lately, has polled its UPS and has a link to it
    std::vector<std::pair<std::string, std::string>> vars; // NUT name and value, in table order
};

class LineCache {
public:
    static constexpr int kStateIntervalMs = 1000;
    static constexpr int kSettingIntervalMs = 60000;
    // A state older than this is stale even if the agent still answers nothing wrong.
    static constexpr int kStaleAfterMs = 5000;

    explicit LineCache(NutLine line);
    ~LineCache();
    LineCache(const LineCache&) = delete;
    LineCache& operator=(const LineCache&) = delete;

    void Start();
    void Stop();
    const NutLine& Line() const { return m_line; }
    // Built once per answer of the agent, so a client's request costs a lookup, not a conversion.
    std::shared_ptr<const LineSnapshot> Snapshot() const;
    // Requests sent to the agent so far: state, settings.
    std::pair<uint64_t, uint64_t> RequestCounts() const { return {m_stateRequests.load(), m_settingRequests.load()}; }

    // The variables of a state (exposed for tests): the shared table's rows for NUT clients.
    static std::vector<std::pair<std::string, std::string>> Variables(const NutLine& line, const TUpsState& state,
                                                                      const PowerRule& rule);

private:
    void Run();

    const NutLine m_line;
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

} // namespace zentrova::nut
