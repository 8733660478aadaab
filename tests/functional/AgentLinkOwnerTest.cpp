// Every UPS transaction runs on the agent's cycle thread: a signal character arriving in the middle
// of a sequence opens the power event at once, and its refresh waits until the sequence is over.
#include "shared/ExchangeClient.h"
#include "shared/ExchangePayloads.h"
#include "shared/Tini.h"

#include "tests/support/SimulatedUps.h"
#include "tests/support/TestSupport.h"

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace zentrova::test {
namespace {

using namespace std::chrono_literals;

// The refresh a power event asks for: the status, then the fast values with the frequency.
constexpr const char* kRefresh = "QLPjfBCGFO";

class AgentLinkOwnerTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ups.Start()) << ups.Process().Stderr();
        folder.WriteData("Tessbar.ini", "[Harvola]\nLineCount=1\nWrite_Wait_ReadInterval=30\nUpsStateUpdateInterval=1\n"
                                        "[Ups1]\nComPort=" +
                                            ups.Link() + "\nUPSserverIP=127.0.0.1\nUDPport=" + std::to_string(port) +
                                            "\n");
        ASSERT_TRUE(agent.Start("nodrik", {"start", "1"}, folder.Path()));
        ASSERT_TRUE(WaitFor([&] { return Snapshot("SendToSendaroCounter") >= "1"; }, 30s)) << agent.Stderr();
    }
    void TearDown() override {
        agent.Signal(SIGTERM);
        agent.Wait(10s);
    }
    std::vector<std::string> LogRows() {
        std::string name = ups.Link();
        std::replace(name.begin(), name.end(), '/', '_');
        Tini log(folder.DataPath("Ups" + name + "_" + std::to_string(port) + ".log"));
        std::vector<std::string> rows;
        for (int i = 1, n = log.ReadInteger("ServiceLog", "LogRowCount", 0); i <= n; ++i) {
            std::string row = log.ReadString("ServiceLog", "Row" + std::to_string(i), "");
            rows.push_back(row.substr(0, 2) + row.substr(std::min(row.size(), size_t{22}))); // without the time
        }
        return rows;
    }
    int CountRows(const std::string& text) {
        auto rows = LogRows();
        return static_cast<int>(
            std::count_if(rows.begin(), rows.end(), [&](auto& r) { return r.find(text) != std::string::npos; }));
    }
    std::string Snapshot(const std::string& key) {
        return Tini(folder.DataPath("OnlineUps1.ini")).ReadString("Software\\Quillat\\Zentrova\\Ups1", key, "");
    }
    static int Count(const std::string& text, const std::string& part) {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }
    // Sends a command as a console does until the agent reports it executed.
    bool RunCommand(int32_t index) {
        TUpsCommand c{};
        c.CmdId = 7001;
        c.CommandIndex = index;
        return WaitFor(
            [&] {
                TUpsCommand ask = c;
                std::string error;
                return client.SrvExchange("127.0.0.1", port, "", error, kCmdExecuteCommand, sizeof ask, &ask) &&
                       ask.CmdExecuted;
            },
            30s);
    }

    TempProgramFolder folder;
    SimulatedUps ups{folder.Path()};
    ChildProcess agent;
    int port = FreeTcpPort();
    ExchangeClient client{10000ms}; // a margin for a busy machine: the agent answers from memory
};

TEST_F(AgentLinkOwnerTest, IdentificationAsksModelSerialAndDateBeforeTheCycleStarts) {
    const std::string text = ups.ReceivedText();
    EXPECT_EQ(text.find('\x01'), text.find("\x01nm")) << text;
    EXPECT_LT(text.find("\x01nm"), text.find('Q')) << text;
    EXPECT_EQ(LogRows().at(2), "1;ИБП: Simulated UPS 1500 SN: SIM0001234  12/03/21");
}

TEST_F(AgentLinkOwnerTest, ASignalWhileTheOffDelayIsSteppedWaitsForTheSequence) {
    ASSERT_EQ(ups.Control("mains off after p"), "OK mains=off after p");
    const size_t mark = ups.ReceivedText().size();
    ASSERT_TRUE(RunCommand(30)); // read the switch-off delay, step it, read it again
    ASSERT_TRUE(WaitFor([&] { return CountRows("2;Сбой питания. ") == 1; }, 30s)) << agent.Stderr();
    std::string text = ups.ReceivedText().substr(mark);
    size_t first = text.find('p');
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(text.substr(first, 3), "p-p") << text; // nothing came between the parts
    // The refresh the signal asked for came once, after the sequence.
    EXPECT_TRUE(WaitFor([&] { return Count(ups.ReceivedText().substr(mark), "Q") >= 4; }, 30s));
    text = ups.ReceivedText().substr(mark);
    EXPECT_EQ(Count(text, kRefresh), 1) << text;
    EXPECT_GT(text.find(kRefresh), first + 2);
    EXPECT_EQ(CountRows("Питание восстановлено"), 0);
}

TEST_F(AgentLinkOwnerTest, AMainsFailureDuringAStateCycleIsLoggedInOrderWithOneRefresh) {
    ASSERT_EQ(ups.Control("mains off after L"), "OK mains=off after L");
    const size_t mark = ups.ReceivedText().size();
    ASSERT_TRUE(WaitFor([&] { return CountRows("2;Сбой питания. ") == 1; }, 30s)) << agent.Stderr();
    EXPECT_TRUE(WaitFor([&] { return Snapshot("LedOnBattery") == "1"; }, 30s));
    EXPECT_TRUE(WaitFor([&] { return Count(ups.ReceivedText().substr(mark), "Q") >= 5; }, 30s));
    std::string text = ups.ReceivedText().substr(mark);
    EXPECT_EQ(Count(text, kRefresh), 1) << text;
    EXPECT_EQ(CountRows("Питание восстановлено"), 0); // an older status did not close the event

    ASSERT_EQ(ups.Control("mains on"), "OK mains=on");
    ASSERT_TRUE(WaitFor([&] { return CountRows("2;Питание восстановлено.") == 1; }, 30s));
    auto rows = LogRows();
    auto fault = std::find_if(rows.begin(), rows.end(), [](auto& r) { return r.starts_with("2;Сбой питания. "); });
    auto restore = std::find(rows.begin(), rows.end(), "2;Питание восстановлено.");
    EXPECT_LT(fault, restore);
    EXPECT_EQ(CountRows("Сбой питания."), 1);
}

// A close request while start-up waits on a UPS that does not answer ends the agent promptly
// rather than after the wait (here 30 s for the first answer).
TEST(AgentStartupCloseTest, SigtermDuringStartupIsHonoured) {
    TempProgramFolder folder;
    SimulatedUps ups{folder.Path()};
    ASSERT_TRUE(ups.Start()) << ups.Process().Stderr();
    ASSERT_EQ(ups.Control("silent"), "OK silent=on");
    folder.WriteData("Tessbar.ini",
                     "[Harvola]\nLineCount=1\nWrite_Wait_ReadInterval=30000\n[Ups1]\nComPort=" + ups.Link() +
                         "\nUPSserverIP=127.0.0.1\nUDPport=" + std::to_string(FreeTcpPort()) + "\n");
    ChildProcess agent;
    ASSERT_TRUE(agent.Start("nodrik", {"start", "1"}, folder.Path()));
    ASSERT_TRUE(WaitFor([&] { return ups.CountReceived('Y') >= 1; }, 30s)); // waiting for the answer
    const auto sent = std::chrono::steady_clock::now();
    agent.Signal(SIGTERM);
    auto status = agent.Wait(20s);
    ASSERT_TRUE(status.has_value()) << "the close request waited for the UPS";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 20s);
}

} // namespace
} // namespace zentrova::test
