#pragma once
// Password checks off the bridge's network thread: a hash costs milliseconds by design, so a few
// workers ("auth-N") run them from a bounded queue and hand the results back through an eventfd
// the server's epoll loop watches. A full queue refuses at once rather than letting guesses pile up.
// The workers run at the lowest priority, so hashing never takes the processor from the network.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zentrova::nut {

class PasswordCheckPool {
public:
    using Check = std::function<bool(const std::string& user, const std::string& password)>;

    struct Result {
        uint64_t ticket = 0;
        bool right = false;
    };

    PasswordCheckPool(Check check, size_t workers, size_t maxQueued);
    ~PasswordCheckPool();
    PasswordCheckPool(const PasswordCheckPool&) = delete;
    PasswordCheckPool& operator=(const PasswordCheckPool&) = delete;

    // Queues a check; false when the queue is full (nothing queued).
    bool Submit(uint64_t ticket, std::string user, std::string password);
    // Checks waiting for a worker.
    size_t Queued();
    // Readable while results wait.
    int NotifyFd() const { return m_eventFd; }
    // The finished checks, in the order they finished; clears the eventfd.
    std::vector<Result> TakeResults();

private:
    struct Job {
        uint64_t ticket;
        std::string user, password;
    };
    void Work(size_t index);

    const Check m_check;
    const size_t m_maxQueued;
    int m_eventFd = -1;
    std::mutex m_mutex; // guards m_jobs, m_results, m_stopping
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::vector<Result> m_results;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

} // namespace zentrova::nut
