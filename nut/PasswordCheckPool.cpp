/*
 * Runs password checks on worker threads instead of the caller's. Submit queues a ticket with a
 * user and password, a worker runs the check, wipes the password and stores the result, then bumps
 * an eventfd so the owner's poll loop wakes and collects everything with TakeResults. One mutex
 * guards the queue, the results and the stop flag.
 */
#include "nut/PasswordCheckPool.h"

#include <openssl/crypto.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <utility>

namespace zentrova::nut {

PasswordCheckPool::PasswordCheckPool(Check check, size_t workers, size_t maxQueued)
    : m_check(std::move(check)), m_maxQueued(maxQueued) {
    // The eventfd is non-blocking, so TakeResults returns at once when nothing was written. One
    // read clears the counter, so several results can share one wake-up.
    m_eventFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    for (size_t i = 0; i < workers; ++i)
        m_threads.emplace_back([this, i] { Work(i); });
}

// Join waits for a check already running. Queued jobs are never run; their passwords are only
// wiped.
PasswordCheckPool::~PasswordCheckPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& t : m_threads)
        t.join();
    for (auto& job : m_jobs)
        OPENSSL_cleanse(job.password.data(), job.password.size());
    if (m_eventFd >= 0)
        ::close(m_eventFd);
}

bool PasswordCheckPool::Submit(uint64_t ticket, std::string user, std::string password) {
    {
        std::lock_guard lock(m_mutex);
        // Only waiting jobs count, so with 2 workers and a limit of 32, up to 34 checks can be in
        // flight.
        if (m_jobs.size() >= m_maxQueued)
            return false;
        m_jobs.push_back({ticket, std::move(user), std::move(password)});
    }
    m_wake.notify_one();
    return true;
}

size_t PasswordCheckPool::Queued() {
    std::lock_guard lock(m_mutex);
    return m_jobs.size();
}

std::vector<PasswordCheckPool::Result> PasswordCheckPool::TakeResults() {
    uint64_t count = 0;
    // The counter is cleared before the lock is taken. A result pushed after the swap writes the
    // counter again, so it is never left without a pending wake-up.
    [[maybe_unused]] ssize_t n = ::read(m_eventFd, &count, sizeof count);
    std::lock_guard lock(m_mutex);
    return std::exchange(m_results, {});
}

void PasswordCheckPool::Work(size_t index) {
    pthread_setname_np(pthread_self(), ("auth-" + std::to_string(index + 1)).c_str());
    // A hash costs a second of CPU on a busy small machine by design; guesses must not take the
    // processor from the thread that answers every client, so the checkers run at the lowest
    // priority (Linux keeps a nice value per thread).
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
    while (true) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // Stopping is tested before the queue, so jobs still waiting at shutdown are dropped.
            if (m_stopping)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        const bool right = m_check(job.user, job.password);
        OPENSSL_cleanse(job.password.data(), job.password.size());
        {
            std::lock_guard lock(m_mutex);
            m_results.push_back({job.ticket, right});
        }
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(m_eventFd, &one, sizeof one);
    }
}

} // namespace zentrova::nut
