#include "agent/CommandQueue.h"

#include <vector>

#include <gtest/gtest.h>

namespace zentrova {
namespace {

using namespace std::chrono_literals;

class CommandQueueTest : public testing::Test {
protected:
    static TUpsCommand Command(int32_t id, int32_t index = 1) {
        TUpsCommand c{};
        c.CmdId = id;
        c.CommandIndex = index;
        return c;
    }

    std::chrono::steady_clock::time_point now{};
    CommandQueue queue{[this] { return now; }};
};

TEST_F(CommandQueueTest, ANewCommandIsAnsweredWithItselfThenWithItsResult) {
    TUpsCommand c = Command(42, 20);
    c.CmdExecuted = true; // whatever the client sent comes back the first time
    queue.AddCmdOrGetResult(c);
    EXPECT_TRUE(c.CmdExecuted);
    EXPECT_EQ(queue.Size(), 1u);

    TUpsCommand again = Command(42, 20);
    queue.AddCmdOrGetResult(again);
    EXPECT_FALSE(again.CmdExecuted); // queued, not run yet
    EXPECT_NE(again.CmdDT, 0.0);     // the agent's queuing time

    queue.ExecuteCmds([](TUpsCommand& cmd) { cmd.rParam = 264; });
    queue.AddCmdOrGetResult(again);
    EXPECT_TRUE(again.CmdExecuted);
    EXPECT_EQ(again.rParam, 264);
    EXPECT_EQ(queue.Size(), 1u);
}

TEST_F(CommandQueueTest, CommandsRunOnceInTheOrderOfArrival) {
    for (int id : {3, 1, 2}) {
        TUpsCommand c = Command(id);
        queue.AddCmdOrGetResult(c);
    }
    std::vector<int> ran;
    queue.ExecuteCmds([&](TUpsCommand& c) { ran.push_back(c.CmdId); });
    queue.ExecuteCmds([&](TUpsCommand& c) { ran.push_back(c.CmdId); });
    EXPECT_EQ(ran, (std::vector<int>{3, 1, 2}));
}

TEST_F(CommandQueueTest, OneExpiredCommandLeavesPerTickOldestFirst) {
    for (int id : {1, 2, 3}) {
        TUpsCommand c = Command(id);
        queue.AddCmdOrGetResult(c);
        now += 1ms;
    }
    now += 20000ms - 3ms;
    queue.DeleteOldCmds(); // exactly 20 s is not more than 20 s
    EXPECT_EQ(queue.Size(), 3u);
    now += 10s;
    for (size_t left : {2u, 1u, 0u}) {
        queue.DeleteOldCmds();
        EXPECT_EQ(queue.Size(), left);
    }
    // A command sent again after it expired is queued anew and runs again.
    TUpsCommand c = Command(1);
    queue.AddCmdOrGetResult(c);
    int runs = 0;
    queue.ExecuteCmds([&](TUpsCommand&) { ++runs; });
    EXPECT_EQ(runs, 1);
}

TEST_F(CommandQueueTest, AClientIsAnsweredWhileACommandRuns) {
    TUpsCommand c = Command(7, 11);
    queue.AddCmdOrGetResult(c);
    queue.ExecuteCmds([&](TUpsCommand& running) {
        if (running.CmdId != 7)
            return; // the command queued meanwhile runs in the same walk
        running.sParam.Store("half-written");
        // Another client asks meanwhile: the queued record, not the one being written.
        TUpsCommand ask = Command(7, 11);
        queue.AddCmdOrGetResult(ask);
        EXPECT_FALSE(ask.CmdExecuted);
        EXPECT_EQ(ask.sParam.Load(), "");
        TUpsCommand other = Command(8, 1);
        queue.AddCmdOrGetResult(other); // and new commands still queue
    });
    EXPECT_EQ(queue.Size(), 2u);
}

} // namespace
} // namespace zentrova
