// The poller's connections against agents that misbehave on 127.0.0.1: garbage, half a packet,
// the wrong version, no answer at all, nothing listening, a host that never takes the connection.
// Each gives its row a clear text within its time-out while the good agent is still read, and a
// connection to an agent is kept between passes, one per agent.
#include "console/core/PollConnections.h"
#include "console/core/PollPass.h"

#include "shared/ExchangeClient.h"

#include "tests/console/FakeAgentServer.h"
#include "tests/console/FullBacklogListener.h"
#include "tests/support/TestSupport.h"

#include <chrono>
#include <optional>

#include <gtest/gtest.h>

namespace zentrova::console {
namespace {

using test::FakeAgentServer;
using namespace std::chrono_literals;

enum class Peer { Fake, NothingListening, FullBacklog };

struct BadCase {
    const char* name;
    Peer peer;
    FakeAgentServer::Mode mode;
    const char* text;
};

class BadAnswerTest : public testing::TestWithParam<BadCase> {};

TEST_P(BadAnswerTest, TheRowSaysWhyAndTheGoodAgentIsStillRead) {
    FakeAgentServer server;
    ASSERT_TRUE(server.Start(2));
    server.SetMode(0, GetParam().mode);
    test::FullBacklogListener hung;
    int badPort = server.Ports()[0];
    if (GetParam().peer == Peer::NothingListening)
        badPort = test::FreeTcpPort();
    if (GetParam().peer == Peer::FullBacklog) {
        ASSERT_TRUE(hung.Start());
        badPort = hung.Port();
    }
    PollConnections links(200ms);
    PollPass pass;
    pass.SetEndpoints({{"127.0.0.1", badPort, ""}, {"127.0.0.1", server.Ports()[1], ""}});
    std::vector<std::optional<PollResult>> results(3);
    PollPass::Controls controls;
    controls.done = [&](const PollResult& r) { results.at(static_cast<size_t>(r.Slot)) = r; };
    auto start = std::chrono::steady_clock::now();
    pass.Run(links, controls);
    // Far below the system's own connect time-out, which runs to minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    ASSERT_TRUE(results[1] && results[2]);
    EXPECT_FALSE(results[1]->Ok);
    EXPECT_EQ(results[1]->ErrorText, GetParam().text);
    EXPECT_TRUE(results[2]->Ok);
    EXPECT_TRUE(results[2]->State.DataInUpsStateIsReady);
    EXPECT_EQ(results[2]->State.UpsModel.Load(), "Fake UPS");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadAnswerTest,
    testing::Values(
        BadCase{"Garbage", Peer::Fake, FakeAgentServer::Mode::Garbage, ExchangeClient::kBadAnswerText},
        BadCase{"HalfPacket", Peer::Fake, FakeAgentServer::Mode::HalfPacket, ExchangeClient::kBadAnswerText},
        BadCase{"WrongVersion", Peer::Fake, FakeAgentServer::Mode::WrongVersion, ExchangeClient::kBadAnswerText},
        BadCase{"Silent", Peer::Fake, FakeAgentServer::Mode::Silent, ExchangeClient::kBadAnswerText},
        BadCase{"NothingListening", Peer::NothingListening, FakeAgentServer::Mode::Answer,
                ExchangeClient::kNoAgentText},
        BadCase{"HostNeverTakesTheConnection", Peer::FullBacklog, FakeAgentServer::Mode::Answer,
                ExchangeClient::kNoAgentText}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PollConnections, OneConnectionPerAgentKeptBetweenPassesAndRenewedAfterASilence) {
    FakeAgentServer server;
    ASSERT_TRUE(server.Start(2));
    server.SetMode(1, FakeAgentServer::Mode::Silent);
    PollConnections links(150ms);
    PollPass pass;
    // Two rows of the first agent (another password on the second), one of the silent one.
    pass.SetEndpoints({{"127.0.0.1", server.Ports()[0], ""},
                       {"127.0.0.1", server.Ports()[0], "0123456789ABCDEF"},
                       {"127.0.0.1", server.Ports()[1], ""}});
    int answered = 0;
    PollPass::Controls controls;
    controls.done = [&](const PollResult& r) { answered += r.Ok; };
    for (int p = 0; p < 5; ++p)
        pass.Run(links, controls);
    EXPECT_EQ(answered, 10);
    EXPECT_EQ(server.Requests(0), 10);
    EXPECT_EQ(server.Accepted(0), 1);
    // Asked on passes 1 and 5; a stream that timed out is closed, never used again.
    ASSERT_TRUE(test::WaitFor([&] { return server.Requests(1) == 2; }, 2s));
    EXPECT_EQ(server.Accepted(1), 2);
    EXPECT_EQ(server.MostOpen(0), 1);
    EXPECT_EQ(server.MostOpen(1), 1);
    EXPECT_EQ(links.OpenConnections(), 1);
    // A list without the first agent lets its connection go.
    links.KeepOnly({{"127.0.0.1", server.Ports()[1], ""}});
    EXPECT_EQ(links.OpenConnections(), 0);
}

} // namespace
} // namespace zentrova::console
