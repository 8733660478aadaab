/*
 * Tests SystemdServiceControl by giving it the fake-systemctl.sh script in place of systemctl and
 * reading back the calls the script logs, one line of arguments per call. Environment variables
 * set in each test choose the script's answers. SetUp makes a fresh temporary folder for the log,
 * and TearDown clears those variables and removes the folder. The tests cover how is-active
 * answers map to service states, installation by LoadState, Start not waiting while Stop waits,
 * behaviour when the program cannot be run, and how the unit name is built.
 */
#include "shared/ServiceControl.h"
#include "shared/SystemdServiceControl.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace zentrova {
namespace {

std::string ToolPath(const std::string& name) {
    return std::string(ZENTROVA_TEST_TOOLS_DIR) + "/" + name;
}

// Drives SystemdServiceControl against a recording systemctl stand-in.
class ServiceControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templ = std::filesystem::temp_directory_path().string() + "/zentrova-systemctl-XXXXXX";
        // mkdtemp replaces XXXXXX in place, so templ then holds the created folder's path; a null
        // result fails setup.
        ASSERT_TRUE(mkdtemp(templ.data()));
        m_folder = templ;
        m_log = m_folder + "/calls.txt";
        setenv("FAKE_SYSTEMCTL_LOG", m_log.c_str(), 1);
    }
    void TearDown() override {
        for (const char* name :
             {"FAKE_SYSTEMCTL_LOG", "FAKE_SYSTEMCTL_ACTIVE", "FAKE_SYSTEMCTL_LOADSTATE", "FAKE_SYSTEMCTL_DELAY"})
            unsetenv(name);
        std::filesystem::remove_all(m_folder);
    }
    std::string Calls() const {
        std::ifstream in(m_log);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string m_folder;
    std::string m_log;
    // Built before SetUp runs; the log variable still takes effect because each call starts the
    // script with the environment as it is at that moment.
    SystemdServiceControl m_control{ToolPath("fake-systemctl.sh")};
};

struct StateCase {
    const char* answer;
    int state;
};

class QueryStateTest : public ServiceControlTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(QueryStateTest, MapsTheUnitStateToTheServiceState) {
    setenv("FAKE_SYSTEMCTL_ACTIVE", GetParam().answer, 1);
    // kHostServiceName must reach systemctl as the unit harvola.service.
    EXPECT_EQ(m_control.QueryState(kHostServiceName), GetParam().state);
    EXPECT_EQ(Calls(), "is-active harvola.service\n");
}

// Only exact lower-case answers map to a state: reloading counts as running, failed as stopped,
// while "Active" and "maintenance" give kServiceUnknown.
INSTANTIATE_TEST_SUITE_P(
    Answers, QueryStateTest,
    ::testing::Values(StateCase{"active", kServiceRunning}, StateCase{"reloading", kServiceRunning},
                      StateCase{"inactive", kServiceStopped}, StateCase{"failed", kServiceStopped},
                      StateCase{"activating", kServiceStartPending}, StateCase{"deactivating", kServiceStopPending},
                      StateCase{"maintenance", kServiceUnknown}, StateCase{"Active", kServiceUnknown}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.answer); });

TEST_F(ServiceControlTest, IsInstalledOnlyWhenTheUnitIsLoaded) {
    setenv("FAKE_SYSTEMCTL_LOADSTATE", "loaded", 1);
    // Only a LoadState of "loaded" counts; "masked" does not, even though the unit exists.
    EXPECT_TRUE(m_control.IsInstalled("Harvola"));
    setenv("FAKE_SYSTEMCTL_LOADSTATE", "not-found", 1);
    EXPECT_FALSE(m_control.IsInstalled("Harvola"));
    setenv("FAKE_SYSTEMCTL_LOADSTATE", "masked", 1);
    EXPECT_FALSE(m_control.IsInstalled("Harvola"));
    std::string call = "show -p LoadState --value harvola.service\n";
    EXPECT_EQ(Calls(), call + call + call);
}

TEST_F(ServiceControlTest, StartOnlyQueuesTheStartAndStopWaitsForTheUnitToBeDown) {
    m_control.Start(kHostServiceName);
    // The script writes "done" when it finishes; --no-block asks systemctl to queue the start
    // without waiting for the unit.
    EXPECT_EQ(Calls(), "start --no-block harvola.service\ndone\n");

    // The stand-in takes a while; the line it writes at its end must be there when Stop returns.
    setenv("FAKE_SYSTEMCTL_DELAY", "0.3", 1);
    m_control.Stop(kHostServiceName);
    // stop is sent without --no-block, and its "done" line must already be in the log when Stop
    // returns, despite the 0.3 s delay.
    EXPECT_EQ(Calls(), "start --no-block harvola.service\ndone\nstop harvola.service\ndone\n");
}

TEST_F(ServiceControlTest, WithoutSystemctlTheServiceIsUnknownAndNotInstalled) {
    // When the program cannot be run, the queries fall back to unknown and not installed, and
    // Start and Stop must return without failing the test.
    SystemdServiceControl control("/nonexistent/systemctl");
    EXPECT_EQ(control.QueryState(kHostServiceName), kServiceUnknown);
    EXPECT_FALSE(control.IsInstalled(kHostServiceName));
    control.Start(kHostServiceName);
    control.Stop(kHostServiceName);
}

TEST(SystemdServiceControlUnitName, IsTheLowerCaseNameWithServiceSuffix) {
    // The unit name is the lower-cased service name followed by ".service".
    EXPECT_EQ(SystemdServiceControl::UnitName("Harvola"), "harvola.service");
}

} // namespace
} // namespace zentrova
