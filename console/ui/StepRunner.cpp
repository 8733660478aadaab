#include "console/ui/StepRunner.h"

#include <QPointer>

#include <chrono>

namespace zentrova::console {

StepRunner::StepRunner(Sender sender, QObject* parent) : QObject(parent), m_sender(std::move(sender)) {
    // One shot 500 ms after each answer: a slow answer never lets two sends of one step overlap.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(static_cast<int>(StepRequest::kPause.count()));
    connect(&m_timer, &QTimer::timeout, this, &StepRunner::Tick);
}

void StepRunner::Start(int code, int32_t cmdId) {
    QPointer<StepRunner> self(this);
    m_sender(m_machine.Begin(code, cmdId), [self](bool ok, const TUpsCommand&) {
        if (!self)
            return;
        auto outcome = self->m_machine.OnFirstResult(ok, std::chrono::steady_clock::now());
        if (outcome != StepRequest::Outcome::Running) {
            self->Finish(outcome);
            return;
        }
        emit self->waiting();
        self->m_timer.start();
    });
}

void StepRunner::Tick() {
    if (!m_machine.Due(std::chrono::steady_clock::now())) {
        m_timer.start(10); // woke a hair early
        return;
    }
    QPointer<StepRunner> self(this);
    m_sender(m_machine.Command(), [self](bool ok, const TUpsCommand& answer) {
        if (!self)
            return;
        auto outcome = self->m_machine.OnRepeatResult(ok, answer, std::chrono::steady_clock::now());
        if (outcome != StepRequest::Outcome::Running)
            self->Finish(outcome);
        else
            self->m_timer.start(static_cast<int>(StepRequest::kPause.count()));
    });
}

void StepRunner::Finish(StepRequest::Outcome outcome) {
    m_timer.stop();
    emit finished(outcome, m_machine.Value());
    deleteLater();
}

} // namespace zentrova::console
