#pragma once
// The one thread that talks to mail servers and the notification service, fed through a bounded
// queue, so that whoever logs a message (the cycle thread among them) never waits on the network.
//
// Thread "notify": takes jobs in order and runs them; each job is one SMTP or HTTP attempt with
// its own time-outs. m_mutex guards the queue, the counters and the stop flag.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace zentrova {

class NotifySender {
public:
    // Runs one attempt; returns an empty text on success or the cause of the failure. `abort` is
    // set when the sender stops and the attempt should end at once.
    using Job = std::function<std::string(const std::atomic<bool>& abort)>;
    // Where a failure's one line goes (the standard error by default).
    using ErrorSink = std::function<void(const std::string& line)>;

    explicit NotifySender(size_t capacity = 64, ErrorSink sink = {});
    ~NotifySender();
    NotifySender(const NotifySender&) = delete;
    NotifySender& operator=(const NotifySender&) = delete;

    // Queues a job; when the queue is full the oldest unsent job is dropped and counted.
    void Push(Job job);
    // Waits at most `wait` for the queued jobs, then cuts the running one short and ends the thread;
    // what is still queued is dropped. Later pushes are ignored.
    void Stop(std::chrono::milliseconds wait);

    size_t Dropped() const;
    size_t Sent() const;
    size_t Failed() const;
    size_t Queued() const;

private:
    void Run();

    const size_t m_capacity;
    ErrorSink m_sink;
    std::atomic<bool> m_abort{false};

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_queue;
    bool m_busy = false;
    bool m_stopping = false;
    size_t m_dropped = 0, m_sent = 0, m_failed = 0;

    std::thread m_thread;
};

} // namespace zentrova
