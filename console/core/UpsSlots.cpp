/*
 * Keeps the per-UPS slot vector in step with the list table and takes in poll results. Rebuild
 * replaces the whole vector from the table's UPS rows, writes each slot's 1-based number back into
 * its row, and returns the endpoints for the poller. Slot, EndpointOf and ApplyPoll then address
 * slots by that number. A slot keeps its state through a rebuild only when the old slot at the
 * same position had an identical endpoint.
 */
#include "console/core/UpsSlots.h"
#include "console/core/ListEditRules.h"
#include "console/core/Utf8Text.h"

#include <utility>

namespace zentrova::console {

TUPSData* UpsSlots::Slot(int i) {
    // Slot 1 is m_slots[0]; 0, negative and past-the-end numbers give nullptr.
    return i >= 1 && i <= UPSsCount() ? &m_slots[static_cast<size_t>(i - 1)] : nullptr;
}

const TUPSData* UpsSlots::Slot(int i) const {
    return i >= 1 && i <= UPSsCount() ? &m_slots[static_cast<size_t>(i - 1)] : nullptr;
}

SlotEndpoint UpsSlots::EndpointOf(int i) const {
    const TUPSData* s = Slot(i);
    return s ? SlotEndpoint{s->Ip, s->IpPort, s->AcPass, s->Tls, s->TlsPin} : SlotEndpoint{};
}

std::vector<SlotEndpoint> UpsSlots::Rebuild(UpsListTable& table) {
    // The old slots are moved aside rather than dropped, so a slot at the same position can be
    // taken back below.
    std::vector<TUPSData> old = std::move(m_slots);
    m_slots.clear();
    // A slot is a kilobyte: moving them all at every growth cost more than the rest of the rebuild.
    m_slots.reserve(table.Rows().size());
    std::vector<SlotEndpoint> endpoints;
    endpoints.reserve(table.Rows().size());
    for (UpsRow& row : table.Rows()) {
        if (row.isGroup) {
            row.UpsDataID = 0;
            continue;
        }
        size_t i = m_slots.size();
        // The endpoint is built exactly as the slot stores it: the password cut to 16 characters,
        // and the pin only with TLS. The comparison therefore compares like with like, and a pin
        // change on a plain link keeps the slot.
        SlotEndpoint endpoint{row.UPSserverIP, row.UDPport, FirstChars(row.AcPass, 16), row.Tls != 0,
                              row.Tls != 0 ? row.TlsFingerprint : std::string()};
        TUPSData slot;
        // Matching is by position, not by key. A UPS row added or removed earlier in the table
        // shifts later slots, which then start empty unless the endpoint at their new position is
        // identical.
        if (i < old.size() &&
            SlotEndpoint{old[i].Ip, old[i].IpPort, old[i].AcPass, old[i].Tls, old[i].TlsPin} == endpoint)
            slot = std::move(old[i]);
        slot.Ip = endpoint.Ip;
        slot.IpPort = endpoint.IpPort;
        slot.AcPass = endpoint.AcPass;
        slot.Tls = endpoint.Tls;
        slot.TlsPin = endpoint.TlsPin;
        slot.Name = FirstChars(row.UPSName, 180);
        // Even a kept slot loses its readiness here, so the row shows no data until the next
        // successful poll.
        slot.IconIndex = 0;
        slot.ReadCountAttempt = 0;
        slot.UpsState.DataInUpsStateIsReady = false;
        // The poller never asks an endpoint that cannot be asked; the row says why at once.
        if (auto problem = EndpointProblem(endpoint)) {
            slot.OnExchangeError = true;
            slot.LastExchangeErrorText = std::move(*problem);
        }
        m_slots.push_back(std::move(slot));
        endpoints.push_back(endpoint);
        // The size after the push is this slot's 1-based number.
        row.UpsDataID = static_cast<int>(m_slots.size());
    }
    return endpoints;
}

int UpsSlots::OnlineCount() const {
    int n = 0;
    for (const TUPSData& s : m_slots)
        n += s.UpsState.DataInUpsStateIsReady ? 1 : 0;
    return n;
}

void UpsSlots::ApplyPoll(int i, bool ok, const TUpsState& state, const std::string& errorText,
                         const TlsPeerCheck* tlsRefusal) {
    TUPSData* s = Slot(i);
    if (!s)
        return;
    // Any result without a refusal clears an earlier refusal, so a stale certificate refusal never
    // outlives a later poll.
    s->TlsRefusal = tlsRefusal ? *tlsRefusal : TlsPeerCheck{TlsPeerCheck::Kind::Trusted, {}, {}};
    if (ok) {
        s->UpsState = state;
        s->OnExchangeError = false;
        s->LastExchangeErrorText.clear();
    } else {
        // Only readiness is cleared; the last state, settings and messages stay in the slot.
        s->UpsState.DataInUpsStateIsReady = false;
        s->OnExchangeError = true;
        s->LastExchangeErrorText = errorText;
    }
}

} // namespace zentrova::console
