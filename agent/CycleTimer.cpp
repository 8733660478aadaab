/*
 * Calls the handler in a loop on one thread and waits the period on a condition variable between
 * calls. Stop sets m_stopping, wakes that wait, and waits for m_finished before joining. A handler
 * that outlasts the time-out leaves the thread running, and Stop returns false.
 */
#include "agent/CycleTimer.h"

#include <pthread.h>

namespace zentrova {

CycleTimer::CycleTimer(std::string threadName, std::chrono::milliseconds period)
    : m_threadName(std::move(threadName)), m_period(period) {}

CycleTimer::~CycleTimer() {
    // Destroying a joinable std::thread terminates the program, so a thread that does not end
    // within 5 s is detached.
    if (m_thread.joinable() && !Stop(std::chrono::seconds(5)))
        m_thread.detach();
}

void CycleTimer::Start(Handler handler) {
    m_handler = std::move(handler);
    m_thread = std::thread([this] { Run(); });
}

void CycleTimer::Run() {
    // Linux allows thread names of at most 15 characters plus the terminator.
    pthread_setname_np(pthread_self(), m_threadName.substr(0, 15).c_str());
    while (true) {
        bool rearm = m_handler();
        std::unique_lock lock(m_mutex);
        // The wait returns true once m_stopping is set; a handler returning false ends the loop
        // without waiting.
        if (!rearm || m_wake.wait_for(lock, m_period, [this] { return m_stopping; }))
            break;
    }
    std::lock_guard lock(m_mutex);
    m_finished = true;
    m_wake.notify_all();
}

bool CycleTimer::Stop(std::chrono::milliseconds timeout) {
    if (!m_thread.joinable())
        return true;
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    m_wake.notify_all();
    if (!m_wake.wait_for(lock, timeout, [this] { return m_finished; }))
        return false;
    lock.unlock();
    m_thread.join();
    return true;
}

} // namespace zentrova
