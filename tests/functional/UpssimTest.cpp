// The UPS simulator as a program: its pseudo-terminal as a client opens it, its control socket,
// its byte log, and its clean end.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace zentrova::test {
namespace {

using namespace std::chrono_literals;

// This is how long each ReadUntil waits in total before returning what it has.
constexpr auto kAnswerTime = 5s;

// Bytes from fd until `expected` is among them or the time is up; everything read is returned.
std::string ReadUntil(int fd, const std::string& expected) {
    // The time left is recomputed on each pass. An empty poll loops back to recheck the deadline,
    // and EOF or a read error ends the loop early. Bytes that follow the expected text in the same
    // read are returned as well.
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + kAnswerTime;
    while (got.find(expected) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[256];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

// Opened the way the agent opens its port: no controlling terminal, raw, 2400 8N1.
int OpenPort(const std::string& path) {
    // O_NONBLOCK keeps open from waiting on modem lines, and O_NOCTTY keeps the pseudo-terminal
    // from becoming this process's controlling terminal.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        close(fd);
        return -1;
    }
    // Raw mode turns off echo and line editing, so "\r\n" and "!" arrive exactly as the simulator
    // sends them.
    cfmakeraw(&tio);
    cfsetispeed(&tio, B2400);
    cfsetospeed(&tio, B2400);
    // CLOCAL ignores modem status lines, and CREAD enables the receiver.
    tio.c_cflag |= CLOCAL | CREAD;
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class UpssimTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pseudo-terminal link, the control socket and the byte log all live in the test
        // folder.
        ASSERT_TRUE(m_upssim.Start("upssim", {"--link", m_link, "--control", m_controlPath, "--log-bytes", m_byteLog},
                                   m_folder.Path()));
        // Both paths appear only once the simulator is ready, so the port is not opened before the
        // link exists.
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(m_link) && std::filesystem::exists(m_controlPath); }))
            << m_upssim.Stderr();
        m_port = OpenPort(m_link);
        ASSERT_GE(m_port, 0) << std::strerror(errno);
    }

    void TearDown() override {
        if (m_port >= 0)
            close(m_port);
        if (m_control >= 0)
            close(m_control);
    }

    // The control connection is made on the first call and kept for the rest of the test. The
    // reply is read up to its newline, and any failure comes back as text the test compares
    // against.
    std::string Control(const std::string& command) {
        if (m_control < 0) {
            m_control = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, m_controlPath.c_str(), sizeof address.sun_path - 1);
            if (connect(m_control, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                return "connect failed: " + std::string(std::strerror(errno));
        }
        std::string line = command + "\n";
        if (send(m_control, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
            return "send failed";
        return ReadUntil(m_control, "\n");
    }

    // Each request is written whole, and its answer is read up to the "\r\n" that ends it.
    std::string Ask(const std::string& request) {
        if (write(m_port, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
            return "write failed";
        return ReadUntil(m_port, "\r\n");
    }

    TempProgramFolder m_folder;
    std::string m_link = m_folder.Path() + "/ups.tty";
    std::string m_controlPath = m_folder.Path() + "/upssim.sock";
    std::string m_byteLog = m_folder.Path() + "/bytes.log";
    ChildProcess m_upssim;
    int m_port = -1;
    int m_control = -1;
};

TEST_F(UpssimTest, AnswersOnThePtyAndSignalsMainsFailure) {
    // Only this byte is sent, and the answer ends with "\r\n".
    EXPECT_EQ(Ask("Y"), "SM\r\n");
    EXPECT_EQ(Control("mains off"), "OK mains=off\n");
    // The simulator sends "!" unprompted once mains is turned off.
    EXPECT_EQ(ReadUntil(m_port, "!"), "!");
    EXPECT_EQ(Ask("Q"), "10\r\n");
    // Unknown control commands get a reply starting with "ERR ".
    EXPECT_EQ(Control("bogus").substr(0, 4), "ERR ");
    std::string log = ReadFileBytes(m_byteLog);
    // Each log line holds the byte in hex and then as a character: 0x59 is 'Y' and 0x51 is 'Q'.
    EXPECT_NE(log.find(" 59 Y\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" 51 Q\n"), std::string::npos) << log;
}

// The agent closes and reopens its port after a lost link; the line must survive that.
TEST_F(UpssimTest, PortSurvivesReopeningAndTermRemovesTheLinks) {
    // Closing and reopening the link copies the agent's reconnect; the simulator must keep
    // answering on the new descriptor.
    close(m_port);
    m_port = OpenPort(m_link);
    ASSERT_GE(m_port, 0);
    EXPECT_EQ(Ask("Q"), "08\r\n");
    m_upssim.Signal(SIGTERM);
    std::optional<int> status = m_upssim.Wait(10s);
    ASSERT_TRUE(status.has_value());
    // SIGTERM must lead to a normal exit with status 0.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << m_upssim.Stderr();
    // symlink_status makes a dangling link still count as existing, so the check proves the link
    // itself was removed.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(m_link)));
    EXPECT_FALSE(std::filesystem::exists(m_controlPath));
}

} // namespace
} // namespace zentrova::test
