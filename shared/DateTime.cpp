#include "shared/DateTime.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace zentrova {
namespace {

// Days from 1899-12-30 to 1970-01-01.
constexpr double kUnixEpochDays = 25569.0;
constexpr double kSecondsPerDay = 86400.0;

} // namespace

TDateTime ToDateTime(std::chrono::system_clock::time_point tp) {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(tp.time_since_epoch()).count();
    time_t secs = static_cast<time_t>(ms / 1000);
    long msPart = static_cast<long>(ms % 1000);
    if (msPart < 0) {
        msPart += 1000;
        --secs;
    }
    tm local{};
    localtime_r(&secs, &local);
    // Local wall-clock time, as the stored files and the consoles expect.
    double wall = static_cast<double>(secs + local.tm_gmtoff) + msPart / 1000.0;
    return kUnixEpochDays + wall / kSecondsPerDay;
}

std::chrono::system_clock::time_point FromDateTime(TDateTime dt) {
    using namespace std::chrono;
    double wall = (dt - kUnixEpochDays) * kSecondsPerDay;
    double whole = std::floor(wall);
    tm local{};
    time_t t = static_cast<time_t>(whole);
    gmtime_r(&t, &local);
    local.tm_isdst = -1;
    time_t secs = mktime(&local);
    auto ms = static_cast<long long>(std::llround((wall - whole) * 1000.0));
    return system_clock::from_time_t(secs) + milliseconds(ms);
}

TDateTime Now() {
    return ToDateTime(std::chrono::system_clock::now());
}

std::string FormatDateTime(TDateTime dt) {
    // Round to the millisecond first so that 14:07:08.9999999 does not print as :08 by accident of
    // floating point, then drop the milliseconds.
    double ms = std::round((dt - kUnixEpochDays) * kSecondsPerDay * 1000.0);
    time_t secs = static_cast<time_t>(std::floor(ms / 1000.0));
    tm t{};
    gmtime_r(&secs, &t);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

} // namespace zentrova
