#pragma once
// A serial port on termios.
#include "shared/SerialTransport.h"
#include "shared/Sleeper.h"

#include <mutex>
#include <string>

namespace zentrova {

class SerialPort : public SerialTransport {
public:
    explicit SerialPort(Sleeper& sleeper);
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    bool Open(const std::string& device, int baud) override;
    bool IsOpen() const override;
    void Close() override;
    void SetBaudRate(int baud) override;
    SerialExchange WriteWaitRead(const uint8_t* writeBuf, int writeCount, uint8_t* readBuf, int readCount,
                                 int waitMs) override;
    int ReadAvailable(uint8_t* buf, int maxCount) override;
    int BytesAvailable() override;
    void FlushInput() override;
    SerialWait WaitReadable(int timeoutMs) override;

    static constexpr int kCompletionWaitMs = 1000;

private:
    bool ApplySettings(int fd, int baud);

    Sleeper& m_sleeper;
    // Re-entrant, as the receive path may run a device operation while it holds the port.
    mutable std::recursive_mutex m_mutex; // guards m_fd, m_baud and every read and write
    int m_fd = -1;
    int m_baud = 2400;
};

// The device of a port name: COMn through [ComPorts] of the configuration file, else
// /dev/ttyS(n-1); a path is taken as it is.
std::string ResolveComPort(const std::string& portName, const std::string& settingFile);

} // namespace zentrova
