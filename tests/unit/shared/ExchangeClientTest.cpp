// The console side of the exchange against a small agent stand-in on 127.0.0.1 that answers
// correctly or in one of the ways an agent, a stranger or a broken network can.
#include "shared/ExchangeClient.h"
#include "shared/Crc64.h"
#include "shared/Platform.h"
#include "shared/ProgramFolder.h"
#include "shared/Tini.h"

#include "tests/support/TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace zentrova {
namespace {

using namespace std::chrono_literals;

// Listens on an ephemeral port and serves every connection on one thread.
class StandInAgent {
public:
    enum class Mode {
        Echo,          // a correct answer: every payload byte plus one
        EchoAndClose,  // a correct answer, then the connection closes (the agent restarted)
        GrownAnswer,   // a correct answer claiming all 420 bytes, more than the request had
        WrongPacketId, // an answer to some other request
        WrongCrc,      // the right answer, damaged on the way
        WrongVersion,  // an answer of another protocol version
        Silent,        // reads the request and says nothing, as for a refused password
        Close,         // closes the connection on receiving the request
    };

    StandInAgent() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(m_listen, 8) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        m_port = ntohs(addr.sin_port);
        if (::pipe(m_wake) != 0)
            throw std::runtime_error("pipe failed");
        m_thread = std::thread([this] { Serve(); });
    }
    ~StandInAgent() {
        ::write(m_wake[1], "x", 1);
        m_thread.join();
        for (int fd : {m_listen, m_wake[0], m_wake[1]})
            ::close(fd);
    }

    int Port() const { return m_port; }
    void SetMode(Mode mode) { m_mode.store(mode); }
    int Accepted() const { return m_accepted.load(); }
    int Closed() const { return m_closed.load(); }
    std::vector<TExchData> Received() const {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    void Serve() {
        std::vector<int> connections;
        while (true) {
            std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
            for (int c : connections)
                fds.push_back({c, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0)
                continue;
            if (fds[0].revents)
                break;
            if (fds[1].revents) {
                connections.push_back(::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC));
                ++m_accepted;
            }
            for (size_t i = 2; i < fds.size(); ++i) {
                if (fds[i].revents && !Answer(fds[i].fd)) {
                    ::close(fds[i].fd);
                    ++m_closed;
                    std::erase(connections, fds[i].fd);
                }
            }
        }
        for (int c : connections)
            ::close(c);
    }

    // False when the connection is to be closed.
    bool Answer(int fd) {
        TExchData p;
        if (::recv(fd, &p, sizeof p, MSG_WAITALL) != static_cast<ssize_t>(sizeof p))
            return false;
        {
            std::lock_guard lock(m_mutex);
            m_received.push_back(p);
        }
        Mode mode = m_mode.load();
        if (mode == Mode::Silent)
            return true;
        if (mode == Mode::Close)
            return false;
        for (int32_t i = 0; i < p.SizeData; ++i)
            ++p.Data[i];
        if (mode == Mode::GrownAnswer) {
            std::memset(p.Data + p.SizeData, 0xEE, sizeof p.Data - static_cast<size_t>(p.SizeData));
            p.SizeData = kMaxDataSize;
        }
        FinishAnswer(p);
        if (mode == Mode::WrongPacketId)
            ++p.PacketID;
        if (mode == Mode::WrongCrc)
            p.CRC ^= 1;
        if (mode == Mode::WrongVersion)
            p.PacketVersion = 14;
        ::send(fd, &p, sizeof p, MSG_NOSIGNAL);
        return mode != Mode::EchoAndClose;
    }

    int m_listen = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::atomic<Mode> m_mode{Mode::Echo};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_closed{0};
    mutable std::mutex m_mutex; // guards m_received
    std::vector<TExchData> m_received;
    std::thread m_thread;
};

using Mode = StandInAgent::Mode;

// A short read time-out keeps the silent cases quick; the stand-in answers at once otherwise.
class ExchangeClientTest : public testing::Test {
protected:
    bool Exchange(int port, std::vector<uint8_t>& payload, std::string& error, const std::string& pass = "") {
        return client.SrvExchange("127.0.0.1", port, pass, error, kCmdGetUpsState, static_cast<int32_t>(payload.size()),
                                  payload.data());
    }

    StandInAgent agent;
    ExchangeClient client{150ms};
};

TEST_F(ExchangeClientTest, AnAnswerComesBackIntoThePayloadAndTheRequestIsWellFormed) {
    std::vector<uint8_t> payload{1, 2, 3, 4, 5};
    std::string error = "stale";
    ASSERT_TRUE(Exchange(agent.Port(), payload, error, "0123456789ABCDEF-tail"));
    EXPECT_EQ(error, "");
    EXPECT_EQ(payload, (std::vector<uint8_t>{2, 3, 4, 5, 6}));

    auto received = agent.Received();
    ASSERT_EQ(received.size(), 1u);
    const TExchData& p = received[0];
    EXPECT_EQ(p.CRC, Crc64(std::vector<uint8_t>{1, 2, 3, 4, 5}.data(), 5));
    EXPECT_EQ(p.PacketVersion, 15);
    EXPECT_EQ(p.Command, kCmdGetUpsState);
    EXPECT_EQ(p.SizeData, 5);
    EXPECT_EQ(p.AcPass.Load(), "0123456789ABCDEF"); // cut to the field's 16 characters
    EXPECT_GE(p.PacketID, 0);
    EXPECT_LE(p.PacketID, 999'999);
}

TEST_F(ExchangeClientTest, AnAnswerLongerThanTheRequestFillsOnlyTheCallersBuffer) {
    agent.SetMode(Mode::GrownAnswer);
    uint8_t buffer[8] = {1, 2, 3, 4, 0x55, 0x55, 0x55, 0x55};
    std::string error;
    ASSERT_TRUE(client.SrvExchange("127.0.0.1", agent.Port(), "", error, kCmdGetUpsState, 4, buffer));
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 8), (std::vector<uint8_t>{2, 3, 4, 5, 0x55, 0x55, 0x55, 0x55}));
}

TEST_F(ExchangeClientTest, AnEmptyPayloadAndAnEmptyPasswordTravelAsSuch) {
    std::string error;
    ASSERT_TRUE(client.SrvExchange("127.0.0.1", agent.Port(), "", error, kCmdClearLog, 0, nullptr));
    auto received = agent.Received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].CRC, 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(received[0].SizeData, 0);
    EXPECT_EQ(received[0].AcPass.Length(), 0u);
}

TEST_F(ExchangeClientTest, NoAgentGivesTheFirstErrorText) {
    int port = 0;
    {
        StandInAgent gone; // a port that was just free and is closed again
        port = gone.Port();
    }
    std::vector<uint8_t> payload{7};
    std::string error;
    EXPECT_FALSE(Exchange(port, payload, error));
    EXPECT_EQ(error, ExchangeClient::kNoAgentText);
    EXPECT_EQ(payload, std::vector<uint8_t>{7});
}

// Every answer that is no valid answer fails with the second text; whether the connection survives
// depends on whether the stream can still be trusted.
struct BadAnswerCase {
    const char* name;
    Mode mode;
    bool reconnects;
};

class BadAnswerTest : public ExchangeClientTest, public testing::WithParamInterface<BadAnswerCase> {};

TEST_P(BadAnswerTest, FailsWithTheSecondTextAndRecoversOnTheNextRequest) {
    std::vector<uint8_t> payload{1, 2};
    std::string error;
    ASSERT_TRUE(Exchange(agent.Port(), payload, error));

    agent.SetMode(GetParam().mode);
    EXPECT_FALSE(Exchange(agent.Port(), payload, error));
    EXPECT_EQ(error, ExchangeClient::kBadAnswerText);

    agent.SetMode(Mode::Echo);
    EXPECT_TRUE(Exchange(agent.Port(), payload, error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(agent.Accepted(), GetParam().reconnects ? 2 : 1);
}

INSTANTIATE_TEST_SUITE_P(Answers, BadAnswerTest,
                         testing::Values(BadAnswerCase{"WrongPacketId", Mode::WrongPacketId, true},
                                         BadAnswerCase{"WrongCrc", Mode::WrongCrc, false},
                                         BadAnswerCase{"WrongVersion", Mode::WrongVersion, false},
                                         BadAnswerCase{"Silent", Mode::Silent, true},
                                         BadAnswerCase{"Closed", Mode::Close, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExchangeClientTest, OneConnectionPerEndpointRenewedWhenOnlyThePortChanges) {
    StandInAgent second;
    std::vector<uint8_t> payload{9};
    std::string error;
    for (int port : {agent.Port(), agent.Port(), second.Port(), second.Port(), agent.Port()})
        ASSERT_TRUE(Exchange(port, payload, error)) << error;
    EXPECT_EQ(agent.Accepted(), 2);
    EXPECT_EQ(second.Accepted(), 1);
    EXPECT_EQ(agent.Received().size(), 3u);
    EXPECT_EQ(second.Received().size(), 2u);
}

TEST_F(ExchangeClientTest, AConnectionTheAgentClosedIsRenewedWithoutAFailedRequest) {
    agent.SetMode(Mode::EchoAndClose);
    std::vector<uint8_t> payload{1};
    std::string error;
    ASSERT_TRUE(Exchange(agent.Port(), payload, error));
    ASSERT_TRUE(test::WaitFor([&] { return agent.Closed() == 1; }));
    agent.SetMode(Mode::Echo);
    EXPECT_TRUE(Exchange(agent.Port(), payload, error)) << error;
    EXPECT_EQ(agent.Accepted(), 2);
}

TEST_F(ExchangeClientTest, ExchangesOfTwoThreadsNeverInterleave) {
    constexpr int kRounds = 200;
    std::atomic<int> failures{0};
    auto worker = [&](uint8_t seed) {
        for (int i = 0; i < kRounds; ++i) {
            std::vector<uint8_t> payload(100, seed);
            std::string error;
            if (!Exchange(agent.Port(), payload, error) || payload != std::vector<uint8_t>(100, seed + 1))
                ++failures;
        }
    };
    std::thread a(worker, 10), b(worker, 20);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(agent.Accepted(), 1);
}

// Oversized payloads are a program error: a beep, no text, and nothing on the wire. The beep goes
// to a recording stand-in, never to the speaker.
TEST_F(ExchangeClientTest, APayloadOver420BytesBeepsAndSendsNothing) {
    test::TempProgramFolder folder;
    setenv(kProgramFolderVariable, folder.Path().c_str(), 1);
    std::string recorder = std::filesystem::path(ZENTROVA_TEST_TOOLS_DIR) / "record-call.sh";
    std::string record = folder.Path() + "/calls.txt";
    Tini(DataPath("Tessbar.ini"))
        .WriteString("Harvola", kBeepCommandKey, recorder + " " + record + " beep {freq} {ms}");

    std::vector<uint8_t> payload(421, 1);
    std::string error = "stale";
    EXPECT_FALSE(Exchange(agent.Port(), payload, error));
    unsetenv(kProgramFolderVariable);
    EXPECT_EQ(error, "");
    EXPECT_EQ(payload, std::vector<uint8_t>(421, 1));
    EXPECT_EQ(agent.Accepted(), 0);
    EXPECT_EQ(test::ReadFileBytes(record), "beep 900 100 | " + std::filesystem::current_path().string() + "\n");

    payload.resize(420);
    EXPECT_TRUE(Exchange(agent.Port(), payload, error)) << error;
}

// The pause a long transfer takes keeps the poller from the transfer's agent only, or from every
// agent when the transfer names none, and ends with the transfer.
TEST(ExchangeClientMonopoly, HoldsTheNamedAgentOrEveryAgentUntilItEnds) {
    ExchangeClient client;
    EXPECT_FALSE(client.MonopolyHolds("10.0.0.1", 7050));
    client.BeginMonopolyExchange("10.0.0.1", 7050);
    EXPECT_TRUE(client.MonopolyHolds("10.0.0.1", 7050));
    EXPECT_FALSE(client.MonopolyHolds("10.0.0.1", 7051));
    EXPECT_FALSE(client.MonopolyHolds("10.0.0.2", 7050));
    client.EndMonopolyExchange();
    EXPECT_FALSE(client.MonopolyHolds("10.0.0.1", 7050));
    client.BeginMonopolyExchange();
    EXPECT_TRUE(client.RunMonopolyExchange());
    EXPECT_TRUE(client.MonopolyHolds("10.0.0.2", 7051));
    client.EndMonopolyExchange();
    EXPECT_FALSE(client.MonopolyHolds("10.0.0.2", 7051));
}

} // namespace
} // namespace zentrova
