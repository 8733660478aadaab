#include "console/core/PollPass.h"

#include "console/core/ListEditRules.h"

#include <algorithm>
#include <deque>
#include <unordered_map>

namespace zentrova::console {

void PollPass::SetEndpoints(std::vector<SlotEndpoint> endpoints) {
    m_targets.clear();
    m_target.clear();
    for (size_t i = 0; i < endpoints.size(); ++i) {
        SlotEndpoint& e = endpoints[i];
        if (EndpointProblem(e))
            continue;
        std::string agent = e.Ip + ":" + std::to_string(e.IpPort);
        const int slot = static_cast<int>(i + 1);
        m_target.emplace(slot, m_targets.size());
        m_targets.push_back(Target{std::move(e), std::move(agent), slot, 0, false});
    }
}

int PollPass::ReadCountAttempt(int slot) const {
    auto it = m_target.find(slot);
    return it == m_target.end() ? 0 : m_targets[it->second].readCountAttempt;
}

PollPass::Outcome PollPass::Run(PollExchanges& exchanges, const Controls& controls) {
    const TimePoint start = m_now();
    Outcome outcome;
    // Per agent with a request under way: its slot, and the later slots of the same agent that
    // wait for it, in slot order.
    struct Busy {
        int slot = 0;
        std::deque<int> waiting;
    };
    std::unordered_map<std::string, Busy> busy;
    int inFlight = 0;
    size_t next = 0; // the next slot to visit, 0-based
    bool stopped = false;
    std::vector<PollResult> results;

    auto due = [](const Target& t) { return t.readCountAttempt == 0 || t.dataReady; };
    auto target = [&](int slot) -> Target& { return m_targets[m_target.at(slot)]; };
    auto begin = [&](int slot) {
        Target& t = target(slot);
        exchanges.Begin(slot, t.endpoint);
        ++outcome.requests;
        ++inFlight;
        outcome.maxInFlight = std::max(outcome.maxInFlight, inFlight);
        if (++t.readCountAttempt > 3)
            t.readCountAttempt = 0;
    };
    // The slot that waited longest for this agent goes next, unless the pass ended or the agent
    // is now held, in which case the waiting slots are left for a later pass as they are.
    auto release = [&](const std::string& agent) {
        auto it = busy.find(agent);
        if (it == busy.end())
            return;
        Busy& b = it->second;
        if (stopped || b.waiting.empty() || controls.held(target(b.waiting.front()).endpoint)) {
            busy.erase(it);
            return;
        }
        b.slot = b.waiting.front();
        b.waiting.pop_front();
        begin(b.slot);
    };
    // Slots are visited in order; a slot that is not due only moves its phase on.
    auto visit = [&] {
        while (!stopped && next < m_targets.size() && inFlight < m_maxInFlight) {
            Target& t = m_targets[next++];
            const int slot = t.slot;
            if (controls.held(t.endpoint))
                continue;
            if (!due(t)) {
                if (++t.readCountAttempt > 3)
                    t.readCountAttempt = 0;
                continue;
            }
            auto it = busy.find(t.agent);
            if (it != busy.end()) {
                it->second.waiting.push_back(slot);
                continue;
            }
            busy[t.agent].slot = slot;
            begin(slot);
        }
    };
    auto check = [&] {
        if (!stopped && controls.stop())
            stopped = true;
        std::vector<std::string> dropped;
        for (auto& [agent, b] : busy) {
            Target& t = target(b.slot);
            if (stopped || controls.held(t.endpoint)) {
                exchanges.Abandon(b.slot);
                --inFlight;
                dropped.push_back(agent);
                // A dropped request counts as not asked: the slot keeps the phase it had.
                t.readCountAttempt = (t.readCountAttempt + 3) % 4;
            }
        }
        for (const std::string& agent : dropped)
            busy.erase(agent);
    };

    check();
    visit();
    while (inFlight > 0 || (!stopped && next < m_targets.size())) {
        results.clear();
        exchanges.WaitForResults(m_now() + kCheckEvery, results);
        for (PollResult& r : results) {
            auto known = m_target.find(r.Slot);
            if (known == m_target.end())
                continue;
            Target& t = m_targets[known->second];
            auto it = busy.find(t.agent);
            if (it == busy.end() || it->second.slot != r.Slot)
                continue; // dropped meanwhile
            --inFlight;
            if (r.Ok)
                r.ErrorText.clear();
            else
                r.State = TUpsState{};
            t.dataReady = r.Ok && r.State.DataInUpsStateIsReady;
            controls.done(r);
            release(t.agent);
        }
        if (!results.empty())
            controls.flush();
        check();
        visit();
    }
    outcome.duration = std::chrono::duration_cast<std::chrono::milliseconds>(m_now() - start);
    return outcome;
}

} // namespace zentrova::console
