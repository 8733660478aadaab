/*
 * Implements a scripted serial port on two locks: m_portMutex spans a whole exchange or read, and
 * m_mutex guards the state. WriteWaitRead takes one queued fault and records the written bytes. It
 * turns them into answers that join m_pending, advances the fake clock and then reads from
 * m_pending. Inject feeds m_pending from outside, and ReadAvailable and WaitReadable drain it or
 * wait on it. Exchanges and reads only work after Open.
 */
#include "tests/support/FakeSerialPort.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

namespace zentrova::test {

void FakeSerialPort::Answer(uint8_t request, std::vector<std::string> answers) {
    std::lock_guard lock(m_mutex);
    // Replaces any earlier answers for this byte; an empty vector leaves the byte unanswered.
    m_answers[request] = std::deque<std::string>(answers.begin(), answers.end());
}

void FakeSerialPort::SetResponder(Responder responder) {
    std::lock_guard lock(m_mutex);
    m_responder = std::move(responder);
}

void FakeSerialPort::FailNext(Fault fault, int times, int error) {
    std::lock_guard lock(m_mutex);
    // Queues one entry per exchange to fail, so times of zero or less queues nothing.
    for (int i = 0; i < times; ++i)
        m_faults.push_back({fault, error});
}

void FakeSerialPort::FailOpen(bool fail) {
    std::lock_guard lock(m_mutex);
    m_failOpen = fail;
}

void FakeSerialPort::Inject(const std::string& bytes) {
    AppendPending(bytes);
}

void FakeSerialPort::AppendPending(const std::string& bytes) {
    // Empty input returns without waking WaitReadable for nothing.
    if (bytes.empty())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_pending += bytes;
    }
    // Notified after the lock is released, so a woken waiter can take m_mutex at once.
    m_arrived.notify_all();
}

std::vector<FakeSerialPort::WrittenByte> FakeSerialPort::Written() const {
    std::lock_guard lock(m_mutex);
    return m_written;
}

std::string FakeSerialPort::WrittenText() const {
    std::lock_guard lock(m_mutex);
    std::string text;
    for (const WrittenByte& w : m_written)
        text += static_cast<char>(w.byte);
    return text;
}

void FakeSerialPort::ClearWritten() {
    std::lock_guard lock(m_mutex);
    m_written.clear();
}

std::vector<std::string> FakeSerialPort::OpenedDevices() const {
    std::lock_guard lock(m_mutex);
    return m_openedDevices;
}

int FakeSerialPort::CloseCount() const {
    std::lock_guard lock(m_mutex);
    return m_closeCount;
}

int FakeSerialPort::Baud() const {
    std::lock_guard lock(m_mutex);
    return m_baud;
}

int FakeSerialPort::Pending() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_pending.size());
}

bool FakeSerialPort::Open(const std::string& device, int baud) {
    // Every method that takes both locks takes the port lock first and the state lock second.
    std::lock_guard port(m_portMutex);
    std::lock_guard lock(m_mutex);
    // A second Open keeps the first baud and adds no device to m_openedDevices.
    if (m_open)
        return true;
    if (m_failOpen)
        return false;
    m_open = true;
    m_baud = baud;
    m_openedDevices.push_back(device);
    return true;
}

bool FakeSerialPort::IsOpen() const {
    std::lock_guard lock(m_mutex);
    return m_open;
}

void FakeSerialPort::Close() {
    std::lock_guard port(m_portMutex);
    std::lock_guard lock(m_mutex);
    if (!m_open)
        return;
    m_open = false;
    ++m_closeCount;
    // Bytes pending or injected before Close are lost, and no waiter is notified.
    m_pending.clear(); // closing purges the driver's queues
}

void FakeSerialPort::SetBaudRate(int baud) {
    std::lock_guard port(m_portMutex);
    std::lock_guard lock(m_mutex);
    m_baud = baud;
}

std::string FakeSerialPort::AnswerFor(uint8_t request) {
    // Called with m_mutex held. A responder bypasses the queues entirely. With Answer('Q',
    // {"A","B"}) the answers are "A", then "B", then "B" again on every later call.
    if (m_responder)
        return m_responder(request);
    auto it = m_answers.find(request);
    if (it == m_answers.end() || it->second.empty())
        return {};
    std::string answer = it->second.front();
    if (it->second.size() > 1)
        it->second.pop_front();
    return answer;
}

SerialExchange FakeSerialPort::WriteWaitRead(const uint8_t* writeBuf, int writeCount, uint8_t* readBuf, int readCount,
                                             int waitMs) {
    std::lock_guard port(m_portMutex);
    SerialExchange x;
    std::optional<ScriptedFault> fault;
    std::string answer;
    {
        std::lock_guard lock(m_mutex);
        if (!m_open) {
            x.failure = "Write error";
            x.error = EBADF;
            return x;
        }
        // Exactly one queued fault is used per exchange, whatever its kind.
        if (!m_faults.empty()) {
            fault = m_faults.front();
            m_faults.pop_front();
        }
        if (fault && fault->fault == Fault::WriteError) {
            x.failure = "Write error";
            x.error = fault->error;
            return x;
        }
        // WriteTimeout records nothing and queues no answer. ReadTimeout and ReadError record the
        // bytes and queue their answers.
        if (!fault || fault->fault != Fault::WriteTimeout) {
            int64_t now = m_sleeper.NowMs();
            for (int i = 0; i < writeCount; ++i) {
                m_written.push_back({writeBuf[i], now});
                answer += AnswerFor(writeBuf[i]);
            }
        }
    }
    // Called outside m_mutex because AppendPending locks it itself and then notifies.
    AppendPending(answer);

    // The port lock stays held through the wait, so a ReadAvailable on another thread cannot take
    // the answer first.
    m_sleeper.SleepMs(waitMs);

    if (fault && fault->fault == Fault::ReadError) {
        x.failure = "Read error";
        x.error = fault->error;
        return x;
    }
    // After a ReadTimeout the answer stays in m_pending for a later plain read.
    if (fault) { // either time-out: nothing is read
        x.timedOut = true;
        return x;
    }
    std::lock_guard lock(m_mutex);
    // With 10 bytes pending and readCount 4, four are copied and six remain.
    x.count = std::min(readCount, static_cast<int>(m_pending.size()));
    std::memcpy(readBuf, m_pending.data(), static_cast<size_t>(x.count));
    m_pending.erase(0, static_cast<size_t>(x.count));
    return x;
}

int FakeSerialPort::ReadAvailable(uint8_t* buf, int maxCount) {
    std::lock_guard port(m_portMutex);
    std::lock_guard lock(m_mutex);
    if (!m_open || maxCount <= 0)
        return 0;
    int n = std::min(maxCount, static_cast<int>(m_pending.size()));
    std::memcpy(buf, m_pending.data(), static_cast<size_t>(n));
    m_pending.erase(0, static_cast<size_t>(n));
    return n;
}

int FakeSerialPort::BytesAvailable() {
    std::lock_guard port(m_portMutex);
    std::lock_guard lock(m_mutex);
    return m_open ? static_cast<int>(m_pending.size()) : 0;
}

SerialWait FakeSerialPort::WaitReadable(int timeoutMs) {
    // Outside the port lock, as the real port waits: an exchange in progress consumes its answer.
    std::unique_lock lock(m_mutex);
    // If bytes are already pending, this returns Readable at once; spurious wakeups are filtered
    // out by the predicate.
    bool readable =
        m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_open && !m_pending.empty(); });
    return readable ? SerialWait::Readable : SerialWait::Timeout;
}

} // namespace zentrova::test
