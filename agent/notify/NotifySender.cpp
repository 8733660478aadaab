/*
 * Runs notification jobs one at a time on a dedicated thread. Jobs come from a bounded queue that
 * drops the oldest entry when full. Counters and the stop flag are shared under m_mutex, and
 * m_abort lets Stop cut a running job short.
 */
#include "agent/notify/NotifySender.h"

#include <pthread.h>

#include <cstdio>

namespace zentrova {

NotifySender::NotifySender(size_t capacity, ErrorSink sink)
    : m_capacity(capacity ? capacity : 1), m_sink(std::move(sink)) {
    if (!m_sink)
        m_sink = [](const std::string& line) { std::fprintf(stderr, "nodrik: %s\n", line.c_str()); };
    m_thread = std::thread([this] { Run(); });
}

NotifySender::~NotifySender() {
    Stop(std::chrono::milliseconds(0));
}

void NotifySender::Push(Job job) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        if (m_queue.size() >= m_capacity) {
            m_queue.pop_front();
            ++m_dropped;
        }
        m_queue.push_back(std::move(job));
    }
    m_changed.notify_all();
}

void NotifySender::Stop(std::chrono::milliseconds wait) {
    {
        std::unique_lock lock(m_mutex);
        // The predicate waits for the running job too. With a zero wait it is checked once and
        // Stop proceeds at once.
        m_changed.wait_for(lock, wait, [this] { return m_queue.empty() && !m_busy; });
        m_stopping = true;
        m_dropped += m_queue.size();
        m_queue.clear();
    }
    // Set after the queue is cleared, so a job that is running sees it and ends; the thread then
    // wakes on m_stopping.
    m_abort = true;
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void NotifySender::Run() {
    pthread_setname_np(pthread_self(), "notify");
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_stopping)
            return;
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        m_busy = true;
        // The lock is released while the job runs, so Push, Stop and the counters do not wait on
        // the network.
        lock.unlock();
        std::string error = job(m_abort);
        if (!error.empty())
            m_sink("notification not sent: " + error);
        lock.lock();
        m_busy = false;
        ++(error.empty() ? m_sent : m_failed);
        m_changed.notify_all();
    }
}

size_t NotifySender::Dropped() const {
    std::lock_guard lock(m_mutex);
    return m_dropped;
}
size_t NotifySender::Sent() const {
    std::lock_guard lock(m_mutex);
    return m_sent;
}
size_t NotifySender::Failed() const {
    std::lock_guard lock(m_mutex);
    return m_failed;
}
size_t NotifySender::Queued() const {
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

} // namespace zentrova
