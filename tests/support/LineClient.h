#pragma once
// A TCP client of our servers on 127.0.0.1 that speak in lines (the NUT bridge; an HTTP server's
// status line), optionally from a chosen loopback address so one test can be several clients.
// Every read waits with a bound.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace zentrova::test {

class LineClient {
public:
    // from: a source address such as "127.0.0.2"; the system's choice when null.
    explicit LineClient(int port, const char* from = nullptr);
    ~LineClient();
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    bool Connected() const { return m_fd >= 0; }
    // All the bytes, or false.
    bool Send(const std::string& bytes);
    // Without waiting: the bytes the socket takes now.
    size_t SendWhatFits(const std::string& bytes);
    // One line without its LF; nothing after the time-out or at the end of the connection.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // One line out, one line back.
    std::optional<std::string> Ask(const std::string& line);
    // NUT: the answer to LOGIN after USERNAME and PASSWORD were taken.
    std::optional<std::string> Login(const std::string& user, const std::string& password, const std::string& ups);

private:
    int m_fd = -1;
    std::string m_buffer;
};

} // namespace zentrova::test
