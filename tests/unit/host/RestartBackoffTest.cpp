/*
 * Checks RestartBackoff::NextDelay, which takes how long the last run lasted and returns the wait
 * before the next start. While runs end in under a minute, the delay doubles from 1 s up to a 60 s
 * cap. A run of a minute or more, or a call to Reset, drops it back to 1 s. Each parameterised
 * history starts from a fresh object.
 */
#include "host/RestartBackoff.h"

#include <gtest/gtest.h>

#include <vector>

namespace zentrova {
namespace {

using namespace std::chrono_literals;

// One agent's history: how long each run lasted before it ended, and the delays harvola must
// wait before each following start.
struct BackoffCase {
    const char* name;
    std::vector<std::chrono::steady_clock::duration> runs;
    std::vector<int> delaysSeconds;
};

class RestartBackoffTest : public ::testing::TestWithParam<BackoffCase> {};

TEST_P(RestartBackoffTest, GivesTheDelays) {
    RestartBackoff backoff;
    std::vector<int> delays;
    for (auto ran : GetParam().runs)
        delays.push_back(static_cast<int>(backoff.NextDelay(ran).count()));
    EXPECT_EQ(delays, GetParam().delaysSeconds);
}

INSTANTIATE_TEST_SUITE_P(
    Histories, RestartBackoffTest,
    ::testing::Values(
        BackoffCase{"FailingAtOnceDoublesUpToAMinute", {0s, 0s, 0s, 0s, 0s, 0s, 0s, 0s}, {1, 2, 4, 8, 16, 32, 60, 60}},
        BackoffCase{"ShortRunsKeepDoubling", {5s, 59s, 59999ms}, {1, 2, 4}},
        BackoffCase{"AMinuteOfRunningStartsOver", {0s, 0s, 0s, 60s, 0s, 3600s}, {1, 2, 4, 1, 2, 1}}),
    [](const ::testing::TestParamInfo<BackoffCase>& info) { return info.param.name; });

TEST(RestartBackoff, ResetStartsOver) {
    RestartBackoff backoff;
    backoff.NextDelay(0s);
    backoff.NextDelay(0s);
    backoff.Reset();
    EXPECT_EQ(backoff.NextDelay(0s), 1s);
}

} // namespace
} // namespace zentrova
