/*
 * Checks the library descriptor with its start-up log line, and then the edge behaviour of the
 * vector functions: what happens to w, to a zero vector and to values right at a tolerance. The
 * descriptor g_qvMath is one shared global, so the test that turns its logging on turns it off
 * again before it ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../support/TestLog.h"
#include "qvMath/qvMathLibrary.h"
#include "qvMath/qvMathVec.h"

TEST(qvMathLibrary, DescriptorAndStartUpLine) {
    EXPECT_STREQ(g_qvMath.name, "qvMath");
    EXPECT_EQ(g_qvMath.version[0], 1);
    EXPECT_EQ(g_qvMath.version[1], 4);
    EXPECT_EQ(g_qvMath.version[2], 0);
    EXPECT_STREQ(g_qvMath.buildDate, "Jul 20 2006");
    EXPECT_STREQ(g_qvMath.buildTime, "18:42:31");
    EXPECT_STREQ(g_qvMath.platform, "PC");

    ScopedLogCapture log(g_qvMath);
    g_qvMath.loggingEnabled = false;
    // Init succeeds and marks the library as initialised with logging off as well; the flag
    // decides only whether the line is written.
    EXPECT_TRUE(g_qvMath.Init());
    EXPECT_TRUE(g_qvMath.initialised);
    EXPECT_TRUE(log.channel.lines.empty());

    g_qvMath.loggingEnabled = true;
    EXPECT_TRUE(g_qvMath.Init());
    // Both Init calls are captured by the same log, so a single line proves that the first wrote
    // nothing. A repeated Init succeeds and logs again.
    ASSERT_EQ(log.channel.lines.size(), 1u);
    EXPECT_EQ(log.channel.lines[0].level, QV_LOG_INFO);
    EXPECT_EQ(log.channel.lines[0].text, "[qvMath compilation version : Hardware]\n");
    g_qvMath.loggingEnabled = false;
}

TEST(qvMathVec, ThreeLaneFormsClearW) {
    const qvMathVec a{1, 2, 3, 4};
    const qvMathVec b{5, -1, 0.5f, 7};
    const qvMathVec results[] = {qvMathVec3Add(a, b), qvMathVec3Sub(a, b), qvMathVec3Scale(a, 2),
                                 qvMathVec3ScaleInv(a, 2), qvMathVec3Negate(a), qvMathVec3Lerp(a, b, 0.5f),
                                 qvMathVec3Cross(a, b)};
    for (const qvMathVec& r : results) {
        EXPECT_EQ(r.w, 0.0f);
    }
    // The four-lane cross product carries over w from its first operand: 4 from a, not 7 from b.
    EXPECT_EQ(qvMathVec4Cross(a, b).w, 4.0f);
    EXPECT_EQ(qvMathVec3Cross(a, b).x, 2 * 0.5f - 3 * -1);
    EXPECT_EQ(qvMathVec4Lerp(a, b, 0.5f).w, 5.5f);
    EXPECT_EQ(qvMathVec4DotScalar(a, b), 5 - 2 + 1.5f + 28);
    EXPECT_EQ(qvMathVec4LengthVec({3, 0, 4, 0}).x, 5.0f);
    EXPECT_TRUE(std::isnan(qvMathVecNormalize(qvMathVecZero).x));  // no zero test
}

TEST(qvMathVec, CompareAndNearZeroEdges) {
    struct Case {
        qvMathVec a, b;
        float tolerance;
        int expected;
    };
    // Lanes are compared in the order x, y, z, w, and the first one that differs gives the sign:
    // -1 when a is smaller there, 1 when it is larger.
    const Case cases[] = {
        {{1, 2, 3, 4}, {1, 2, 3, 4}, 0.01f, 0},
        {{1, 2, 3, 4}, {1.005f, 2, 3, 4}, 0.01f, 0},
        {{1, 2, 3, 4}, {1, 2.5f, 0, 4}, 0.01f, -1},  // y decides before z
        {{1, 2, 3, 4}, {1, 2, 3, 3}, 0.01f, 1},
        {{1, 2, 3, 4}, {1, 2, 3, 3.5f}, 0.5f, 1},  // a difference equal to the tolerance counts
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qvMathVec4Compare(c.a, c.b, c.tolerance), c.expected);
    }
    // Here the limit itself still counts as near zero, while in qvMathVec4Compare a difference
    // equal to the tolerance already counts as different.
    EXPECT_TRUE(qvMathIsNearZero(0.0001f));
    EXPECT_TRUE(qvMathIsNearZero(-0.0001f));
    EXPECT_FALSE(qvMathIsNearZero(std::nextafter(0.0001f, 1.0f)));
    EXPECT_FALSE(qvMathIsNearZero(NAN));
    // Rounds towards minus infinity; truncation would give -1.
    EXPECT_EQ(qvMathFloor(-1.5f), -2.0f);
}
