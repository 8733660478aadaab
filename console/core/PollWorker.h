#pragma once
// The poller: a thread of its own ("poller", lowest priority) that runs a polling pass 3 s after
// start and then 2 s after the end of each pass. The requests of a pass run side by side on this
// thread over non-blocking sockets (PollConnections), a bounded number at once, on connections of
// the poller's own that stay open between passes; the window's requests go over ExchangeClient's
// connection and never wait for the poller. The answers reach the window thread as queued signals
// carrying copies of the states, those of one wake-up together (a thousand signals a pass would
// keep the window thread busy), so the window thread alone owns the slots and never reads a
// half-stored one. A pass ends at once when the console closes or the list changed under it; an
// agent that a long transfer holds (ExchangeClient's monopoly pause) is left alone until it ends.
#include "console/core/PollConnections.h"
#include "console/core/PollPass.h"

#include "shared/ExchangeClient.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

class QTimer;

namespace zentrova::console {

class PollWorker : public QObject {
    Q_OBJECT
public:
    static constexpr int kFirstPassMs = 3000;
    static constexpr int kPassIntervalMs = 2000;

    // The client carries the window's requests; the poller only reads its monopoly pause.
    explicit PollWorker(const ExchangeClient& client, int firstPassMs = kFirstPassMs, int intervalMs = kPassIntervalMs);
    ~PollWorker() override;

    // ReceiveTimeout and the bound on requests under way; taken at the start of each pass.
    void SetReadTimeout(std::chrono::milliseconds timeout) { m_readTimeoutMs = static_cast<int>(timeout.count()); }
    void SetMaxInFlight(int count) { m_maxInFlight = count; }

    void Start();
    // Drops the requests under way and stops the thread.
    void Stop();

    // New endpoints after a rebuild of the slots; results of older generations are to be ignored.
    void SetEndpoints(std::vector<SlotEndpoint> endpoints, quint64 generation);

signals:
    void slotsPolled(quint64 generation, const std::vector<zentrova::console::PollResult>& results);
    void passFinished(quint64 generation, int requests, qint64 milliseconds);

private:
    void RunPass();

    const ExchangeClient& m_client;
    int m_firstPassMs, m_intervalMs;
    QThread m_thread;
    QTimer* m_timer = nullptr; // lives in m_thread

    PollPass m_pass;                        // poller thread only
    std::optional<PollConnections> m_links; // poller thread only: made and closed there
    quint64 m_generation = 0;               // poller thread only: of m_pass's endpoints
    std::vector<PollResult> m_batch;        // poller thread only: results not yet sent

    // Guards the endpoints handed over by the window thread until the next pass takes them.
    std::mutex m_pendingMutex;
    std::optional<std::vector<SlotEndpoint>> m_pending;
    quint64 m_pendingGeneration = 0;

    std::atomic<int> m_readTimeoutMs{500};
    std::atomic<int> m_maxInFlight{PollPass::kDefaultMaxInFlight};
    std::atomic<bool> m_listChanged{false};
    std::atomic<bool> m_closing{false};
};

} // namespace zentrova::console

Q_DECLARE_METATYPE(zentrova::console::PollResult)
Q_DECLARE_METATYPE(std::vector<zentrova::console::PollResult>)
