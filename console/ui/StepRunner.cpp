#include "console/ui/StepRunner.h"

#include "console/ui/ViewHost.h"

#include <chrono>

namespace zentrova::console {

StepRunner::StepRunner(ViewHost* host, SlotEndpoint endpoint, QObject* parent)
    : QObject(parent), m_host(host), m_endpoint(std::move(endpoint)) {
    // One shot 500 ms after each answer: a slow answer never lets two sends of one step overlap.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(static_cast<int>(StepRequest::kPause.count()));
    connect(&m_timer, &QTimer::timeout, this, &StepRunner::Tick);
}

void StepRunner::Send(const TUpsCommand& command, Done done) {
    // The answer comes to this runner, so nothing runs for a runner that is gone.
    m_host->SendCommand(
        m_endpoint, command,
        [done = std::move(done)](bool ok, const TUpsCommand& answer, const std::string&) { done(ok, answer); }, this);
}

void StepRunner::Start(int code, int32_t cmdId) {
    Send(m_machine.Begin(code, cmdId), [this](bool ok, const TUpsCommand&) {
        auto outcome = m_machine.OnFirstResult(ok, std::chrono::steady_clock::now());
        if (outcome != StepRequest::Outcome::Running) {
            Finish(outcome);
            return;
        }
        emit waiting();
        m_timer.start();
    });
}

void StepRunner::Tick() {
    if (!m_machine.Due(std::chrono::steady_clock::now())) {
        m_timer.start(10); // woke a hair early
        return;
    }
    Send(m_machine.Command(), [this](bool ok, const TUpsCommand& answer) {
        auto outcome = m_machine.OnRepeatResult(ok, answer, std::chrono::steady_clock::now());
        if (outcome != StepRequest::Outcome::Running)
            Finish(outcome);
        else
            m_timer.start(static_cast<int>(StepRequest::kPause.count()));
    });
}

void StepRunner::Finish(StepRequest::Outcome outcome) {
    m_timer.stop();
    emit finished(outcome, m_machine.Value());
    deleteLater();
}

} // namespace zentrova::console
