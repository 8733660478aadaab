#pragma once
// The poller: a thread of its own ("poller", lowest priority) that runs a polling pass 3 s after
// start and then 2 s after the end of each pass. Each answer reaches the window thread as a queued
// signal carrying a copy of the state, so the window thread alone owns the slots and never reads a
// half-stored one. A pass stops at once when the console closes, when a long transfer holds the
// connection (RunMonopolyExchange), or when the list changed under it.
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

    // The client is shared with the window thread's requests; it keeps exchanges whole.
    explicit PollWorker(ExchangeClient& client, int firstPassMs = kFirstPassMs, int intervalMs = kPassIntervalMs);
    ~PollWorker() override;

    void Start();
    // Ends the pass under way after its current request and stops the thread.
    void Stop();

    // New endpoints after a rebuild of the slots; results of older generations are to be ignored.
    void SetEndpoints(std::vector<SlotEndpoint> endpoints, quint64 generation);

signals:
    void slotPolled(quint64 generation, const zentrova::console::PollResult& result);
    void passFinished(quint64 generation, int requests, qint64 milliseconds);

private:
    void RunPass();

    ExchangeClient& m_client;
    int m_firstPassMs, m_intervalMs;
    QThread m_thread;
    QTimer* m_timer = nullptr; // lives in m_thread

    PollPass m_pass;          // poller thread only
    quint64 m_generation = 0; // poller thread only: of m_pass's endpoints

    // Guards the endpoints handed over by the window thread until the next pass takes them.
    std::mutex m_pendingMutex;
    std::optional<std::vector<SlotEndpoint>> m_pending;
    quint64 m_pendingGeneration = 0;

    std::atomic<bool> m_listChanged{false};
    std::atomic<bool> m_closing{false};
};

} // namespace zentrova::console

Q_DECLARE_METATYPE(zentrova::console::PollResult)
