#pragma once
// The rows of the event window: one per UPS whose agent reports a pending power failure,
// overheating or planner event, rebuilt from the slots on every display pass whatever row of the
// list is selected. A row keeps the agent's address, port and password it was raised by, so the
// operator's answer reaches exactly that agent, even after the list changed.
#include "console/core/UpsSlots.h"

#include "shared/Records.h"

#include <string>
#include <vector>

namespace zentrova::console {

struct EventRow {
    int UpsIndex = 0;
    std::string UPSName;
    std::string UPSserverIP; // "address:port", as shown
    SlotEndpoint Endpoint;   // where the answer goes
    int IconIndex = 0;
    std::string Event;
    std::string Description;
    std::string DefAction;
    std::string AnswerError; // the last failed answer, shown until the next answer
};

struct Balloon {
    std::string Title, Text;
};

struct EventChanges {
    bool Inserted = false;    // a row was added: show the window
    bool BecameEmpty = false; // the last row went: hide the window
    std::vector<Balloon> Balloons;
    std::vector<int> NeedSettings; // slots whose default action waits for their settings
};

// The default-action text of a slot (GetUpsPowerFaulActionString) from its settings and state;
// empty while the settings are not ready.
std::string DefaultActionText(const TUpsSetting& setting, const TUpsState& state);

class EventRows {
public:
    // ZentrovaEvent: adds, updates and removes rows from the slots. trayEnabled: the window is hidden
    // while rows remain, so events are told by balloons.
    EventChanges Update(const UpsSlots& all, bool trayEnabled);
    const std::vector<EventRow>& Rows() const { return m_rows; }
    const EventRow* Find(int upsIndex) const;
    void SetAnswerError(int upsIndex, const std::string& text);
    void Clear() { m_rows.clear(); }

private:
    std::vector<EventRow> m_rows;
};

} // namespace zentrova::console
