#include "console/core/PollWorker.h"

#include "console/core/ListEditRules.h"

#include <QElapsedTimer>
#include <QTimer>

namespace zentrova::console {

PollWorker::PollWorker(ExchangeClient& client, int firstPassMs, int intervalMs)
    : m_client(client), m_firstPassMs(firstPassMs), m_intervalMs(intervalMs) {
    qRegisterMetaType<zentrova::console::PollResult>();
    m_thread.setObjectName("poller");
    moveToThread(&m_thread);
}

PollWorker::~PollWorker() {
    Stop();
}

void PollWorker::Start() {
    m_thread.start(QThread::LowestPriority);
    QMetaObject::invokeMethod(this, [this] {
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
            m_pass.SetEndpoints(std::move(*m_pending));
            m_generation = m_pendingGeneration;
            m_pending.reset();
            m_listChanged = false;
        }
    }
    QElapsedTimer clock;
    clock.start();
    const quint64 generation = m_generation;
    int sent = m_pass.Run(
        [this](const SlotEndpoint& e, TUpsState& state, std::string& errorText) {
            // An address that cannot be asked never reaches the network; its row says what is wrong.
            if (auto problem = EndpointProblem(e)) {
                errorText = *problem;
                return false;
            }
            TUpsState buffer{};
            bool ok =
                m_client.SrvExchange(e.Ip, e.IpPort, e.AcPass, errorText, kCmdGetUpsState, sizeof buffer, &buffer);
            state = buffer;
            return ok;
        },
        [this] { return m_closing.load() || m_client.RunMonopolyExchange() || m_listChanged.load(); },
        [this, generation](const PollResult& r) { emit slotPolled(generation, r); });
    emit passFinished(generation, sent, clock.elapsed());
    if (!m_closing && m_timer)
        m_timer->start(m_listChanged ? 0 : m_intervalMs);
}

} // namespace zentrova::console
