/*
 * Turns uniform random numbers into values that follow a density made of straight segments. Draw
 * takes one unit value; qvMathSampleDistribution scales it to a target area, adds up trapezoids
 * until the target is reached, and lets SolveInSegment find the position inside that segment.
 * Sampling needs the points in rising x, which SetPoint enforces against the neighbours when
 * keepOrder is set.
 */
#include "qvMath/CDensityCurve.h"

#include <algorithm>
#include <cmath>

namespace {

// Below this the density's slope is taken as flat and the linear root is used.
constexpr float kDensityFlatSlope = 0.0001f;
constexpr float kDensityDefaultStep = 0.14285715f;  // 1/7
constexpr float kDensityDefaultY = 0.5f;

}  // namespace

// count is a public field, so it is limited here before it bounds a loop over the array.
int CDensityCurve::Count() const { return std::clamp(count, 0, kDensityCurveMaxPoints); }

// Reads point i + 1, so i must stay below the point count minus one.
float CDensityCurve::SegmentArea(int i) const {
    return 0.5f * (points[i + 1].x - points[i].x) * (points[i].y + points[i + 1].y);
}

void CDensityCurve::InitDefault() {
    lower = 0.0f;
    upper = 1.0f;
    count = kDensityCurveMaxPoints;
    for (int i = 0; i < count; ++i) {
        points[i] = {static_cast<float>(i) * kDensityDefaultStep, kDensityDefaultY};
    }
}

void CDensityCurve::InitUniform() {
    lower = 0.0f;
    upper = 1.0f;
    const int n = Count();
    // A single point has no spacing, and the test avoids dividing by zero; four points get steps
    // of 1/3.
    const float step = n > 1 ? 1.0f / static_cast<float>(n - 1) : 0.0f;
    float x = 0.0f;
    for (int i = 0; i < n; ++i) {
        points[i] = {x, kDensityDefaultY};
        x += step;
    }
}

void CDensityCurve::SetPoint(int i, float x, float y, bool keepOrder) {
    const int n = Count();
    if (i < 0 || i >= n) {
        return;
    }
    x = std::clamp(x, lower, upper);
    // With neighbours at 0.2 and 0.4, an x of 0.7 is stored as 0.4.
    if (keepOrder) {
        if (i > 0) {
            x = std::max(x, points[i - 1].x);
        }
        if (i < n - 1) {
            x = std::min(x, points[i + 1].x);
        }
    }
    points[i] = {x, std::clamp(y, 0.0f, 1.0f)};
}

CDensityCurve::Point* CDensityCurve::GetPoint(int i) { return (i >= 0 && i < Count()) ? &points[i] : nullptr; }

float CDensityCurve::GetMaxY() const {
    const int n = Count();
    float best = 0.0f;
    for (int i = 0; i < n; ++i) {
        best = (i == 0 || points[i].y > best) ? points[i].y : best;
    }
    return best;
}

void CDensityCurve::CopyFrom(const CDensityCurve& source) {
    lower = source.lower;
    upper = source.upper;
    const int n = Count();
    for (int i = 0; i < n; ++i) {
        points[i] = source.points[i];
    }
}

// A segment of no width or no density answers its start.
float CDensityCurve::SolveInSegment(int i, float remaining) const {
    const float a = points[i].x - lower;
    const float b = points[i + 1].x - lower;
    if (!(b > a)) {
        return a;
    }
    // With x measured from lower, the density is m * x + c0. Its integral from a equals remaining
    // where 0.5 * m * x^2 + c0 * x = k. For points (0, 0) and (1, 1) and remaining 0.125, m is 1,
    // c0 is 0 and k is 0.125, so the roots are -0.5 and 0.5, and 0.5 lies in the segment.
    const float m = (points[i + 1].y - points[i].y) / (b - a);
    const float c0 = points[i].y - m * a;
    const float k = c0 * a + 0.5f * m * a * a + remaining;
    if (std::fabs(0.5f * m) < kDensityFlatSlope) {
        if (c0 == 0.0f) {
            return a;
        }
        // The single root drops the tiny quadratic term and may land a little past an end: it is kept
        // at that end rather than sent back to the segment's start.
        const float x = k / c0;
        return std::isnan(x) ? a : std::clamp(x, a, b);
    }
    const float root = std::sqrt(c0 * c0 + 2.0f * m * k);
    const float x1 = (-c0 - root) / m;
    const float x2 = (root - c0) / m;
    if (a <= x1 && x1 <= b) {
        return x1;
    }
    // When rounding puts both roots outside, or the square root is NaN, the segment's start is the
    // answer.
    return (a <= x2 && x2 <= b) ? x2 : a;
}

float CDensityCurve::Draw(CRandom& random) const { return qvMathSampleDistribution(*this, random.GetUnit()); }

float qvMathSampleDistribution(const CDensityCurve& distribution, float unit) {
    const int n = distribution.Count();
    float area = 0.0f;
    for (int i = 0; i + 1 < n; ++i) {
        area += distribution.SegmentArea(i);
    }
    // If every y is zero the target is 0, the first segment reaches it at once, and the result is
    // the first point's x.
    const float target = unit * area;
    float running = 0.0f;
    for (int i = 0; i + 1 < n; ++i) {
        const float before = running;
        running += distribution.SegmentArea(i);
        if (running >= target) {
            return distribution.lower + distribution.SolveInSegment(i, target - before);
        }
    }
    return distribution.lower;
}
