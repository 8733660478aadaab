// The model report: its address, and that it reaches a server only when a base address is set.
#include "configurator/core/ModelReport.h"
#include "configurator/core/ServiceGuard.h"

#include "tests/configurator/unit/SearchFakes.h"
#include "tests/support/TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

namespace zentrova::tessbar {
namespace {

// The cases show that a blank or all-space base gives an empty address and that a trailing slash
// on the base is not doubled. Spaces become "+", and "&", "=" and "/" become %26, %3D and %2F.
// Each UTF-8 byte of Cyrillic text is percent-encoded on its own, while "_", "." and "~" pass
// through unchanged.
TEST(ModelReportTest, AddressEncodesTheNameFormStyle) {
    struct Case {
        const char* base;
        const char* model;
        const char* url;
    } cases[] = {
        {"", "Vestra-XR 1500", ""},
        {"  ", "x", ""},
        {"http://h", "Vestra-XR 1500", "http://h/zentrova/scripts/addups.php?UpsModel=Vestra-XR+1500"},
        {"http://h/", "a&b=c/d", "http://h/zentrova/scripts/addups.php?UpsModel=a%26b%3Dc%2Fd"},
        {"http://h", "ИБП_1.0~", "http://h/zentrova/scripts/addups.php?UpsModel=%D0%98%D0%91%D0%9F_1.0~"},
    };
    // Streaming the model into the expectation names the failing case in the test output.
    for (const auto& c : cases)
        EXPECT_EQ(ModelReportUrl(c.base, c.model), c.url) << c.model;
}

// One HTTP request received on a loopback port, answered with 200.
class OneShotServer {
public:
    // The address is zeroed, so it binds with port 0 and the kernel picks a free loopback port.
    // getsockname reads that port back so tests can build the base address. listen runs here, so a
    // connection made before Receive waits in the backlog of 4.
    OneShotServer() {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        listen(m_fd, 4);
    }
    // Only the listening socket is held; each accepted connection is closed inside Receive.
    ~OneShotServer() { close(m_fd); }
    // The request line, or empty when none came within the time.
    std::string Receive(int timeoutMs) {
        // A timeout of 0 checks once without waiting, which is how a test asserts that no
        // connection is pending.
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return {};
        int c = accept(m_fd, nullptr, nullptr);
        std::string req;
        char buf[1024];
        // Reading stops at the blank line that ends the headers, or when the peer closes or read
        // fails; any body is ignored.
        while (req.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = read(c, buf, sizeof buf);
            if (n <= 0)
                break;
            req.append(buf, static_cast<size_t>(n));
        }
        // The reply sets Content-Length, so the client can tell the answer is complete before the
        // socket closes.
        const char* answer = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
        [[maybe_unused]] ssize_t w = write(c, answer, strlen(answer));
        close(c);
        // Only the request line is returned; if no CRLF arrived, find gives npos and the whole
        // received text is returned.
        return req.substr(0, req.find("\r\n"));
    }
    int port = 0;

private:
    int m_fd = -1;
};

// The inner block ends the reporter before the server, which is declared first and so is destroyed
// last.
TEST(ModelReportTest, ReportReachesALocalServer) {
    OneShotServer server;
    {
        ModelReporter reporter("http://127.0.0.1:" + std::to_string(server.port));
        reporter.Report("Vestra-XR 1500");
        // Receive waits up to 10 s for the connection after Report has returned.
        EXPECT_EQ(server.Receive(10000), "GET /zentrova/scripts/addups.php?UpsModel=Vestra-XR+1500 HTTP/1.1");
    }
}

TEST(ModelReportTest, NothingIsSentWithoutABaseAddress) {
    OneShotServer server;
    {
        ModelReporter reporter("");
        reporter.Report("Vestra-XR 1500");
    } // the reporter has ended everything it started
    // Everything the reporter started has ended by this point, so one non-waiting check is enough
    // to show no connection was made.
    EXPECT_EQ(server.Receive(0), "");
}

// The expected calls show that each StopService stops again, even when already stopped. A second
// StartService does nothing. Leaving the scope after a stop starts the service once more.
TEST(ServiceGuardTest, StopsOnRequestAndStartsOnceOnEveryWayOut) {
    test::RecordingService service;
    {
        ServiceGuard guard(service);
        guard.StopService();
        guard.StopService(); // the search stops it again
        guard.StartService();
        guard.StartService(); // a second start does nothing
        guard.StopService();
    } // leaving starts it again
    EXPECT_EQ(service.Calls(), (std::vector<std::string>{"stop Harvola", "stop Harvola", "start Harvola",
                                                         "stop Harvola", "start Harvola"}));
}

} // namespace
} // namespace zentrova::tessbar

#include "configurator/core/AccessRights.h"

namespace zentrova::tessbar {
namespace {

// The group name is assumed not to exist, so control of the service is expected only when running
// as root. A path under /proc cannot be written, so the warning must name the path, the usermod
// command for that group, and root.
TEST(AccessRightsTest, WarningSaysWhatToDo) {
    zentrova::test::TempProgramFolder folder;
    AccessRights ok = CheckAccessRights(folder.DataPath("Tessbar.ini"), "no-such-group-zentrova");
    EXPECT_TRUE(ok.canWriteConfig);
    EXPECT_EQ(ok.canControlService, geteuid() == 0);
    AccessRights denied = CheckAccessRights("/proc/nowhere/Tessbar.ini", "no-such-group-zentrova");
    EXPECT_FALSE(denied.canWriteConfig);
    EXPECT_NE(denied.warning.find("/proc/nowhere/Tessbar.ini"), std::string::npos);
    EXPECT_NE(denied.warning.find("usermod -aG no-such-group-zentrova"), std::string::npos);
    EXPECT_NE(denied.warning.find("root"), std::string::npos);
}

} // namespace
} // namespace zentrova::tessbar
