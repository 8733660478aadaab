// The bridge's server on 127.0.0.1 with a backend whose password check waits for the test: a check
// never holds up other clients, a full queue of checks refuses at once, and an address guessing
// passwords is refused without a check for a minute (the clock is the test's).
#include "nut/NutServer.h"

#include "tests/support/TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace zentrova::nut {
namespace {

using namespace std::chrono_literals;

class GatedBackend : public NutBackend {
public:
    std::vector<std::pair<std::string, std::string>> Upses() const override { return {{"ups1", "Room"}}; }
    std::shared_ptr<const LineSnapshot> Snapshot(const std::string& ups) const override {
        return ups == "ups1" ? std::make_shared<LineSnapshot>(LineSnapshot{true, {{"ups.status", "OL"}}}) : nullptr;
    }
    bool CheckUser(const std::string& name, const std::string& password) const override {
        std::unique_lock lock(mutex);
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
        --waiting;
        ++checks;
        return name == "mon" && password == "right";
    }
    bool AnonymousRead() const override { return true; }
    bool TlsConfigured() const override { return false; }
    std::vector<std::string> Logins(const std::string&) const override { return {}; }
    void AddLogin(const std::string&, const std::string&) override {}
    void RemoveLogin(const std::string&, const std::string&) override {}

    void SetOpen(bool on) {
        std::lock_guard lock(mutex);
        open = on;
        changed.notify_all();
    }
    bool WaitForWaiting(int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return waiting == n; });
    }
    int Checks() const {
        std::lock_guard lock(mutex);
        return checks;
    }

    mutable std::mutex mutex; // guards open, waiting, checks
    mutable std::condition_variable changed;
    bool open = true;
    mutable int waiting = 0;
    mutable int checks = 0;
};

// A client from a chosen loopback address, each answer waited for with a bound.
class Client {
public:
    Client(int port, const char* from) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, from, &a.sin_addr);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        a.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~Client() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    void Send(const std::string& lines) { ::send(m_fd, lines.data(), lines.size(), MSG_NOSIGNAL); }
    std::optional<std::string> Line(std::chrono::milliseconds timeout = 10s) {
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (true) {
            if (size_t lf = m_buffer.find('\n'); lf != std::string::npos) {
                std::string line = m_buffer.substr(0, lf);
                m_buffer.erase(0, lf + 1);
                return line;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd p{m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return std::nullopt;
            char buf[1024];
            ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0)
                return std::nullopt;
            m_buffer.append(buf, static_cast<size_t>(n));
        }
    }
    // The answer to LOGIN after USERNAME and PASSWORD.
    std::optional<std::string> Login(const std::string& password) {
        Send("USERNAME mon\nPASSWORD " + password + "\nLOGIN ups1\n");
        if (Line() != "OK" || Line() != "OK")
            return std::nullopt;
        return Line();
    }

private:
    int m_fd = -1;
    std::string m_buffer;
};

class NutServerTest : public testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server.Listen({{"127.0.0.1", 0}}, error)) << error;
        port = server.BoundPort();
        thread = std::thread([this] { server.Run(); });
    }
    void TearDown() override {
        backend.SetOpen(true);
        server.Stop();
        thread.join();
    }

    GatedBackend backend;
    std::atomic<int64_t> seconds{0};
    NutServer server{backend, [this] { return AddressLimiter::Clock::time_point{} + std::chrono::seconds(seconds); }};
    int port = 0;
    std::thread thread;
};

TEST_F(NutServerTest, AClientIsServedWhileAPasswordIsBeingChecked) {
    backend.SetOpen(false);
    Client guesser(port, "127.0.0.2");
    guesser.Send("USERNAME mon\nPASSWORD guess\nLOGIN ups1\n");
    ASSERT_TRUE(backend.WaitForWaiting(1));
    Client reader(port, "127.0.0.1");
    reader.Send("GET VAR ups1 ups.status\n");
    EXPECT_EQ(reader.Line(), "VAR ups1 ups.status \"OL\"");
    backend.SetOpen(true);
    EXPECT_EQ(guesser.Line(), "OK");
    EXPECT_EQ(guesser.Line(), "OK");
    EXPECT_EQ(guesser.Line(), "ERR ACCESS-DENIED");
}

TEST_F(NutServerTest, AFullQueueOfChecksIsRefusedAtOnce) {
    backend.SetOpen(false);
    std::vector<std::unique_ptr<Client>> waiting;
    auto add = [&](size_t n) {
        for (size_t i = 0; i < n; ++i) {
            waiting.push_back(std::make_unique<Client>(port, "127.0.0.2"));
            waiting.back()->Send("USERNAME mon\nPASSWORD right\nLOGIN ups1\n");
        }
    };
    // The workers first, so that the queue holds exactly its bound.
    add(NutServer::kCheckWorkers);
    ASSERT_TRUE(backend.WaitForWaiting(static_cast<int>(NutServer::kCheckWorkers)));
    add(NutServer::kMaxQueuedChecks);
    ASSERT_TRUE(test::WaitFor([&] { return server.QueuedChecks() == NutServer::kMaxQueuedChecks; }))
        << server.QueuedChecks();
    Client late(port, "127.0.0.3");
    EXPECT_EQ(late.Login("right"), "ERR ACCESS-DENIED");
    backend.SetOpen(true);
    for (auto& c : waiting) {
        c->Line();
        c->Line();
        EXPECT_EQ(c->Line(), "OK");
    }
    Client again(port, "127.0.0.3"); // refused only that once
    EXPECT_EQ(again.Login("right"), "OK");
}

TEST_F(NutServerTest, AnAddressGuessingIsRefusedWithoutACheckForAMinute) {
    for (int i = 0; i < AddressLimiter::kMaxFailures; ++i) {
        Client guess(port, "127.0.0.2");
        EXPECT_EQ(guess.Login("wrong" + std::to_string(i)), "ERR ACCESS-DENIED");
    }
    const int checks = backend.Checks();
    {
        Client right(port, "127.0.0.2");
        EXPECT_EQ(right.Login("right"), "ERR ACCESS-DENIED");
    }
    EXPECT_EQ(backend.Checks(), checks); // refused without hashing
    Client other(port, "127.0.0.1");
    EXPECT_EQ(other.Login("right"), "OK");
    seconds = 60;
    Client later(port, "127.0.0.2");
    EXPECT_EQ(later.Login("right"), "OK");
}

} // namespace
} // namespace zentrova::nut
