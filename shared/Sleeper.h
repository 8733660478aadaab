#pragma once
// The protocol's and the protective sequences' fixed pauses go through this, so tests can run
// those rules without waiting.
#include <chrono>
#include <thread>

namespace zentrova {

class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual void SleepMs(int ms) {
        if (ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

} // namespace zentrova
