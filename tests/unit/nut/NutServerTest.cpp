// The bridge's server on 127.0.0.1 with a backend whose password check waits for the test: a check
// never holds up other clients, a full queue of checks refuses at once, and an address guessing
// passwords is refused without a check for a minute (the clock is the test's).
#include "nut/NutServer.h"

#include "tests/support/LineClient.h"
#include "tests/support/TestSupport.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

namespace zentrova::nut {
namespace {

using namespace std::chrono_literals;

// Test backend with one UPS, "ups1", whose snapshot is status OL. CheckUser blocks while open is
// false, and it counts blocked and finished checks so the tests can see a check in progress. Only
// the name "mon" with the password "right" passes.
class GatedBackend : public NutBackend {
public:
    std::vector<std::pair<std::string, std::string>> Upses() const override { return {{"ups1", "Room"}}; }
    std::shared_ptr<const LineSnapshot> Snapshot(const std::string& ups) const override {
        return ups == "ups1" ? std::make_shared<LineSnapshot>(LineSnapshot{true, {{"ups.status", "OL"}}}) : nullptr;
    }
    // waiting is raised and announced before the wait, so WaitForWaiting sees the check arrive
    // while it is still held. checks is raised only after release, so Checks() counts finished
    // checks only.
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

    // notify_all wakes both the checks blocked in CheckUser and any WaitForWaiting caller.
    void SetOpen(bool on) {
        std::lock_guard lock(mutex);
        open = on;
        changed.notify_all();
    }
    // Needs exactly n blocked checks, not at least n. It gives up after 10 s and returns false, so
    // an ASSERT fails instead of the test hanging.
    bool WaitForWaiting(int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return waiting == n; });
    }
    int Checks() const {
        std::lock_guard lock(mutex);
        return checks;
    }

    // These members are mutable because CheckUser is a const override that must still update them.
    mutable std::mutex mutex; // guards open, waiting, checks
    mutable std::condition_variable changed;
    bool open = true;
    mutable int waiting = 0;
    mutable int checks = 0;
};

class NutServerTest : public testing::Test {
protected:
    // Port 0 lets the system pick a free port, which BoundPort then reads back. Run occupies its
    // own thread until TearDown calls Stop.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server.Listen({{"127.0.0.1", 0}}, error)) << error;
        port = server.BoundPort();
        thread = std::thread([this] { server.Run(); });
    }
    void TearDown() override {
        // The gate opens first so that any check still held in CheckUser can return before the
        // server is stopped and joined.
        backend.SetOpen(true);
        server.Stop();
        thread.join();
    }

    // backend and seconds are declared before server, so both exist before server is built from
    // them and outlive it.
    GatedBackend backend;
    std::atomic<int64_t> seconds{0};
    // The server's clock is the zero time_point plus seconds. Setting seconds to 60 moves every
    // later reading a minute past time zero.
    NutServer server{backend, [this] { return AddressLimiter::Clock::time_point{} + std::chrono::seconds(seconds); }};
    int port = 0;
    std::thread thread;
};

// The guesser's check is held, and the reader must still get its answer meanwhile. Once released,
// the guesser gets OK for USERNAME, OK for PASSWORD, then ERR ACCESS-DENIED because "guess" is
// wrong.
TEST_F(NutServerTest, AClientIsServedWhileAPasswordIsBeingChecked) {
    backend.SetOpen(false);
    test::LineClient guesser(port, "127.0.0.2");
    guesser.Send("USERNAME mon\nPASSWORD guess\nLOGIN ups1\n");
    ASSERT_TRUE(backend.WaitForWaiting(1));
    test::LineClient reader(port, "127.0.0.1");
    reader.Send("GET VAR ups1 ups.status\n");
    EXPECT_EQ(reader.ReadLine(), "VAR ups1 ups.status \"OL\"");
    backend.SetOpen(true);
    EXPECT_EQ(guesser.ReadLine(), "OK");
    EXPECT_EQ(guesser.ReadLine(), "OK");
    EXPECT_EQ(guesser.ReadLine(), "ERR ACCESS-DENIED");
}

// Only the right password is sent here, so no address collects failures. Any refusal must
// therefore come from the full queue.
TEST_F(NutServerTest, AFullQueueOfChecksIsRefusedAtOnce) {
    backend.SetOpen(false);
    std::vector<std::unique_ptr<test::LineClient>> waiting;
    auto add = [&](size_t n) {
        for (size_t i = 0; i < n; ++i) {
            waiting.push_back(std::make_unique<test::LineClient>(port, "127.0.0.2"));
            waiting.back()->Send("USERNAME mon\nPASSWORD right\nLOGIN ups1\n");
        }
    };
    // The workers first, so that the queue holds exactly its bound.
    add(NutServer::kCheckWorkers);
    // Each worker is now blocked in CheckUser. The clients added next can only wait in the queue.
    ASSERT_TRUE(backend.WaitForWaiting(static_cast<int>(NutServer::kCheckWorkers)));
    add(NutServer::kMaxQueuedChecks);
    ASSERT_TRUE(test::WaitFor([&] { return server.QueuedChecks() == NutServer::kMaxQueuedChecks; }))
        << server.QueuedChecks();
    // A third address is used so that the retry below shows the queue refusal left no failure on
    // it.
    test::LineClient late(port, "127.0.0.3");
    EXPECT_EQ(late.Login("mon", "right", "ups1"), "ERR ACCESS-DENIED");
    backend.SetOpen(true);
    for (auto& c : waiting) {
        // These two discarded lines are the OK replies to USERNAME and PASSWORD.
        c->ReadLine();
        c->ReadLine();
        EXPECT_EQ(c->ReadLine(), "OK");
    }
    test::LineClient again(port, "127.0.0.3"); // refused only that once
    EXPECT_EQ(again.Login("mon", "right", "ups1"), "OK");
}

// The gate stays open, so each wrong login is checked at once and counted as a failure at clock
// time zero.
TEST_F(NutServerTest, AnAddressGuessingIsRefusedWithoutACheckForAMinute) {
    for (int i = 0; i < AddressLimiter::kMaxFailures; ++i) {
        test::LineClient guess(port, "127.0.0.2");
        EXPECT_EQ(guess.Login("mon", "wrong" + std::to_string(i), "ups1"), "ERR ACCESS-DENIED");
    }
    // Taken after the failures, so an unchanged count below proves the next refusal never reached
    // CheckUser.
    const int checks = backend.Checks();
    {
        test::LineClient right(port, "127.0.0.2");
        EXPECT_EQ(right.Login("mon", "right", "ups1"), "ERR ACCESS-DENIED");
    }
    EXPECT_EQ(backend.Checks(), checks); // refused without hashing
    test::LineClient other(port, "127.0.0.1");
    EXPECT_EQ(other.Login("mon", "right", "ups1"), "OK");
    // Every failure happened at time zero, so 60 s later the one-minute block has ended for
    // 127.0.0.2.
    seconds = 60;
    test::LineClient later(port, "127.0.0.2");
    EXPECT_EQ(later.Login("mon", "right", "ups1"), "OK");
}

} // namespace
} // namespace zentrova::nut
