/*
 * Drives a serial device through termios for the UPS drivers. Open accepts only a character device
 * it can lock exclusively, then sets raw 8N1 at the chosen speed, drops DTR and RTS, and empties
 * both queues. WriteWaitRead writes a request against one 1000 ms deadline, sleeps the caller's
 * pause through the Sleeper, and keeps only the bytes already buffered. Each operation holds the
 * recursive mutex, except WaitReadable's poll.
 */
#include "shared/SerialPort.h"

#include "shared/TextUtils.h"
#include "shared/Tini.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace zentrova {
namespace {

// Any rate not listed, 2400 included, falls to B2400, so 4800 runs at 2400.
speed_t SpeedOf(int baud) {
    switch (baud) {
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 1200:
        return B1200;
    default:
        return B2400;
    }
}

int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Clamped at 0 once the deadline has passed; a negative value would make poll wait forever.
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

std::string ResolveComPort(const std::string& portName, const std::string& settingFile) {
    if (portName.find('/') != std::string::npos)
        return portName;
    std::string upper = UpperAscii(Trim(portName));
    int n = 0;
    // " com3 " becomes "COM3" with n = 3, which is taken from the COM3 entry of [ComPorts] or else
    // becomes /dev/ttyS2; "COM", "COM0" and "COMX" are returned as given.
    if (upper.size() > 3 && upper.starts_with("COM") && ParseInt(upper.substr(3), n) && n >= 1) {
        std::string mapped = Tini(settingFile).ReadString("ComPorts", "COM" + std::to_string(n), "");
        return mapped.empty() ? "/dev/ttyS" + std::to_string(n - 1) : mapped;
    }
    return portName;
}

SerialPort::SerialPort(Sleeper& sleeper) : m_sleeper(sleeper) {}

SerialPort::~SerialPort() {
    Close();
}

bool SerialPort::IsOpen() const {
    std::lock_guard lock(m_mutex);
    return m_fd >= 0;
}

void SerialPort::Close() {
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0) {
        tcflush(m_fd, TCIOFLUSH);
        ::close(m_fd);
        m_fd = -1;
    }
}

bool SerialPort::ApplySettings(int fd, int baud) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return false; // not a terminal
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK);
    // With VMIN and VTIME at 0 and O_NONBLOCK set, a read returns at once with whatever is
    // buffered, which WriteWaitRead and ReadAvailable rely on.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, SpeedOf(baud));
    cfsetospeed(&tio, SpeedOf(baud));
    return tcsetattr(fd, TCSANOW, &tio) == 0;
}

bool SerialPort::Open(const std::string& device, int baud) {
    std::lock_guard lock(m_mutex);
    // An open port is kept as it is, and the device and baud given now are ignored.
    if (m_fd >= 0)
        return true;
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // Exclusive: another program holding the port (our configuration utility, a terminal program
    // that locks it) makes the open fail rather than share the line.
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || flock(fd, LOCK_EX | LOCK_NB) != 0 || !ApplySettings(fd, baud)) {
        ::close(fd);
        return false;
    }
    // Refuses further opens of the device; the result is not checked.
    ioctl(fd, TIOCEXCL);
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIC, &lines); // not every device has modem lines (a pty has none)
    // Drops bytes queued before the port was ours, so they are not read as an answer.
    tcflush(fd, TCIOFLUSH);
    m_fd = fd;
    m_baud = baud;
    return true;
}

void SerialPort::SetBaudRate(int baud) {
    std::lock_guard lock(m_mutex);
    // The speed is stored even while the port is closed; a failed re-configuration is not
    // reported.
    m_baud = baud;
    if (m_fd >= 0)
        ApplySettings(m_fd, baud);
}

SerialExchange SerialPort::WriteWaitRead(const uint8_t* writeBuf, int writeCount, uint8_t* readBuf, int readCount,
                                         int waitMs) {
    std::lock_guard lock(m_mutex);
    SerialExchange x;
    if (m_fd < 0) {
        x.failure = "Write error";
        x.error = EBADF;
        return x;
    }
    // One deadline covers the whole write, however many partial writes it takes.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCompletionWaitMs);
    int written = 0;
    while (written < writeCount) {
        ssize_t n = ::write(m_fd, writeBuf + written, static_cast<size_t>(writeCount - written));
        if (n > 0) {
            written += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            x.failure = "Write error";
            x.error = errno;
            return x;
        }
        // When zero bytes are written or EAGAIN comes back, this waits for room in the output
        // queue, no longer than the deadline.
        pollfd p{m_fd, POLLOUT, 0};
        if (MillisecondsLeft(deadline) == 0 || poll(&p, 1, MillisecondsLeft(deadline)) <= 0) {
            x.timedOut = true;
            break;
        }
    }

    // The pause runs even after a timed-out write.
    m_sleeper.SleepMs(waitMs);

    // What arrived during the pause is the whole answer; a later byte belongs to the receive path.
    while (x.count < readCount) {
        ssize_t n = ::read(m_fd, readBuf + x.count, static_cast<size_t>(readCount - x.count));
        if (n > 0) {
            x.count += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            x.failure = "Read error";
            x.error = errno;
        }
        break;
    }
    // A timed-out write voids the answer: count becomes 0, though readBuf may hold bytes.
    if (x.timedOut)
        x.count = 0;
    return x;
}

int SerialPort::ReadAvailable(uint8_t* buf, int maxCount) {
    std::lock_guard lock(m_mutex);
    if (m_fd < 0 || maxCount <= 0)
        return 0;
    // An empty buffer and a read error both give 0.
    ssize_t n = ::read(m_fd, buf, static_cast<size_t>(maxCount));
    return n > 0 ? static_cast<int>(n) : 0;
}

void SerialPort::FlushInput() {
    std::lock_guard lock(m_mutex);
    if (m_fd >= 0)
        tcflush(m_fd, TCIFLUSH);
}

int SerialPort::BytesAvailable() {
    std::lock_guard lock(m_mutex);
    int n = 0;
    if (m_fd < 0 || ioctl(m_fd, FIONREAD, &n) != 0)
        return 0;
    return n;
}

SerialWait SerialPort::WaitReadable(int timeoutMs) {
    // fd is copied under the lock; with no port the whole time-out is slept, so a caller waiting
    // in a loop does not spin.
    int fd;
    {
        std::lock_guard lock(m_mutex);
        fd = m_fd;
    }
    if (fd < 0) {
        m_sleeper.SleepMs(timeoutMs);
        return SerialWait::Timeout;
    }
    // Waiting outside the lock: the exchange that holds it will consume what arrives.
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, timeoutMs);
    if (r <= 0)
        return SerialWait::Timeout;
    // An error or hang-up flag outranks readable data reported with it.
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
        return SerialWait::Hangup;
    return SerialWait::Readable;
}

} // namespace zentrova
