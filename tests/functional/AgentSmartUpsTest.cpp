// The real agent monitoring the simulated smart UPS over a pseudo-terminal.
#include "shared/Cp1251.h"
#include "shared/Tini.h"

#include "tests/support/SimulatedUps.h"
#include "tests/support/TestSupport.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace zentrova::test {
namespace {

using namespace std::chrono_literals;

class AgentSmartUpsTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ups.Start()) << ups.Process().Stderr(); }

    // Short answer waits and a state cycle on every tick keep the tests quick; the simulator
    // answers at once, and the fixed pause after each transaction stays as it is.
    void StartAgent(int answerWaitMs = 30) {
        // answerWaitMs becomes Write_Wait_ReadInterval; the slow-block test lowers it to 10.
        folder.WriteData("Tessbar.ini",
                         "[Harvola]\nLineCount=1\nWrite_Wait_ReadInterval=" + std::to_string(answerWaitMs) +
                             "\nUpsStateUpdateInterval=1\n[Ups1]\nComPort=" + ups.Link() +
                             "\nUPSserverIP=127.0.0.1\nUDPport=" + std::to_string(port) + "\n");
        ASSERT_TRUE(agent.Start("nodrik", {"start", "1"}, folder.Path()));
    }
    // E.g. link "/dev/pts/3" and port 40000 give "Ups_dev_pts_3_40000.log".
    std::string LogName() const { return "Ups" + ReplaceSlashes(ups.Link()) + "_" + std::to_string(port) + ".log"; }
    static std::string ReplaceSlashes(std::string s) {
        for (char& c : s)
            if (c == '/' || c == ':')
                c = '_';
        return s;
    }
    std::vector<std::string> LogRows() {
        Tini log(folder.DataPath(LogName()));
        std::vector<std::string> rows;
        int n = log.ReadInteger("ServiceLog", "LogRowCount", 0);
        for (int i = 1; i <= n; ++i) {
            std::string row = log.ReadString("ServiceLog", "Row" + std::to_string(i), "");
            // Rows shorter than 22 characters keep only their first two characters instead of
            // making substr throw.
            rows.push_back(row.substr(0, 2) + row.substr(std::min(row.size(), size_t{22}))); // without the time
        }
        return rows;
    }
    // Counts rows that contain the text anywhere, not just as a prefix, so "Потеряна связь с ИБП"
    // matches whatever its level or the text after it.
    int CountRows(const std::string& text) {
        int n = 0;
        for (const auto& r : LogRows())
            n += r.find(text) != std::string::npos;
        return n;
    }
    // Returns "" when the file or key is missing.
    std::string Snapshot(const std::string& key) {
        return Tini(folder.DataPath("OnlineUps1.ini")).ReadString("Software\\Quillat\\Zentrova\\Ups1", key, "");
    }
    // -1 when the counter is missing or not a number, so waits for ">= 1" hold until the agent has
    // written a snapshot; a later rise shows that the values were refreshed.
    int SnapshotCounter() {
        int n = -1;
        return std::sscanf(Snapshot("SendToSendaroCounter").c_str(), "%d", &n) == 1 ? n : -1;
    }

    TempProgramFolder folder;
    SimulatedUps ups{folder.Path()};
    ChildProcess agent;
    // Picked when the fixture is built, before SetUp runs.
    int port = FreeTcpPort();
};

TEST_F(AgentSmartUpsTest, IdentifiesTheUpsAndRefreshesItsValues) {
    StartAgent();
    // Two snapshots mean the values below have been read at least twice.
    ASSERT_TRUE(WaitFor([&] { return SnapshotCounter() >= 2; }, 30s)) << agent.Stderr();
    auto rows = LogRows();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0], "1;Zentrova v" ZENTROVA_VERSION " на " + ups.Link() + " запущено.");
    EXPECT_EQ(rows[1], "1;Связь с ИБП на порте " + ups.Link() + " установлена");
    EXPECT_EQ(rows[2], "1;ИБП: Simulated UPS 1500 SN: SIM0001234  12/03/21");
    EXPECT_EQ(Snapshot("InVoltage"), "229");
    EXPECT_EQ(Snapshot("BatteryCharge"), "100");
    EXPECT_EQ(Snapshot("Temperature"), "32");
    EXPECT_EQ(Snapshot("LedOnBattery"), "0");
    EXPECT_EQ(Snapshot("UpsModel"), "Simulated UPS 1500");

    // The simulator's 215.5 shows up in the snapshot as "215".
    ASSERT_EQ(ups.Control("voltage 215.5"), "OK voltage=215.5");
    EXPECT_TRUE(WaitFor([&] { return Snapshot("InVoltage") == "215"; }, 30s));
    agent.Signal(SIGTERM);
    EXPECT_TRUE(agent.Wait(10s).has_value());
}

TEST_F(AgentSmartUpsTest, TheSlowBlockComesEveryEighthCycle) {
    StartAgent(10);
    // The frequency ("F") is read only in the slow block; the status ("Q") in every cycle.
    ASSERT_TRUE(WaitFor([&] { return ups.CountReceived('F') >= 2; }, 60s)) << agent.Stderr();
    std::string text = ups.ReceivedText();
    // The text from the first 'F' up to the second covers exactly one slow-block period, which
    // must hold eight status requests.
    size_t first = text.find('F'), second = text.find('F', first + 1);
    std::string between = text.substr(first, second - first);
    EXPECT_EQ(std::count(between.begin(), between.end(), 'Q'), 8) << between;
    // The slow block asks for every stored parameter and identification text.
    for (char c : std::string("Fulekrsqmxn0\x01"))
        EXPECT_NE(between.find(c), std::string::npos) << "no request " << c;
}

TEST_F(AgentSmartUpsTest, APulledCableIsLoggedOnceAndTheUpsIsFoundAgain) {
    StartAgent();
    ASSERT_TRUE(WaitFor([&] { return SnapshotCounter() >= 1; }, 30s));
    // The simulator stops answering while the link stays open.
    ASSERT_EQ(ups.Control("silent"), "OK silent=on");
    ASSERT_TRUE(WaitFor([&] { return CountRows("Потеряна связь с ИБП") == 1; }, 30s));
    // Several connection attempts later the loss is still logged once.
    int probes = ups.CountReceived('Y');
    // Three more 'Y' requests show that several reconnection attempts have been made since the
    // loss was logged.
    ASSERT_TRUE(WaitFor([&] { return ups.CountReceived('Y') >= probes + 3; }, 30s));
    EXPECT_EQ(CountRows("3;Потеряна связь с ИБП: Возможно проблема в соединении ИБП с компьютером"), 1);
    EXPECT_EQ(CountRows("3;ИБП на порте " + ups.Link() + " не обнаружен: Проверьте модель"), 1);

    // Read before resuming, so a higher counter proves that the agent found the UPS again.
    int counter = SnapshotCounter();
    ASSERT_EQ(ups.Control("resume"), "OK silent=off");
    EXPECT_TRUE(WaitFor([&] { return SnapshotCounter() > counter; }, 30s));
    // Once found again, a new loss is a new message.
    ASSERT_EQ(ups.Control("silent"), "OK silent=on");
    EXPECT_TRUE(WaitFor([&] { return CountRows("Потеряна связь с ИБП") == 2; }, 30s));
}

TEST_F(AgentSmartUpsTest, SignalCharactersOpenAndCloseThePowerFaultOnce) {
    StartAgent();
    ASSERT_TRUE(WaitFor([&] { return SnapshotCounter() >= 1; }, 30s));
    ASSERT_EQ(ups.Control("mains off"), "OK mains=off");
    ASSERT_TRUE(WaitFor([&] { return CountRows("2;Сбой питания. ") == 1; }, 30s)) << agent.Stderr();
    EXPECT_TRUE(WaitFor([&] { return Snapshot("LedOnBattery") == "1"; }, 30s));
    ASSERT_EQ(ups.Control("charge 10"), "OK charge=10.0");
    EXPECT_TRUE(WaitFor([&] { return CountRows("2;Батарея разряжена!") == 1; }, 30s));
    ASSERT_EQ(ups.Control("mains on"), "OK mains=on");
    ASSERT_TRUE(WaitFor([&] { return CountRows("2;Питание восстановлено.") == 1; }, 30s));
    // Matches any level: however many signals follow, the fault is opened only once.
    EXPECT_EQ(CountRows("Сбой питания."), 1);
}

TEST_F(AgentSmartUpsTest, AVanishedDeviceIsReopenedWhenItReturns) {
    StartAgent();
    ASSERT_TRUE(WaitFor([&] { return SnapshotCounter() >= 1; }, 30s));
    ups.Stop(); // the pseudo-terminal goes away with the simulator
    ASSERT_TRUE(WaitFor([&] { return CountRows("Потеряна связь с ИБП") == 1; }, 30s)) << agent.Stderr();
    // A fresh simulator on the same folder; a rising snapshot counter shows that the agent
    // reopened the line, and Running shows that it survived losing the device.
    SimulatedUps again(folder.Path());
    ASSERT_TRUE(again.Start());
    int counter = SnapshotCounter();
    EXPECT_TRUE(WaitFor([&] { return SnapshotCounter() > counter; }, 30s)) << agent.Stderr();
    EXPECT_TRUE(agent.Running());
}

} // namespace
} // namespace zentrova::test
