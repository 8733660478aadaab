// zentrova-web against clients nobody here wrote (Debian's headless chromium through selenium, a
// real Prometheus server and promtool), with two real agents on simulated UPSes, and against a
// table of hostile requests sent over raw sockets.
#include "tests/support/AgentLine.h"
#include "tests/support/TestSupport.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

namespace zentrova::test {
namespace {

using namespace std::chrono_literals;

// Everything the server sends until it closes or is silent for `quiet`.
std::string ReadAll(int fd, std::chrono::milliseconds quiet = 3000ms) {
    // The wait shortens to 300 ms once the header block has ended, so a keep-alive answer does not
    // cost the full 3 s. EOF, an error or silence returns what has arrived so far.
    std::string out;
    while (true) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0)
            return out;
        char buf[8192];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            return out;
        out.append(buf, static_cast<size_t>(n));
        // One answer is enough for the callers; stop once its headers and a short body are in.
        if (out.find("\r\n\r\n") != std::string::npos && out.size() > 12)
            quiet = 300ms;
    }
}

// One request on a fresh connection; the status code, or 0 when the server sent none.
int StatusOf(int port, const std::string& request, std::string* whole = nullptr) {
    // Returns 0 when the connection fails or the answer has no "HTTP/1.1 " status line. The code
    // sits at characters 9 to 11, so "HTTP/1.1 404 Not Found" yields 404.
    int fd = ConnectLoopback(port);
    if (fd < 0)
        return 0;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    const std::string answer = ReadAll(fd);
    ::close(fd);
    if (whole)
        *whole = answer;
    if (!answer.starts_with("HTTP/1.1 ") || answer.size() < 12)
        return 0;
    return std::atoi(answer.substr(9, 3).c_str());
}

// Returns the body after the first blank line, or an empty string if there is none. The status
// code is ignored.
std::string Get(int port, const std::string& path) {
    std::string answer;
    StatusOf(port, "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", &answer);
    const size_t body = answer.find("\r\n\r\n");
    return body == std::string::npos ? "" : answer.substr(body + 4);
}

// A stand-in agent that answers every request with bytes that are no packet.
class GarbageAgent {
public:
    // Binding port 0 on loopback lets the kernel choose a port, which getsockname reads back into
    // `port`.
    GarbageAgent() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        ::listen(m_fd, 8);
        // Each poll waits 100 ms, so m_stop is noticed within about that long. Clients are served
        // one at a time, and each receive is answered with 464 bytes that start with "garbage!".
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd p{m_fd, POLLIN, 0};
                if (::poll(&p, 1, 100) <= 0)
                    continue;
                int c = ::accept(m_fd, nullptr, nullptr);
                if (c < 0)
                    continue;
                char buf[464];
                while (!m_stop) {
                    pollfd q{c, POLLIN, 0};
                    if (::poll(&q, 1, 100) <= 0)
                        continue;
                    if (::recv(c, buf, sizeof buf, 0) <= 0)
                        break;
                    std::string junk(464, '\xA5');
                    junk.replace(0, 8, "garbage!");
                    ::send(c, junk.data(), junk.size(), MSG_NOSIGNAL);
                }
                ::close(c);
            }
        });
    }
    // The thread is joined before the listening socket is closed, so it never polls a closed
    // descriptor.
    ~GarbageAgent() {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    int port = 0;

private:
    // The listening socket is shared with the thread and closed only in the destructor.
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class WebGatewayTest : public testing::Test {
protected:
    // Each AgentLine gets its own folder, so the two simulators' files stay apart.
    WebGatewayTest() {
        std::filesystem::create_directories(folder.Path() + "/ups1");
        std::filesystem::create_directories(folder.Path() + "/ups2");
        webPort = FreeTcpPort();
    }

    // Line 1 "Server room" and line 2, named with markup, each an agent on a simulated UPS;
    // extra: more lines and [Web] keys.
    void Start(const std::string& extra = "", int lineCount = 2, bool agents = true,
               const std::vector<std::string>& webArgs = {}) {
        // With agents=false no simulator or agent starts and every line stays silent. A [Web]
        // section is added only when extra does not bring its own.
        if (agents) {
            ASSERT_TRUE(line1.StartUps()) << ups1.Process().Stderr();
            ASSERT_TRUE(line2.StartUps()) << ups2.Process().Stderr();
        }
        std::string ini = AgentLine::HarvolaSection(lineCount) + line1.Section("UPSName=Server room\n") +
                          line2.Section("UPSName=<img src=x onerror=alert(1)>\n") + extra;
        if (extra.find("[Web]") == std::string::npos)
            ini += "[Web]\nListen=127.0.0.1:" + std::to_string(webPort) + "\n";
        folder.WriteData("Tessbar.ini", ini);
        if (agents) {
            ASSERT_TRUE(line1.StartAgent(folder.Path()));
            ASSERT_TRUE(line2.StartAgent(folder.Path()));
        }
        ASSERT_TRUE(web.Start("zentrova-web", webArgs, folder.Path()));
        // The gateway is ready once /healthz answers. Agent data can take longer to arrive.
        ASSERT_TRUE(WaitFor([&] { return Get(webPort, "/healthz") == "ok\n"; }, 20s)) << web.Stderr();
        if (agents) {
            ASSERT_TRUE(WaitFor(
                [&] {
                    const std::string list = Get(webPort, "/api/v1/ups");
                    return list.find("\"line\":1,\"name\":\"Server room\",\"state\":\"online\"") != std::string::npos &&
                           list.find("\"line\":2,") != std::string::npos &&
                           list.find("\"state\":\"online\"", list.find("\"line\":2,")) != std::string::npos;
                },
                60s))
                << Get(webPort, "/api/v1/ups") << agent1.Stderr() << web.Stderr();
        }
    }

    TempProgramFolder folder;
    AgentLine line1{1, folder.Path() + "/ups1"}, line2{2, folder.Path() + "/ups2"};
    SimulatedUps &ups1 = line1.Ups(), &ups2 = line2.Ups();
    ChildProcess& agent1 = line1.Agent();
    ChildProcess web, prometheus;
    int webPort = 0;
};

TEST_F(WebGatewayTest, ChromiumSeesBothLinesAMainsFailureAndTheCharts) {
    Start();
    const std::string script = std::string(ZENTROVA_SOURCE_DIR) + "/tests/web/browser_check.py";
    const std::string env = "WEB_URL=http://127.0.0.1:" + std::to_string(webPort) + " UPS2_CONTROL=" + folder.Path() +
                            "/ups2/upssim.ctl AGENT2=127.0.0.1:" + std::to_string(line2.Port()) +
                            " ZENTROVACTL=" + ProgramPath("zentrovactl") + " HOME=" + folder.Path();
    CommandResult r =
        RunShell("cd " + folder.Path() + " && " + env + " timeout 240 /usr/bin/python3 " + script + " 2>&1");
    std::printf("%s", r.output.c_str());
    EXPECT_EQ(r.exitCode, 0) << r.output << web.Stderr();
    // "Ran 4 tests" in the output shows that all four browser checks ran, not just that the script
    // exited cleanly.
    EXPECT_NE(r.output.find("Ran 4 tests"), std::string::npos) << r.output;
}

TEST_F(WebGatewayTest, ATlsOnlyLinesHistoryAndLogComeOverTlsPinnedByTheAgentsCertificateFile) {
    Start("Tls=2\n"); // line 2 only; Start waits until the state of both arrived
    // Each record page is retried for up to 60 s until it answers 200.
    for (const char* path : {"/api/v1/ups/2/history", "/api/v1/ups/2/log"}) {
        std::string whole;
        EXPECT_TRUE(WaitFor(
            [&] {
                return StatusOf(webPort,
                                std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                                &whole) == 200;
            },
            60s))
            << path << "\n"
            << whole << web.Stderr();
    }
    // The agent saw no plain request: the records thread spoke TLS to it.
    EXPECT_EQ(line2.Agent().Stderr().find("plain connection"), std::string::npos) << line2.Agent().Stderr();
}

TEST_F(WebGatewayTest, PrometheusScrapesTheChargeAndPromtoolFindsNothingToSay) {
    Start();
    const std::string metrics = Get(webPort, "/metrics");
    WriteFileBytes(folder.Path() + "/metrics.txt", metrics);
    // promtool must exit 0 and print nothing, which means it has no warnings about the exposition
    // format.
    CommandResult lint = RunShell("promtool check metrics < " + folder.Path() + "/metrics.txt 2>&1");
    EXPECT_EQ(lint.exitCode, 0) << lint.output;
    EXPECT_EQ(lint.output, "") << metrics;
    EXPECT_NE(metrics.find("zentrova_data_age_seconds{ups=\"Server room\",line=\"1\"}"), std::string::npos) << metrics;

    // Prometheus scrapes the gateway every 2 s and keeps its data in the test folder.
    const int promPort = FreeTcpPort();
    const int intervalS = 2;
    const std::string dir = folder.Path() + "/prometheus";
    std::filesystem::create_directories(dir + "/data");
    WriteFileBytes(dir + "/prometheus.yml", "global:\n  scrape_interval: " + std::to_string(intervalS) +
                                                "s\nscrape_configs:\n  - job_name: zentrova\n    static_configs:\n"
                                                "      - targets: ['127.0.0.1:" +
                                                std::to_string(webPort) + "']\n");
    ASSERT_TRUE(prometheus.Start("/usr/bin/prometheus",
                                 {"--config.file=" + dir + "/prometheus.yml", "--storage.tsdb.path=" + dir + "/data",
                                  "--web.listen-address=127.0.0.1:" + std::to_string(promPort)},
                                 folder.Path()));
    const std::string query = "curl -sf 'http://127.0.0.1:" + std::to_string(promPort) +
                              "/api/v1/query?query=zentrova_battery_charge_percent%7Bline%3D%221%22%7D'";
    std::string answer;
    ASSERT_TRUE(WaitFor(
        [&] {
            answer = RunShell(query).output;
            // The JSON result ends its value pair with the value as a quoted string.
            return answer.find("\"100\"]") != std::string::npos;
        },
        60s))
        << answer << prometheus.Stderr();

    // Once Prometheus scrapes, a change of the simulator's charge reaches its query API within two
    // scrape intervals of the gateway having it (the agent reads the charge in its own cycle).
    ASSERT_EQ(ups1.Control("charge 73"), "OK charge=73.0");
    const std::string charge = "zentrova_battery_charge_percent{ups=\"Server room\",line=\"1\"} 73\n";
    ASSERT_TRUE(WaitFor([&] { return Get(webPort, "/metrics").find(charge) != std::string::npos; }, 30s));
    // The clock starts only once the gateway itself shows 73, so the agent's own reading cycle is
    // not counted.
    const auto atGateway = std::chrono::steady_clock::now();
    const bool scraped = WaitFor(
        [&] {
            answer = RunShell(query).output;
            return answer.find("\"73\"]") != std::string::npos;
        },
        30s);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - atGateway).count();
    std::printf("Prometheus had the new charge %.1f s after the gateway (scrape interval %d s)\n", seconds, intervalS);
    EXPECT_TRUE(scraped) << answer << prometheus.Stderr();
    // Two intervals, and one more second for a loaded machine to answer the query.
    EXPECT_LE(seconds, 2 * intervalS + 1.0);
    // Prometheus is stopped here so it does not keep scraping while the fixture tears down.
    prometheus.Signal(SIGTERM);
    prometheus.Wait(10s);
}

// Each entry has a name for the failure message, the raw request bytes and the expected status
// code.
struct BadRequest {
    const char* name;
    std::string request;
    int status;
};

TEST_F(WebGatewayTest, HostileRequestsGetTheirErrorsAndTheServerStaysUp) {
    GarbageAgent garbage;
    // Line 3: an agent that answers with bytes that are no packet.
    Start("[Ups3]\nComPort=COM9\nUPSserverIP=127.0.0.1\nUDPport=" + std::to_string(garbage.port) + "\n", 3, false,
          {"--idle-timeout", "2"});
    const std::string h = "Host: x\r\nConnection: close\r\n";
    // These build 101 headers and a single header of about 9000 bytes.
    std::string manyHeaders, bigHeader = "X-Big: " + std::string(9000, 'a') + "\r\n";
    for (int i = 0; i < 101; ++i)
        manyHeaders += "X-H" + std::to_string(i) + ": v\r\n";
    // The expected codes are 414 for an over-long request line, 431 for too many or too large
    // headers, 405 for methods other than GET and HEAD, 404 for every path that tries to leave the
    // served tree, and 200 for HEAD.
    const std::vector<BadRequest> table = {
        {"LongRequestLine", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n" + h + "\r\n", 414},
        {"LongQuery", "GET /?q=" + std::string(9000, 'a') + " HTTP/1.1\r\n" + h + "\r\n", 414},
        {"HundredAndOneHeaders", "GET / HTTP/1.1\r\n" + h + manyHeaders + "\r\n", 431},
        {"NineKilobyteHeader", "GET / HTTP/1.1\r\n" + h + bigHeader + "\r\n", 431},
        {"Post", "POST /api/v1/ups HTTP/1.1\r\n" + h + "Content-Length: 2\r\n\r\n{}", 405},
        {"Delete", "DELETE / HTTP/1.1\r\n" + h + "\r\n", 405},
        {"DotDot", "GET /../../etc/passwd HTTP/1.1\r\n" + h + "\r\n", 404},
        {"EncodedDotDot", "GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\n" + h + "\r\n", 404},
        {"EncodedSlash", "GET /static/..%2f..%2fetc%2fpasswd HTTP/1.1\r\n" + h + "\r\n", 404},
        {"DoubleSlash", "GET //etc/passwd HTTP/1.1\r\n" + h + "\r\n", 404},
        {"AbsoluteFile", "GET /static/%2fetc%2fpasswd HTTP/1.1\r\n" + h + "\r\n", 404},
        {"UnknownLine", "GET /api/v1/ups/99 HTTP/1.1\r\n" + h + "\r\n", 404},
        {"Head", "HEAD /api/v1/ups HTTP/1.1\r\n" + h + "\r\n", 200},
    };
    for (const auto& c : table) {
        std::string answer;
        EXPECT_EQ(StatusOf(webPort, c.request, &answer), c.status) << c.name << "\n" << answer.substr(0, 300);
        // A 404 answer must not contain anything that looks like the system password file.
        EXPECT_EQ(answer.find("root:"), std::string::npos) << c.name;
    }

    // A client that sends half a request and goes quiet is dropped after the idle time-out.
    int slow = ConnectLoopback(webPort);
    ASSERT_GE(slow, 0);
    ::send(slow, "GET / HTTP/1.1\r\nHost:", 21, MSG_NOSIGNAL);
    const auto sent = std::chrono::steady_clock::now();
    pollfd p{slow, POLLIN, 0};
    // The server closing the connection makes the socket readable. recv then returns 0, or an
    // error, rather than data.
    ASSERT_EQ(::poll(&p, 1, 30000), 1);
    char byte;
    EXPECT_LE(::recv(slow, &byte, 1, 0), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 20s);
    ::close(slow);

    // The line whose agent answers nonsense shows as silent, with no variables.
    ASSERT_TRUE(WaitFor([&] { return Get(webPort, "/api/v1/ups/3").find("\"agent_silent\"") != std::string::npos; }));
    EXPECT_EQ(Get(webPort, "/api/v1/ups/3").find("battery.charge"), std::string::npos);
    EXPECT_TRUE(web.Running());
}

TEST_F(WebGatewayTest, IdleConnectionsDoNotStopAGoodClient) {
    rlimit lim{};
    getrlimit(RLIMIT_NOFILE, &lim);
    // The soft limit is raised to 4096 where the hard limit allows, so 1000 sockets fit alongside
    // the process's own.
    lim.rlim_cur = std::max<rlim_t>(lim.rlim_cur, std::min<rlim_t>(lim.rlim_max, 4096));
    setrlimit(RLIMIT_NOFILE, &lim);
    // A 60 s idle time-out keeps every idle connection open for the whole test.
    Start("", 2, false, {"--idle-timeout", "60"});
    std::vector<int> idle;
    for (int i = 0; i < 1000; ++i) {
        int fd = ConnectLoopback(webPort);
        if (fd < 0)
            break;
        idle.push_back(fd);
    }
    EXPECT_EQ(idle.size(), 1000u);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(Get(webPort, "/healthz"), "ok\n") << i;
    EXPECT_EQ(Get(webPort, "/api/v1/ups").substr(0, 10), "[{\"line\":1");
    for (int fd : idle)
        ::close(fd);
}

TEST_F(WebGatewayTest, LoginsOverPlainHttpStayOnLoopback) {
    const std::string users = folder.Path() + "/web.users";
    CommandResult added =
        RunShell("printf 'pa55\\n' | " + ProgramPath("zentrovactl") + " nut-user add ops --users " + users + " 2>&1");
    ASSERT_EQ(added.exitCode, 0) << added.output;
    // The second Listen address is not local to this machine. The gateway notes that on stderr and
    // keeps serving loopback.
    Start("[Web]\nListen=127.0.0.1:" + std::to_string(webPort) + " 192.0.2.1:" + std::to_string(webPort) +
              "\nUsers=" + users + "\nAllowAnonymousRead=0\n",
          2, false);
    // The note is written once the loopback address already answers.
    EXPECT_TRUE(WaitFor([&] { return web.Stderr().find("not listening on 192.0.2.1") != std::string::npos; }))
        << web.Stderr();
    // With anonymous reads off, a request without credentials gets 401.
    EXPECT_EQ(StatusOf(webPort, "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"), 401);
    EXPECT_EQ(StatusOf(webPort, "GET / HTTP/1.1\r\nHost: x\r\nAuthorization: Basic b3BzOndyb25n\r\n"
                                "Connection: close\r\n\r\n"),
              401); // ops:wrong
    EXPECT_EQ(StatusOf(webPort, "GET /api/v1/ups HTTP/1.1\r\nHost: x\r\nAuthorization: Basic b3BzOnBhNTU=\r\n"
                                "Connection: close\r\n\r\n"),
              200); // ops:pa55
}

TEST_F(WebGatewayTest, HttpsWithCertificateAndKey) {
    const std::string cert = folder.Path() + "/web.crt", key = folder.Path() + "/web.key";
    CommandResult made = RunShell("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -keyout " +
                                  key + " -out " + cert + " 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const std::string port = std::to_string(webPort);
    folder.WriteData("Tessbar.ini", "[Harvola]\nLineCount=1\n[Ups1]\nComPort=COM9\nUPSserverIP=127.0.0.1\nUDPport=" +
                                        std::to_string(FreeTcpPort()) + "\n[Web]\nListen=127.0.0.1:" + port +
                                        "\nCertificate=" + cert + "\nKey=" + key + "\n");
    ASSERT_TRUE(web.Start("zentrova-web", {}, folder.Path()));
    const std::string https = "curl -s --cacert " + cert + " https://127.0.0.1:" + port;
    // curl checks the server against this certificate, so a successful answer means real verified
    // TLS.
    ASSERT_TRUE(WaitFor([&] { return RunShell(https + "/healthz").output == "ok\n"; }, 20s)) << web.Stderr();
    EXPECT_NE(RunShell(https + "/api/v1/ups").output.find("\"agent_silent\""), std::string::npos);
    EXPECT_NE(Get(webPort, "/healthz"), "ok\n"); // plain HTTP is not answered on the TLS port
}

} // namespace
} // namespace zentrova::test
