#include "shared/LineCache.h"

#include "shared/ExchangeClient.h"
#include "shared/ExchangePayloads.h"
#include "shared/TlsIdentity.h"
#include "shared/UpsStateValues.h"

#include <pthread.h>

#include <chrono>

namespace zentrova {

int64_t SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

LineCache::LineCache(CachedLine line) : m_line(std::move(line)) {}

LineCache::~LineCache() {
    Stop();
}

void LineCache::Start() {
    m_thread = std::thread([this] {
        const std::string name = "poll-" + std::to_string(m_line.lineNo);
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        Run();
    });
}

void LineCache::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void LineCache::ReachAgentOf(const CachedLine& line, ExchangeClient& client) {
    if (!line.tls)
        return;
    // The file is read at each connection, so a certificate the agent makes after the reader
    // started is found.
    client.SetTlsRules([certificate = line.certificate](const std::string&, int) {
        return ExchangeClient::TlsRule{true, TlsIdentity::FileFingerprint(certificate)};
    });
}

void LineCache::Run() {
    // An answer comes from memory on the agent; a slow one means a loaded machine, not a busy UPS.
    ExchangeClient client(std::chrono::milliseconds(2000));
    ReachAgentOf(m_line, client);
    int64_t nextSettingMs = 0;
    int64_t next = SteadyMs();
    while (true) {
        {
            std::unique_lock lock(m_mutex);
            if (m_wake.wait_for(lock, std::chrono::milliseconds(std::max<int64_t>(0, next - SteadyMs())),
                                [&] { return m_stop; }))
                return;
        }
        next += kStateIntervalMs;
        const int64_t now = SteadyMs();
        if (next < now)
            next = now + kStateIntervalMs; // after a long stall, no burst of catching up

        std::string error;
        TUpsSetting setting{};
        bool settingOk = false;
        if (now >= nextSettingMs) {
            ++m_settingRequests;
            settingOk = client.SrvExchange(m_line.host, m_line.port, m_line.storedPass, error, kCmdGetSetting,
                                           sizeof setting, &setting);
            // Retried at the next second until the agent answers, then every minute.
            if (settingOk)
                nextSettingMs = now + kSettingIntervalMs;
        }
        TUpsState state{};
        ++m_stateRequests;
        const bool ok = client.SrvExchange(m_line.host, m_line.port, m_line.storedPass, error, kCmdGetUpsState,
                                           sizeof state, &state);
        std::lock_guard lock(m_mutex);
        if (settingOk && setting.UpsSettingReady) {
            m_setting = setting;
            m_settingKnown = true;
        }
        m_agentUp = ok;
        if (ok) {
            m_state = state;
            m_lastStateMs = SteadyMs();
            m_rule.Update(m_state, m_settingKnown ? &m_setting : nullptr, m_lastStateMs);
            auto snap = std::make_shared<LineSnapshot>();
            snap->fresh = m_state.DataInUpsStateIsReady && m_state.UPSReady;
            if (snap->fresh)
                snap->vars = Variables(m_line, m_state, m_rule);
            snap->state = m_state;
            snap->atMs = m_lastStateMs;
            snap->ruleHolds = m_rule.RuleHolds();
            snap->sequenceStarted = m_rule.SequenceStarted();
            m_snapshot = std::move(snap);
        }
    }
}

std::vector<std::pair<std::string, std::string>> LineCache::Variables(const CachedLine& line, const TUpsState& state,
                                                                      const PowerRule& rule) {
    std::vector<std::pair<std::string, std::string>> vars;
    for (const auto& v : StateValues(state)) {
        if (v.audience == StateValue::CtlOnly)
            continue;
        if (v.name == "ups.status")
            vars.emplace_back(v.name, NutStatus(state, rule));
        else
            vars.emplace_back(v.name, NutValue(v));
        if (v.name == "device.type" && !line.family.empty()) {
            vars.emplace_back("device.mfr", line.family);
            vars.emplace_back("ups.mfr", line.family);
        }
    }
    return vars;
}

std::shared_ptr<const LineSnapshot> LineCache::Snapshot() const {
    static const auto kStale = std::make_shared<const LineSnapshot>();
    std::lock_guard lock(m_mutex);
    // One unanswered request on a busy machine is no reason to call the UPS stale: a NUT secondary
    // shuts its machine down when a UPS on battery stays stale. Stale is an agent that says its link
    // is lost (the snapshot says so) or that has not answered for kStaleAfterMs.
    if (!m_snapshot || SteadyMs() - m_lastStateMs > kStaleAfterMs)
        return kStale;
    return m_snapshot;
}

LineView LineCache::View() const {
    std::lock_guard lock(m_mutex);
    LineView view;
    view.last = m_snapshot;
    if (m_snapshot) {
        view.ageMs = SteadyMs() - m_lastStateMs;
        view.agentUp = m_agentUp && view.ageMs <= kStaleAfterMs;
    }
    return view;
}

} // namespace zentrova
