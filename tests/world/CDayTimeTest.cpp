// The time of day: arithmetic wraps into one day, setters refuse out-of-range parts, the text form.

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "../support/TestLog.h"
#include "frame/GGameLibrary.h"
#include "world/CDayTime.h"

namespace {

// Hours and minutes must match exactly because the results hold them as whole numbers. Seconds
// carry the fraction and the float rounding, so only they get a tolerance.
void ExpectTime(const CDayTime& t, float h, float m, double s, double tolerance = 1e-4) {
    EXPECT_EQ(t.hours, h);
    EXPECT_EQ(t.minutes, m);
    EXPECT_NEAR(t.seconds, s, tolerance);
}

TEST(CDayTime, ArithmeticWrapsIntoOneDay) {
    struct Case {
        const char* what;
        CDayTime result;
        float h, m;
        double s;
    };
    const CDayTime lateNight(23, 59, 30);
    // Each result is the total modulo 86400 seconds, split again into parts. 10:00 x 3 is 30
    // hours, less one day gives 6:00; 3 days and 90 s leaves 90 s, which is 0:01:30.
    const Case cases[] = {
        {"23:59:30 + 45 s", [&] { CDayTime t = lateNight; t.AddSeconds(45); return t; }(), 0, 0, 15},
        {"01:00 - 02:00", CDayTime(1, 0, 0).Difference(CDayTime(2, 0, 0)), 23, 0, 0},
        {"86400 s", CDayTime::OfSeconds(86400.0), 0, 0, 0},
        {"-1 s", CDayTime::OfSeconds(-1.0), 23, 59, 59},
        {"3 days and 90 s", CDayTime::OfSeconds(3 * 86400.0 + 90.0), 0, 1, 30},
        {"22:00 + 3 h", [] { CDayTime t(22, 0, 0); t.AddHours(3); return t; }(), 1, 0, 0},
        {"00:10 - 20 min", [] { CDayTime t(0, 10, 0); t.AddMinutes(-20); return t; }(), 23, 50, 0},
        {"10:00 x 3", CDayTime(10, 0, 0).Scaled(3), 6, 0, 0},
        {"12:00 / 4", CDayTime(12, 0, 0).Divided(4), 3, 0, 0},
        {"20:00 + 05:30", CDayTime(20, 0, 0).Sum(CDayTime(5, 30, 0)), 1, 30, 0},
        // Just below a whole hour the scaled floors must not give 60 minutes or negative seconds.
        {"3599.99975 s", CDayTime::OfSeconds(3599.99975), 0, 59, 59.99975},
        {"end of day / 4", kDayTimeEndOfDay.Divided(4), 5, 59, 59.99975},
        {"just below midnight", CDayTime::OfSeconds(86399.9999), 23, 59, 59.9999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectTime(c.result, c.h, c.m, c.s);
        // The tolerance in ExpectTime would accept -0.00005 where 0 is wanted, so the half-open
        // range 0 to 60 is checked on its own.
        EXPECT_GE(c.result.seconds, 0.0f);
        EXPECT_LT(c.result.seconds, 60.0f);
    }
}

TEST(CDayTime, SettersStoreOnlyValuesInRange) {
    struct Case {
        float h, m, s;
        float wantH, wantM, wantS;
    };
    // Each part is judged alone, and a refused part becomes 0 while the others are stored: 5:60:00
    // keeps hour 5 and gets minute 0. The upper limits 24 and 60 are themselves refused, but a
    // fractional hour such as 23.5 is accepted.
    const Case cases[] = {
        {24, 0, 0, 0, 0, 0},   {-1, 0, 0, 0, 0, 0},    {23.5f, 59, 59.5f, 23.5f, 59, 59.5f},
        {5, -1, 0, 5, 0, 0},   {5, 60, 0, 5, 0, 0},    {5, 6, 60, 5, 6, 0},
    };
    for (const Case& c : cases) {
        // Starting from non-zero parts shows that a refused value is replaced by 0 and does not
        // leave the old part in place.
        CDayTime t(1, 2, 3);
        t.Set(c.h, c.m, c.s);
        EXPECT_EQ(t.hours, c.wantH);
        EXPECT_EQ(t.minutes, c.wantM);
        EXPECT_EQ(t.seconds, c.wantS);
    }
}

TEST(CDayTime, FormatPrintsTheFloorsOnTwoDigits) {
    EXPECT_STREQ(CDayTime(7, 5, 9.8f).Format(), "07:05:09");
    // Flooring matters here, since rounding 59.999 would print 60 seconds.
    const std::string first = CDayTime(23, 59, 59.999f).Format();
    EXPECT_EQ(first, "23:59:59");
    // One shared buffer: the next call overwrites the text.
    const char* shared = CDayTime(1, 2, 3).Format();
    EXPECT_EQ(CDayTime(4, 5, 6).Format(), shared);
    EXPECT_STREQ(shared, "04:05:06");
}

TEST(CDayTime, ComparisonsUseTheTotals) {
    // b lies only 0.00025 s before a, yet its minutes and seconds are both larger than a's, so
    // comparing the parts separately would give the wrong order.
    const CDayTime a(6, 0, 0), b(5, 59, 59.99975f), same(6, 0, 0);
    EXPECT_TRUE(a.IsAfter(b));
    EXPECT_FALSE(b.IsAfter(a));
    EXPECT_TRUE(a.IsAtLeast(same));
    EXPECT_FALSE(a.IsAfter(same));
    EXPECT_TRUE(a.Equals(same));
    EXPECT_TRUE(b.IsBefore(a));
    EXPECT_TRUE(b.IsAtMost(b));
    EXPECT_NEAR(CDayTime(1, 1, 1).ToSeconds(), 3661.0, 1e-9);
}

TEST(CDayTime, BadDivisorsAndTimesAreRefusedWithALog) {
    // The capture has to exist before the two refused calls, as the count at the end expects one
    // error from each.
    ScopedLogCapture capture(g_gameLibrary);
    CDayTime t(3, 0, 0);
    // The two refusals end differently: a zero divisor leaves 3:00 as it was, while a NaN total
    // sets the time to midnight.
    t.Divide(0);
    ExpectTime(t, 3, 0, 0);
    t.FromSeconds(std::numeric_limits<double>::quiet_NaN());
    ExpectTime(t, 0, 0, 0);
    EXPECT_EQ(capture.channel.CountAtLevel(QV_LOG_ERROR), 2);
}

}  // namespace
