#pragma once
// A piecewise-linear density over [lower, upper] through points (x, y), x increasing, y in [0, 1],
// from which values are drawn in proportion to the area under it.

#include "qvMath/CRandom.h"

constexpr int kDensityCurveMaxPoints = 8;  // the density records of the AI tables hold 8 points

class CDensityCurve {
public:
    struct Point {
        float x = 0.0f;
        float y = 0.0f;
    };

    CDensityCurve() { InitDefault(); }

    void InitDefault();  // bounds 0 and 1, 8 points evenly spread, all at y = 0.5
    void InitUniform();  // keeps the count; bounds 0 and 1, points evenly spread at y = 0.5
    // x limited to the bounds (and, keeping order, between the neighbours), y to [0, 1].
    void SetPoint(int i, float x, float y, bool keepOrder);
    Point* GetPoint(int i);  // null outside the count
    float GetMaxY() const;
    // Bounds and as many points as this curve has (its own count is kept).
    void CopyFrom(const CDensityCurve& source);
    // One draw of the generator gives the value.
    float Draw(CRandom& random) const;

    float lower = 0.0f;
    float upper = 1.0f;
    int count = 0;  // points in use, 0..kDensityCurveMaxPoints
    Point points[kDensityCurveMaxPoints];

    int Count() const;
    float SegmentArea(int i) const;  // the trapezoid between points i and i + 1
    // Inside segment i, the X (from the lower bound) at which the area from its start reaches
    // `remaining`.
    float SolveInSegment(int i, float remaining) const;
};

// Inverse-transform sampling of the distribution: the value at which the area under its density,
// from the first point, reaches unit x the whole area (unit in [0, 1]); the lower bound when no segment
// reaches it (fewer than two points).
float qvMathSampleDistribution(const CDensityCurve& distribution, float unit);
