// Road geometry: Bezier segments, cross-section queries, and the points, directions and frames at a
// road position.

#include "world/RoadGeometry.h"

#include <cmath>
#include <cstdint>

#include "qvMath/qvMathVec.h"
#include "world/CRoadPos.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"

namespace {

// Evaluates cubic Bezier road segments, reads lanes off a cross-section, and combines both into
// points, directions and frames at a road position. Most CRoadPos methods load their segment into
// a local CRoadCurve, evaluate it at GetCurveT and swap or negate the result when direction is not
// 1. Lane queries first get a lateral offset and a height from the profile and then hand them to
// GetOffsetPoint. Across the road, v runs from -1 to 1 over the full width, and lateral is the
// same offset in world units. Nothing is stored between calls, so each query works the curve out
// again.
qvMathVec Dir(float x, float y, float z) { return {x, y, z, 0.0f}; }
qvMathVec Sub(const qvMathVec& a, const qvMathVec& b) { return Dir(a.x - b.x, a.y - b.y, a.z - b.z); }
qvMathVec Scale(const qvMathVec& v, float s) { return Dir(v.x * s, v.y * s, v.z * s); }
qvMathVec Add(const qvMathVec& a, const qvMathVec& b) { return Dir(a.x + b.x, a.y + b.y, a.z + b.z); }
float Dot(const qvMathVec& a, const qvMathVec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
qvMathVec Cross(const qvMathVec& a, const qvMathVec& b) {
    return Dir(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
qvMathVec Normalise(const qvMathVec& v) {
    const float length = std::sqrt(Dot(v, v));
    // A zero vector stays zero instead of dividing by zero, so a degenerate tangent shows up as a
    // zero direction.
    return length > 0.0f ? Scale(v, 1.0f / length) : Dir(0.0f, 0.0f, 0.0f);
}
qvMathVec AsPoint(const qvMathVec& v) { return {v.x, v.y, v.z, 1.0f}; }
float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

constexpr float kCentreLineHeight = 0.2f;      // lane -1: the centre line, this far up
constexpr float kHighSideHeight = 0.4f;        // a roadside strip above this is a high side
constexpr float kTallProfileHeight = 2.0f;     // a cross-section this tall is tall
constexpr float kSlopeLimit = 0.5f;
constexpr float kNoLaneEdge = 1024.0f;         // the lane band test's "no lane on that side"

// Lane counts come from the file as they stand: their sums are kept within 32 bits.
int32_t SaturatedLaneNumber(int64_t value) {
    // Callers add in 64 bits first, since a 32-bit sum could overflow before it reached this
    // clamp.
    return value > INT32_MAX ? INT32_MAX : (value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value));
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Curve

CRoadCurve::CRoadCurve(const CRoadPart& part, int32_t segment) {
    qvMathVec points[4];
    part.GetSegment(segment, points);
    p0 = points[0];
    c1 = points[1];
    c2 = points[2];
    p3 = points[3];
    // Bank belongs to knots, not segments, so neighbouring segments share the value at their
    // joint.
    bank0 = part.GetKnotBank(segment);
    bank1 = part.GetKnotBank(segment + 1);
}

bool CRoadCurve::Set(const CRoadPos& pos) {
    *this = CRoadCurve{};
    const CRoadPart* part = pos.GetPart();
    // The curve has already been reset at this point, so a failed Set leaves a default curve and
    // not the previous segment. The CRoadPos methods ignore the result and depend on that.
    if (!part || pos.segment < 0 || pos.segment >= part->GetSegmentCount()) {
        return false;
    }
    *this = CRoadCurve(*part, pos.segment);
    return true;
}

qvMathVec CRoadCurve::GetPoint(float t) const {
    const float u = 1.0f - t;
    // These weights add up to 1. At t = 0.5 they are 0.125, 0.375, 0.375 and 0.125, the constants
    // GetMidPoint uses.
    const float a = u * u * u, b = 3.0f * t * u * u, c = 3.0f * t * t * u, d = t * t * t;
    return {a * p0.x + b * c1.x + c * c2.x + d * p3.x, a * p0.y + b * c1.y + c * c2.y + d * p3.y,
            a * p0.z + b * c1.z + c * c2.z + d * p3.z, 1.0f};
}

qvMathVec CRoadCurve::GetMidPoint() const {
    return AsPoint(Add(Add(Scale(p0, 0.125f), Scale(c1, 0.375f)), Add(Scale(c2, 0.375f), Scale(p3, 0.125f))));
}

qvMathVec CRoadCurve::GetTangent(float t) const {
    const float u = 1.0f - t;
    // This is the derivative by t, not a unit vector: its length is the speed that GetLength
    // integrates, and it varies along the segment.
    return Add(Add(Scale(Sub(c1, p0), 3.0f * u * u), Scale(Sub(c2, c1), 6.0f * t * u)), Scale(Sub(p3, c2), 3.0f * t * t));
}

qvMathVec CRoadCurve::GetUnitTangent(float t) const { return Normalise(GetTangent(t)); }

qvMathVec CRoadCurve::GetSecondDerivative(float t) const {
    const qvMathVec a = Add(Sub(c2, Scale(c1, 2.0f)), p0);
    const qvMathVec b = Add(Sub(p3, Scale(c2, 2.0f)), c1);
    return Add(Scale(a, 6.0f * (1.0f - t)), Scale(b, 6.0f * t));
}

qvMathVec CRoadCurve::GetSide(float t) const {
    qvMathVec tangent = GetTangent(t);
    // Flattening before normalising keeps the side vector horizontal and of unit length on slopes,
    // so lateral offsets are true ground distances. A tangent along +x gives a side of +z; a
    // vertical one gives zero.
    tangent.y = 0.0f;
    tangent = Normalise(tangent);
    return Dir(-tangent.z, 0.0f, tangent.x);
}

qvMathVec CRoadCurve::GetOffsetPoint(float t, float lateral, float height) const {
    const qvMathVec side = GetSide(t);
    const qvMathVec point = GetPoint(t);
    // Height is added straight up, whatever the slope or bank.
    return {point.x + lateral * side.x, point.y + height, point.z + lateral * side.z, 1.0f};
}

qvMathVec CRoadCurve::GetNormal(float t) const {
    const qvMathVec d1 = GetTangent(t);
    const qvMathVec d2 = GetSecondDerivative(t);
    // Removes from the second derivative its part along the tangent, leaving the direction the
    // curve bends towards, scaled by the squared speed. On a straight stretch nothing remains, and
    // the threshold below returns zero instead of normalising rounding noise.
    const qvMathVec n = Sub(Scale(d2, Dot(d1, d1)), Scale(d1, Dot(d1, d2)));
    return Dot(n, n) <= 0.0001f ? Dir(0.0f, 0.0f, 0.0f) : Normalise(n);
}

qvMathVec CRoadCurve::GetHorizontalNormal(float t) const {
    const qvMathVec d1 = GetTangent(t);
    const qvMathVec d2 = GetSecondDerivative(t);
    qvMathVec n = Sub(Scale(d2, Dot(d1, d1)), Scale(d1, Dot(d1, d2)));
    // The height is dropped after the projection, so on a slope the result need not be
    // perpendicular to the tangent itself. The cut-off is higher than in GetNormal.
    n.y = 0.0f;
    return Dot(n, n) <= 0.01f ? Dir(0.0f, 0.0f, 0.0f) : Normalise(n);
}

// Where GetNormal returns zero, as on a straight stretch, this is zero too.
qvMathVec CRoadCurve::GetBinormal(float t) const { return Cross(GetUnitTangent(t), GetNormal(t)); }

float CRoadCurve::GetCurvature(float t) const {
    const qvMathVec d1 = GetTangent(t);
    const float speed = std::sqrt(Dot(d1, d1));
    if (speed <= 0.0f) {
        return 0.0f;
    }
    const qvMathVec c = Cross(d1, GetSecondDerivative(t));
    // The cross product over the cubed speed is one over the bend's radius, independent of how t
    // runs along the curve: a radius of 50 gives 0.02.
    return std::sqrt(Dot(c, c)) / (speed * speed * speed);
}

float CRoadCurve::GetSpeed(float t) const {
    const qvMathVec d = GetTangent(t);
    return std::sqrt(Dot(d, d));
}

// Romberg integration of the speed: column 0 holds trapezoid sums over 1, 2 and 4 intervals, and
// the other columns extrapolate from them. Five distinct speed samples are enough for the result
// in r[2][2].
float CRoadCurve::GetLength(float t0, float t1) const {
    float h = t1 - t0;
    float r[3][3] = {};
    r[0][0] = h * (GetSpeed(t0) + GetSpeed(t1)) * 0.5f;
    for (int j = 1; j <= 2; ++j) {
        const int n = 1 << (j - 1);
        float sum = 0.0f;
        for (int i = 1; i <= n; ++i) {
            // Only the new midpoints are sampled. In the second round h is already halved, so i =
            // 1 and 2 fall at a quarter and three quarters of the range; the older samples come in
            // through r[j - 1][0].
            sum += GetSpeed(t0 + (static_cast<float>(i) - 0.5f) * h);
        }
        r[j][0] = (r[j - 1][0] + h * sum) * 0.5f;
        float power = 1.0f;
        for (int k = 1; k <= j; ++k) {
            power *= 4.0f;
            // The weights are (4a - b) / 3 in the first column and (16a - b) / 15 in the second,
            // each cancelling the next error term.
            r[j][k] = (power * r[j][k - 1] - r[j - 1][k - 1]) / (power - 1.0f);
        }
        h *= 0.5f;
    }
    return r[2][2];
}

// ---------------------------------------------------------------------------------------------------
// Cross-section

void CRoadProfile::GetLaneAtOffset(float v, float* lateral, float* height) const {
    v = Clamp(v, -1.0f, 1.0f);
    // A width of 10 and v = 0.5 give x = 2.5, measured from the middle of the section.
    const float x = GetWidth() * v * 0.5f;
    const int32_t n = GetItemCount();
    *lateral = 0.0f;
    *height = 0.0f;
    for (int32_t i = 0; i + 1 < n; ++i) {
        const float x0 = GetItemX(i), x1 = GetItemX(i + 1);
        // The search expects item positions in rising order. An x that no strip covers leaves both
        // outputs at 0.
        if (x0 <= x && x <= x1) {
            // A strip of no width, such as a vertical step, takes its first item's height and
            // avoids the division.
            const float f = x1 > x0 ? (x - x0) / (x1 - x0) : 0.0f;
            *lateral = x0 * (1.0f - f) + x1 * f;
            *height = GetItemY(i) * (1.0f - f) + GetItemY(i + 1) * f;
            return;
        }
    }
}

bool CRoadProfile::GetLaneEdges(int32_t lane, int32_t direction, float* x0, float* x1, float* y0, float* y1) const {
    *x0 = *x1 = *y0 = *y1 = 0.0f;
    const int32_t n = GetItemCount();
    int32_t count = 0;
    for (int32_t k = 0; k + 1 < n; ++k) {
        // Lanes are numbered from the outside inwards: direction 1 starts at the last strip, the
        // other at the first. With 5 items, direction 1 visits strips 3, 2, 1, 0.
        const int32_t i = direction == 1 ? n - 2 - k : k;
        if (!IsLaneStrip(i)) {
            continue;
        }
        // Only lane strips are counted, so other strips between lanes do not shift the numbers. A
        // lane of -1 or past the last matches nothing and leaves the zeros set above, which
        // GetLaneCentre turns into the section's middle.
        if (++count - 1 == lane) {
            *x0 = GetItemX(i);
            *x1 = GetItemX(i + 1);
            *y0 = GetItemY(i);
            *y1 = GetItemY(i + 1);
            return true;
        }
    }
    return false;
}

void CRoadProfile::GetLaneCentre(int32_t lane, int32_t direction, float* lateral, float* height) const {
    float x0, x1, y0, y1;
    GetLaneEdges(lane, direction, &x0, &x1, &y0, &y1);
    *lateral = (x0 + x1) * 0.5f;
    *height = (y0 + y1) * 0.5f;
}

void CRoadProfile::GetLaneEdgesV(int32_t lane, int32_t direction, float* v0, float* v1) const {
    float x0, x1, y0, y1;
    GetLaneEdges(lane, direction, &x0, &x1, &y0, &y1);
    const float half = GetWidth() * 0.5f;
    *v0 = half > 0.0f ? Clamp(x0 / half, -1.0f, 1.0f) : 0.0f;
    *v1 = half > 0.0f ? Clamp(x1 / half, -1.0f, 1.0f) : 0.0f;
}

float CRoadProfile::GetLaneCentreV(int32_t lane, int32_t direction) const {
    float lateral, height;
    GetLaneCentre(lane, direction, &lateral, &height);
    const float half = GetWidth() * 0.5f;
    return half > 0.0f ? lateral / half : 0.0f;
}

int32_t CRoadProfile::GetLaneIndexAtOffset(float v, int32_t direction) const {
    v = Clamp(v, -1.0f, 1.0f);
    const float x = GetWidth() * v * 0.5f;
    const int32_t n = GetItemCount();
    int32_t count = 0;
    for (int32_t i = 0; i + 1 < n; ++i) {
        if (IsLaneStrip(i)) {
            ++count;
        }
        // Stops at the strip holding x, after counting it if it is a lane. On a non-lane strip the
        // last lane before it is the answer, and left of the first lane it is index 0.
        if (GetItemX(i + 1) > x) {
            break;
        }
    }
    const int32_t index = count > 0 ? count - 1 : 0;
    // The count ran from the first item, while direction 1 numbers from the last, so it is
    // mirrored: with two lanes each way, index 3 becomes 4 - 3 - 1 = 0.
    return direction == 1 ? SaturatedLaneNumber(static_cast<int64_t>(GetLanesTowardsStart()) + GetLanesTowardsEnd() - index - 1)
                          : index;
}

int32_t CRoadProfile::GetLaneCount() const {
    return SaturatedLaneNumber(static_cast<int64_t>(GetLanesTowardsStart()) + GetLanesTowardsEnd());
}

float CRoadProfile::GetDividerV() const {
    float v0, v1;
    if (GetLanesTowardsStart() > 0) {
        // The innermost lane towards the start has the highest number, and its second edge is the
        // divider. With four lanes 2 wide on a width of 8, two each way, lane 1 spans -2 to 0 and
        // the divider is at 0.
        GetLaneEdgesV(GetLanesTowardsStart() - 1, 0, &v0, &v1);
        return v1;
    }
    const int32_t lanesB = GetLanesTowardsEnd();
    // With no lanes towards the start, the divider is the near edge of the innermost lane the
    // other way. With no lanes at all, -1 matches none and the result is 0.
    GetLaneEdgesV(lanesB > 0 ? lanesB - 1 : -1, 1, &v0, &v1);
    return v0;
}

void CRoadProfile::GetLaneBands(float* left, float* right) const {
    float v0, v1;
    if (GetLanesTowardsStart() > 0) {
        // Lane 0 is the outermost on its side, so its outer edge bounds the band; a side without
        // lanes ends at the divider.
        GetLaneEdgesV(0, 0, &v0, &v1);
        *left = v0 < v1 ? v0 : v1;
    } else {
        *left = GetDividerV();
    }
    if (GetLanesTowardsEnd() > 0) {
        GetLaneEdgesV(0, 1, &v0, &v1);
        *right = v0 > v1 ? v0 : v1;
    } else {
        *right = GetDividerV();
    }
}

void CRoadProfile::GetDividerPoint(float* lateral, float* height) const {
    GetLaneAtOffset(Clamp(GetDividerV(), -1.0f, 1.0f), lateral, height);
}

bool CRoadProfile::HasHighSide() const {
    const int32_t n = GetItemCount();
    for (int32_t i = 0; i < n; ++i) {
        const int32_t kind = GetItemKind(i);
        if ((kind == 0 || kind == 1 || kind == 5) && GetItemY(i) > kHighSideHeight) {
            return true;
        }
    }
    return false;
}

bool CRoadProfile::IsTall() const {
    const int32_t n = GetItemCount();
    if (n <= 0) {
        return false;
    }
    float lowest = 0.0f, highest = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        // Heights below 0 count as 0, so a dip adds nothing: items at -3 and 1.5 span 1.5 and are
        // not tall.
        const float y = GetItemY(i) < 0.0f ? 0.0f : GetItemY(i);
        if (i == 0 || y < lowest) {
            lowest = y;
        }
        if (i == 0 || y > highest) {
            highest = y;
        }
    }
    return highest - lowest > kTallProfileHeight;
}

int32_t CRoadProfile::TestLaneBand(float v0, float v1, int32_t side) const {
    // Lanes past the strips all give the same empty edges: one of them stands for the rest.
    const int32_t n = GetItemCount();
    const int32_t lanesA = GetLanesTowardsStart() < n ? GetLanesTowardsStart() : n;
    const int32_t lanesB = GetLanesTowardsEnd() < n ? GetLanesTowardsEnd() : n;
    // These start values lie far outside the -1 to 1 range, so a side without lanes never reaches
    // into the tested band.
    float maxA = -kNoLaneEdge, minB = kNoLaneEdge;
    for (int32_t lane = 0; lane < lanesA; ++lane) {
        float e0, e1;
        GetLaneEdgesV(lane, 0, &e0, &e1);
        maxA = std::fmax(maxA, std::fmax(e0, e1));
    }
    for (int32_t lane = 0; lane < lanesB; ++lane) {
        float e0, e1;
        GetLaneEdgesV(lane, 1, &e0, &e1);
        minB = std::fmin(minB, std::fmin(e0, e1));
    }
    const float m = (v0 + v1) * 0.5f;
    if (side > 0) {
        // Grades how far the lanes towards the start reach into v0 to v1, which must be in rising
        // order. For 0.2 to 0.6, a maxA of 0.1 gives 0, 0.3 gives 1, 0.5 gives 2 and 0.7 gives 3.
        // A negative side mirrors this with minB.
        return maxA <= v0 ? 0 : (maxA <= m ? 1 : (maxA <= v1 ? 2 : 3));
    }
    if (side < 0) {
        return v1 <= minB ? 0 : (m <= minB ? 1 : (v0 <= minB ? 2 : 3));
    }
    // With side 0 the result is 1 only if the band overlaps the lanes of both directions.
    return maxA <= v0 ? 0 : (v1 > minB ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------------
// Road position

const CRoadPart* CRoadPos::GetPart() const { return road ? road->GetPart(part) : nullptr; }

const CRoadProfile* CRoadPos::GetProfile() const {
    const CRoadPart* p = GetPart();
    return p ? p->GetProfile() : nullptr;
}

qvMathVec CRoadPos::GetDirection() const {
    CRoadCurve curve;
    curve.Set(*this);
    const qvMathVec d = curve.GetUnitTangent(GetCurveT());
    // The curve keeps its stored direction, so its tangent is negated for travel the other way.
    return direction == 1 ? d : Scale(d, -1.0f);
}

qvMathVec CRoadPos::GetOffsetPoint(float lateral, float height) const {
    CRoadCurve curve;
    curve.Set(*this);
    // Lateral is measured along the curve's own side vector and does not flip with travel: a
    // positive value is to the right for direction 1 and to the left otherwise.
    return curve.GetOffsetPoint(GetCurveT(), lateral, height);
}

qvMathVec CRoadPos::GetLaneOffsetPoint(float v) const {
    const CRoadProfile* profile = GetProfile();
    if (!road) {
        return {0.0f, 0.0f, 0.0f, 1.0f};
    }
    float lateral = 0.0f, height = 0.0f;
    if (profile) {
        profile->GetLaneAtOffset(v, &lateral, &height);
    }
    return GetOffsetPoint(lateral, height);
}

qvMathVec CRoadPos::GetBankedLaneOffsetPoint(float v) const {
    const CRoadProfile* profile = GetProfile();
    if (!road) {
        return {0.0f, 0.0f, 0.0f, 1.0f};
    }
    float lateral = 0.0f, height = 0.0f;
    if (profile) {
        profile->GetLaneAtOffset(v, &lateral, &height);
    }
    // Bank acts as a cross slope: a bank of 0.05 at 4 units of lateral raises the point by 0.2,
    // and at -4 it lowers it by as much.
    return GetOffsetPoint(lateral, height + GetBank() * lateral);
}

qvMathVec CRoadPos::GetLanePoint(int32_t lane) const {
    if (!road) {
        return {0.0f, 0.0f, 0.0f, 1.0f};
    }
    float lateral = 0.0f, height = kCentreLineHeight;
    // Lane -1 asks for the centre line and needs no profile. Other lanes fall back to the centre
    // at height 0 if there is none.
    if (lane != -1) {
        height = 0.0f;
        if (const CRoadProfile* profile = GetProfile()) {
            profile->GetLaneCentre(lane, direction, &lateral, &height);
        }
    }
    return GetOffsetPoint(lateral, height);
}

qvMathVec CRoadPos::GetRightVector() const {
    const qvMathVec d = GetDirection();
    return Normalise(Dir(-d.z, 0.0f, d.x));
}

qvMathVec CRoadPos::GetLeftVector() const { return Scale(GetRightVector(), -1.0f); }

bool CRoadPos::GetMatrix(qvMathMatrix* out, int32_t lane) const {
    *out = qvMathMatrix{{qvMathVecAxisX, qvMathVecAxisY, qvMathVecAxisZ, qvMathVecAxisW}};
    // At the start the tangent points from the end knot to its control point, so the full curve
    // evaluation can be skipped.
    const qvMathVec f = t == 0.0f ? GetStartTangent() : Normalise(GetDirection());
    qvMathVec left = Dir(f.z, 0.0f, -f.x);
    // A vertical or zero forward vector has no horizontal left. The function then fails with out
    // already set to the identity axes; the negated test catches NaN as well.
    if (!(Dot(left, left) > 0.0f)) {
        return false;
    }
    left = Normalise(left);
    const qvMathVec up = Cross(f, left);
    // The rows are left, up, forward and position. Forward keeps its slope and left stays level,
    // so the frame pitches with the road but does not roll with the bank.
    out->row[0] = Cross(up, f);
    out->row[1] = up;
    out->row[2] = f;
    out->row[3] = GetLanePoint(lane);
    return true;
}

float CRoadPos::GetSlope() const {
    const qvMathVec d = GetDirection();
    const float horizontal = std::sqrt(d.x * d.x + d.z * d.z);
    if (horizontal < 0.0001f) {
        return 0.0f;
    }
    // Rise over run in the travel direction, negative downhill. A climb of 1 over a run of 1 is
    // capped to 0.5, while a nearly vertical direction has already returned 0.
    return Clamp(d.y / horizontal, -kSlopeLimit, kSlopeLimit);
}

float CRoadPos::GetBank() const {
    CRoadCurve curve;
    curve.Set(*this);
    const float s = GetCurveT();
    // The blend uses the curve's parameter and not the travel distance, because bank0 belongs to
    // p0 whichever way the position faces.
    return (1.0f - s) * curve.bank0 + s * curve.bank1;
}

qvMathVec CRoadPos::GetSegmentStartPoint() const {
    CRoadCurve curve;
    curve.Set(*this);
    return direction == 1 ? curve.p0 : curve.p3;
}

qvMathVec CRoadPos::GetSegmentEndPoint() const {
    CRoadCurve curve;
    curve.Set(*this);
    return direction == 1 ? curve.p3 : curve.p0;
}

qvMathVec CRoadPos::GetControlAfterStart() const {
    CRoadCurve curve;
    curve.Set(*this);
    return direction == 1 ? curve.c1 : curve.c2;
}

qvMathVec CRoadPos::GetControlBeforeEnd() const {
    CRoadCurve curve;
    curve.Set(*this);
    return direction == 1 ? curve.c2 : curve.c1;
}

qvMathVec CRoadPos::GetStartTangent() const {
    CRoadCurve curve;
    curve.Set(*this);
    // Travel against the curve starts at p3 and heads for c2. A control point lying on its knot
    // gives a zero vector.
    return direction == 1 ? Normalise(Sub(curve.c1, curve.p0)) : Normalise(Sub(curve.c2, curve.p3));
}

qvMathVec CRoadPos::GetEndTangent() const {
    CRoadCurve curve;
    curve.Set(*this);
    return direction == 1 ? Normalise(Sub(curve.p3, curve.c2)) : Normalise(Sub(curve.p0, curve.c1));
}

qvMathVec CRoadPos::GetPointAhead() const {
    CRoadCurve curve;
    curve.Set(*this);
    const float s = GetCurveT();
    // One unit along the tangent, so on a bend the point lies beside the curve and not on it.
    const qvMathVec ahead = Scale(curve.GetUnitTangent(s), direction == 1 ? 1.0f : -1.0f);
    return AsPoint(Add(curve.GetPoint(s), ahead));
}

qvMathVec CRoadPos::GetNormal() const {
    CRoadCurve curve;
    curve.Set(*this);
    const qvMathVec n = curve.GetNormal(GetCurveT());
    return direction == 1 ? n : Scale(n, -1.0f);
}

qvMathVec CRoadPos::GetBinormal() const {
    CRoadCurve curve;
    curve.Set(*this);
    const qvMathVec b = curve.GetBinormal(GetCurveT());
    return direction == 1 ? b : Scale(b, -1.0f);
}

float CRoadPos::GetCurvature() const {
    CRoadCurve curve;
    curve.Set(*this);
    return curve.GetCurvature(GetCurveT());
}

bool CRoadPos::GetTravelLanesCentreV(float* v) const {
    *v = 0.0f;
    if (!road) {
        return false;
    }
    const int32_t a = road->GetLaneCount(direction);
    const int32_t b = road->GetLaneCount(direction == 1 ? 0 : 1);
    // A road with no lanes in the travel direction has no centre to give; leaving here also avoids
    // dividing by zero when both counts are 0.
    if (a == 0) {
        return false;
    }
    // Assumes equally wide lanes filling the width. With 3 lanes along and 1 against, the travel
    // lanes cover -0.5 to 1 for direction 1, and their centre is 1 / 4 = 0.25.
    const float share = static_cast<float>(b) / static_cast<float>(a + b);
    *v = direction == 1 ? share : -share;
    return true;
}

int32_t CRoadPos::GetLaneIndexAtOffset(float v) const {
    const CRoadProfile* profile = GetProfile();
    return profile ? profile->GetLaneIndexAtOffset(v, direction) : 0;
}

void CRoadPos::GetLaneEdgesV(int32_t lane, float* v0, float* v1) const {
    *v0 = *v1 = 0.0f;
    if (const CRoadProfile* profile = GetProfile()) {
        profile->GetLaneEdgesV(lane, direction, v0, v1);
    }
}

void CRoadPos::GetLaneCentre(int32_t lane, float* lateral, float* height) const {
    *lateral = *height = 0.0f;
    if (const CRoadProfile* profile = GetProfile()) {
        profile->GetLaneCentre(lane, direction, lateral, height);
    }
}

bool CRoad::GetPointAtUV(const CRoadData* entry, float u, float v, qvMathVec* out) {
    // A u outside 0 to 1 is refused, not clamped, and out is left untouched on failure.
    if (!entry || !entry->road || u < 0.0f || u > 1.0f) {
        return false;
    }
    CRoadPos pos;
    UToSegmentPos(entry, u, &pos);
    // UToSegmentPos leaves the position unset when the entry has no segments, so this check must
    // come before the profile and curve are used.
    if (!pos.road) {
        return false;
    }
    float lateral = 0.0f, height = 0.0f;
    if (const CRoadProfile* profile = pos.GetProfile()) {
        profile->GetLaneAtOffset(v, &lateral, &height);
    }
    *out = pos.GetOffsetPoint(lateral, height);
    return true;
}
