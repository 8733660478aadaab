#pragma once
// Wrong passwords per peer address: after kMaxFailures within the window the address is refused
// for the block time, whatever it sends, so a password list cannot be tried at full speed. Only
// the caller decides what a failure is (a wrong password, never junk). Right requests from other
// addresses never consult more than one map lookup. The clock is injectable so the minute rules
// are tested without waiting.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zentrova {

class AddressLimiter {
public:
    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    static constexpr int kMaxFailures = 5;
    static constexpr std::chrono::seconds kWindow{60};
    static constexpr std::chrono::seconds kBlock{60};
    // Addresses remembered at most; beyond that expired ones are dropped first, then the oldest.
    static constexpr size_t kMaxAddresses = 4096;

    struct Verdict {
        bool refused = false;
        // Refusals of this address not yet reported; non-zero at most once a minute per address,
        // and then the caller says so.
        uint64_t refusalsToReport = 0;
    };

    explicit AddressLimiter(Now now = [] { return Clock::now(); });

    // Whether a request from address is to be refused now; counts the refusal.
    Verdict Check(const std::string& address);
    // Records one wrong password; true when it starts the address's block.
    bool Failure(const std::string& address);

private:
    struct Entry {
        int failures = 0;
        Clock::time_point windowStart{};
        Clock::time_point blockedUntil{};
        uint64_t unreported = 0;
        Clock::time_point lastReport{};
        bool reported = false;
    };
    void Prune(Clock::time_point now);

    const Now m_now;
    std::mutex m_mutex; // guards m_entries
    std::unordered_map<std::string, Entry> m_entries;
};

} // namespace zentrova
