#pragma once
// A timer that runs its handler on its own named thread and never overlaps itself: the first tick
// comes at Start, each following one a period after the previous handler returned, and only while
// the handler asks to be re-armed.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zentrova {

class CycleTimer {
public:
    // The handler returns true to re-arm.
    using Handler = std::function<bool()>;

    CycleTimer(std::string threadName, std::chrono::milliseconds period);
    ~CycleTimer();
    CycleTimer(const CycleTimer&) = delete;
    CycleTimer& operator=(const CycleTimer&) = delete;

    void Start(Handler handler);
    // Ends the pause at once and lets a running handler finish; true when the thread ended
    // within the time-out (a protective sequence may hold it for minutes).
    bool Stop(std::chrono::milliseconds timeout);

private:
    void Run();

    const std::string m_threadName;
    const std::chrono::milliseconds m_period;
    Handler m_handler;
    std::thread m_thread;

    std::mutex m_mutex; // guards m_stopping and m_finished
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_finished = false;
};

} // namespace zentrova
