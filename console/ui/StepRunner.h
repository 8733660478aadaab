#pragma once
// Runs one step request (StepRequest) on the window thread with a 500 ms timer: no sleep and no
// nested event loop. Each send goes through the sender, which posts it to the command lane and
// calls back on the window thread. The runner deletes itself when the step ends.
#include "console/core/StepRequest.h"

#include <QObject>
#include <QTimer>

#include <functional>

namespace zentrova::console {

class StepRunner : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(bool ok, const TUpsCommand& answer)>;
    using Sender = std::function<void(const TUpsCommand& command, Done done)>;

    StepRunner(Sender sender, QObject* parent);
    void Start(int code, int32_t cmdId);
    const StepRequest& Machine() const { return m_machine; }

signals:
    // The first send went through: the display waits.
    void waiting();
    // The step ended; value is valid when outcome is Executed. The runner is deleted later.
    void finished(zentrova::console::StepRequest::Outcome outcome, int value);

private:
    void Tick();
    void Finish(StepRequest::Outcome outcome);

    Sender m_sender;
    StepRequest m_machine;
    QTimer m_timer;
};

} // namespace zentrova::console
