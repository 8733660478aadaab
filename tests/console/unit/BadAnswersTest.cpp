// The console's poll against agents that misbehave: garbage, half a packet, the wrong version, no
// answer at all. Each gives its row a clear text and the pass ends in bounded time.
#include "console/core/PollPass.h"

#include "shared/ExchangeClient.h"

#include "tests/console/FakeAgentServer.h"
#include "tests/support/TestSupport.h"

#include <chrono>

#include <gtest/gtest.h>

namespace zentrova::console {
namespace {

using test::FakeAgentServer;
using namespace std::chrono_literals;

struct BadCase {
    const char* name;
    FakeAgentServer::Mode mode;
    const char* text;
};

class BadAnswerTest : public testing::TestWithParam<BadCase> {};

TEST_P(BadAnswerTest, TheRowSaysWhyAndTheGoodAgentIsStillRead) {
    FakeAgentServer server;
    ASSERT_TRUE(server.Start(2));
    server.SetMode(0, GetParam().mode);
    ExchangeClient client(200ms);
    PollPass pass;
    pass.SetEndpoints({{"127.0.0.1", server.Ports()[0], ""}, {"127.0.0.1", server.Ports()[1], ""}});
    std::vector<PollResult> results;
    auto start = std::chrono::steady_clock::now();
    pass.Run(
        [&](const SlotEndpoint& e, TUpsState& s, std::string& err) {
            return client.SrvExchange(e.Ip, e.IpPort, e.AcPass, err, kCmdGetUpsState, sizeof s, &s);
        },
        [] { return false; }, [&](const PollResult& r) { results.push_back(r); });
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_FALSE(results[0].Ok);
    EXPECT_EQ(results[0].ErrorText, GetParam().text);
    EXPECT_TRUE(results[1].Ok);
    EXPECT_TRUE(results[1].State.DataInUpsStateIsReady);
    EXPECT_EQ(results[1].State.UpsModel.Load(), "Fake UPS");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadAnswerTest,
    testing::Values(BadCase{"Garbage", FakeAgentServer::Mode::Garbage, ExchangeClient::kBadAnswerText},
                    BadCase{"HalfPacket", FakeAgentServer::Mode::HalfPacket, ExchangeClient::kBadAnswerText},
                    BadCase{"WrongVersion", FakeAgentServer::Mode::WrongVersion, ExchangeClient::kBadAnswerText},
                    BadCase{"Silent", FakeAgentServer::Mode::Silent, ExchangeClient::kBadAnswerText}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BadAnswer, NothingListeningGivesTheNoAgentText) {
    ExchangeClient client(200ms);
    TUpsState s{};
    std::string err;
    EXPECT_FALSE(client.SrvExchange("127.0.0.1", test::FreeTcpPort(), "", err, kCmdGetUpsState, sizeof s, &s));
    EXPECT_EQ(err, ExchangeClient::kNoAgentText);
}

} // namespace
} // namespace zentrova::console
