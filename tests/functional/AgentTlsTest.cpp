// The agent's TLS links, seen from the wire: a recording relay between zentrovactl (or the shared
// client) and a real agent on the simulated UPS.
#include "shared/AcPassHash.h"
#include "shared/ExchangeClient.h"
#include "shared/ExchangePayloads.h"
#include "shared/TlsClientContext.h"
#include "shared/TlsIdentity.h"

#include "tests/support/AgentLine.h"
#include "tests/support/CtlRunner.h"
#include "tests/support/RecordingProxy.h"
#include "tests/support/TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

namespace zentrova::test {
namespace {

using namespace std::chrono_literals;
constexpr const char* kPassword = "s3cret";

// Everything the peer sends until it closes; gives up after the time-out.
std::string ReadToClose(int fd, std::chrono::milliseconds timeout, bool* closed = nullptr) {
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    char buf[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            if (closed)
                *closed = true;
            return got;
        }
        got.append(buf, static_cast<size_t>(n));
    }
    if (closed)
        *closed = false;
    return got;
}

class AgentTlsTest : public testing::Test {
protected:
    using Result = CtlRunner::Result;

    void SetUp() override {
        unsetenv("ZENTROVA_PASSWORD");
        ASSERT_TRUE(line.StartUps()) << ups.Process().Stderr();
    }
    void Configure(int tls) {
        folder.WriteData("Tessbar.ini",
                         AgentLine::HarvolaSection(1, "Write_Wait_ReadInterval=30\n") +
                             line.Section("AcPass=" + AcPassHash(kPassword) + "\nTls=" + std::to_string(tls) + "\n"));
    }
    void StartAgent() {
        ASSERT_TRUE(line.StartAgent(folder.Path()));
        ASSERT_TRUE(WaitFor([&] { return TlsState().DataInUpsStateIsReady; }, 30s)) << agent.Stderr();
    }
    void StopAgent() { ASSERT_TRUE(line.StopAgent()); }
    std::string CertificatePath() const { return folder.DataPath(TlsIdentity::kSelfMadeCertificate); }
    std::string KeyPath() const { return folder.DataPath(TlsIdentity::kSelfMadeKey); }

    // The shared client over TLS, pinned by the agent's certificate file as the local programs do.
    TUpsState TlsState() {
        tlsClient.SetTlsRules([this](const std::string&, int) {
            return ExchangeClient::TlsRule{true, TlsIdentity::FileFingerprint(CertificatePath())};
        });
        TUpsState s{};
        std::string error;
        tlsClient.SrvExchange("127.0.0.1", port, AcPassHash(kPassword), error, kCmdGetUpsState, sizeof s, &s);
        return s;
    }
    bool PlainState() {
        TUpsState s{};
        std::string error;
        return plainClient.SrvExchange("127.0.0.1", port, AcPassHash(kPassword), error, kCmdGetUpsState, sizeof s, &s);
    }

    // zentrovactl to its end, with a known-agents file of the test's own.
    Result Ctl(int agentPort, std::vector<std::string> args) {
        args.insert(args.begin(), {"--agent", "127.0.0.1:" + std::to_string(agentPort), "--password", kPassword});
        return ctlRunner.Run(args, {"XDG_CONFIG_HOME=" + folder.Path() + "/config"});
    }
    std::string KnownAgentsPath() const { return folder.Path() + "/config/zentrova/known_agents"; }

    // The longest pause between two state cycles (each asks the UPS for its voltage once) since
    // the given moment of the simulator's clock.
    long long LongestCycleGap(long long sinceMs) const {
        long long last = -1, longest = 0;
        for (const auto& b : ups.Received()) {
            if (b.byte != 'L' || b.ms < sinceMs)
                continue;
            if (last >= 0)
                longest = std::max(longest, b.ms - last);
            last = b.ms;
        }
        return longest;
    }
    long long LastReceivedMs() const {
        auto all = ups.Received();
        return all.empty() ? 0 : all.back().ms;
    }

    static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    TempProgramFolder folder;
    AgentLine line{1, folder.Path()};
    SimulatedUps& ups = line.Ups();
    ChildProcess& agent = line.Agent();
    const int port = line.Port();
    CtlRunner ctlRunner{folder.Path()};
    ExchangeClient tlsClient{2000ms};
    ExchangeClient plainClient{1000ms};
};

TEST_F(AgentTlsTest, ATlsOnlyAgentShowsTheWireNeitherPasswordNorRequestAndIgnoresAReplay) {
    Configure(2);
    StartAgent();
    RecordingProxy proxy(port);
    Result first = Ctl(proxy.Port(), {"--tls", "--trust-new", "state"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const std::string fingerprint = TlsIdentity::FileFingerprint(CertificatePath());
    EXPECT_TRUE(Has(first.err, fingerprint)) << first.err; // the pin is printed
    EXPECT_TRUE(Has(ReadFileBytes(KnownAgentsPath()), "127.0.0.1:" + std::to_string(proxy.Port()) + " " + fingerprint));
    Result second = Ctl(proxy.Port(), {"--tls", "state"}); // pinned now: no flag needed
    ASSERT_EQ(second.exitCode, 0) << second.err;

    const std::string fromClient = proxy.AllFrom(true), fromAgent = proxy.AllFrom(false);
    ASSERT_FALSE(fromClient.empty());
    EXPECT_FALSE(Has(fromClient, AcPassHash(kPassword))) << "the password's stored form crossed the wire";
    EXPECT_FALSE(Has(fromAgent, "Simulated UPS")) << "an answer crossed the wire in plain";

    // The captured client bytes replayed on a new connection get the agent's handshake, then an
    // end: never the state the original connection got.
    const auto connections = proxy.Connections();
    ASSERT_GE(connections.size(), 2u);
    const auto& original = connections.back();
    std::string replay, firstFlight;
    for (size_t i = 0; i < original.size(); ++i) {
        if (original[i].fromClient)
            replay += original[i].bytes;
        else if (firstFlight.empty())
            firstFlight = original[i].bytes;
    }
    int fd = ConnectLoopback(port);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, replay.data(), replay.size(), MSG_NOSIGNAL), static_cast<ssize_t>(replay.size()));
    bool closed = false;
    const std::string got = ReadToClose(fd, 20s, &closed);
    close(fd);
    EXPECT_TRUE(closed);
    EXPECT_LT(got.size(), firstFlight.size() + sizeof(TExchData)) << "the replay was answered";

    // A plain request is closed unanswered, and said once on the agent's stderr.
    EXPECT_FALSE(PlainState());
    EXPECT_FALSE(PlainState());
    const std::string err = agent.Stderr();
    EXPECT_TRUE(Has(err, "plain connection from 127.0.0.1 was closed")) << err;
    EXPECT_EQ(err.find("plain connection"), err.rfind("plain connection")) << err;
}

TEST_F(AgentTlsTest, BothModesServeAnOldPlainClientBesideATlsOne) {
    Configure(1);
    StartAgent();
    EXPECT_TRUE(PlainState());
    EXPECT_TRUE(TlsState().DataInUpsStateIsReady);
    EXPECT_TRUE(PlainState());
    Result ctl = Ctl(port, {"state"}); // a local line with Tls on: TLS, pinned by the certificate file
    EXPECT_EQ(ctl.exitCode, 0) << ctl.err;
}

TEST_F(AgentTlsTest, AReplacedKeyIsCertificateChangedNothingIsSentUntilAcceptedDeliberately) {
    Configure(2);
    StartAgent();
    RecordingProxy proxy(port);
    ASSERT_EQ(Ctl(proxy.Port(), {"--tls", "--trust-new", "state"}).exitCode, 0);
    const std::string oldFingerprint = TlsIdentity::FileFingerprint(CertificatePath());

    StopAgent();
    std::filesystem::remove(KeyPath());
    std::filesystem::remove(CertificatePath());
    StartAgent();
    const std::string newFingerprint = TlsIdentity::FileFingerprint(CertificatePath());
    ASSERT_NE(newFingerprint, oldFingerprint);

    const size_t before = proxy.Connections().size();
    Result changed = Ctl(proxy.Port(), {"--tls", "--trust-new", "state"});
    EXPECT_EQ(changed.exitCode, 11) << changed.err;
    EXPECT_TRUE(Has(changed.err, oldFingerprint) && Has(changed.err, newFingerprint)) << changed.err;
    const auto connections = proxy.Connections();
    ASSERT_GT(connections.size(), before);
    for (size_t i = before; i < connections.size(); ++i) {
        // The client's handshake ends with one encrypted record (its Finished); a request would be a second.
        auto types = RecordingProxy::RecordTypes(connections[i], true);
        EXPECT_LE(std::count(types.begin(), types.end(), 23), 1) << "a request went to a changed agent";
    }

    // Accepting the new certificate deliberately: its entry removed, then pinned anew.
    WriteFileBytes(KnownAgentsPath(), "");
    Result accepted = Ctl(proxy.Port(), {"--tls", "--trust-new", "state"});
    EXPECT_EQ(accepted.exitCode, 0) << accepted.err;
    EXPECT_TRUE(Has(accepted.err, newFingerprint));
}

TEST_F(AgentTlsTest, TheKeySurvivesARestartAndAKeyOthersMayReadRefusesTheStart) {
    Configure(2);
    StartAgent();
    const std::string key = ReadFileBytes(KeyPath());
    const std::string fingerprint = TlsIdentity::FileFingerprint(CertificatePath());
    struct stat st {};
    ASSERT_EQ(stat(KeyPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    StopAgent();
    StartAgent();
    EXPECT_EQ(ReadFileBytes(KeyPath()), key);
    EXPECT_EQ(TlsIdentity::FileFingerprint(CertificatePath()), fingerprint);
    StopAgent();

    chmod(KeyPath().c_str(), 0644);
    ASSERT_TRUE(agent.Start("nodrik", {"start", "1"}, folder.Path()));
    auto status = agent.Wait(30s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 78);
    EXPECT_TRUE(Has(agent.Stderr(), "may be read by others")) << agent.Stderr();
    EXPECT_EQ(ReadFileBytes(KeyPath()), key);
}

TEST_F(AgentTlsTest, BadTlsInputNeitherSlowsTheCycleNorKeepsAConsoleWaiting) {
    Configure(1);
    StartAgent();
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 4096));
    setrlimit(RLIMIT_NOFILE, &files);
    // The cycle's own pace first, over a stretch as long as the attack's: its slow block (the
    // readings asked less often) and the machine's load set the longest gap, not the network.
    const long long quietFrom = LastReceivedMs();
    ASSERT_TRUE(WaitFor([&] { return LastReceivedMs() > quietFrom + 8000; }, 30s));
    const long long quietGap = LongestCycleGap(quietFrom);
    const long long since = LastReceivedMs();

    std::vector<int> held;
    // Junk after a handshake record's header, and half a handshake then silence.
    int junk = ConnectLoopback(port);
    const char junkBytes[] = "\x16\x03\x01\x00\x40\x01zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz";
    ASSERT_GT(send(junk, junkBytes, sizeof junkBytes - 1, MSG_NOSIGNAL), 0);
    held.push_back(junk);
    int half = ConnectLoopback(port);
    ASSERT_GT(send(half, "\x16\x03\x01\x02\x00\x01\x00\x01", 8, MSG_NOSIGNAL), 0);
    held.push_back(half);

    // A thousand finished handshakes, left idle.
    TlsClientContext context;
    std::vector<std::unique_ptr<TlsLink>> links;
    for (int i = 0; i < 1000; ++i) {
        int fd = ConnectLoopback(port);
        ASSERT_GE(fd, 0) << i;
        held.push_back(fd);
        links.push_back(context.Open(fd, "127.0.0.1", port));
        ASSERT_TRUE(links.back()->HandshakeUntil(std::chrono::steady_clock::now() + 20s)) << i;
    }

    // A client asking for new keys mid-link (TLS 1.3 has no renegotiation; this is what is left of
    // it) is still served.
    SSL_CTX* raw = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(raw);
    int fd = ConnectLoopback(port);
    SSL_set_fd(ssl, fd);
    ASSERT_EQ(SSL_connect(ssl), 1);
    ASSERT_EQ(SSL_key_update(ssl, SSL_KEY_UPDATE_REQUESTED), 1);
    TExchData request = MakeRequest(AcPassHash(kPassword), 7, kCmdGetUpsState, nullptr, 0);
    TUpsState s{};
    request = MakeRequest(AcPassHash(kPassword), 7, kCmdGetUpsState, &s, sizeof s);
    ASSERT_EQ(SSL_write(ssl, &request, sizeof request), static_cast<int>(sizeof request));
    TExchData answer{};
    int got = 0;
    while (got < static_cast<int>(sizeof answer)) {
        int n = SSL_read(ssl, reinterpret_cast<char*>(&answer) + got, sizeof answer - got);
        ASSERT_GT(n, 0);
        got += n;
    }
    EXPECT_EQ(CheckAnswer(answer, 7), AnswerCheck::Ok);
    SSL_free(ssl);
    SSL_CTX_free(raw);
    close(fd);

    // Consoles are served meanwhile, in plain and over TLS.
    EXPECT_TRUE(WaitFor([&] { return PlainState(); }, 10s));
    EXPECT_TRUE(WaitFor([&] { return TlsState().DataInUpsStateIsReady; }, 10s));
    const long long mark = LastReceivedMs();
    ASSERT_TRUE(WaitFor([&] { return LastReceivedMs() > mark + 2000; }, 20s));
    const long long gap = LongestCycleGap(since);
    RecordProperty("longest_cycle_gap_ms_quiet", static_cast<int>(quietGap));
    RecordProperty("longest_cycle_gap_ms_under_bad_input", static_cast<int>(gap));
    std::printf("longest gap between state cycles: %lld ms quiet, %lld ms under bad TLS input\n", quietGap, gap);
    EXPECT_LT(gap, quietGap + 1000) << "the 500 ms cycle lost its pace";

    links.clear();
    for (int h : held)
        close(h);
}

} // namespace
} // namespace zentrova::test
