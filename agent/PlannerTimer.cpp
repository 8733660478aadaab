/*
 * Arm sets the due time and starts the thread on first use. Run sleeps until that time, calls
 * onTick without the lock, and sets the next tick kInterval later. Disarm clears the due time;
 * Stop ends the loop and joins. Every change notifies m_changed so Run re-checks.
 */
#include "agent/PlannerTimer.h"

#include <pthread.h>

namespace zentrova {

PlannerTimer::PlannerTimer(std::function<void()> onTick) : m_onTick(std::move(onTick)) {}

PlannerTimer::~PlannerTimer() { Stop(); }

void PlannerTimer::Arm(std::chrono::milliseconds firstDelay) {
    std::lock_guard lock(m_mutex);
    // After Stop nothing starts a new thread.
    if (m_stopping)
        return;
    m_due = std::chrono::steady_clock::now() + firstDelay;
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Run(); });
    m_changed.notify_all();
}

void PlannerTimer::Disarm() {
    std::lock_guard lock(m_mutex);
    m_due.reset();
    m_changed.notify_all();
}

bool PlannerTimer::Armed() const {
    std::lock_guard lock(m_mutex);
    return m_due.has_value();
}

void PlannerTimer::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_due.reset();
        m_changed.notify_all();
    }
    // Skipped when onTick calls Stop on the timer's own thread, which cannot join itself.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

void PlannerTimer::Run() {
    pthread_setname_np(pthread_self(), "planner");
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (!m_due) {
            m_changed.wait(lock, [this] { return m_stopping || m_due; });
            continue;
        }
        if (m_changed.wait_until(lock, *m_due, [this] { return m_stopping || !m_due; }))
            continue; // stopped, disarmed or re-armed meanwhile
        // Re-armed later while waiting: the old deadline passed with m_due still set, so wait
        // again for the new one.
        if (std::chrono::steady_clock::now() < *m_due)
            continue;
        // Set before onTick so a Disarm or Arm made inside it takes precedence.
        m_due = std::chrono::steady_clock::now() + kInterval;
        lock.unlock();
        m_onTick();
        lock.lock();
    }
}

} // namespace zentrova
