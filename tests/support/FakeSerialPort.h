#pragma once
// A scripted serial line: answers by request byte, records every byte written with the fake time
// of its write, and plays the port's failures (time-outs, system errors, a device that cannot be
// opened). Bytes the UPS sends on its own can be injected between exchanges; like the real port,
// an answer is whatever is pending when the exchange reads, at most the reader's capacity, and the
// rest stays for the plain read.
#include "shared/SerialTransport.h"
#include "tests/support/FakeSleeper.h"

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zentrova::test {

class FakeSerialPort : public SerialTransport {
public:
    enum class Fault {
        WriteTimeout, // nothing leaves the port; the exchange still waits and reports the time-out
        ReadTimeout,  // the request goes out, the answer stays pending, the exchange reports the time-out
        WriteError,   // the system refuses the write: "Write error"
        ReadError,    // the request goes out, the system refuses the read: "Read error"
    };

    struct WrittenByte {
        uint8_t byte;
        int64_t atMs; // fake time when the exchange started
    };

    // Given the request byte, the bytes the UPS sends back.
    using Responder = std::function<std::string(uint8_t request)>;

    explicit FakeSerialPort(FakeSleeper& sleeper) : m_sleeper(sleeper) {}

    // Successive answers to a request byte; the last one repeats. A byte without answers gets none.
    void Answer(uint8_t request, std::vector<std::string> answers);
    // Takes precedence over the answers set with Answer. It runs with the port's state locked, so it
    // must not call back into the port.
    void SetResponder(Responder responder);
    // The next `times` exchanges fail this way; error is the system's code for the two errors.
    void FailNext(Fault fault, int times = 1, int error = EIO);
    void FailOpen(bool fail);
    // Bytes arriving on the line by themselves.
    void Inject(const std::string& bytes);

    std::vector<WrittenByte> Written() const;
    std::string WrittenText() const;
    void ClearWritten();
    std::vector<std::string> OpenedDevices() const;
    int CloseCount() const;
    int Baud() const;
    int Pending() const;

    bool Open(const std::string& device, int baud) override;
    bool IsOpen() const override;
    void Close() override;
    void SetBaudRate(int baud) override;
    SerialExchange WriteWaitRead(const uint8_t* writeBuf, int writeCount, uint8_t* readBuf, int readCount,
                                 int waitMs) override;
    int ReadAvailable(uint8_t* buf, int maxCount) override;
    int BytesAvailable() override;
    SerialWait WaitReadable(int timeoutMs) override;

private:
    struct ScriptedFault {
        Fault fault;
        int error;
    };

    std::string AnswerFor(uint8_t request);
    void AppendPending(const std::string& bytes);

    FakeSleeper& m_sleeper;
    // Held for a whole exchange and around every read, as the real port does, so the receive
    // thread cannot take bytes from the middle of an exchange.
    mutable std::recursive_mutex m_portMutex;
    mutable std::mutex m_mutex; // guards everything below
    std::condition_variable m_arrived;
    std::map<uint8_t, std::deque<std::string>> m_answers;
    Responder m_responder;
    std::deque<ScriptedFault> m_faults;
    bool m_failOpen = false;
    bool m_open = false;
    int m_baud = 0;
    int m_closeCount = 0;
    std::vector<std::string> m_openedDevices;
    std::vector<WrittenByte> m_written;
    std::string m_pending;
};

} // namespace zentrova::test
