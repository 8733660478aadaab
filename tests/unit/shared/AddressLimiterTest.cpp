/*
 * Drives AddressLimiter with a clock the test moves by hand. Failure records a wrong password for
 * an address and returns true when that failure starts a block. Check says whether the address is
 * refused and how many refusals to report, a count that is given at most once a minute. The tests
 * show that a block lasts one minute from its start, that only other addresses stay open, and that
 * slow failures never add up.
 */
#include "shared/AddressLimiter.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace zentrova {
namespace {

// Fn captures this, so the FakeClock must outlive the limiter it is given to.
struct FakeClock {
    AddressLimiter::Clock::time_point now{};
    AddressLimiter::Now Fn() {
        return [this] { return now; };
    }
};

// Failures come at 0, 10, 20 and 30 s, and the fifth at 40 s starts the block. 30 s later the
// block still holds; at 100 s, a minute after it began, it is lifted.
TEST(AddressLimiterTest, FiveWrongInAMinuteBlockOnlyThatAddressForAMinute) {
    FakeClock clock;
    AddressLimiter limiter(clock.Fn());
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(limiter.Check("10.0.0.1").refused);
        EXPECT_FALSE(limiter.Failure("10.0.0.1"));
        clock.now += 10s;
    }
    EXPECT_TRUE(limiter.Failure("10.0.0.1")); // the fifth starts the block
    const auto first = limiter.Check("10.0.0.1");
    EXPECT_TRUE(first.refused);
    EXPECT_EQ(first.refusalsToReport, 1u);
    EXPECT_FALSE(limiter.Check("10.0.0.2").refused);
    clock.now += 30s;
    const auto second = limiter.Check("10.0.0.1");
    EXPECT_TRUE(second.refused);
    EXPECT_EQ(second.refusalsToReport, 0u); // said at most once a minute
    EXPECT_TRUE(limiter.Check("10.0.0.1").refused);
    clock.now += 30s;
    EXPECT_FALSE(limiter.Check("10.0.0.1").refused);
}

TEST(AddressLimiterTest, RefusalsAreReportedOnceAMinuteWithTheirCount) {
    FakeClock clock;
    AddressLimiter limiter(clock.Fn());
    for (int i = 0; i < AddressLimiter::kMaxFailures; ++i)
        limiter.Failure("::1");
    EXPECT_EQ(limiter.Check("::1").refusalsToReport, 1u);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(limiter.Check("::1").refusalsToReport, 0u);
    // The block began at 0. A failure at 59 s does not move its end, so at 60 s the address is
    // free.
    clock.now += 59s;
    limiter.Failure("::1"); // a failure while blocked neither extends nor counts
    clock.now += 1s;
    EXPECT_FALSE(limiter.Check("::1").refused);
}

TEST(AddressLimiterTest, FailuresSpreadOverMoreThanAMinuteNeverBlock) {
    FakeClock clock;
    AddressLimiter limiter(clock.Fn());
    // At 16 s apart, any minute holds at most four failures (0, 16, 32, 48 s), one short of the
    // five that block.
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(limiter.Failure("10.0.0.1"));
        clock.now += 16s;
    }
    EXPECT_FALSE(limiter.Check("10.0.0.1").refused);
}

TEST(AddressLimiterTest, ManyAddressesStayBoundedAndABlockedOneStaysBlocked) {
    FakeClock clock;
    AddressLimiter limiter(clock.Fn());
    for (int i = 0; i < AddressLimiter::kMaxFailures; ++i)
        limiter.Failure("blocked");
    // The clock advances only 61 ms per thousand addresses, so the block on "blocked" must survive
    // the flood of entries.
    for (size_t i = 0; i < 3 * AddressLimiter::kMaxAddresses; ++i) {
        limiter.Failure("a" + std::to_string(i));
        if (i % 1000 == 0)
            clock.now += 61s / 1000; // stays inside the block
    }
    EXPECT_TRUE(limiter.Check("blocked").refused);
}

} // namespace
} // namespace zentrova
