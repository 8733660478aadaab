/*
 * Tests the shutdown, hibernate and beep calls by pointing their commands, kept under the Harvola
 * section of Tessbar.ini in a temporary program folder, at the record-call.sh script and then
 * comparing what it logged. SetUp must run before any call so that the program-folder variable
 * makes DataPath resolve inside that folder. Each expected log line is the command's arguments
 * joined by spaces, then " | " and the working directory the command ran in.
 */
#include "shared/Platform.h"
#include "shared/ProgramFolder.h"
#include "shared/Tini.h"

#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

namespace zentrova {
namespace {

// Shutdown, hibernation and beeps run the configured commands; here they are a stand-in that only
// records its arguments, so nothing happens to this machine.
class PlatformTest : public testing::Test {
protected:
    void SetUp() override {
        // The overwrite flag 1 replaces any value already in the environment, so Tessbar.ini is
        // read from and written to this test's folder only.
        setenv(kProgramFolderVariable, folder.Path().c_str(), 1);
        std::string recorder = std::filesystem::path(ZENTROVA_TEST_TOOLS_DIR) / "record-call.sh";
        record = folder.Path() + "/calls.txt";
        Tini ini(DataPath("Tessbar.ini"));
        ini.WriteString("Harvola", kShutdownCommandKey, recorder + " " + record + " shutdown");
        ini.WriteString("Harvola", kForceShutdownCommandKey, recorder + " " + record + " shutdown --force");
        ini.WriteString("Harvola", kHibernateCommandKey, recorder + " " + record + " hibernate");
        // {freq} and {ms} are filled from Beep's arguments and the quoted words stay one argument,
        // which gives the logged line "beep 1000 Hz 100".
        ini.WriteString("Harvola", kBeepCommandKey, recorder + " " + record + " \"beep {freq} Hz\" {ms}");
    }
    void TearDown() override { unsetenv(kProgramFolderVariable); }
    std::string Calls() { return test::ReadFileBytes(record); }

    test::TempProgramFolder folder;
    std::string record;
};

TEST_F(PlatformTest, CommandsRunWithTheirArgumentsAndReportSuccess) {
    EXPECT_TRUE(ShutDownComputer(false));
    EXPECT_TRUE(ShutDownComputer(true));
    EXPECT_TRUE(SetSuspendStateDynamic(true, false, false));
    Beep(1000, 100);
    std::string cwd = std::filesystem::current_path();
    EXPECT_EQ(Calls(), "shutdown | " + cwd + "\nshutdown --force | " + cwd + "\nhibernate | " + cwd +
                           "\nbeep 1000 Hz 100 | " + cwd + "\n");
    EXPECT_EQ(PlatformId(), 2);
}

TEST_F(PlatformTest, AFailingOrMissingCommandIsNotAccepted) {
    // The command still runs and logs its line, as the final expectation shows, but its nonzero
    // exit must make ShutDownComputer return false.
    setenv("RECORD_EXIT_CODE", "1", 1);
    EXPECT_FALSE(ShutDownComputer(false));
    unsetenv("RECORD_EXIT_CODE");
    Tini(DataPath("Tessbar.ini")).WriteString("Harvola", kHibernateCommandKey, "/nonexistent/hibernate-now");
    EXPECT_FALSE(SetSuspendStateDynamic(true, false, false));
    Tini(DataPath("Tessbar.ini")).WriteString("Harvola", kBeepCommandKey, "");
    Beep(1000, 100); // no command: no beep, no error
    // Only the failed shutdown reached the log: the missing hibernate program never ran, and the
    // empty beep command started nothing.
    EXPECT_EQ(Calls(), "shutdown | " + std::filesystem::current_path().string() + "\n");
}

} // namespace
} // namespace zentrova
