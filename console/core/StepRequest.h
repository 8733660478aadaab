#pragma once
// The step request of a ">>" button: the command goes out once; when that succeeds the display
// waits ("Ждите...") and the same command (same CmdId) is sent again every 500 ms, at most 21
// times, until the agent reports it executed. The machine holds no timer and no socket: the window
// drives it with a 500 ms timer and the answers of its worker, and passes the time in, so tests run
// it without waiting.
#include "shared/Records.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace zentrova::console {

class StepRequest {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    static constexpr int kRepeats = 21;
    static constexpr std::chrono::milliseconds kPause{500};
    static constexpr int kPauseCode = 30;

    enum class Phase { Idle, FirstInFlight, Waiting, RepeatInFlight, Done };
    enum class Outcome { Running, FirstFailed, Executed, NotExecuted };

    // Starts a step for a command code; returns the record to send first.
    TUpsCommand Begin(int code, int32_t cmdId);
    // The first send's result; Running means the display now waits.
    Outcome OnFirstResult(bool ok, TimePoint now);
    // True when a repeat is due at now; the caller then sends Command() and reports OnRepeatResult.
    bool Due(TimePoint now);
    Outcome OnRepeatResult(bool ok, const TUpsCommand& answer, TimePoint now);

    Phase State() const { return m_phase; }
    bool Running() const { return m_phase != Phase::Idle && m_phase != Phase::Done; }
    const TUpsCommand& Command() const { return m_command; }
    int Repeats() const { return m_repeats; }
    // After Executed: the new value, whole, within 0 ... 65535.
    int Value() const { return m_value; }

    // The agent's rParam as the new value: nearest integer within 0 ... 65535 (the pause code's −1 is
    // 0), what the 16-bit fields hold; nothing for NaN (not a value at all).
    static std::optional<int> ValueOf(double rParam);

private:
    Phase m_phase = Phase::Idle;
    TUpsCommand m_command{};
    int m_repeats = 0;
    int m_value = 0;
    TimePoint m_nextSend{};
};

} // namespace zentrova::console
