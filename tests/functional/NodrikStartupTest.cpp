// The agent as a program: started in a temporary program folder as the host service starts it.
#include "shared/Cp1251.h"
#include "shared/Tini.h"

#include "tests/support/TestSupport.h"

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace zentrova::test {
namespace {

using namespace std::chrono_literals;

// Each test gets a fresh TempProgramFolder and its own agent ChildProcess; the helpers read back,
// through Tini, what the agent wrote into the folder's data files, so the checks see those files
// as any other reader of them would.
class NodrikTest : public testing::Test {
protected:
    // The default "<missing>" lets a test tell a key the agent never wrote from one it wrote
    // empty: the new line below has UPSserverIP written as "", while the SNMP line has no AcPass
    // at all.
    std::string Ini(const std::string& section, const std::string& key) {
        return Tini(folder.DataPath("Tessbar.ini")).ReadString(section, key, "<missing>");
    }
    // Reads the row count from the ServiceLog section; it stays 0 while the log file or its key
    // does not exist yet, so a wait on it simply keeps polling.
    int LogRows(const std::string& log) {
        return Tini(folder.DataPath(log)).ReadInteger("ServiceLog", "LogRowCount", 0);
    }
    // Rows are numbered from 1, as the checks read Row1 and then Row2.
    std::string LogRow(const std::string& log, int n) {
        return Tini(folder.DataPath(log)).ReadString("ServiceLog", "Row" + std::to_string(n), "");
    }
    // Starts the agent and waits until it has logged `rows` rows.
    void StartAndWaitForLog(const std::vector<std::string>& args, const std::string& log, int rows = 1) {
        ASSERT_TRUE(agent.Start("nodrik", args, folder.Path()));
        ASSERT_TRUE(WaitFor([&] { return LogRows(log) >= rows; })) << agent.Stderr();
    }
    // The agent must still be running before the signal and then end within 10 s; only a normal
    // exit with status 0 passes, so being killed by the signal itself fails the check.
    void ExpectCleanEndOnSigterm() {
        EXPECT_TRUE(agent.Running());
        agent.Signal(SIGTERM);
        auto status = agent.Wait(10s);
        ASSERT_TRUE(status.has_value()) << "the agent did not end";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    }

    TempProgramFolder folder;
    ChildProcess agent;
};

// Only the port is given; the checks show the agent completes the line and [Harvola] with defaults
// and names the log from the port and UDP port: COM9 with the default 7050 gives UpsCOM9_7050.log,
// awaited until it holds two rows.
TEST_F(NodrikTest, ANewLineIsCompletedLoggedAndEndsOnSigterm) {
    folder.WriteData("Tessbar.ini", "[Ups1]\nComPort=COM9\n");
    StartAndWaitForLog({"start", "1"}, "UpsCOM9_7050.log", 2);
    EXPECT_EQ(Ini("Ups1", "ComPort"), "COM9");
    EXPECT_EQ(Ini("Ups1", "UPSserverIP"), "");
    EXPECT_EQ(Ini("Ups1", "UDPport"), "7050");
    EXPECT_EQ(Ini("Ups1", "AcPass"), "");
    EXPECT_EQ(Ini("Harvola", "Community"), "public");
    EXPECT_EQ(Ini("Harvola", "Write_Wait_ReadInterval"), "250");
    EXPECT_EQ(Ini("Harvola", "UpsStateUpdateInterval"), "8");
    // COM9 is /dev/ttyS8: missing, or a port without hardware behind it.
    std::string row = LogRow("UpsCOM9_7050.log", 1);
    // A row starts with its kind and a semicolon; the port failure is kind 3, and either text
    // passes because the machine may lack the device or have one with no UPS behind it.
    EXPECT_TRUE(row.starts_with("3;")) << row;
    EXPECT_TRUE(row.find("Не удалось открыть порт COM9") != std::string::npos ||
                row.find("ИБП на порте COM9 не обнаружен") != std::string::npos)
        << row;
    // The second row, kind 1, comes after the port failure.
    row = LogRow("UpsCOM9_7050.log", 2);
    EXPECT_TRUE(row.starts_with("1;")) << row;
    EXPECT_TRUE(row.ends_with(" ИБП не готов.")) << row;
    // With AcPass left empty the agent warns on standard error that the line's UDP port is open to
    // any console.
    EXPECT_NE(agent.Stderr().find("line 1 has no access password: any console that reaches *:7050 can read and change"),
              std::string::npos)
        << agent.Stderr();
    ExpectCleanEndOnSigterm();
}

// Each argument list lacks the start switch or a positive line number; each run must end at once
// with status 0 and leave no configuration behind.
TEST_F(NodrikTest, WithoutTheSwitchOrALineNumberNothingIsTouched) {
    for (const auto& args :
         std::vector<std::vector<std::string>>{{}, {"-start"}, {"1"}, {"start", "abc"}, {"start", "0"}}) {
        ChildProcess p;
        ASSERT_TRUE(p.Start("nodrik", args, folder.Path()));
        auto status = p.Wait(5s);
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
        // Tessbar.ini is never written in this test, so its absence shows that no run created it.
        EXPECT_FALSE(folder.DataExists("Tessbar.ini"));
    }
}

TEST_F(NodrikTest, TheSwitchMayBeWrittenWithASlashInCapitals) {
    folder.WriteData("Tessbar.ini", "[Ups2]\nComPort=COM4\nUDPport=7052\nAcPass=0123456789ABCDEF\n");
    StartAndWaitForLog({"/START", "2"}, "UpsCOM4_7052.log");
    EXPECT_EQ(Ini("Ups2", "AcPass"), "0123456789ABCDEF");
    EXPECT_EQ(agent.Stderr().find("no access password"), std::string::npos); // a password set: no warning
    ExpectCleanEndOnSigterm();
}

// A configuration that cannot be read as the line's text is left exactly as it is: the agent says
// why on standard error and ends with a failure, so the host service retries with its back-off.
TEST_F(NodrikTest, AnUnreadableConfigurationIsLeftAloneAndTheStartFails) {
    // name labels a failure, bytes is the whole file as written, says is a piece of the expected
    // standard error text.
    struct Case {
        const char* name;
        std::string bytes;
        const char* says;
    };
    // The counted std::string constructors keep the embedded zero bytes that a plain literal would
    // cut short; the last case writes 2 MiB, twice the limit named in the expected text.
    const Case cases[] = {
        {"Damaged", std::string("\xff\xfe\x00garbage\n", 11) + "[Ups1]\nComPort=COM9\n" + std::string(50, '\x01'),
         "UTF-16"},
        {"Binary", std::string("[Ups1]\nComPort=COM9\n\x00\x01", 22), "not a text file"},
        {"ControlBytesOutsideAValue", "[Ups1]\nComPort=COM9\n\x01\x02\x03\n", "control bytes outside a value, line 3"},
        {"Utf8", "[Ups1]\nUPSName=\xD0\xA1\xD0\xB5\n", "iconv -f UTF-8 -t CP1251"},
        {"NoSection", "[Ups2]\nComPort=COM9\n", "no section [Ups1]"},
        {"TooLarge", "[Ups1]\n" + std::string(2 * 1024 * 1024, ';'), "at most 1048576"},
    };
    for (const Case& c : cases) {
        folder.WriteData("Tessbar.ini", c.bytes);
        ChildProcess run;
        ASSERT_TRUE(run.Start("nodrik", {"start", "1"}, folder.Path()));
        auto status = run.Wait(10s);
        ASSERT_TRUE(status.has_value()) << c.name;
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0) << c.name;
        EXPECT_NE(run.Stderr().find(c.says), std::string::npos) << c.name << ": " << run.Stderr();
        // Compared byte for byte: the agent neither rewrote nor completed the file.
        EXPECT_EQ(folder.ReadData("Tessbar.ini"), c.bytes) << c.name;
    }
    // Only Tessbar.ini is left in the data folder after all six runs.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.DataPath("")), {}), 1); // no log either
}

TEST_F(NodrikTest, AMissingConfigurationIsNotCreated) {
    // The data folder itself is removed; the run must fail, name the file on standard error and
    // not recreate the folder.
    std::filesystem::remove_all(folder.DataPath(""));
    ASSERT_TRUE(agent.Start("nodrik", {"start", "3"}, folder.Path()));
    auto status = agent.Wait(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0);
    EXPECT_NE(agent.Stderr().find("Tessbar.ini"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder.DataPath("")));
}

// 70000 is beyond the 16-bit port range, yet the agent starts and uses the number as written in
// the log name, UpsCOM9_70000.log.
TEST_F(NodrikTest, APortOutOfRangeOnlyNamesTheLog) {
    folder.WriteData("Tessbar.ini", "[Ups1]\nComPort=COM9\nUDPport=70000\n");
    StartAndWaitForLog({"start", "1"}, "UpsCOM9_70000.log");
    ExpectCleanEndOnSigterm();
}

TEST_F(NodrikTest, AnSnmpLineWithoutModelWaitsInertUntilClosed) {
    folder.WriteData("Tessbar.ini", "[Ups1]\nComPort=SNMP::10.0.0.7\n");
    ASSERT_TRUE(agent.Start("nodrik", {"start", "1"}, folder.Path()));
    // No exit status after 300 ms means the agent is still running.
    EXPECT_FALSE(agent.Wait(300ms).has_value()) << "an inert agent keeps running";
    // Unlike the serial lines above, this line gets no AcPass key written.
    EXPECT_EQ(Ini("Ups1", "AcPass"), "<missing>");
    ExpectCleanEndOnSigterm();
}

} // namespace
} // namespace zentrova::test
