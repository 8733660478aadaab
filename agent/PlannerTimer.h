#pragma once
// The planner's minute timer, on a thread of its own ("planner"): armed with a first delay, it
// ticks then and every 60 s after, until disarmed.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace zentrova {

class PlannerTimer {
public:
    static constexpr std::chrono::milliseconds kInterval{60000};

    // onTick runs on the timer's thread; it may disarm or re-arm the timer.
    explicit PlannerTimer(std::function<void()> onTick);
    ~PlannerTimer();
    PlannerTimer(const PlannerTimer&) = delete;
    PlannerTimer& operator=(const PlannerTimer&) = delete;

    void Arm(std::chrono::milliseconds firstDelay);
    void Disarm();
    bool Armed() const;
    void Stop();

private:
    void Run();

    const std::function<void()> m_onTick;
    mutable std::mutex m_mutex; // guards m_due and m_stopping
    std::condition_variable m_changed;
    std::optional<std::chrono::steady_clock::time_point> m_due;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace zentrova
