// The bridge's cache of one line against a small agent on 127.0.0.1 that can leave a request
// unanswered: a single lost answer never makes the line stale for NUT clients; an agent that says
// its link is lost, or stays silent for the stale time, does.
#include "shared/LineCache.h"

#include "shared/ExchData.h"
#include "shared/ExchangePayloads.h"

#include "tests/support/TestSupport.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

namespace zentrova {
namespace {

using namespace std::chrono_literals;
using test::WaitFor;

// Answers requests 2 and 4 like an agent on a ready UPS; dropNext closes the connection instead of
// answering the next state request, linkLost answers UPSReady 0, silent stops answering at all.
class TinyAgent {
public:
    TinyAgent() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 8);
        socklen_t len = sizeof a;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~TinyAgent() {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }

    int port = 0;
    std::atomic<bool> dropNext{false}, linkLost{false}, silent{false};
    std::atomic<int> stateAnswers{0};

private:
    void Run() {
        int conn = -1;
        while (!m_stop) {
            pollfd p[2] = {{m_listen, POLLIN, 0}, {conn, POLLIN, 0}};
            if (::poll(p, conn >= 0 ? 2 : 1, 50) <= 0)
                continue;
            if (p[0].revents & POLLIN) {
                if (conn >= 0)
                    ::close(conn);
                conn = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                continue;
            }
            TExchData packet;
            if (::recv(conn, &packet, sizeof packet, MSG_WAITALL) != static_cast<ssize_t>(sizeof packet) || silent) {
                ::close(conn);
                conn = -1;
                continue;
            }
            if (packet.Command == kCmdGetUpsState) {
                if (dropNext.exchange(false)) {
                    ::close(conn);
                    conn = -1;
                    continue;
                }
                TUpsState state{};
                state.DataInUpsStateIsReady = true;
                state.UPSReady = !linkLost;
                state.LedPowerOk = true;
                state.BatteryCharge = 100;
                std::memcpy(packet.Data, &state, sizeof state);
                ++stateAnswers;
            } else if (packet.Command == kCmdGetSetting) {
                TUpsSetting setting{};
                setting.UpsSettingReady = true;
                std::memcpy(packet.Data, &setting, sizeof setting);
            }
            FinishAnswer(packet);
            ::send(conn, &packet, sizeof packet, MSG_NOSIGNAL);
        }
        if (conn >= 0)
            ::close(conn);
    }

    int m_listen = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

bool Fresh(const LineCache& cache) {
    return cache.Snapshot()->fresh;
}

TEST(LineCacheTest, OneLostAnswerIsNoStaleWindowButALostLinkOrASilentAgentIs) {
    TinyAgent agent;
    CachedLine line;
    line.lineNo = 1;
    line.upsName = "ups1";
    line.host = "127.0.0.1";
    line.port = agent.port;
    LineCache cache(line);
    cache.Start();
    ASSERT_TRUE(WaitFor([&] { return Fresh(cache); }, 20s));

    agent.dropNext = true;
    const int answered = agent.stateAnswers;
    bool everStale = false;
    // Watched until two more answers came, so the lost one lies inside the watch.
    ASSERT_TRUE(WaitFor(
        [&] {
            everStale |= !Fresh(cache);
            return !agent.dropNext && agent.stateAnswers >= answered + 2;
        },
        20s));
    EXPECT_FALSE(everStale);

    agent.linkLost = true;
    EXPECT_TRUE(WaitFor([&] { return !Fresh(cache); }, 20s));
    agent.linkLost = false;
    ASSERT_TRUE(WaitFor([&] { return Fresh(cache); }, 20s));

    agent.silent = true;
    const auto silentSince = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitFor([&] { return !Fresh(cache); }, 30s));
    EXPECT_GE(std::chrono::steady_clock::now() - silentSince,
              std::chrono::milliseconds(LineCache::kStaleAfterMs - 1000));
    cache.Stop();
}

} // namespace
} // namespace zentrova
