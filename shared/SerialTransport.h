#pragma once
// A serial line as the UPS drivers use it: a fixed-delay write-wait-read exchange and a plain read
// of whatever has arrived, both under one re-entrant lock that covers a whole exchange. The real
// port is SerialPort; tests plug in a scripted one.
#include <cstdint>
#include <string>

namespace zentrova {

struct SerialExchange {
    int count = 0;                 // bytes read
    bool timedOut = false;         // the write or the read did not complete within 1000 ms
    const char* failure = nullptr; // "Write error" or "Read error" when the system refused
    int error = 0;                 // the system's error code with a failure
};

enum class SerialWait { Timeout, Readable, Hangup };

class SerialTransport {
public:
    virtual ~SerialTransport() = default;

    // Opens the device with 8N1, raw, no flow control, DTR and RTS inactive, exclusively.
    virtual bool Open(const std::string& device, int baud) = 0;
    virtual bool IsOpen() const = 0;
    virtual void Close() = 0;
    virtual void SetBaudRate(int baud) = 0;

    virtual SerialExchange WriteWaitRead(const uint8_t* writeBuf, int writeCount, uint8_t* readBuf, int readCount,
                                         int waitMs) = 0;
    // Reads at most maxCount bytes that are already there; never waits for more.
    virtual int ReadAvailable(uint8_t* buf, int maxCount) = 0;
    virtual int BytesAvailable() = 0;
    // Drops whatever has arrived and not been read: noise, or an answer that came too late, would
    // otherwise be taken as the start of the next answer.
    virtual void FlushInput() {
        uint8_t drop[256];
        for (int i = 0; i < 64 && ReadAvailable(drop, static_cast<int>(sizeof drop)) > 0; ++i) {
        }
    }
    // Waits until bytes arrive, the device hangs up, or the time-out passes.
    virtual SerialWait WaitReadable(int timeoutMs) = 0;
};

} // namespace zentrova
