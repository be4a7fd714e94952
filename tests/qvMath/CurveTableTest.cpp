#include <gtest/gtest.h>

#include <cmath>

#include "qvMath/CDensityCurve.h"
#include "qvMath/CSampledTable.h"

TEST(CSampledTable, CountLimitAndTheSlotAtTheCount) {
    CSampledTable t;
    t.Init(40, 0.0f, 1.0f);
    EXPECT_EQ(t.count, 31);
    t.SetSample(31.0f, 7.0f);  // index equal to the count is stored
    EXPECT_EQ(t.slots[31], 7.0f);
    t.Init(4, 10.0f, 2.0f);
    t.SetSample(9.2f, 1.0f);   // trunc(-0.4 + 0.5) = 0
    t.SetSample(7.0f, 5.0f);   // trunc(-1.5 + 0.5) = -1: outside
    const float beyond = t.slots[5];
    t.SetSample(20.0f, 5.0f);  // index 5: outside
    EXPECT_EQ(t.slots[0], 1.0f);
    EXPECT_EQ(t.slots[5], beyond);
    t.Clear();
    EXPECT_EQ(t.count, 0);
    t.SetSample(10.0f, 3.0f);  // dx 0: no slot
    EXPECT_EQ(t.slots[0], 1.0f);
}

TEST(CSampledTable, FillGapsInterpolatesBetweenNeighbours) {
    struct Case {
        const char* name;
        float in[6];
        float out[6];
    };
    const float U = kSampledTableUnset;
    const Case cases[] = {
        {"between", {0, U, U, U, 8, 2}, {0, 2, 4, 6, 8, 2}},
        {"leading", {U, U, 5, 1, 1, 1}, {5, 5, 5, 1, 1, 1}},
        {"trailing", {3, 9, U, U, U, U}, {3, 9, 9, 9, 9, 9}},
        {"empty", {U, U, U, U, U, U}, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        CSampledTable t;
        t.Init(6, 0.0f, 1.0f);
        for (int i = 0; i < 6; ++i) {
            t.slots[i] = c.in[i];
        }
        t.FillGaps();
        for (int i = 0; i < 6; ++i) {
            EXPECT_FLOAT_EQ(t.slots[i], c.out[i]) << c.name << " slot " << i;
        }
    }
}

TEST(CSampledTable, LookupAndInverse) {
    CSampledTable t;
    t.Init(4, 1.0f, 0.5f);
    const float values[] = {0, 10, 30, 20};
    for (int i = 0; i < 4; ++i) {
        t.SetSample(1.0f + 0.5f * static_cast<float>(i), values[i]);
    }
    EXPECT_FLOAT_EQ(t.Lookup(1.25f), 5.0f);
    EXPECT_FLOAT_EQ(t.Lookup(1.75f), 20.0f);
    EXPECT_FLOAT_EQ(t.Lookup(2.5f), 20.0f);    // the last slot
    EXPECT_FLOAT_EQ(t.Lookup(100.0f), 20.0f);
    EXPECT_FLOAT_EQ(t.Lookup(-3.0f), 0.0f);    // x below 0 is taken as 0, which is below x0
    EXPECT_FLOAT_EQ(t.InverseLookup(5.0f), 1.25f);
    EXPECT_FLOAT_EQ(t.InverseLookup(22.0f), 1.8f);  // the first bracketing pair (10..30, not 30..20)
    EXPECT_FLOAT_EQ(t.InverseLookup(-4.0f), 1.0f);  // nothing brackets: the nearer end
    EXPECT_FLOAT_EQ(t.InverseLookup(31.0f), 2.5f);

    CSampledTable flat;
    flat.Init(3, 0.0f, 1.0f);
    flat.slots[0] = flat.slots[1] = flat.slots[2] = 4.0f;
    EXPECT_FLOAT_EQ(flat.InverseLookup(4.0f), 0.0f);  // equal slots: no division by zero
    CSampledTable one;
    one.Init(1, 2.0f, 1.0f);
    one.slots[0] = 6.0f;
    one.slots[1] = 99.0f;
    EXPECT_FLOAT_EQ(one.Lookup(1.5f), 6.0f);  // never reads past the count
    EXPECT_FLOAT_EQ(one.InverseLookup(3.0f), 2.0f);
    CSampledTable none;
    EXPECT_EQ(none.Lookup(1.0f), 0.0f);
    EXPECT_EQ(none.InverseLookup(1.0f), 0.0f);
}

TEST(CDensityCurve, DefaultAndUniformShapes) {
    CDensityCurve c;
    EXPECT_EQ(c.count, 8);
    EXPECT_FLOAT_EQ(c.points[7].x, 7 * 0.14285715f);
    EXPECT_EQ(c.GetMaxY(), 0.5f);
    c.count = 5;
    c.InitUniform();
    EXPECT_FLOAT_EQ(c.points[4].x, 1.0f);
    EXPECT_FLOAT_EQ(c.points[2].x, 0.5f);
    EXPECT_EQ(c.GetPoint(5), nullptr);
    EXPECT_EQ(c.GetPoint(-1), nullptr);
    ASSERT_NE(c.GetPoint(4), nullptr);
}

TEST(CDensityCurve, SetPointKeepsBoundsAndOrder) {
    CDensityCurve c;
    c.count = 3;
    c.InitUniform();  // x 0, 0.5, 1
    c.SetPoint(1, 0.9f, 1.7f, false);
    EXPECT_FLOAT_EQ(c.points[1].x, 0.9f);
    EXPECT_FLOAT_EQ(c.points[1].y, 1.0f);
    c.SetPoint(0, 2.0f, -1.0f, true);  // bound 1, then at most point 1's x
    EXPECT_FLOAT_EQ(c.points[0].x, 0.9f);
    EXPECT_FLOAT_EQ(c.points[0].y, 0.0f);
    c.SetPoint(2, -3.0f, 0.2f, true);  // bound 0, then at least point 1's x
    EXPECT_FLOAT_EQ(c.points[2].x, 0.9f);

    CDensityCurve copy;
    copy.count = 2;
    copy.CopyFrom(c);
    EXPECT_EQ(copy.count, 2);
    EXPECT_FLOAT_EQ(copy.points[1].y, 1.0f);
    EXPECT_FLOAT_EQ(copy.points[2].x, 2.0f / 7.0f);  // beyond its own count: untouched
}

TEST(CDensityCurve, DrawsFollowTheDensity) {
    CRandom r;
    CDensityCurve flat;  // constant density: the draw is the unit value
    const float u = 1203309814.0f / 4294967296.0f;
    EXPECT_NEAR(flat.Draw(r), u * 7 * 0.14285715f, 1e-6f);

    CDensityCurve ramp;  // density 2x on [2, 3]: the draw is 2 + sqrt(u)
    ramp.count = 2;
    ramp.lower = 2.0f;
    ramp.upper = 3.0f;
    ramp.points[0] = {2.0f, 0.0f};
    ramp.points[1] = {3.0f, 1.0f};
    r.Reset();
    EXPECT_NEAR(ramp.Draw(r), 2.0f + std::sqrt(u), 1e-5f);

    // A gap of no density in the middle is never drawn and gives no non-number.
    CDensityCurve gap;
    gap.count = 4;
    gap.points[0] = {0.0f, 1.0f};
    gap.points[1] = {0.4f, 0.0f};
    gap.points[2] = {0.6f, 0.0f};
    gap.points[3] = {1.0f, 1.0f};
    for (uint32_t seed : {0x5116822Bu, 0x31AD5046u, 1u, 2u}) {  // the first two draw u = 0 and the last u
        r.SetSeed(seed);
        const float v = gap.Draw(r);
        EXPECT_TRUE(std::isfinite(v));
        EXPECT_FALSE(v > 0.4f && v < 0.6f) << v;
    }
    int below = 0;
    for (int i = 0; i < 2000; ++i) {
        const float v = gap.Draw(r);
        ASSERT_TRUE(v >= 0.0f && v <= 1.0f && !(v > 0.4001f && v < 0.5999f)) << v;
        below += v < 0.5f ? 1 : 0;
    }
    EXPECT_NEAR(below, 1000, 120);
}

// On a nearly flat curve the single root of a segment can fall slightly past the segment's end: the
// draw must then stay at that end, not jump back to the segment's start. Each draw is compared with
// the exact inverse of the area, worked out in double precision.
TEST(CDensityCurve, NearlyFlatDrawsStayInsideTheirSegment) {
    // A slow rise on [0, 10]: half the slope stays just below the flat limit of 0.0001.
    CDensityCurve curve;
    curve.count = 8;
    curve.lower = 0.0f;
    curve.upper = 10.0f;
    for (int i = 0; i < curve.count; ++i) {
        curve.points[i] = {i * 10.0f / 7.0f, 0.5f + i * 0.00028f};
    }
    double areas[kDensityCurveMaxPoints] = {};
    double total = 0.0;
    for (int i = 0; i + 1 < curve.count; ++i) {
        areas[i] = 0.5 * (double(curve.points[i + 1].x) - curve.points[i].x) *
                   (double(curve.points[i].y) + curve.points[i + 1].y);
        total += areas[i];
    }
    CRandom random;
    int wrong = 0;
    for (int draw = 0; draw < 200000; ++draw) {
        CRandom peek = random;
        double remaining = double(peek.GetUnit()) * total;
        int i = 0;
        while (i + 2 < curve.count && remaining > areas[i]) {
            remaining -= areas[i++];
        }
        // The density over the segment is y0 + m t for t from 0: its area to t is y0 t + m t^2 / 2.
        const double a = curve.points[i].x;
        const double b = curve.points[i + 1].x;
        const double y0 = curve.points[i].y;
        const double m = (double(curve.points[i + 1].y) - y0) / (b - a);
        const double t = (std::sqrt(y0 * y0 + 2.0 * m * remaining) - y0) / m;
        const double exact = a + t;
        const float v = curve.Draw(random);
        const bool inside = v >= curve.points[i].x - 1e-4f && v <= curve.points[i + 1].x + 1e-4f;
        if (!inside || std::fabs(v - exact) > 0.05) {
            ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

// The value whose area under the density reaches the unit share of the whole: a flat density gives
// the unit value across its span, a rising one the root of its quadratic, a falling one too; a
// density of no area its first point, and one without a segment its lower bound.
TEST(CDensityCurve, SampleDistributionInvertsTheArea) {
    const auto curve = [](float lower, std::initializer_list<CDensityCurve::Point> points) {
        CDensityCurve c;
        c.lower = lower;
        c.count = static_cast<int>(points.size());
        int i = 0;
        for (const CDensityCurve::Point& p : points) {
            c.points[i++] = p;
        }
        return c;
    };
    struct Case {
        const char* what;
        CDensityCurve distribution;
        float unit;
        float expected;
    } cases[] = {
        {"flat, a third", curve(0.0f, {{0.0f, 0.5f}, {1.0f, 0.5f}}), 0.3f, 0.3f},
        {"rising, nothing", curve(10.0f, {{10.0f, 0.0f}, {30.0f, 1.0f}}), 0.0f, 10.0f},
        {"rising, a quarter", curve(10.0f, {{10.0f, 0.0f}, {30.0f, 1.0f}}), 0.25f, 20.0f},
        {"rising, all", curve(10.0f, {{10.0f, 0.0f}, {30.0f, 1.0f}}), 1.0f, 30.0f},
        {"falling, half", curve(0.0f, {{0.0f, 1.0f}, {1.0f, 0.0f}}), 0.5f, 1.0f - std::sqrt(0.5f)},
        {"second segment", curve(0.0f, {{0.0f, 1.0f}, {1.0f, 1.0f}, {2.0f, 1.0f}}), 0.75f, 1.5f},
        {"no area: the first point", curve(5.0f, {{6.0f, 0.0f}, {8.0f, 0.0f}}), 0.5f, 6.0f},
        {"no points", curve(5.0f, {}), 0.5f, 5.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(qvMathSampleDistribution(c.distribution, c.unit), c.expected, 1e-5f) << c.what;
    }
}
