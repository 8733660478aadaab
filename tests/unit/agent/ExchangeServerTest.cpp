/*
 * Tests the agent's TCP exchange server and the ConnectedHosts list it uses to decide which
 * connections are logged. CheckRequest is driven directly with packets built by Request, whose CRC
 * is a Crc64 over the first SizeData bytes of Data. The fixture's dispatcher flips the first data
 * byte, so an answer can be told from the request it answers. The TCP tests start the server on a
 * free loopback port, exchange whole packets through raw sockets and read answers with a poll
 * timeout. Connection threads are counted by name in /proc, and a fake clock drives the lockout
 * after wrong passwords.
 */
#include "agent/ExchangeServer.h"
#include "agent/ConnectedHosts.h"
#include "shared/AcPassHash.h"
#include "shared/Crc64.h"

#include "tests/support/TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace zentrova {
namespace {

TEST(ConnectedHostsTest, EachAddressIsNewOnceAndTheLastPlaceIsReused) {
    ConnectedHosts hosts;
    EXPECT_TRUE(hosts.IsNewIPConnect("10.0.0.1"));
    EXPECT_FALSE(hosts.IsNewIPConnect("10.0.0.1"));
    for (int i = 2; i <= 254; ++i)
        EXPECT_TRUE(hosts.IsNewIPConnect("10.0.0." + std::to_string(i)));
    EXPECT_TRUE(hosts.IsNewIPConnect("10.0.1.1"));   // replaces the 254th
    EXPECT_TRUE(hosts.IsNewIPConnect("10.0.1.2"));   // and replaces it again
    EXPECT_TRUE(hosts.IsNewIPConnect("10.0.1.1"));   // so the 255th is new again
    EXPECT_TRUE(hosts.IsNewIPConnect("10.0.0.254")); // the old 254th was replaced
    EXPECT_FALSE(hosts.IsNewIPConnect("10.0.0.253"));
}

class ExchangeServerTest : public testing::Test {
protected:
    // The dispatcher counts calls and XORs Data[0] with 0xFF, so a request's 0x11 comes back as
    // 0xEE. The log hook records each row as importance, subject and description joined by '|'.
    ExchangeServerTest()
        : server(AcPassHash("secret"), hosts,
                 {[this](TExchData& p) {
                      ++dispatched;
                      p.Data[0] ^= 0xFF;
                  },
                  [this](const std::string& s, const std::string& d, int i) {
                      logged.push_back(std::to_string(i) + "|" + s + "|" + d);
                  }}) {}

    // The CRC covers only the first size bytes of Data, so a test may alter bytes beyond them
    // without invalidating the packet. Version 15 is the one the server accepts in these tests.
    static TExchData Request(const std::string& storedPass, int32_t size = 148) {
        TExchData p{};
        p.PacketID = 4711;
        p.PacketVersion = 15;
        p.Command = 2;
        p.AcPass.Store(storedPass);
        p.SizeData = size;
        p.Data[0] = 0x11;
        p.CRC = Crc64(p.Data, static_cast<size_t>(size));
        return p;
    }

    ConnectedHosts hosts;
    int dispatched = 0;
    std::vector<std::string> logged;
    ExchangeServer server;
};

TEST_F(ExchangeServerTest, ChecksAreChecksumVersionPasswordInThatOrder) {
    TExchData p = Request(AcPassHash("secret"));
    p.CRC ^= 1;
    EXPECT_FALSE(server.CheckRequest(p, "10.0.0.1"));
    EXPECT_TRUE(logged.empty()); // a damaged request leaves no trace

    p = Request(AcPassHash("secret"));
    p.SizeData = 421; // beyond the data area: refused like a wrong checksum
    EXPECT_FALSE(server.CheckRequest(p, "10.0.0.1"));
    p.SizeData = -1;
    EXPECT_FALSE(server.CheckRequest(p, "10.0.0.1"));
    EXPECT_TRUE(logged.empty());

    p = Request(AcPassHash("secret"));
    p.PacketVersion = 14;
    EXPECT_FALSE(server.CheckRequest(p, "10.0.0.2"));
    EXPECT_FALSE(server.CheckRequest(Request(AcPassHash("wrong")), "10.0.0.3"));
    EXPECT_FALSE(server.CheckRequest(Request(AcPassHash("wrong")), "10.0.0.3"));
    // An empty password field is refused when the server stores a non-empty hash.
    EXPECT_FALSE(server.CheckRequest(Request(""), "10.0.0.4"));
    EXPECT_TRUE(server.CheckRequest(Request(AcPassHash("secret")), "10.0.0.3")); // known host: no row
    EXPECT_TRUE(server.CheckRequest(Request(AcPassHash("secret")), "10.0.0.5"));
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "3|Версии службы Zentrova и клиента на хосте 10.0.0.2 не совпадают|",
                          "3|Отклонена попытка подключения к службе Zentrova с хоста 10.0.0.3|Неверный пароль.",
                          "3|Отклонена попытка подключения к службе Zentrova с хоста 10.0.0.4|Неверный пароль.",
                          "2|Выполнено подключение к службе Zentrova с хоста 10.0.0.5|",
                      }));
}

TEST_F(ExchangeServerTest, ASizeOfZeroCarriesTheEmptyChecksum) {
    TExchData p = Request(AcPassHash("secret"), 0);
    // The checksum of zero bytes, as computed by Crc64, is all ones.
    EXPECT_EQ(p.CRC, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_TRUE(server.CheckRequest(p, "10.0.0.1"));
    p.Data[5] = 0x77; // beyond SizeData: not covered
    EXPECT_TRUE(server.CheckRequest(p, "10.0.0.1"));
}

// The stored password here is empty rather than a hash: an empty AcPass field matches it, and any
// non-empty field is refused.
TEST(ExchangeServerPasswordTest, AnEmptyStoredPasswordAcceptsAnEmptyField) {
    ConnectedHosts hosts;
    ExchangeServer server("", hosts, {[](TExchData&) {}, [](const std::string&, const std::string&, int) {}});
    TExchData p{};
    p.PacketVersion = 15;
    p.CRC = Crc64(nullptr, 0);
    EXPECT_TRUE(server.CheckRequest(p, "127.0.0.1"));
    p.AcPass.Store("X");
    EXPECT_FALSE(server.CheckRequest(p, "127.0.0.1"));
}

// Returns a socket connected to the loopback port, or -1; the caller must close it.
int Connect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// TCP may deliver a packet in pieces, so this loops until a whole TExchData has arrived. It
// returns false when a wait exceeds timeoutMs, or when read reports end of file or an error.
bool ReadAnswer(int fd, TExchData& answer, int timeoutMs) {
    size_t got = 0;
    while (got < sizeof answer) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0)
            return false;
        ssize_t n = read(fd, reinterpret_cast<uint8_t*>(&answer) + got, sizeof answer - got);
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

TEST_F(ExchangeServerTest, AnswersOverTcpAndStaysOpenAfterARejectedRequest) {
    int port = test::FreeTcpPort();
    ASSERT_TRUE(server.Start("127.0.0.1", port));
    int fd = Connect(port);
    ASSERT_GE(fd, 0);
    // The wrong-password packet gets no reply but leaves the connection open, so the good one sent
    // next on the same socket gives the first answer read.
    TExchData bad = Request(AcPassHash("wrong"));
    ASSERT_EQ(write(fd, &bad, sizeof bad), static_cast<ssize_t>(sizeof bad));
    TExchData good = Request(AcPassHash("secret"));
    ASSERT_EQ(write(fd, &good, sizeof good), static_cast<ssize_t>(sizeof good));
    TExchData answer{};
    ASSERT_TRUE(ReadAnswer(fd, answer, 5000)); // only the good request is answered
    EXPECT_EQ(answer.PacketID, 4711);
    EXPECT_EQ(answer.Data[0], 0xEE);
    // The answer keeps the request's size of 148 and carries a checksum over it.
    EXPECT_EQ(answer.CRC, Crc64(answer.Data, 148));
    EXPECT_EQ(dispatched, 1);

    // A client that sends half a packet holds only its own connection.
    int half = Connect(port);
    // 100 bytes of a packet are left unfinished on a second socket; the first socket must still be
    // answered.
    ASSERT_EQ(write(half, &good, 100), 100);
    ASSERT_EQ(write(fd, &good, sizeof good), static_cast<ssize_t>(sizeof good));
    EXPECT_TRUE(ReadAnswer(fd, answer, 5000));

    server.Stop();
    EXPECT_EQ(server.ConnectionCount(), 0u);
    // After Stop the server holds no connections, and the client sees end of file instead of an
    // answer.
    EXPECT_FALSE(ReadAnswer(fd, answer, 2000)); // closed by the stop
    close(fd);
    close(half);
}

// The names of this process's threads, as /proc shows them.
std::vector<std::string> ThreadNames() {
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name))
            names.push_back(name);
    }
    return names;
}

// Counts threads named "conn-idle", the name a connection thread carries while it waits for the
// next connection.
size_t IdleConnectionThreads() {
    auto names = ThreadNames();
    return static_cast<size_t>(std::count(names.begin(), names.end(), "conn-idle"));
}

TEST_F(ExchangeServerTest, AFinishedConnectionsThreadServesTheNextAndStopEndsTheIdleOnes) {
    int port = test::FreeTcpPort();
    ASSERT_TRUE(server.Start("127.0.0.1", port));
    const TExchData good = Request(AcPassHash("secret"));
    // True only if the whole packet was written and the dispatcher's answer (0x11 flipped to 0xEE)
    // came back in time.
    auto exchange = [&](int fd) {
        TExchData answer{};
        return write(fd, &good, sizeof good) == static_cast<ssize_t>(sizeof good) && ReadAnswer(fd, answer, 10000) &&
               answer.Data[0] == 0xEE;
    };

    int fd = Connect(port);
    ASSERT_TRUE(exchange(fd));
    close(fd);
    // A thread turns idle asynchronously after the client closes, so the count is polled until it
    // settles.
    ASSERT_TRUE(test::WaitFor([] { return IdleConnectionThreads() == 1; }));
    const size_t threads = ThreadNames().size();
    for (int i = 0; i < 3; ++i) { // one after another: the same thread each time
        fd = Connect(port);
        ASSERT_TRUE(exchange(fd));
        // The process's thread total stays the same during each later connection, so the idle
        // thread is reused rather than a new one started.
        EXPECT_EQ(ThreadNames().size(), threads);
        close(fd);
        ASSERT_TRUE(test::WaitFor([] { return IdleConnectionThreads() == 1; }));
    }

    // More at once than may wait idle: each is served, and only so many wait afterwards.
    std::vector<int> many;
    // kMaxIdleThreads + 4 connections open at once need more threads than may wait idle. After
    // they close, the extra threads end and exactly kMaxIdleThreads stay idle.
    for (size_t i = 0; i < ExchangeServer::kMaxIdleThreads + 4; ++i) {
        many.push_back(Connect(port));
        ASSERT_GE(many.back(), 0);
    }
    for (int c : many)
        EXPECT_TRUE(exchange(c));
    for (int c : many)
        close(c);
    ASSERT_TRUE(test::WaitFor([] { return IdleConnectionThreads() == ExchangeServer::kMaxIdleThreads; }));
    EXPECT_TRUE(test::WaitFor([&] { return server.ConnectionCount() == 0; }));

    server.Stop();
    EXPECT_TRUE(test::WaitFor([] { return IdleConnectionThreads() == 0; })); // the stop woke them to leave
    // The same port is bound again after Stop.
    ASSERT_TRUE(server.Start("127.0.0.1", port)); // and a server started again serves as before
    fd = Connect(port);
    EXPECT_TRUE(exchange(fd));
    close(fd);
    server.Stop();
}

TEST_F(ExchangeServerTest, APortOutOfRangeOrTakenIsRefused) {
    // Port 0 and port 70000 are both refused, as is a port another server already holds.
    EXPECT_FALSE(server.Start("127.0.0.1", 0));
    EXPECT_FALSE(server.Start("127.0.0.1", 70000));
    int port = test::FreeTcpPort();
    ConnectedHosts otherHosts;
    ExchangeServer other("", otherHosts, {[](TExchData&) {}, [](const std::string&, const std::string&, int) {}});
    ASSERT_TRUE(other.Start("127.0.0.1", port));
    EXPECT_FALSE(server.Start("127.0.0.1", port));
    EXPECT_FALSE(server.Start("203.0.113.9", test::FreeTcpPort())); // not an address of this machine
}

TEST(ExchangeServerWrongPasswordTest, AnAddressGuessingIsAnsweredNothingForAMinuteOthersNeverWait) {
    ConnectedHosts hosts;
    AddressLimiter::Clock::time_point now{};
    int dispatched = 0;
    ExchangeServer server(AcPassHash("secret"), hosts,
                          {[&](TExchData&) { ++dispatched; }, [](const std::string&, const std::string&, int) {}},
                          [&] { return now; });
    auto request = [](const std::string& password) {
        TExchData p{};
        p.PacketVersion = 15;
        p.AcPass.Store(password);
        p.CRC = Crc64(nullptr, 0);
        return p;
    };
    TExchData junk = request(AcPassHash("secret"));
    junk.CRC ^= 1;
    for (int i = 0; i < 20; ++i) // junk never counts
        EXPECT_FALSE(server.CheckRequest(junk, "10.0.0.1"));
    EXPECT_TRUE(server.CheckRequest(request(AcPassHash("secret")), "10.0.0.1"));
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(server.CheckRequest(request(AcPassHash("guess" + std::to_string(i))), "10.0.0.1"));
    EXPECT_FALSE(server.CheckRequest(request(AcPassHash("secret")), "10.0.0.1")); // right, but blocked
    EXPECT_TRUE(server.CheckRequest(request(AcPassHash("secret")), "10.0.0.2"));
    now += std::chrono::seconds(59);
    EXPECT_FALSE(server.CheckRequest(request(AcPassHash("secret")), "10.0.0.1"));
    now += std::chrono::seconds(1);
    EXPECT_TRUE(server.CheckRequest(request(AcPassHash("secret")), "10.0.0.1"));
}

} // namespace
} // namespace zentrova
