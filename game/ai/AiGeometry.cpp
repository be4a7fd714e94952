/*
 * Provides geometry and small statistics for the AI: overlap and time-to-collision tests on
 * oriented boxes, circle, segment and polygon helpers, a curve fit and two sample histories. The
 * box tests project both boxes on candidate axes and look for one that separates them; the swept
 * test does so over time, and the car test runs it twice. Car footprints lie in the ground plane,
 * with world x and z stored as entries 0 and 1. A negative time or fit error means there is no
 * result.
 */
#include "ai/AiGeometry.h"

#include <algorithm>
#include <cmath>

#include "cars/CarState.h"
#include "qvDebug/qvDebug.h"

namespace {

constexpr float kCircleTolerance = 0.0001f;
constexpr float kParallelAxes = 0.999f;

float Dot2(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1]; }

// Half the box's extent along u; the absolute values pick the farthest corner. Halves 1 and 2
// turned 45 degrees against a unit u give about 2.12. In a comparison u may have any length, since
// both sides scale with it.
float Radius2D(const AiGeomBox2D& box, const float* u) {
    return box.half[0] * std::fabs(Dot2(box.axis[0], u)) + box.half[1] * std::fabs(Dot2(box.axis[1], u));
}

float Dot3(const qvMathVec& a, const qvMathVec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

qvMathVec Cross3(const qvMathVec& a, const qvMathVec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

float Radius3D(const AiGeomBox3D& box, const qvMathVec& u) {
    return box.half[0] * std::fabs(Dot3(box.axis[0], u)) + box.half[1] * std::fabs(Dot3(box.axis[1], u)) +
           box.half[2] * std::fabs(Dot3(box.axis[2], u));
}

bool Separates3D(const AiGeomBox3D& a, const AiGeomBox3D& b, const qvMathVec& d, const qvMathVec& u) {
    return std::fabs(Dot3(d, u)) > Radius3D(a, u) + Radius3D(b, u);
}

}  // namespace

AiGeomBox2D AiGeomCarFootprint(const qvMathMatrix& world, float width, float length) {
    AiGeomBox2D box;
    box.centre[0] = world.row[3].x;
    box.centre[1] = world.row[3].z;
    const qvMathVec* rows[2] = {&world.row[0], &world.row[2]};
    for (int32_t i = 0; i < 2; ++i) {
        const float x = rows[i]->x, z = rows[i]->z;
        // Tilt shortens a row's ground projection, so it is normalised again: a row 2 of (0, 0.6,
        // 0.8) projects to (0, 0.8) and becomes (0, 1). A vertical row projects to nothing and
        // takes the world axis instead.
        const float n = std::sqrt(x * x + z * z);
        box.axis[i][0] = n > 0.0f ? x / n : (i == 0 ? 1.0f : 0.0f);
        box.axis[i][1] = n > 0.0f ? z / n : (i == 0 ? 0.0f : 1.0f);
    }
    box.half[0] = 0.5f * width;
    box.half[1] = 0.5f * length;
    return box;
}

bool AiGeomOverlapBoxes2D(const AiGeomBox2D& a, const AiGeomBox2D& b) {
    const float d[2] = {b.centre[0] - a.centre[0], b.centre[1] - a.centre[1]};
    // For two rectangles the four edge directions are the only axes that need testing. Boxes that
    // just touch count as overlapping, because the comparison is strict.
    const float* axes[4] = {a.axis[0], a.axis[1], b.axis[0], b.axis[1]};
    for (const float* u : axes) {
        if (std::fabs(Dot2(d, u)) > Radius2D(a, u) + Radius2D(b, u)) {
            return false;
        }
    }
    return true;
}

// Gives the foot of p on the line through a and b as a fraction, 0 at a and 1 at b. It is not
// clamped, so a foot before a is negative and one past b exceeds 1. The w components take part, so
// they must be equal for a purely spatial result. A zero-length segment gives 0.
float AiGeomProjectOnSegment(const qvMathVec& p, const qvMathVec& a, const qvMathVec& b) {
    const float e[4] = {b.x - a.x, b.y - a.y, b.z - a.z, b.w - a.w};
    const float q[4] = {p.x - a.x, p.y - a.y, p.z - a.z, p.w - a.w};
    const float length2 = e[0] * e[0] + e[1] * e[1] + e[2] * e[2] + e[3] * e[3];
    if (!(length2 > 0.0f)) {
        return 0.0f;
    }
    return (q[0] * e[0] + q[1] * e[1] + q[2] * e[2] + q[3] * e[3]) / length2;
}

AiGeomBox3D AiGeomBoxFromMatrix(const qvMathMatrix& m) {
    AiGeomBox3D box;
    box.centre = m.row[3];
    for (int32_t i = 0; i < 3; ++i) {
        // A row's length is the box's full edge: length 4 gives a half extent of 2.
        const float n = std::sqrt(Dot3(m.row[i], m.row[i]));
        box.axis[i] = n > 0.0f ? qvMathVec{m.row[i].x / n, m.row[i].y / n, m.row[i].z / n, 0.0f} : qvMathVec{};
        box.half[i] = 0.5f * n;
    }
    return box;
}

bool AiGeomOverlapBoxes3D(const qvMathMatrix& ma, const qvMathMatrix& mb) {
    const AiGeomBox3D a = AiGeomBoxFromMatrix(ma), b = AiGeomBoxFromMatrix(mb);
    const qvMathVec d{b.centre.x - a.centre.x, b.centre.y - a.centre.y, b.centre.z - a.centre.z, 0.0f};
    bool parallel = false;
    for (int32_t i = 0; i < 3; ++i) {
        if (Separates3D(a, b, d, a.axis[i]) || Separates3D(a, b, d, b.axis[i])) {
            return false;
        }
        for (int32_t j = 0; j < 3; ++j) {
            // Once an axis of one box is parallel to one of the other, the six face axes are
            // enough, and the cross product of that pair would be too short to test with.
            parallel = parallel || std::fabs(Dot3(a.axis[i], b.axis[j])) > kParallelAxes;
        }
    }
    if (parallel) {
        return true;
    }
    for (int32_t i = 0; i < 3; ++i) {
        for (int32_t j = 0; j < 3; ++j) {
            // These axes are not normalised, as both sides of the comparison scale with their
            // length.
            if (Separates3D(a, b, d, Cross3(a.axis[i], b.axis[j]))) {
                return false;
            }
        }
    }
    return true;
}

// Gives the time until the boxes first touch, moving at constant velocity without turning, or -1
// if that is not within the horizon. Box a is held still while b takes the relative velocity; each
// axis yields a time span of overlap, and the answer is the start of the spans' intersection. For
// two cars of length 4 in line, centres 10 apart and closing at 3, p = 10, s = -3 and r = 4 give
// 4.67 and 2, so the result is 2.
float AiGeomSweptBoxesTime(const AiGeomBox2D& a, const float velocityA[2], const AiGeomBox2D& b,
                           const float velocityB[2], float horizon) {
    const float v[2] = {velocityB[0] - velocityA[0], velocityB[1] - velocityA[1]};
    if (v[0] * v[0] <= 1e-10f && v[1] * v[1] <= 1e-10f) {
        return AiGeomOverlapBoxes2D(a, b) ? 0.0f : -1.0f;
    }
    const float d[2] = {b.centre[0] - a.centre[0], b.centre[1] - a.centre[1]};
    const float* axes[4] = {a.axis[0], a.axis[1], b.axis[0], b.axis[1]};
    // Starting at 0 makes boxes that already overlap return 0, and a contact that lies wholly in
    // the past ends with last below first.
    float first = 0.0f, last = horizon + 10000.0f;
    for (const float* u : axes) {
        const float p = Dot2(d, u), s = Dot2(v, u), r = Radius2D(a, u) + Radius2D(b, u);
        // Without motion along this axis the division is impossible: a gap here never closes, and
        // an overlap here sets no limit on the time.
        if (std::fabs(s) < 1e-12f) {
            if (std::fabs(p) > r) {
                return -1.0f;
            }
            continue;
        }
        // The projections overlap while |p + s t| <= r.
        const float t0 = (-r - p) / s, t1 = (r - p) / s;
        first = std::max(first, std::min(t0, t1));
        last = std::min(last, std::max(t0, t1));
    }
    if (first > horizon || last < first) {
        return -1.0f;
    }
    return first;
}

float AiGeomCarsTimeToCollision(const CarState& a, const CarState& b, float horizon) {
    const AiGeomBox2D boxA = AiGeomCarFootprint(*a.GetWorldTransform(), a.motion.box[0], a.motion.box[2]);
    const AiGeomBox2D boxB = AiGeomCarFootprint(*b.GetWorldTransform(), b.motion.box[0], b.motion.box[2]);
    const qvMathVec& va = *a.GetVelocity();
    const qvMathVec& vb = *b.GetVelocity();
    const float velocityA[2] = {va.x, va.z}, velocityB[2] = {vb.x, vb.z};
    const float t = AiGeomSweptBoxesTime(boxA, velocityA, boxB, velocityB, horizon);
    if (t < 0.0f) {
        return t;
    }
    qvMathVec accA, accB;
    a.GetAcceleration(accA);
    b.GetAcceleration(accB);
    // Over a time t, constant acceleration moves a car as far as the mean velocity v + a t / 2
    // would: 20 with an acceleration of -8 over 2 seconds gives 12. The second sweep only confirms
    // the hit; the time returned is still the first one.
    const float laterA[2] = {va.x + 0.5f * t * accA.x, va.z + 0.5f * t * accA.z};
    const float laterB[2] = {vb.x + 0.5f * t * accB.x, vb.z + 0.5f * t * accB.z};
    return AiGeomSweptBoxesTime(boxA, laterA, boxB, laterB, horizon) < 0.0f ? -1.0f : t;
}

bool AiGeomCircleThroughPoints(const float pa[2], const float pb[2], const float pc[2], float centre[2],
                               float* radius) {
    const float* a = pa;
    const float* b = pb;
    const float* c = pc;
    auto fail = [&]() {
        // A failure still fills the outputs, with the points' centroid and a radius of at least
        // 1.0e6.
        centre[0] = (pa[0] + pb[0] + pc[0]) / 3.0f;
        centre[1] = (pa[1] + pb[1] + pc[1]) / 3.0f;
        *radius = std::max({Dot2(pa, pa), Dot2(pb, pb), Dot2(pc, pc), 1.0e6f});
        return false;
    };
    // The slopes below divide by x differences, so the points are reordered to avoid vertical
    // chords; only the local pointers move. An order that still has such a chord fails.
    if (std::fabs(a[0] - b[0]) < kCircleTolerance || std::fabs(a[1] - b[1]) < kCircleTolerance) {
        std::swap(a, c);
    }
    if (std::fabs(b[0] - c[0]) < kCircleTolerance) {
        std::swap(a, b);
    }
    if (std::fabs(b[0] - a[0]) < kCircleTolerance || std::fabs(c[0] - b[0]) < kCircleTolerance) {
        return fail();
    }
    const float ma = (b[1] - a[1]) / (b[0] - a[0]);
    const float mb = (c[1] - b[1]) / (c[0] - b[0]);
    if (std::fabs(ma - mb) < kCircleTolerance || (std::fabs(ma) < kCircleTolerance && std::fabs(mb) < kCircleTolerance)) {
        return fail();
    }
    // The centre is where the perpendicular bisectors of ab and bc meet. For (1, 0), (0, 1) and
    // (-1, 0) the slopes are -1 and 1, which gives centre (0, 0) and radius 1.
    centre[0] = (ma * mb * (a[1] - c[1]) + mb * (a[0] + b[0]) - ma * (b[0] + c[0])) / (2.0f * (mb - ma));
    // The bisector's equation divides by the chord's slope, so a chord that is not horizontal must
    // supply y; the check above has excluded two horizontal ones.
    if (std::fabs(ma) > kCircleTolerance) {
        centre[1] = (a[1] + b[1]) * 0.5f - (centre[0] - (a[0] + b[0]) * 0.5f) / ma;
    } else {
        centre[1] = (b[1] + c[1]) * 0.5f - (centre[0] - (b[0] + c[0]) * 0.5f) / mb;
    }
    const float dx = centre[0] - a[0], dy = centre[1] - a[1];
    *radius = std::sqrt(dx * dx + dy * dy);
    return true;
}

// Returns 1 for a crossing within both segments, 2 for segments on one common line, otherwise 0. A
// result of 2 says nothing about overlap along that line and leaves `point` at (0, 0). With a
// result of 0 `point` may hold a crossing outside the segments.
int32_t AiGeomIntersectSegments2D(const float a1[2], const float a2[2], const float b1[2], const float b2[2],
                                  float tolerance, float point[2]) {
    const float e = tolerance < 0.0f ? 0.001f : tolerance;
    point[0] = point[1] = 0.0f;
    float da[2] = {a2[0] - a1[0], a2[1] - a1[1]}, db[2] = {b2[0] - b1[0], b2[1] - b1[1]};
    const float la = std::sqrt(Dot2(da, da)), lb = std::sqrt(Dot2(db, db));
    if (!(la > 0.0f) || !(lb > 0.0f)) {
        return 0;
    }
    da[0] /= la, da[1] /= la, db[0] /= lb, db[1] /= lb;
    const float cross = da[0] * db[1] - da[1] * db[0];
    const float w[2] = {b1[0] - a1[0], b1[1] - a1[1]};
    // With unit directions, cross is the sine of the angle, and j and k are distances comparable
    // with la and lb. A from (0, 0) to (10, 0) and B from (4, -2) to (4, 6) give j = 4, k = 2 and
    // the point (4, 0).
    if (std::fabs(cross) > e) {
        const float j = (w[0] * db[1] - w[1] * db[0]) / cross;  // along A
        const float k = (w[0] * da[1] - w[1] * da[0]) / cross;  // along B
        point[0] = b1[0] + k * db[0];
        point[1] = b1[1] + k * db[1];
        return k >= 0.0f && k <= lb && j >= 0.0f && j <= la ? 1 : 0;
    }
    const float offLine = std::fabs(w[0] * da[1] - w[1] * da[0]);
    return offLine <= e ? 2 : 0;
}

// Cuts a convex polygon in place, keeping the side where normal . p exceeds offset. The square (0,
// 0), (2, 0), (2, 2), (0, 2) with normal (1, 0) and offset 1 becomes (1, 0), (2, 0), (2, 2), (1,
// 2). One cut can add a point, so the array needs a spare entry.
void AiGeomClipPolygonHalfPlane(float (*points)[2], int32_t* count, const float normal[2], float offset) {
    const int32_t n = *count;
    float s[16];
    bool above = false, below = false;
    for (int32_t i = 0; i < n && i < 16; ++i) {
        s[i] = Dot2(normal, points[i]) - offset;
        above = above || s[i] > 0.0f;
        below = below || s[i] < 0.0f;
    }
    if (!above) {
        *count = 0;
        return;
    }
    if (!below || n > 16) {
        return;
    }
    float kept[18][2];
    int32_t m = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t j = (i + 1) % n;
        if (s[i] > 0.0f) {
            kept[m][0] = points[i][0];
            kept[m][1] = points[i][1];
            ++m;
        }
        // An edge with one kept and one dropped end adds its crossing point. A point exactly on
        // the line counts as dropped, but comes back here with f at 0 or 1.
        if ((s[i] > 0.0f) != (s[j] > 0.0f) && s[i] != s[j]) {
            const float f = s[i] / (s[i] - s[j]);
            kept[m][0] = points[i][0] + f * (points[j][0] - points[i][0]);
            kept[m][1] = points[i][1] + f * (points[j][1] - points[i][1]);
            ++m;
        }
    }
    for (int32_t i = 0; i < m; ++i) {
        points[i][0] = kept[i][0];
        points[i][1] = kept[i][1];
    }
    *count = m;
}

// Intersects two triangles by cutting a copy of `given` with each edge of `own`. Three cuts can
// turn three points into six, so `out` needs room for six. Triangles that only touch share no area
// and give false with a count of 0.
bool AiGeomClipPolygonByTriangle(const float own[3][2], const float given[3][2], float (*out)[2], int32_t* count) {
    for (int32_t i = 0; i < 3; ++i) {
        out[i][0] = given[i][0];
        out[i][1] = given[i][1];
    }
    *count = 3;
    // The inside of each edge: the side of the triangle's third point.
    for (int32_t i = 0; i < 3; ++i) {
        const float* p = own[i];
        const float* q = own[(i + 1) % 3];
        const float* r = own[(i + 2) % 3];
        float normal[2] = {-(q[1] - p[1]), q[0] - p[0]};
        // Turning the normal towards r makes either winding of `own` work.
        if (Dot2(normal, r) - Dot2(normal, p) < 0.0f) {
            normal[0] = -normal[0];
            normal[1] = -normal[1];
        }
        AiGeomClipPolygonHalfPlane(out, count, normal, Dot2(normal, p));
        if (*count == 0) {
            return false;
        }
    }
    return true;
}

// The points must follow the outline, in either direction. For (0, 0), (4, 0), (0, 3) the sum is
// 12 and the area 6; fewer than three points give 0.
float AiGeomPolygonArea(const float (*points)[2], int32_t count) {
    float sum = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t j = (i + 1) % count;
        sum += points[i][0] * points[j][1] - points[j][0] * points[i][1];
    }
    return std::fabs(sum) * 0.5f;
}

// Fits y = a x + b x^2 by least squares, with no constant term, and returns the root mean square
// error, or -1 with a and b at 0 when no fit exists. The points (1, 3) and (2, 10) give a
// determinant of 5 * 17 - 9 * 9 = 4, a = 1 and b = 2.
float AiFitLinearQuadratic(const float* x, const float* y, int32_t n, float* a, float* b) {
    *a = *b = 0.0f;
    if (n < 2 || !x || !y) {
        return -1.0f;
    }
    double s1 = 0, s2 = 0, s3 = 0, s4 = 0, s5 = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double xi = x[i], yi = y[i];
        s1 += xi * yi;
        s2 += xi * xi;
        s3 += xi * xi * xi;
        s4 += xi * xi * xi * xi;
        s5 += xi * xi * yi;
    }
    const double determinant = s2 * s4 - s3 * s3;
    // The limit scales with the sums, so large x values do not hide a singular system; samples
    // that all share one x end here.
    if (!(std::fabs(determinant) > 1e-9 * std::max(1.0, s2 * s4))) {
        return -1.0f;
    }
    const double g = 1.0 / determinant;
    *a = static_cast<float>(g * (s4 * s1 - s3 * s5));
    *b = static_cast<float>(g * (s2 * s5 - s3 * s1));
    double residual = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double r = *a * x[i] + *b * x[i] * x[i] - y[i];
        residual += r * r;
    }
    return static_cast<float>(std::sqrt(residual / n));
}

void AiRollingAverages::AddSample(float value, float x) {
    // Samples less than 1 after the last stored one are dropped, while an x that runs backwards is
    // accepted. After 10, an x of 10.4 is ignored, but 11 or 3 is stored.
    if (last >= 0.0f && x >= last && x < last + 1.0f) {
        return;
    }
    last = x;
    if (count == kHistory) {
        std::copy(history + 1, history + kHistory, history);
        --count;
    }
    history[count++] = value;
    instant = value;
    auto mean = [this](int32_t n) {
        float sum = 0.0f;
        for (int32_t i = 0; i < n; ++i) {
            sum += history[i];
        }
        return n > 0 ? sum / static_cast<float>(n) : 0.0f;
    };
    oneMinute = mean(std::min(count, 60));
    fiveMinutes = mean(std::min(count, kHistory));
}

void AiRollingAverages::PrintHeader() const {
    qvDebugPrintLine(qvDebugGetLibrary(), "(tested %3.1f min.) inst.  1 min.  5 min.", static_cast<double>(count) / 60.0);
}

void AiRollingAverages::PrintLine(const char* name) const {
    // Values are fractions printed as whole percentages, cut rather than rounded: 0.256 shows as
    // 25.
    qvDebugPrintLine(qvDebugGetLibrary(), "%s: %3d %%  %3d %%   %3d %%", name, static_cast<int>(instant * 100.0f),
                     static_cast<int>(oneMinute * 100.0f), static_cast<int>(fiveMinutes * 100.0f));
}

// Writes to a ring: `index` is the next slot and, once the ring is full, also the oldest. A null
// pair is stored as zeros.
void AiGraphHistory::Push(float value, const float pair[2]) {
    values[index] = value;
    pairs[index][0] = pair ? pair[0] : 0.0f;
    pairs[index][1] = pair ? pair[1] : 0.0f;
    index = index == kSize - 1 ? 0 : index + 1;
    count = std::min(count + 1, kSize);
}

void AiGraphHistory::ComputeRange() {
    if (count <= 0) {
        minimum = maximum = mean = deviation = robustMinimum = robustMaximum = 0.0f;
        return;
    }
    minimum = maximum = values[0];
    float sum = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        minimum = std::min(minimum, values[i]);
        maximum = std::max(maximum, values[i]);
        sum += values[i];
    }
    mean = sum / static_cast<float>(count);
    float squares = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        deviations[i] = values[i] - mean;
        squares += deviations[i] * deviations[i];
    }
    deviation = std::sqrt(squares / static_cast<float>(count));
    bool any = false;
    for (int32_t i = 0; i < count; ++i) {
        // The robust range ignores values more than one standard deviation from the mean. For 1,
        // 1, 1, 1, 11 the mean is 3 and the deviation 4, so 11 drops out and both robust ends are
        // 1.
        if (std::fabs(deviations[i]) <= deviation) {
            robustMinimum = any ? std::min(robustMinimum, values[i]) : values[i];
            robustMaximum = any ? std::max(robustMaximum, values[i]) : values[i];
            any = true;
        }
    }
    // Rounding can push every value just past the deviation, for instance when all are equal; the
    // full range then stands in.
    if (!any) {
        robustMinimum = minimum;
        robustMaximum = maximum;
    }
}
