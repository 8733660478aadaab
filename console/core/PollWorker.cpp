#include "console/core/PollWorker.h"

#include <QElapsedTimer>
#include <QTimer>

namespace zentrova::console {

PollWorker::PollWorker(const ExchangeClient& client, int firstPassMs, int intervalMs)
    : m_client(client), m_firstPassMs(firstPassMs), m_intervalMs(intervalMs) {
    qRegisterMetaType<zentrova::console::PollResult>();
    m_thread.setObjectName("poller");
    moveToThread(&m_thread);
}

PollWorker::~PollWorker() {
    Stop();
}

void PollWorker::Start() {
    PollConnections::RaiseDescriptorLimit();
    m_thread.start(QThread::LowestPriority);
    QMetaObject::invokeMethod(this, [this] {
        m_links.emplace();
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        connect(m_timer, &QTimer::timeout, this, &PollWorker::RunPass);
        m_timer->start(m_firstPassMs);
    });
}

void PollWorker::Stop() {
    m_closing = true;
    if (m_thread.isRunning()) {
        QMetaObject::invokeMethod(this, [this] {
            delete m_timer;
            m_timer = nullptr;
            m_links.reset();
        });
        m_thread.quit();
        m_thread.wait();
    }
}

void PollWorker::SetEndpoints(std::vector<SlotEndpoint> endpoints, quint64 generation) {
    std::lock_guard lock(m_pendingMutex);
    m_pending = std::move(endpoints);
    m_pendingGeneration = generation;
    m_listChanged = true;
}

void PollWorker::RunPass() {
    {
        std::lock_guard lock(m_pendingMutex);
        if (m_pending) {
            m_links->KeepOnly(*m_pending);
            m_pass.SetEndpoints(std::move(*m_pending));
            m_generation = m_pendingGeneration;
            m_pending.reset();
            m_listChanged = false;
        }
    }
    QElapsedTimer clock;
    clock.start();
    const quint64 generation = m_generation;
    m_links->SetReadTimeout(std::chrono::milliseconds(m_readTimeoutMs.load()));
    m_pass.SetMaxInFlight(m_maxInFlight.load());
    PollPass::Controls controls;
    controls.stop = [this] { return m_closing.load() || m_listChanged.load(); };
    controls.held = [this](const SlotEndpoint& e) { return m_client.MonopolyHolds(e.Ip, e.IpPort); };
    controls.done = [this, generation](const PollResult& r) { emit slotPolled(generation, r); };
    PollPass::Outcome outcome = m_pass.Run(*m_links, controls);
    emit passFinished(generation, outcome.requests, clock.elapsed());
    if (!m_closing && m_timer)
        m_timer->start(m_listChanged ? 0 : m_intervalMs);
}

} // namespace zentrova::console
