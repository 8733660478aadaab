#pragma once
// The event window's work with the agents: its rows after every display pass, the settings a new
// row needs for its default action (fetched beside the pass on the requests lane, never in it),
// and the operator's answers, sent on the command lane to exactly the agent that raised the event.
#include "console/core/EventRows.h"

#include <QObject>

#include <set>

namespace zentrova::console {

class EventWindow;
class ViewHost;

class EventAnswers : public QObject {
    Q_OBJECT
public:
    EventAnswers(ViewHost* host, EventWindow* window, QObject* parent);
    // ZentrovaEvent: every display pass, whatever row is selected, so a power failure anywhere
    // reaches the operator.
    void Pass();
    const EventRows& Rows() const { return m_rows; }

private:
    void ReadUpsSetting(int slot);
    void OnAnswer(int upsIndex, int answer);

    ViewHost* m_host;
    EventWindow* m_window;
    EventRows m_rows;
    std::set<int> m_settingsInFlight; // slots whose settings are being fetched
};

} // namespace zentrova::console
