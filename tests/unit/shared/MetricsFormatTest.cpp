// The metrics table's additions for readers that keep a cache: the battery date as a time, the age
// of the data and the protective sequence, each shown only where the reader knows it.
#include "shared/MetricsFormat.h"

#include <gtest/gtest.h>

namespace zentrova {
namespace {

struct DateCase {
    const char* text;
    long long seconds;
};

class BatteryDateTest : public testing::TestWithParam<DateCase> {};

TEST_P(BatteryDateTest, DayMonthYear) {
    EXPECT_EQ(BatteryDateSeconds(GetParam().text), GetParam().seconds) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Cases, BatteryDateTest,
                         testing::Values(DateCase{"12/03/21", 1615507200}, DateCase{"29/02/24", 1709164800},
                                         DateCase{"01/01/00", 946684800}, DateCase{"29/02/23", -1},
                                         DateCase{"32/01/21", -1}, DateCase{"12/13/21", -1}, DateCase{"", -1},
                                         DateCase{"12/03/2021", -1}, DateCase{"ab/cd/ef", -1}));

TEST(MetricsFormatTest, CacheFiguresOnlyWhereKnown) {
    MetricsSample kept{"A", "1", true, {}};
    kept.state.DataInUpsStateIsReady = kept.state.UPSReady = true;
    kept.state.BatChDate.Store("12/03/21");
    kept.ageSeconds = 1.25;
    kept.protective = 1;
    MetricsSample plain{"B", "2", true, kept.state};
    const std::string text = FormatMetrics({kept, plain});
    EXPECT_NE(text.find("zentrova_data_age_seconds{ups=\"A\",line=\"1\"} 1.250\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("zentrova_data_age_seconds{ups=\"B\""), std::string::npos) << text;
    EXPECT_NE(text.find("zentrova_protective_sequence{ups=\"A\",line=\"1\"} 1\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("zentrova_protective_sequence{ups=\"B\""), std::string::npos) << text;
    EXPECT_NE(text.find("zentrova_battery_date_seconds{ups=\"B\",line=\"2\"} 1615507200\n"), std::string::npos);
}

} // namespace
} // namespace zentrova
