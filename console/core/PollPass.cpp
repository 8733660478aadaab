#include "console/core/PollPass.h"

namespace zentrova::console {

void PollPass::SetEndpoints(std::vector<SlotEndpoint> endpoints) {
    m_targets.clear();
    m_targets.reserve(endpoints.size());
    for (SlotEndpoint& e : endpoints)
        m_targets.push_back(Target{std::move(e), 0, false});
}

int PollPass::Run(const Exchange& exchange, const std::function<bool()>& stop,
                  const std::function<void(const PollResult&)>& done) {
    int sent = 0;
    for (size_t i = 0; i < m_targets.size(); ++i) {
        if (stop())
            break;
        Target& t = m_targets[i];
        if (t.readCountAttempt == 0 || t.dataReady) {
            PollResult r;
            r.Slot = static_cast<int>(i + 1);
            r.Ok = exchange(t.endpoint, r.State, r.ErrorText);
            ++sent;
            if (r.Ok)
                r.ErrorText.clear();
            else
                r.State = TUpsState{};
            t.dataReady = r.Ok && r.State.DataInUpsStateIsReady;
            done(r);
        }
        if (++t.readCountAttempt > 3)
            t.readCountAttempt = 0;
    }
    return sent;
}

} // namespace zentrova::console
