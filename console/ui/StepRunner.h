#pragma once
// Runs one step request (StepRequest) on the window thread with a 500 ms timer: no sleep and no
// nested event loop. Each send goes to the command lane of the host and answers on the window
// thread. The runner deletes itself when the step ends.
#include "console/core/StepRequest.h"
#include "console/core/UpsSlots.h"

#include <QObject>
#include <QTimer>

#include <functional>

namespace zentrova::console {

class ViewHost;

class StepRunner : public QObject {
    Q_OBJECT
public:
    // endpoint: the agent of the UPS where the click happened, whatever is current later.
    StepRunner(ViewHost* host, SlotEndpoint endpoint, QObject* parent);
    void Start(int code, int32_t cmdId);

signals:
    // The first send went through: the display waits.
    void waiting();
    // The step ended; value is valid when outcome is Executed. The runner is deleted later.
    void finished(zentrova::console::StepRequest::Outcome outcome, int value);

private:
    using Done = std::function<void(bool ok, const TUpsCommand& answer)>;
    void Send(const TUpsCommand& command, Done done);
    void Tick();
    void Finish(StepRequest::Outcome outcome);

    ViewHost* m_host;
    SlotEndpoint m_endpoint;
    StepRequest m_machine;
    QTimer m_timer;
};

} // namespace zentrova::console
