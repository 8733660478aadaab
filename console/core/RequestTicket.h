#pragma once
// What a request from the window captured when it was posted: the slot it is for, the agent's
// endpoint, the list generation and the sequence number of its view. The result is applied only
// while all of them still hold, so an answer never lands on another UPS after the list changed or
// the operator moved on, and an older load of a view never overwrites a newer one. The cancel flag
// is read by the worker before each exchange. Every load, save and transfer of the console's
// pages carries one of these.
#include "console/core/UpsSlots.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace zentrova::console {

struct RequestTicket {
    int Slot = 0;
    SlotEndpoint Endpoint;
    uint64_t Generation = 0;
    uint64_t ViewSequence = 0;
    std::shared_ptr<std::atomic<bool>> Cancel = std::make_shared<std::atomic<bool>>(false);
    // Called on the worker with percents; a view's transfer shows them while the ticket is newest.
    std::function<void(int percent)> Progress = [](int) {};

    bool Cancelled() const { return Cancel->load(); }
    // True while the slot still holds the same agent in the same list generation.
    bool SameUps(const UpsSlots& all, uint64_t generation) const {
        return generation == Generation && Slot >= 1 && Slot <= all.UPSsCount() && all.EndpointOf(Slot) == Endpoint;
    }
};

// The latest load of one view (a tab): a newer load cancels and supersedes the one under way.
class ViewLoads {
public:
    RequestTicket Next(int slot, SlotEndpoint endpoint, uint64_t generation) {
        if (m_current)
            m_current->store(true);
        RequestTicket t{slot, std::move(endpoint), generation, ++m_sequence};
        m_current = t.Cancel;
        return t;
    }
    bool IsLatest(const RequestTicket& t) const { return t.ViewSequence == m_sequence; }
    void CancelAll() {
        if (m_current)
            m_current->store(true);
        m_current.reset();
        ++m_sequence;
    }

private:
    uint64_t m_sequence = 0;
    std::shared_ptr<std::atomic<bool>> m_current;
};

} // namespace zentrova::console
