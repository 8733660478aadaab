#pragma once
// The console's per-UPS slots (TUPSData), one per UPS row of the list, numbered from 1. The window
// thread owns them; the poller works on its own copy of the endpoints and sends its results back
// (PollWorker), so a slot is never read half-written.
#include "console/core/UpsListTable.h"

#include "shared/Records.h"
#include "shared/TlsLink.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zentrova::console {

struct TUPSData {
    std::string Ip;
    int32_t IpPort = 0;
    std::string AcPass; // stored form, at most 16 characters
    std::string Name;   // at most 180 characters
    uint8_t IconIndex = 0;
    int32_t ReadCountAttempt = 0;
    TUpsState UpsState{};
    TUpsSetting UpsSetting{};
    TUpsMessage UpsMessage{};
    bool OnExchangeError = false;
    std::string LastExchangeErrorText; // kept whole
    bool Tls = false;                  // the agent is reached over TLS
    std::string TlsPin;                // the fingerprint trusted for it; empty: a system CA must vouch
    // Why the last poll sent nothing, when the certificate was not trusted; Trusted otherwise.
    TlsPeerCheck TlsRefusal{TlsPeerCheck::Kind::Trusted, {}, {}};
};

// Where an agent is reached; what the poller needs of a slot.
struct SlotEndpoint {
    std::string Ip;
    int32_t IpPort = 0;
    std::string AcPass;
    bool Tls = false;
    std::string TlsPin;
    bool operator==(const SlotEndpoint&) const = default;
};

class UpsSlots {
public:
    int UPSsCount() const { return static_cast<int>(m_slots.size()); }
    // Slot 1 ... UPSsCount; nullptr outside.
    TUPSData* Slot(int i);
    const TUPSData* Slot(int i) const;
    SlotEndpoint EndpointOf(int i) const;

    // UpsTableToUPSsData: one slot per UPS row in table order, the slot number written into the
    // row's UpsDataID. A slot that keeps its endpoint keeps its state; one whose endpoint changed
    // starts empty, so it never shows another UPS's data. A slot whose endpoint cannot be asked
    // (EndpointProblem) carries that text as its exchange error. Returns the endpoints for the
    // poller.
    std::vector<SlotEndpoint> Rebuild(UpsListTable& table);

    // Slots whose DataInUpsStateIsReady is set.
    int OnlineCount() const;

    // A poll result for slot i; a failure clears DataInUpsStateIsReady only.
    void ApplyPoll(int i, bool ok, const TUpsState& state, const std::string& errorText,
                   const TlsPeerCheck* tlsRefusal = nullptr);

private:
    std::vector<TUPSData> m_slots;
};

} // namespace zentrova::console
