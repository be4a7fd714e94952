#pragma once
// Geometry and statistics helpers of the AI: box overlaps (2-D footprints and 3-D boxes), the time of
// first contact of two moving footprints, the circle through three points, projection on a segment,
// segment intersection, polygon clipping and area, a least-squares fit, rolling averages and the debug
// graphs' history. Pure apart from their outputs; nothing allocates.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

class CarState;

// A footprint in the horizontal plane: centre, half-extents along two unit axes, (x, z) each.
struct AiGeomBox2D {
    float centre[2] = {};
    float half[2] = {};
    float axis[2][2] = {{1.0f, 0.0f}, {0.0f, 1.0f}};
};

struct AiGeomBox3D {
    qvMathVec centre{};
    qvMathVec axis[3]{};
    float half[3] = {};
};

// A car's footprint from its world matrix and size (half the width and half the length).
AiGeomBox2D AiGeomCarFootprint(const qvMathMatrix& world, float width, float length);
bool AiGeomOverlapBoxes2D(const AiGeomBox2D& a, const AiGeomBox2D& b);
// t of P on A to B over all four components, not clamped; 0 for a segment of no length.
float AiGeomProjectOnSegment(const qvMathVec& p, const qvMathVec& a, const qvMathVec& b);
// From a matrix whose first three rows are scaled axes and whose last is the centre.
AiGeomBox3D AiGeomBoxFromMatrix(const qvMathMatrix& m);
bool AiGeomOverlapBoxes3D(const qvMathMatrix& a, const qvMathMatrix& b);
// The first time in [0, horizon] at which the two footprints moving at their velocities (x, z) touch;
// -1 when they do not.
float AiGeomSweptBoxesTime(const AiGeomBox2D& a, const float velocityA[2], const AiGeomBox2D& b,
                           const float velocityB[2], float horizon);
// The same for two cars, checked again with half a time's worth of their accelerations.
float AiGeomCarsTimeToCollision(const CarState& a, const CarState& b, float horizon);
// The circle through three points (x, y); false (centre the centroid, a large radius) when they are
// (nearly) collinear.
bool AiGeomCircleThroughPoints(const float a[2], const float b[2], const float c[2], float centre[2], float* radius);
// 0 no crossing, 1 crossing (the point written), 2 collinear (point (0, 0)); a negative tolerance is
// 0.001.
int32_t AiGeomIntersectSegments2D(const float a1[2], const float a2[2], const float b1[2], const float b2[2],
                                  float tolerance, float point[2]);
// Keeps the part of the polygon (points (x, y), count in and out, room for count + 2) where n . p > d.
void AiGeomClipPolygonHalfPlane(float (*points)[2], int32_t* count, const float normal[2], float offset);
// The given triangle clipped by the own triangle's edges (out: at most 9 points); false when empty.
bool AiGeomClipPolygonByTriangle(const float own[3][2], const float given[3][2], float (*out)[2], int32_t* count);
float AiGeomPolygonArea(const float (*points)[2], int32_t count);
// y = a x + b x^2 by least squares; the RMS residual. Fewer than two samples or a singular system give
// a = b = 0 and -1.
float AiFitLinearQuadratic(const float* x, const float* y, int32_t n, float* a, float* b);

// Instant, one-minute and five-minute averages of a value sampled once per unit of x.
struct AiRollingAverages {
    static constexpr int32_t kHistory = 300;
    void AddSample(float value, float x);
    void PrintHeader() const;
    void PrintLine(const char* name) const;

    float last = -1.0f;
    float instant = 0.0f;
    float oneMinute = 0.0f;
    float fiveMinutes = 0.0f;
    float history[kHistory] = {};
    int32_t count = 0;
};

// The last 256 values of a debug graph with their range.
struct AiGraphHistory {
    static constexpr int32_t kSize = 256;
    void Push(float value, const float pair[2]);
    void ComputeRange();

    float values[kSize] = {};
    float pairs[kSize][2] = {};
    int32_t count = 0;
    int32_t index = 0;
    float minimum = 0.0f, maximum = 0.0f, mean = 0.0f, deviation = 0.0f;
    float robustMinimum = 0.0f, robustMaximum = 0.0f;
    float deviations[kSize] = {};
};
