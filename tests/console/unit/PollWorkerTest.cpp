// The poller on its own thread against agents that hang: the window's requests, which go over
// ExchangeClient's connection, never wait for a pass, and closing ends a stuck pass at once.
#include "console/core/PollWorker.h"

#include "shared/ExchangeClient.h"

#include "tests/console/FakeAgentServer.h"
#include "tests/console/TestApplication.h"
#include "tests/support/TestSupport.h"

#include <chrono>

#include <gtest/gtest.h>

namespace zentrova::console {
namespace {

using test::FakeAgentServer;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(PollWorker, TheWindowsRequestsNeverWaitForHungAgentsAndClosingEndsAStuckPass) {
    test::TestApplication();
    constexpr int kHung = 20;
    FakeAgentServer server;
    ASSERT_TRUE(server.Start(kHung + 1));
    std::vector<SlotEndpoint> endpoints;
    for (int i = 0; i < kHung; ++i) {
        server.SetMode(static_cast<size_t>(i), FakeAgentServer::Mode::Silent);
        endpoints.push_back({"127.0.0.1", server.Ports()[static_cast<size_t>(i)], ""});
    }
    const int live = server.Ports()[kHung];
    endpoints.push_back({"127.0.0.1", live, ""});
    ExchangeClient client(3000ms);
    auto poller = std::make_unique<PollWorker>(client, 0, 2000);
    poller->SetReadTimeout(3000ms);
    poller->SetEndpoints(endpoints, 1);
    poller->Start();
    // The pass is under way and waits on every hung agent.
    ASSERT_TRUE(test::WaitFor(
        [&] {
            for (int i = 0; i < kHung; ++i)
                if (server.Requests(static_cast<size_t>(i)) == 0)
                    return false;
            return true;
        },
        5s));
    // A request of the window, as the request thread makes it: far less than one time-out.
    auto start = Clock::now();
    TUpsState state{};
    std::string error;
    EXPECT_TRUE(client.SrvExchange("127.0.0.1", live, "", error, kCmdGetUpsState, sizeof state, &state)) << error;
    EXPECT_LT(Clock::now() - start, 1000ms);
    start = Clock::now();
    poller->Stop();
    EXPECT_LT(Clock::now() - start, 1000ms);
}

} // namespace
} // namespace zentrova::console
