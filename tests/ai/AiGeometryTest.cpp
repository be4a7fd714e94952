// The AI's geometry and statistics helpers, case by case.

#include <gtest/gtest.h>

#include <cmath>

#include "ai/AiGeometry.h"
#include "ai/GS_AI.h"

namespace {

// Checks the AI's overlap, sweep, circle, segment, polygon, fit, averaging and zone helpers
// against values small enough to work out by hand. Each test builds its own inputs, so the tests
// share no state and can run in any order. Box builds the 2D footprints used by the overlap and
// sweep tests, from a centre, half extents and an angle in radians that gives two perpendicular
// unit axes. Failure is part of what is pinned down: several helpers report it through the return
// value while still writing their outputs, and those outputs are checked too.
AiGeomBox2D Box(float x, float z, float halfX, float halfZ, float angle = 0.0f) {
    AiGeomBox2D b;
    b.centre[0] = x;
    b.centre[1] = z;
    b.half[0] = halfX;
    b.half[1] = halfZ;
    b.axis[0][0] = std::cos(angle);
    b.axis[0][1] = std::sin(angle);
    b.axis[1][0] = -std::sin(angle);
    b.axis[1][1] = std::cos(angle);
    return b;
}

TEST(AiGeometryTest, FootprintsOverlapTouchingIncluded) {
    struct Case {
        const char* what;
        AiGeomBox2D a, b;
        bool overlap;
    };
    // Two boxes of half width 1 touch at a distance of 2. Turned 45 degrees, a box reaches its
    // half diagonal of 1.414 along x, so the limit becomes 2.414: 2.3 overlaps and 2.5 does not.
    const Case cases[] = {
        {"identical", Box(0, 0, 1, 2), Box(0, 0, 1, 2), true},
        {"touching at their extents", Box(0, 0, 1, 2), Box(2, 0, 1, 2), true},
        {"apart by a hair", Box(0, 0, 1, 2), Box(2.001f, 0, 1, 2), false},
        {"a turned box reaching in", Box(0, 0, 1, 1), Box(2.3f, 0, 1, 1, 0.7853982f), true},
        {"a turned box short of it", Box(0, 0, 1, 1), Box(2.5f, 0, 1, 1, 0.7853982f), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AiGeomOverlapBoxes2D(c.a, c.b), c.overlap) << c.what;
    }
}

TEST(AiGeometryTest, BoxesIn3D) {
    // The rows hold full side lengths, not half extents as in the 2D boxes: a side of 2 reaches 1
    // each way from the centre in row 3.
    auto box = [](float x, float y, float z, float sx, float sy, float sz) {
        qvMathMatrix m;
        m.row[0] = {sx, 0, 0, 0};
        m.row[1] = {0, sy, 0, 0};
        m.row[2] = {0, 0, sz, 0};
        m.row[3] = {x, y, z, 1};
        return m;
    };
    EXPECT_TRUE(AiGeomOverlapBoxes3D(box(0, 0, 0, 2, 2, 4), box(1.9f, 0, 0, 2, 2, 4)));
    EXPECT_FALSE(AiGeomOverlapBoxes3D(box(0, 0, 0, 2, 2, 4), box(2.1f, 0, 0, 2, 2, 4)));
    EXPECT_FALSE(AiGeomOverlapBoxes3D(box(0, 0, 0, 2, 2, 4), box(0, 2.5f, 0, 2, 2, 4))) << "one over the other";
    // Turned 45 degrees about z, beside a corner: only the turned box's own face separates them.
    qvMathMatrix turned = box(1.8f, 1.8f, 0, 2, 2, 2);
    const float c = std::sqrt(0.5f);
    // Along this face's normal the centres are 1.8 * 1.414 = 2.55 apart, while the boxes reach
    // 1.414 + 1 = 2.41, so they are separate. On x alone, 1.8 is within 1 + 1.414, so testing just
    // the straight box's axes would report an overlap.
    turned.row[0] = {2 * c, 2 * c, 0, 0};
    turned.row[1] = {-2 * c, 2 * c, 0, 0};
    EXPECT_FALSE(AiGeomOverlapBoxes3D(box(0, 0, 0, 2, 2, 2), turned));
    // Now the centres are 2.12 apart along the same normal, under the reach of 2.41.
    turned.row[3] = {1.5f, 1.5f, 0, 1};
    EXPECT_TRUE(AiGeomOverlapBoxes3D(box(0, 0, 0, 2, 2, 2), turned));
}

TEST(AiGeometryTest, SweptFootprints) {
    const float still[2] = {0, 0}, east[2] = {10, 0}, north[2] = {0, 10};
    // An overlap at the start gives time 0, which is distinct from the -1 that means no contact.
    EXPECT_EQ(AiGeomSweptBoxesTime(Box(0, 0, 1, 1), still, Box(1, 0, 1, 1), still, 5), 0.0f);
    EXPECT_EQ(AiGeomSweptBoxesTime(Box(0, 0, 1, 1), still, Box(5, 0, 1, 1), still, 5), -1.0f);
    // The gap is 22 - 1 - 1 = 20, closed at 10 per second in 2 s.
    EXPECT_NEAR(AiGeomSweptBoxesTime(Box(0, 0, 1, 1), east, Box(22, 0, 1, 1), still, 5), 2.0f, 1e-5f);
    EXPECT_EQ(AiGeomSweptBoxesTime(Box(0, 0, 1, 1), east, Box(22, 0, 1, 1), still, 1.5f), -1.0f) << "beyond the horizon";
    EXPECT_EQ(AiGeomSweptBoxesTime(Box(0, 0, 1, 1), north, Box(22, 0, 1, 1), still, 5), -1.0f) << "passing by";
}

TEST(AiGeometryTest, CircleThroughThreePoints) {
    const float a[2] = {0, 0}, b[2] = {1, 1}, c[2] = {2, 0};
    float centre[2] = {}, radius = 0.0f;
    ASSERT_TRUE(AiGeomCircleThroughPoints(a, b, c, centre, &radius));
    EXPECT_NEAR(centre[0], 1.0f, 1e-5f);
    EXPECT_NEAR(centre[1], 0.0f, 1e-5f);
    EXPECT_NEAR(radius, 1.0f, 1e-5f);
    // Points 10 m apart on a circle of 60 m.
    const float r = 60.0f, step = 10.0f / r;
    const float p[3][2] = {{r * std::cos(0.3f), r * std::sin(0.3f)}, {r * std::cos(0.3f + step), r * std::sin(0.3f + step)},
                           {r * std::cos(0.3f + 2 * step), r * std::sin(0.3f + 2 * step)}};
    ASSERT_TRUE(AiGeomCircleThroughPoints(p[0], p[1], p[2], centre, &radius));
    EXPECT_NEAR(radius, r, 0.05f);
    const float d[2] = {3, 3}, e[2] = {6, 6};
    // The radius is written even when the result is false, so a caller deriving a curvature from
    // it gets nearly 0 for a straight line.
    EXPECT_FALSE(AiGeomCircleThroughPoints(a, d, e, centre, &radius)) << "collinear";
    EXPECT_GE(radius, 1.0e6f) << "a large radius: a curvature near 0";
}

TEST(AiGeometryTest, SegmentsAndPolygons) {
    const qvMathVec s{1, 2, 3, 1}, e{5, 2, 3, 1};
    EXPECT_FLOAT_EQ(AiGeomProjectOnSegment(s, s, e), 0.0f);
    EXPECT_FLOAT_EQ(AiGeomProjectOnSegment(e, s, e), 1.0f);
    // (7 - 1) / 4 = 1.5 along the segment; the offset in y is perpendicular and does not count.
    EXPECT_FLOAT_EQ(AiGeomProjectOnSegment({7, 9, 3, 1}, s, e), 1.5f) << "not clamped";
    const float a1[2] = {0, 0}, a2[2] = {4, 0}, b1[2] = {2, -1}, b2[2] = {2, 3}, c1[2] = {5, -1}, c2[2] = {5, 3};
    const float d1[2] = {1, 0}, d2[2] = {6, 0}, f1[2] = {0, 1}, f2[2] = {4, 1};
    float point[2] = {};
    EXPECT_EQ(AiGeomIntersectSegments2D(a1, a2, b1, b2, -1.0f, point), 1);
    EXPECT_NEAR(point[0], 2.0f, 1e-5f);
    EXPECT_NEAR(point[1], 0.0f, 1e-5f);
    EXPECT_EQ(AiGeomIntersectSegments2D(a1, a2, c1, c2, -1.0f, point), 0) << "past A's end";
    EXPECT_NEAR(point[0], 5.0f, 1e-5f) << "the point still written";
    // Collinear segments that share a stretch, here x from 1 to 4, give 2 rather than the 1 of a
    // single crossing.
    EXPECT_EQ(AiGeomIntersectSegments2D(a1, a2, d1, d2, -1.0f, point), 2);
    EXPECT_EQ(AiGeomIntersectSegments2D(a1, a2, f1, f2, -1.0f, point), 0) << "parallel";
    // A unit square cut in half; a triangle clipped by another.
    float square[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    int32_t n = 4;
    const float normal[2] = {1, 0};
    AiGeomClipPolygonHalfPlane(square, &n, normal, 0.5f);
    EXPECT_EQ(n, 4);
    EXPECT_NEAR(AiGeomPolygonArea(square, n), 0.5f, 1e-5f);
    // The side kept is where the dot product with the normal is at least the offset; no vertex
    // reaches x = 2, so nothing remains.
    AiGeomClipPolygonHalfPlane(square, &n, normal, 2.0f);
    EXPECT_EQ(n, 0);
    const float own[3][2] = {{0, 0}, {4, 0}, {0, 4}}, given[3][2] = {{1, 1}, {5, 1}, {1, 5}};
    const float apart[3][2] = {{10, 10}, {11, 10}, {10, 11}};
    float out[9][2];
    // The common part is the triangle (1, 1), (3, 1), (1, 3), with an area of 2.
    ASSERT_TRUE(AiGeomClipPolygonByTriangle(own, given, out, &n));
    EXPECT_NEAR(AiGeomPolygonArea(out, n), 2.0f, 1e-4f);
    EXPECT_FALSE(AiGeomClipPolygonByTriangle(own, apart, out, &n));
}

TEST(AiGeometryTest, TheFitAndItsGuards) {
    const float x[] = {1, 2, 3, 4}, y[] = {3, 8, 15, 24};  // y = 2x + x²
    // Starting away from 0 makes it visible that the outputs are really written.
    float a = -1, b = -1;
    EXPECT_NEAR(AiFitLinearQuadratic(x, y, 4, &a, &b), 0.0f, 1e-3f);
    EXPECT_NEAR(a, 2.0f, 1e-3f);
    EXPECT_NEAR(b, 1.0f, 1e-3f);
    EXPECT_EQ(AiFitLinearQuadratic(x, y, 1, &a, &b), -1.0f) << "one sample";
    EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(b, 0.0f);
    EXPECT_EQ(AiFitLinearQuadratic(x, y, 0, &a, &b), -1.0f);
    const float zeros[] = {0, 0, 0};
    // Set again because the failed fits above left both at 0, which would hide a missing reset.
    a = b = 5;
    EXPECT_EQ(AiFitLinearQuadratic(zeros, y, 3, &a, &b), -1.0f) << "a singular system";
    EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(b, 0.0f);
}

TEST(AiGeometryTest, RollingAveragesAndGraphHistory) {
    AiRollingAverages r;
    r.AddSample(1.0f, 0.0f);
    r.AddSample(0.0f, 0.5f);  // the same second: ignored
    EXPECT_EQ(r.count, 1);
    EXPECT_FLOAT_EQ(r.instant, 1.0f);
    r.AddSample(0.0f, 1.0f);
    EXPECT_EQ(r.count, 2);
    EXPECT_FLOAT_EQ(r.instant, 0.0f);
    // The mean of 1 and 0; had the sample at 0.5 s been counted, it would be a third.
    EXPECT_FLOAT_EQ(r.oneMinute, 0.5f);
    // Ones up to second 99, then 300 zeros, enough to push every one out of the five-minute
    // average.
    for (int32_t i = 2; i < 400; ++i) {
        r.AddSample(i < 100 ? 1.0f : 0.0f, static_cast<float>(i));
    }
    EXPECT_EQ(r.count, AiRollingAverages::kHistory);
    EXPECT_FLOAT_EQ(r.fiveMinutes, 0.0f) << "the oldest samples dropped";

    AiGraphHistory h;
    const float pair[2] = {1, 2};
    for (int32_t i = 0; i < 300; ++i) {
        // The last push is a single spike over values from 0 to 9, so the true and the robust
        // maximum must differ.
        h.Push(i == 299 ? 1000.0f : static_cast<float>(i % 10), pair);
    }
    EXPECT_EQ(h.count, AiGraphHistory::kSize);
    // The index has wrapped once and stands at the next slot to overwrite.
    EXPECT_EQ(h.index, 300 - AiGraphHistory::kSize);
    // The maxima are read only after this call.
    h.ComputeRange();
    EXPECT_FLOAT_EQ(h.maximum, 1000.0f);
    EXPECT_LT(h.robustMaximum, 10.0f) << "the outlier is left out of the robust range";
}

TEST(AiGeometryTest, WorldZones) {
    struct Case {
        int32_t column, row, zone;
    };
    // Includes neighbouring cells on either side of a border, such as rows 4 and 5 of column 7
    // (zones 0 and 3), and cells that belong to no zone, which give -1.
    for (const Case& c : {Case{3, 0, 0}, Case{10, 8, 6}, Case{0, 0, -1}, Case{7, 4, 0}, Case{4, 3, 1}, Case{2, 5, 2},
                          Case{7, 5, 3}, Case{4, 7, 4}, Case{7, 8, 5}, Case{11, 8, -1}}) {
        EXPECT_EQ(AiGetWorldZone(c.column, c.row), c.zone) << c.column << "," << c.row;
    }
}

}  // namespace
