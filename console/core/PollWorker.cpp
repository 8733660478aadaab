/*
 * Runs polling passes on the worker's own thread, timed by a single-shot timer made there along
 * with the connections. Each pass first takes any endpoints the window thread handed over under
 * the mutex, closing connections to agents no longer listed, then runs PollPass with controls that
 * stop on closing or a list change, skip agents the client's monopoly holds, and gather results
 * into one slotsPolled signal per wake-up. The timer is rearmed after each pass, at once when the
 * list changed. Stop tears down the timer and connections on the thread before quitting it.
 */
#include "console/core/PollWorker.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTimer>

namespace zentrova::console {
namespace {

constexpr int kPollerNice = 10;

} // namespace

PollWorker::PollWorker(const ExchangeClient& client, int firstPassMs, int intervalMs)
    : m_client(client), m_firstPassMs(firstPassMs), m_intervalMs(intervalMs) {
    // Needed for the results to travel through queued signals to the window thread.
    qRegisterMetaType<zentrova::console::PollResult>();
    qRegisterMetaType<std::vector<zentrova::console::PollResult>>();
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
        // Qt's thread priorities change nothing under Linux's default scheduler; a nice value of
        // the thread's own makes the poller give way to the window thread when the processors
        // are busy.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kPollerNice);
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
        // Timer and connections belong to the poller thread, so they are destroyed there, before
        // quit.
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
    // Captured so every signal of this pass carries the generation of the endpoints it polled.
    const quint64 generation = m_generation;
    m_links->SetReadTimeout(std::chrono::milliseconds(m_readTimeoutMs.load()));
    m_pass.SetMaxInFlight(m_maxInFlight.load());
    PollPass::Controls controls;
    controls.stop = [this] { return m_closing.load() || m_listChanged.load(); };
    controls.held = [this](const SlotEndpoint& e) { return m_client.MonopolyHolds(e.Ip, e.IpPort); };
    controls.done = [this](const PollResult& r) { m_batch.push_back(r); };
    controls.flush = [this, generation] {
        emit slotsPolled(generation, m_batch);
        m_batch.clear();
    };
    PollPass::Outcome outcome = m_pass.Run(*m_links, controls);
    emit passFinished(generation, outcome.requests, clock.elapsed());
    // m_timer is null once Stop ran; a list changed mid-pass gets the next pass at once.
    if (!m_closing && m_timer)
        m_timer->start(m_listChanged ? 0 : m_intervalMs);
}

} // namespace zentrova::console
