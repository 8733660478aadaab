/*
 * Counts wrong passwords per address under one mutex. Failure counts them within a window and
 * starts a block at the kMaxFailures-th. Check refuses while a block lasts and batches the
 * refusals it reports. Prune keeps the map within kMaxAddresses, dropping expired entries first.
 */
#include "shared/AddressLimiter.h"

#include <algorithm>

namespace zentrova {

AddressLimiter::AddressLimiter(Now now) : m_now(std::move(now)) {}

AddressLimiter::Verdict AddressLimiter::Check(const std::string& address) {
    const auto now = m_now();
    std::lock_guard lock(m_mutex);
    auto it = m_entries.find(address);
    // An unknown address or an expired block costs one lookup and gives an unrefused verdict; the
    // entry stays in the map.
    if (it == m_entries.end() || now >= it->second.blockedUntil)
        return {};
    Entry& e = it->second;
    ++e.unreported;
    Verdict v{true, 0};
    // The first refusal reports, and after that at most one per kWindow, with the count since the
    // last report. Example: refusals at 0 s, 10 s and 20 s of one block, then one at 130 s in a
    // later block, report 1, 0, 0 and 3.
    if (!e.reported || now - e.lastReport >= kWindow) {
        v.refusalsToReport = e.unreported;
        e.unreported = 0;
        e.lastReport = now;
        e.reported = true;
    }
    return v;
}

bool AddressLimiter::Failure(const std::string& address) {
    const auto now = m_now();
    std::lock_guard lock(m_mutex);
    // Pruning runs only when a new address would enter a full map.
    if (m_entries.size() >= kMaxAddresses && !m_entries.contains(address))
        Prune(now);
    Entry& e = m_entries[address];
    // Failures during a block are not counted, so they never lengthen a block.
    if (now < e.blockedUntil)
        return false;
    if (e.failures == 0 || now - e.windowStart >= kWindow) {
        e.failures = 0;
        e.windowStart = now;
    }
    if (++e.failures < kMaxFailures)
        return false;
    // The count restarts, so the next block again needs kMaxFailures failures after this one ends.
    e.failures = 0;
    e.blockedUntil = now + kBlock;
    return true;
}

void AddressLimiter::Prune(Clock::time_point now) {
    std::erase_if(m_entries, [&](const auto& kv) {
        const Entry& e = kv.second;
        return now >= e.blockedUntil && (e.failures == 0 || now - e.windowStart >= kWindow);
    });
    if (m_entries.size() < kMaxAddresses)
        return;
    // Still full of live entries: forget the one whose activity is oldest, so memory stays bounded.
    auto oldest = std::min_element(m_entries.begin(), m_entries.end(), [](const auto& a, const auto& b) {
        // An entry's last activity is the later of its window start and its block end.
        return std::max(a.second.windowStart, a.second.blockedUntil) <
               std::max(b.second.windowStart, b.second.blockedUntil);
    });
    m_entries.erase(oldest);
}

} // namespace zentrova
