// The check of floats read from stored data: a number within the range passes silently; a NaN, an
// infinity or a number outside the range is refused with one error naming reader, field and value.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "../support/TestLog.h"
#include "qvSys/qvSysLibrary.h"
#include "qvSys/qvSysStoredFloat.h"

namespace {

TEST(qvSysStoredFloat, NumbersInRangePassAndEverythingElseIsRefusedWithAnError) {
    qvPlainLibrary library("qvTest", 1, 0, 0, "Jan  1 2007", "00:00:00");
    struct Case {
        float value, lo, hi;
        bool ok;
        const char* logged;  // a fragment of the error, when refused
    } cases[] = {
        {0.0f, -FLT_MAX, FLT_MAX, true, nullptr},
        {-FLT_MAX, -FLT_MAX, FLT_MAX, true, nullptr},
        {FLT_MAX, -FLT_MAX, FLT_MAX, true, nullptr},
        {FLT_TRUE_MIN, -FLT_MAX, FLT_MAX, true, nullptr},  // a denormal is a number
        {2.0f, 2.0f, 32.0f, true, nullptr},                 // both ends belong to the range
        {32.0f, 2.0f, 32.0f, true, nullptr},
        {std::nanf(""), -FLT_MAX, FLT_MAX, false, "reader: field = nan is not a finite number"},
        {-std::nanf(""), -FLT_MAX, FLT_MAX, false, "is not a finite number"},
        {INFINITY, -FLT_MAX, FLT_MAX, false, "reader: field = inf is not a finite number"},
        {-INFINITY, -FLT_MAX, FLT_MAX, false, "reader: field = -inf is not a finite number"},
        {1.5f, 2.0f, 32.0f, false, "reader: field = 1.5 outside 2..32"},
        {33.0f, 2.0f, 32.0f, false, "reader: field = 33 outside 2..32"},
        {std::nanf(""), 2.0f, 32.0f, false, "is not a finite number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.value));
        ScopedLogCapture log(library);
        EXPECT_EQ(qvSysStoredFloatOk(library, "reader", "field", c.value, c.lo, c.hi), c.ok);
        EXPECT_EQ(log.channel.CountAtLevel(QV_LOG_ERROR), c.ok ? 0 : 1);
        EXPECT_EQ(log.channel.lines.size(), c.ok ? 0u : 1u);
        if (c.logged) {
            EXPECT_TRUE(log.channel.Contains(c.logged)) << (log.channel.lines.empty() ? "" : log.channel.lines[0].text);
        }
    }
}

TEST(qvSysStoredFloat, AnArrayNamesItsFirstBadEntry) {
    qvPlainLibrary library("qvTest", 1, 0, 0, "Jan  1 2007", "00:00:00");
    const float values[4] = {1.0f, 2.0f, INFINITY, std::nanf("")};
    ScopedLogCapture log(library);
    EXPECT_TRUE(qvSysStoredFloatsOk(library, "reader", "table", values, 2));
    EXPECT_TRUE(qvSysStoredFloatsOk(library, "reader", "table", values, 0));
    EXPECT_TRUE(log.channel.lines.empty());
    EXPECT_FALSE(qvSysStoredFloatsOk(library, "reader", "table", values, 4));
    ASSERT_EQ(log.channel.lines.size(), 1u);  // the first bad entry stops the check
    EXPECT_TRUE(log.channel.Contains("reader: table[2] = inf is not a finite number"));
    log.channel.Clear();
    EXPECT_FALSE(qvSysStoredFloatsOk(library, "reader", "table", values, 2, 1.5f, 3.0f));
    EXPECT_TRUE(log.channel.Contains("reader: table[0] = 1 outside 1.5..3"));
}

}  // namespace
