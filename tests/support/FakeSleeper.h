#pragma once
// A sleeper for tests of the protocol's timing: a pause advances a fake clock at once and is
// recorded, so a sequence of requests and pauses runs without waiting and can be checked exactly.
#include "shared/Sleeper.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace zentrova::test {

class FakeSleeper : public Sleeper {
public:
    void SleepMs(int ms) override {
        std::lock_guard lock(m_mutex);
        m_pauses.push_back(ms);
        if (ms > 0)
            m_nowMs += ms;
    }

    int64_t NowMs() const {
        std::lock_guard lock(m_mutex);
        return m_nowMs;
    }

    std::vector<int> Pauses() const {
        std::lock_guard lock(m_mutex);
        return m_pauses;
    }

    void ClearPauses() {
        std::lock_guard lock(m_mutex);
        m_pauses.clear();
    }

private:
    // The driver's thread and the serial receive thread may both pause.
    mutable std::mutex m_mutex; // guards m_nowMs and m_pauses
    int64_t m_nowMs = 0;
    std::vector<int> m_pauses;
};

} // namespace zentrova::test
