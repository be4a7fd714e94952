/*
 * Keeps the route of an AI car as a ring of points, each with its step from the point before, its
 * curvature and its speed limits. The builders append road spans, curves and turn-backs through
 * PushPoint, which also works out curvature once enough route lies beyond a point. Locate finds
 * the car among the points, attaches its object to the road or junction there and drops what lies
 * behind. LookAhead then reads a heading and a speed from the route, so it relies on the
 * distanceIn that Locate sets. Pushing and popping keep the total length equal to the sum of the
 * steps.
 */
#include "ai/CAiRouteRing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ai/AiDebugMenu.h"
#include "ai/AiGeometry.h"
#include "ai/AiObjectPlacement.h"
#include "ai/AiRoadObjects.h"
#include "ai/CAiVehicle.h"
#include "cars/GameObjectDico.h"
#include "qvMemMaster/qvMemHeap.h"
#include "render/qvDebugDraw.h"
#include "world/CWorldPosTracker.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"

namespace {

constexpr float kNoLimit = 10000.0f;
constexpr float kTangentGuard = 0.00001f;
constexpr float kBendStraight = 0.02f;
constexpr float kBendZeroLength = 1000.0f;
constexpr float kBendRoadCurve = 0.4f;  // below it a road curve takes 3 records, from it 4

qvMathVec Sub(const qvMathVec& a, const qvMathVec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
qvMathVec Scale(const qvMathVec& a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
qvMathVec Lerp(const qvMathVec& a, const qvMathVec& b, float f) {
    return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f, a.w + (b.w - a.w) * f};
}
// Counts w as well, so both points need the same w, which the builders set to 1, for a step to be
// a plain distance.
float Length4(const qvMathVec& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z + a.w * a.w); }
float Length3(const qvMathVec& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

qvMathVec Bezier(const qvMathVec p[4], float t) {
    const float u = 1.0f - t;
    const float b0 = u * u * u, b1 = 3.0f * u * u * t, b2 = 3.0f * u * t * t, b3 = t * t * t;
    return {b0 * p[0].x + b1 * p[1].x + b2 * p[2].x + b3 * p[3].x, b0 * p[0].y + b1 * p[1].y + b2 * p[2].y + b3 * p[3].y,
            b0 * p[0].z + b1 * p[1].z + b2 * p[2].z + b3 * p[3].z, 1.0f};
}

float RoadLength(const CRoadPos& p) {
    CRoadData* data = p.road ? p.road->GetData() : nullptr;
    return data ? data->GetTotalLength() : 0.0f;
}

float UOf(const CRoadPos& p) { return p.road ? CRoad::SegmentPosToU(p.road->GetData(), p) : 0.0f; }

// The position at U on the road of `like`, in its direction.
CRoadPos AtU(const CRoadPos& like, float u) {
    CRoadPos p;
    CRoad::UToSegmentPos(like.road ? like.road->GetData() : nullptr, std::clamp(u, 0.0f, 1.0f), &p);
    if (p.road) {
        p.SetDirection(like.direction, true);
    }
    return p;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// The ring

bool CRecordRing112::Init(int32_t newCapacity) {
    // The old buffer goes first, so a failed allocation or a capacity of 0 leaves a ring without
    // slots, and Push then refuses every record.
    Release();
    if (newCapacity <= 0) {
        return false;
    }
    records = static_cast<CAiRouteRecord*>(qvMemAlloc(sizeof(CAiRouteRecord) * static_cast<size_t>(newCapacity)));
    if (!records) {
        return false;
    }
    for (int32_t i = 0; i < newCapacity; ++i) {
        new (&records[i]) CAiRouteRecord();
    }
    capacity = newCapacity;
    Clear();
    return true;
}

void CRecordRing112::Release() {
    qvMemFree(records);
    records = nullptr;
    capacity = count = 0;
    head = -1;
    tail = 0;
}

void CRecordRing112::Clear() {
    count = 0;
    // head is the slot before the oldest record, tail the next free one. With 4 slots an empty
    // ring has head 3 and tail 0, and the first push fills slot 0, the one after head.
    head = capacity - 1;
    tail = 0;
}

void CRecordRing112::Push(const CAiRouteRecord& record) {
    if (count >= capacity) {
        return;
    }
    records[tail] = record;
    ++count;
    tail = tail + 1 == capacity ? 0 : tail + 1;
}

void CRecordRing112::PopFront() {
    if (count <= 0) {
        return;
    }
    --count;
    head = head + 1 == capacity ? 0 : head + 1;
}

const CAiRouteRecord& CRecordRing112::Newest() const {
    if (count <= 0) {
        return defaultRecord;
    }
    return records[tail == 0 ? capacity - 1 : tail - 1];
}

// Measures how sharply a curve bends. Each inner point is dropped onto the chord from p[0] to
// p[3], and its height is divided by the chord pieces on both sides of its foot; the larger ratio
// counts. Two points 1 above a chord that their feet cut into three pieces of 1 give 1 + 1 = 2;
// points on the chord give 0.
float AiBezierBend(const qvMathVec p[4]) {
    const float t1 = AiGeomProjectOnSegment(p[1], p[0], p[3]);
    const float t2 = AiGeomProjectOnSegment(p[2], p[0], p[3]);
    const qvMathVec q1 = Lerp(p[0], p[3], t1), q2 = Lerp(p[0], p[3], t2);
    const float h1 = Length3(Sub(p[1], q1)), h2 = Length3(Sub(p[2], q2));
    const float la = Length3(Sub(q1, p[0])), lb = Length3(Sub(q2, q1)), lc = Length3(Sub(p[3], q2));
    // Height 0 is tested first, so a point on the chord counts as straight even where a chord
    // piece has no length.
    auto ratio = [](float h, float l) { return h == 0.0f ? 0.0f : (l == 0.0f ? kBendZeroLength : h / l); };
    return std::max(ratio(h1, la), ratio(h1, lb)) + std::max(ratio(h2, lb), ratio(h2, lc));
}

// ---------------------------------------------------------------------------------------------------
// The route ring

CAiRouteRing::~CAiRouteRing() { Release(); }

bool CAiRouteRing::Init(int32_t capacity) {
    const bool made = ring.Init(capacity);
    Reset(true);
    return made;
}

void CAiRouteRing::Release() { ring.Release(); }

void CAiRouteRing::Reset(bool full) {
    current = 0;
    distanceIn = 0.0f;
    if (full) {
        idCounter = 0;
        totalLength = 0.0f;
        keepCurvature = 0;
        ring.Clear();
    }
}

void CAiRouteRing::Start() {
    if (ring.capacity != kAiRouteRingCapacity) {
        Init(kAiRouteRingCapacity);
    }
    Reset(true);
    Reset(true);
    vehicle = nullptr;
}

// Removes up to n records and returns how far the route's start moved. distanceIn is not changed
// here; the caller takes the result off it.
float CAiRouteRing::PopFront(int32_t n) {
    float removed = 0.0f;
    for (int32_t i = 0; i < n && ring.count > 0; ++i) {
        removed += ring.Record(0).step;
        ring.PopFront();
    }
    // The new front has no record before it, so its step goes too. With steps 0, 3, 3 and 4,
    // removing one record takes 0 + 3: the total falls from 10 to 7, the sum of the remaining 0, 3
    // and 4.
    if (ring.count > 0 && n > 0) {
        removed += ring.Record(0).step;
        ring.Record(0).step = 0.0f;
    }
    totalLength -= removed;
    return removed;
}

CAiRouteRecord* CAiRouteRing::PushPoint(const CAiRouteRecord& record, bool force) {
    if (ring.IsFull() || ring.capacity == 0) {
        return nullptr;
    }
    // The spacing is measured in the ground plane, so a difference in height alone does not
    // separate two points. Builders use force for points that must not be lost, such as a curve's
    // end.
    if (ring.count > 0 && !force) {
        const qvMathVec& last = ring.Newest().point;
        const float dx = record.point.x - last.x, dz = record.point.z - last.z;
        if (dx * dx + dz * dz < kAiRouteSpacing * kAiRouteSpacing) {
            return nullptr;
        }
    }
    CAiRouteRecord copy = record;
    // These fields depend on the place in the ring, so the caller's values are replaced. A radius
    // of -1 means straight or not yet known.
    copy.id = ++idCounter;
    copy.curvature = 0.0f;
    copy.spare = 0.0f;
    copy.radius = -1.0f;
    copy.step = ring.count > 0 ? Length4(Sub(copy.point, ring.Newest().point)) : 0.0f;
    ring.Push(copy);
    totalLength += copy.step;
    if (!keepCurvature) {
        float along = 0.0f;
        // The new point gives earlier ones more route ahead. `along` is the route from record i to
        // the new end; the walk stops at the first record with the full reach ahead, and nearer
        // ones get curvature 0 for now. Positive curvatures are kept, zero and negative ones are
        // worked out again.
        for (int32_t i = ring.count - 2; i >= 0; --i) {
            along += ring.Record(i + 1).step;
            if (ring.Record(i).curvature <= 0.0f) {
                SetCurvature(i);
            }
            if (along >= kAiRouteCurvatureReach) {
                break;
            }
        }
    }
    return &ring.Record(ring.count - 1);
}

// x counts from the oldest record. With steps 3 and 4 after it, x = 5 falls between records 1 and
// 2 at (5 - 3) / 4 = 0.5. Past the end the result is false and the outputs are left alone.
bool CAiRouteRing::FindAtDistance(float x, int32_t* a, int32_t* b, float* fraction) const {
    float sum = 0.0f;
    for (int32_t i = 1; i < ring.count; ++i) {
        const float step = ring.Record(i).step;
        if (sum + step >= x) {
            *a = i - 1;
            *b = i;
            *fraction = step > 0.0f ? (x - sum) / step : 0.0f;
            return true;
        }
        sum += step;
    }
    return false;
}

qvMathVec CAiRouteRing::PointAtDistance(float x) const {
    int32_t a = 0, b = 0;
    float f = 0.0f;
    if (!FindAtDistance(x, &a, &b, &f)) {
        return ring.Newest().point;
    }
    return Lerp(ring.Record(a).point, ring.Record(b).point, f);
}

// Counts from a record, forwards for positive d and backwards for negative. A route too short
// gives false, not its last point, and ComputeCurvature relies on that near both ends.
bool CAiRouteRing::PointAtOffset(int32_t index, float d, qvMathVec* out) const {
    if (index < 0 || index >= ring.count) {
        return false;
    }
    if (d == 0.0f) {
        *out = ring.Record(index).point;
        return true;
    }
    float sum = 0.0f;
    if (d > 0.0f) {
        for (int32_t i = index + 1; i < ring.count; ++i) {
            const float step = ring.Record(i).step;
            if (sum + step >= d) {
                const float f = step > 0.0f ? (d - sum) / step : 0.0f;
                *out = Lerp(ring.Record(i - 1).point, ring.Record(i).point, f);
                out->w = 1.0f;
                return true;
            }
            sum += step;
        }
        return false;
    }
    // Record i's step leads back to record i - 1. From index 2 with steps 3 and then 4, d = -5
    // ends halfway between records 1 and 0.
    for (int32_t i = index; i >= 1; --i) {
        const float step = ring.Record(i).step;
        if (sum + step >= -d) {
            const float f = step > 0.0f ? (-d - sum) / step : 0.0f;
            *out = Lerp(ring.Record(i).point, ring.Record(i - 1).point, f);
            out->w = 1.0f;
            return true;
        }
        sum += step;
    }
    return false;
}

float CAiRouteRing::ComputeCurvature(int32_t index, bool signedCurvature) const {
    if (index < 1 || index > ring.count - 2) {
        return 0.0f;
    }
    qvMathVec a, b;
    // The circle passes through points a fixed distance before and after the record, not through
    // its neighbours, which may lie very close.
    if (!PointAtOffset(index, -kAiRouteCurvatureReach, &a) || !PointAtOffset(index, kAiRouteCurvatureReach, &b)) {
        return 0.0f;
    }
    const qvMathVec& p = ring.Record(index).point;
    const float pa[2] = {a.x, a.z}, pp[2] = {p.x, p.z}, pb[2] = {b.x, b.z};
    float centre[2] = {}, radius = 0.0f;
    AiGeomCircleThroughPoints(pa, pp, pb, centre, &radius);
    if (!(radius > 0.0f)) {
        return 0.0f;
    }
    float curvature = 1.0f / radius;
    // The cross product tells which way the route runs round the centre in x and z. From (1, 0) to
    // (0, 1) round the origin it is 1, so the curvature stays positive; the same arc driven the
    // other way is negative.
    if (signedCurvature && (a.x - centre[0]) * (b.z - centre[1]) - (a.z - centre[1]) * (b.x - centre[0]) < 0.0f) {
        curvature = -curvature;
    }
    return curvature;
}

void CAiRouteRing::SetCurvature(int32_t index) {
    CAiRouteRecord& r = ring.Record(index);
    r.curvature = ComputeCurvature(index, true);
    // The radius carries no sign: a curvature of -0.02 gives 50. Circles above 1000 count as
    // straight and are stored as -1.
    r.radius = std::fabs(r.curvature) < 0.001f ? -1.0f : 1.0f / std::fabs(r.curvature);
}

// A negative limit means none, so it becomes kNoLimit before the minimum is taken. A curve limit
// of 20, no jump limit and a road limit of 25 give 20; with none at all the result is -1.
float CAiRouteRing::GetRecordSpeedLimit(const CAiRouteRecord& r) const {
    auto limit = [](float v) { return v < 0.0f ? kNoLimit : v; };
    const float curve = vehicle ? vehicle->GetCurveSpeedLimit(r.radius) : -1.0f;
    const float smallest = std::min({limit(curve), limit(r.jumpSpeedLimit), limit(r.roadSpeedLimit)});
    return smallest >= kNoLimit ? -1.0f : smallest;
}

float CAiRouteRing::GetCurrentSpeedLimit() const {
    if (ring.count <= 0) {
        return 0.0f;
    }
    // After Locate, `current` is the end of the car's segment, so the record before it is the one
    // just passed.
    const CAiRouteRecord& r = ring.Record(current > 0 ? std::min(current - 1, ring.count - 1) : 0);
    const float v = GetRecordSpeedLimit(r);
    return v < 0.0f ? (vehicle ? vehicle->maxSpeed : -1.0f) : v;
}

// Each pair holds a limit, -1 for none, and the distance from the car to the record, negative
// behind it. Steps 0, 3 and 4 with distanceIn 2 give -2, 1 and 5.
int32_t CAiRouteRing::GetSpeedProfile(float (*pairs)[2], int32_t maximum) const {
    int32_t n = 0;
    float sum = 0.0f;
    for (int32_t i = 0; i < ring.count && n < maximum; ++i) {
        sum += ring.Record(i).step;
        pairs[n][0] = GetRecordSpeedLimit(ring.Record(i));
        pairs[n][1] = sum - distanceIn;
        ++n;
    }
    return n;
}

float CAiRouteRing::GetJumpSpeed(int32_t index) const {
    if (index < 0 || index + 1 >= ring.count) {
        return -1.0f;
    }
    const qvMathVec t = GetTangent(index);
    if (Length3(t) <= 0.0001f) {
        return -1.0f;
    }
    const qvMathVec& a = ring.Record(index).point;
    const qvMathVec& b = ring.Record(index + 1).point;
    const float theta = std::atan2(t.y, std::sqrt(t.x * t.x + t.z * t.z));
    const float h = b.y - a.y;
    const float l = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.z - a.z) * (b.z - a.z));
    // How far the next record lies below the tangent line drawn on from this one: at 45 degrees,
    // 10 along and 4 up, it is 10 - 4 = 6.
    const float rise = l * std::tan(theta) - h;
    if (rise == 0.0f) {
        return -1.0f;
    }
    const float v2 = 9.81f * l / rise;
    // A next record above that line makes rise and v2 negative, so it ends here, before the square
    // root.
    if (v2 < 1.0f) {
        return -1.0f;
    }
    return std::sqrt(v2) / std::cos(theta);
}

qvMathVec CAiRouteRing::GetTangent(int32_t i) const {
    const qvMathVec none{1.0f, 0.0f, 0.0f, 0.0f};
    const int32_t n = ring.count;
    if (n <= 1 || i >= n) {
        return none;
    }
    qvMathVec d;
    float divisor = 0.0f;
    // Inside the route both neighbours are used, at an end the one segment there. The divisor is
    // the length along the route, not the chord, so in a bend the result is a little shorter than
    // 1.
    if (i > 0 && i < n - 1) {
        d = Sub(ring.Record(i + 1).point, ring.Record(i - 1).point);
        divisor = ring.Record(i).step + ring.Record(i + 1).step;
    } else if (i == n - 1) {
        d = Sub(ring.Record(i).point, ring.Record(i - 1).point);
        divisor = ring.Record(i).step;
    } else {
        d = Sub(ring.Record(1).point, ring.Record(0).point);
        divisor = ring.Record(1).step;
    }
    if (!(divisor > kTangentGuard)) {
        return none;
    }
    qvMathVec t = Scale(d, 1.0f / divisor);
    t.w = 0.0f;
    return t;
}

// The same steps as the tangent, with its guard.
qvMathVec CAiRouteRing::GetTangentDerivative(int32_t i) const {
    const qvMathVec none{1.0f, 0.0f, 0.0f, 0.0f};
    const int32_t n = ring.count;
    if (n < 1 || i >= n) {
        return none;
    }
    qvMathVec d;
    float divisor = 0.0f;
    // The change of tangent per unit of route: a turn of 0.1 over two steps of 1 gives 0.05, about
    // the curvature of a circle of radius 20.
    if (i > 0 && i < n - 1) {
        d = Sub(GetTangent(i + 1), GetTangent(i - 1));
        divisor = ring.Record(i).step + ring.Record(i + 1).step;
    } else if (i == n - 1 && i > 0) {
        d = Sub(GetTangent(i), GetTangent(i - 1));
        divisor = ring.Record(i).step;
    } else {
        if (n < 2) {
            return none;
        }
        d = Sub(GetTangent(1), GetTangent(0));
        divisor = ring.Record(1).step;
    }
    if (!(divisor > kTangentGuard)) {
        return none;
    }
    qvMathVec t = Scale(d, 1.0f / divisor);
    t.w = 0.0f;
    return t;
}

// ---------------------------------------------------------------------------------------------------
// The speed ahead

float CAiRouteRing::LookAheadDistance() const {
    // Half a second of travel, 10 m at 20 m/s; the floor of 1 gives a standing car a point ahead
    // as well.
    return std::max(1.0f, 0.5f * (vehicle ? vehicle->smoothedSpeed : 0.0f));
}

bool CAiRouteRing::LookAhead(qvMathVec* direction, float* speed, float m, float blend) const {
    const qvMathMatrix pose = vehicle ? vehicle->GetMatrix() : qvMathMatrix{};
    const float maximum = vehicle ? vehicle->maxSpeed : 0.0f;
    if (m < 0.0f) {
        m = maximum;
    }
    *direction = pose.row[2];
    *speed = 0.0f;
    // Both outputs are already set, so a false return leaves the car's own forward axis and speed
    // 0.
    if (ring.count <= 0 || !vehicle) {
        return false;
    }
    const qvMathVec point = PointAtDistance(distanceIn + LookAheadDistance());
    const qvMathVec d{point.x - pose.row[3].x, point.y - pose.row[3].y, point.z - pose.row[3].z, 0.0f};
    if (!(d.x * d.x + d.y * d.y + d.z * d.z >= 0.001f) || std::isnan(d.x)) {
        return false;
    }
    *direction = d;
    float pairs[kAiRouteRingCapacity][2];
    const int32_t n = GetSpeedProfile(pairs, kAiRouteRingCapacity);
    const float grade = vehicle->startRoad.road ? vehicle->startRoad.GetSlope() : 0.0f;
    const float v = vehicle->smoothedSpeed;
    float reference = std::max(v, 0.1f * maximum);
    // With this locomotion the current limit takes part in the reference, which is then held to
    // twice the present speed. At speed 10, limit 30 and maximum 60 it is first 30, then max(20,
    // 6) = 20.
    if (vehicle->locoValue == kAiLocoPidValue) {
        reference = std::max(GetCurrentSpeedLimit(), v);
        if (reference > 2.0f * v) {
            reference = std::max(2.0f * v, 0.1f * maximum);
        }
    }
    constexpr float kMargin = 1.0f, kTolerance = 10.0f;
    int32_t winner = -1;
    float bestMargin = 10000.0f;
    for (int32_t i = 0; i < n; ++i) {
        const float limit = pairs[i][0], distance = pairs[i][1];
        // Only a record ahead whose limit is under the reference calls for slowing down; -1 fails
        // the first test.
        if (!(limit >= 0.0f && limit < reference && distance > 0.0f)) {
            continue;
        }
        const float margin = distance - kMargin * vehicle->GetCurveLateralFactor(reference, limit, grade);
        // The smallest margin wins, but within the tolerance of 10 a lower limit can replace it:
        // after limit 15 at margin 4, limit 8 at margin 9 takes over.
        if (margin < bestMargin || (winner >= 0 && margin <= kTolerance && limit < pairs[winner][0])) {
            bestMargin = margin;
            winner = i;
        }
    }
    float wanted = GetCurrentSpeedLimit();
    if (n > 0 && pairs[0][1] <= 0.0f) {
        wanted = pairs[0][0] < 0.0f ? maximum : pairs[0][0];
    }
    // A slower record with more margin than the tolerance does not change the speed yet; a later
    // call takes it up.
    if (winner >= 0 && bestMargin <= kTolerance && pairs[winner][0] >= 0.0f) {
        wanted = pairs[winner][0];
    }
    if (wanted <= m) {
        *speed = wanted;
    } else {
        // Above m, the blend sets how far the speed is pulled towards m: wanted 30, m 20 and blend
        // 0.25 give 22.5 + 5 = 27.5. Only a blend of 1 holds it to m.
        const float b = std::clamp(blend, 0.0f, 1.0f);
        *speed = (1.0f - b) * wanted + b * m;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Locating the car

namespace {

// Squared, so Locate's limits of 1 and 100 mean 1 m and 10 m.
float Distance2(const qvMathVec& a, const qvMathVec& b) {
    const qvMathVec d = Sub(a, b);
    return d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w;
}

// A projection parameter with its small tolerance: [-0.01, 0) is 0, (1, 1.01] is 1.
float Snap(float s) {
    if (s >= -0.01f && s < 0.0f) {
        return 0.0f;
    }
    return s > 1.0f && s <= 1.01f ? 1.0f : s;
}

void AttachOnRoad(NetworkedGameObject* object, const CRoadPos& p, CRoadPos* start) {
    // `start` changes only when the attachment succeeded, so it does not take a position the
    // object was refused.
    if (object && p.road && GameObjectDico::Get().AttachAtRoadPosition(*object, p) && start) {
        *start = p;
    }
}

}  // namespace

void CAiRouteRing::Locate(const qvMathMatrix& matrix, NetworkedGameObject* object, AiRoadObjects* index,
                          CRoadPos* start) {
    const int32_t n0 = ring.count;
    if (n0 <= 0) {
        return;
    }
    qvMathVec p = matrix.row[3];
    p.w = 1.0f;
    // The nearest record, the current one first; the last of equals wins.
    int32_t c = std::clamp(current, 0, n0 - 1);
    float best = Distance2(ring.Record(c).point, p);
    // The whole ring is searched, not just the records round `current`, so a car that has jumped
    // along the route is still found.
    for (int32_t i = 0; i < n0; ++i) {
        const float d = Distance2(ring.Record(i).point, p);
        if (d <= best) {
            best = d;
            c = i;
        }
    }
    // sb is the car's place on the segment ending at c, sf on the one starting there, each 0 to 1
    // along it. Where there is no such segment, -1 fails the range tests below.
    const float sb = c > 0 ? Snap(AiGeomProjectOnSegment(p, ring.Record(c - 1).point, ring.Record(c).point)) : -1.0f;
    const float sf = c + 1 < n0 ? Snap(AiGeomProjectOnSegment(p, ring.Record(c).point, ring.Record(c + 1).point)) : -1.0f;
    int32_t next = c;
    float part = 0.0f, s = 0.0f;
    bool atRecord = false;
    // The segment ahead is tried first. `next` is the record at the end of the car's segment and
    // `part` the offset from c: on a step of 4, sf = 0.25 gives +1 and sb = 0.75 gives -1.
    if (sf >= 0.0f && sf <= 1.0f) {
        next = c + 1;
        part = sf * ring.Record(c + 1).step;
        s = sf;
    } else if (sb >= 0.0f && sb < 1.0f) {
        part = -(1.0f - sb) * ring.Record(c).step;
        s = sb;
    } else {
        // The car is beside neither segment: before the start, past the end or outside a corner.
        // distanceIn then becomes that of record c itself.
        next = c == 0 && n0 > 1 ? 1 : c;
        atRecord = true;
        const CAiRouteRecord& r = ring.Record(c);
        if (best <= 1.0f && r.kind == kAiRouteRecordRoad) {
            AttachOnRoad(object, r.roadPos, start);
        } else if (object && index) {
            AiPlaceObjectNearCarStates(*index, false, *object);
        }
    }
    float into = part;
    // Steps 1 to c lead from the oldest record to c, so `into` ends as the car's distance from the
    // front of the ring.
    for (int32_t i = 1; i <= c; ++i) {
        into += ring.Record(i).step;
    }
    distanceIn = std::isfinite(into) ? into : 0.0f;
    if (!atRecord && object && index) {
        const CAiRouteRecord& r1 = ring.Record(next > 0 ? next - 1 : next);
        const CAiRouteRecord& r2 = ring.Record(next);
        auto foot2 = [&p](const qvMathVec& a, const qvMathVec& b) {
            const float t = std::clamp(AiGeomProjectOnSegment(p, a, b), 0.0f, 1.0f);
            return Distance2(Lerp(a, b, t), p);
        };
        float d = 1e30f;
        if (c > 0) {
            d = std::min(d, foot2(ring.Record(c - 1).point, ring.Record(c).point));
        }
        if (c + 1 < n0) {
            d = std::min(d, foot2(ring.Record(c).point, ring.Record(c + 1).point));
        }
        // More than 10 m from both segments round c, the car is not attached to the route's road
        // or junction.
        if (d > 100.0f) {
            index->SetOffRoad(*object, false);
        } else if (r1.kind == kAiRouteRecordRoad && r2.kind == kAiRouteRecordRoad) {
            // s runs from r1 to r2 whichever segment was chosen, so the lerp gives the car's own
            // place between the two.
            AttachOnRoad(object, CRoadPos::Lerp(r1.roadPos, r2.roadPos, s), start);
        } else if (r1.kind == kAiRouteRecordRoad && r2.kind == kAiRouteRecordJunction && r2.junction) {
            index->AttachToJunction(*object, *r2.junction, p);
        } else if (r1.kind == kAiRouteRecordJunction && r1.junction) {
            index->AttachToJunction(*object, *r1.junction, p);
        } else {
            index->SetOffRoad(*object, false);
        }
    }
    // Trimming comes last because c and next count from the old front. One record stays behind the
    // car, so next becomes index 1. With steps 0, 3, 3, 3, 3 and the car halfway to record 4,
    // distanceIn is 10.5; PopFront(3) removes 9 and leaves 1.5.
    if (next != current) {
        if (next > 1) {
            const float removed = PopFront(next - 1);
            distanceIn -= std::isfinite(removed) ? removed : 0.0f;
        }
        current = next > 0 ? 1 : 0;
    }
}

// ---------------------------------------------------------------------------------------------------
// Builders

bool CAiRouteRing::AddRoadRecord(const CRoadPos& p, float lateral, float speedLimit, bool force) {
    if (ring.IsFull() || !p.road) {
        return false;
    }
    const CAiRouteRecord& newest = ring.Newest();
    if (!force && ring.count > 0 && newest.kind == kAiRouteRecordRoad && p.IsNear(newest.roadPos, 0.0f)) {
        return false;
    }
    CAiRouteRecord r;
    r.roadPos = p;
    r.point = p.GetLaneOffsetPoint(lateral);
    r.point.w = 1.0f;
    r.kind = kAiRouteRecordRoad;
    r.lateral = lateral;
    r.roadSpeedLimit = speedLimit;
    // A negative limit asks for the road's own, looked up by the part's speed class, with entry 0
    // for a class out of range. Without a part or a graph it stays negative, which means no road
    // limit.
    if (speedLimit < 0.0f) {
        const CRoadPart* part = p.GetPart();
        CRoadGraph* graph = CRoadGraph::GetGlobal();
        if (part && graph) {
            const int32_t type = part->GetSpeedClass();
            r.roadSpeedLimit = graph->GetSpeed(type >= 0 && type < graph->GetSpeedCount() ? type : 0);
        }
    }
    return PushPoint(r, force) != nullptr;
}

bool CAiRouteRing::AddRoadSpan(const CRoadPos& from, const CRoadPos& to, float la, float lb, float speedLimit,
                               CRoadPos* last) {
    *last = from;
    if (!from.road || from.road != to.road || from.direction != to.direction || from.IsNear(to, 0.0f)) {
        return false;
    }
    const float length = RoadLength(from);
    if (!(length > 0.0f)) {
        return false;
    }
    // One metre expressed in U; a shorter span adds nothing.
    const float u0 = UOf(from), u1 = UOf(to), step = 1.0f / length;
    const float span = std::fabs(u1 - u0);
    if (span < step) {
        return false;
    }
    // About one record per 1.1 m, at most 8. From U 0.2 to 0.25 on a 100 m road is 5 m, which
    // gives 4 records 1.25 m apart; a 20 m span gets 8 records 2.5 m apart.
    const int32_t n = std::clamp(static_cast<int32_t>(span / (1.1f * step)), 1, 8);
    const float du = (u0 > u1 ? -span : span) / static_cast<float>(n);
    const float dl = (lb - la) / static_cast<float>(n);
    // `from` itself is not added. If the ring fills on the way, `last` holds the last position
    // reached, so a caller can go on from there.
    for (int32_t i = 1; !ring.IsFull(); ++i) {
        const float u = u0 + static_cast<float>(i) * du;
        // Sums of du may miss u1 by rounding, so the end is matched within half a step and `to`
        // itself is stored.
        const bool atEnd = std::fabs(u1 - u) < 0.5f * std::fabs(du);
        const CRoadPos p = atEnd ? to : AtU(from, u);
        const float lateral = atEnd ? lb : la + static_cast<float>(i) * dl;
        *last = p;
        if (i >= n) {
            AddRoadRecord(p, lateral, speedLimit, true);
            break;
        }
        AddRoadRecord(p, lateral, speedLimit, false);
    }
    return !ring.Newest().roadPos.IsNear(from, 0.0f);
}

bool CAiRouteRing::AddCurve(const CJunction* junction, const qvMathVec points[4]) {
    int32_t n = 1;
    // A straight curve needs only its end point; a bent one also gets a middle point once its
    // chord reaches about 2.2 m.
    if (AiBezierBend(points) > kBendStraight) {
        n = std::clamp(static_cast<int32_t>(Length3(Sub(points[3], points[0])) / 1.1f), 1, 2);
    }
    // Tested before the first push, so the curve goes in whole or not at all.
    if (ring.count + n >= ring.capacity) {
        return false;
    }
    for (int32_t i = 1; i <= n; ++i) {
        CAiRouteRecord r;
        r.point = Bezier(points, static_cast<float>(i) / static_cast<float>(n));
        r.kind = junction ? kAiRouteRecordJunction : kAiRouteRecordEnd;
        r.junction = junction;
        r.lateral = kAiRouteNoLateral;
        r.roadSpeedLimit = kAiRouteCurveLimit;
        PushPoint(r, true);
    }
    return true;
}

bool CAiRouteRing::AddRoadCurve(const CRoadPos& from, const CRoadPos& to, const float controls[4][2],
                                const qvMathVec& start, const qvMathVec& end) {
    if (ring.IsFull() || ring.capacity == 0 || !from.road) {
        return false;
    }
    float u[4], v[4];
    for (int32_t i = 0; i < 4; ++i) {
        u[i] = std::clamp(controls[i][0], 0.0f, 1.0f);
        v[i] = controls[i][1];
    }
    // The bend is judged on world points, because U and lateral have different scales and would
    // distort it.
    const qvMathVec world[4] = {start, AtU(from, u[1]).GetLaneOffsetPoint(v[1]), AtU(from, u[2]).GetLaneOffsetPoint(v[2]),
                                end};
    const float bend = AiBezierBend(world);
    const int32_t n = bend <= kBendStraight ? 1 : (bend < kBendRoadCurve ? 3 : 4);
    if (ring.count + n > ring.capacity) {
        return false;
    }
    // The curve itself runs in road coordinates, U in x and lateral in z, so each record gets its
    // road position and lateral without a search.
    const qvMathVec road[4] = {{u[0], 0.0f, v[0], 1.0f}, {u[1], 0.0f, v[1], 1.0f}, {u[2], 0.0f, v[2], 1.0f},
                               {u[3], 0.0f, v[3], 1.0f}};
    for (int32_t i = 1; i <= n; ++i) {
        const qvMathVec at = Bezier(road, static_cast<float>(i) / static_cast<float>(n));
        AddRoadRecord(i == n ? to : AtU(from, at.x), at.z, kAiRouteCurveLimit, true);
    }
    return true;
}

bool CAiRouteRing::AddTurnBack(const CRoadPos& p, float lateralFrom, float lateralTo) {
    if (!p.road || ring.capacity == 0) {
        return false;
    }
    const qvMathVec pa = p.GetLaneOffsetPoint(std::clamp(lateralFrom, -1.0f, 1.0f));
    const qvMathVec pb = p.GetLaneOffsetPoint(std::clamp(lateralTo, -1.0f, 1.0f));
    qvMathVec d = p.GetDirection();
    const float dl = Length3(d);
    d = dl > 0.0f ? Scale(d, 1.0f / dl) : qvMathVec{1.0f, 0.0f, 0.0f, 0.0f};
    // Both handles reach 8 m ahead, so the path swings out and returns. At t = 0.5 the two inner
    // weights add up to 0.75, which puts it 6 m ahead of the start.
    const qvMathVec curve[4] = {pa, {pa.x + 8.0f * d.x, pa.y + 8.0f * d.y, pa.z + 8.0f * d.z, 1.0f},
                                {pb.x + 8.0f * d.x, pb.y + 8.0f * d.y, pb.z + 8.0f * d.z, 1.0f}, pb};
    // Counted from the gap between the two ends, not the longer path: 6 m apart gives 5 records.
    const int32_t n = std::max(1, std::min(16, static_cast<int32_t>(Length3(Sub(pb, pa)) / 1.1f)));
    if (ring.count + n >= ring.capacity) {
        return false;
    }
    // The point before the turn takes the turn's limit too, so the car is already held to it when
    // it begins.
    if (ring.count > 0) {
        ring.Record(ring.count - 1).roadSpeedLimit = kAiRouteTurnBackLimit;
    }
    CRoadData* data = p.road->GetData();
    CRoadPos back = p;
    back.SetDirection(p.direction == 1 ? 0 : 1, true);
    for (int32_t i = 1; i <= n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n);
        // The last record keeps `back` and lateralTo unchanged, so the turn ends exactly at p
        // facing the other way; the records before it are looked up from the curve.
        CRoadPos at = back;
        float lateral = lateralTo;
        if (i < n) {
            const qvMathVec point = Bezier(curve, t);
            qvMathMatrix frame{};
            frame.row[2] = t <= 0.5f ? d : Scale(d, -1.0f);
            frame.row[3] = point;
            if (CRoad::FindNearestPosition(data, frame, &at, nullptr, false)) {
                const qvMathVec left = at.GetLaneOffsetPoint(-1.0f), right = at.GetLaneOffsetPoint(1.0f);
                // The point's share of the way from the left edge to the right one becomes a
                // lateral: 0.75 gives 0.5.
                lateral = 2.0f * std::clamp(AiGeomProjectOnSegment(point, left, right), 0.0f, 1.0f) - 1.0f;
            } else {
                at = t <= 0.5f ? p : back;
            }
        }
        AddRoadRecord(at, lateral, kAiRouteTurnBackLimit, true);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Debug drawing

namespace {

constexpr uint32_t kRingGreen = 0xff00ff00u;
constexpr uint32_t kRingBlue = 0xff0000ffu;
constexpr uint32_t kRingRed = 0xffff0000u;
constexpr uint32_t kRingCentreLine = 0xff00ffffu;
constexpr float kRingCurrentBox = 0.2f;
constexpr float kRingNoCurveLimit = 50.0f;       // the colour's limit of a record without a curve limit
constexpr float kRingDrawnRadius = 100.0f;       // ALL CURVATURES: circles up to this radius
constexpr float kRingFullTurn = 6.2831853f;

uint32_t Rgb(int32_t red, int32_t green, int32_t blue) {
    return 0xff000000u | static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 |
           static_cast<uint32_t>(blue);
}

// GRADE: a road record by its slope (green level, red up, blue down), any other green.
uint32_t GradeColour(const CAiRouteRecord& r) {
    if (r.kind != kAiRouteRecordRoad) {
        return kRingGreen;
    }
    // The root makes gentle slopes stand out. Slope 0.125 scales to 0.25, its root is 0.5 and the
    // level 127: red 127, green 128. Downhill, blue takes the place of red.
    float s = std::clamp(r.roadPos.GetSlope(), -0.5f, 0.5f) / 0.5f;
    s = s < 0.0f ? -std::sqrt(-s) : std::sqrt(s);
    const int32_t v = static_cast<int32_t>(255.0f * s);
    return v >= 0 ? Rgb(v, 255 - v, 0) : Rgb(0, 255 + v, -v);
}

// The other views: by the record's curve speed limit, green from 50 m/s up to red at 0.
uint32_t CurveLimitColour(const CAiVehicle* vehicle, const CAiRouteRecord& r) {
    float limit = vehicle ? vehicle->GetCurveSpeedLimit(r.radius) : -1.0f;
    limit = limit < 0.0f ? kRingNoCurveLimit : limit;
    // A limit of 25 gives x = 0.5, drawn as red 128 and green 127.
    const float x = 1.0f - 0.02f * limit;
    if (x <= 0.0f) {
        return kRingGreen;
    }
    if (x >= 1.0f) {
        return kRingRed;
    }
    const int32_t red = std::min(static_cast<int32_t>(256.0f * x), 255);
    return Rgb(red, 255 - red, 0);
}

}  // namespace

void CAiRouteRing::DebugDraw(qvRenderBatch* batch) {
    const AiDebugSwitches& switches = GetAiDebugSwitches();
    const int32_t details = switches.navPathDetails;
    const int32_t n = ring.count;
    if (n <= 0 || details == kAiNavPathNothing) {
        return;
    }
    // Records hold world positions, while drawing is relative to the tracker's origin.
    const qvMathVec origin = CWorldPosTracker::GetOrigin();
    const float raise = switches.navPathSurelevation;
    auto local = [&](const qvMathVec& p) {
        return qvMathVec{p.x - origin.x, p.y - origin.y + raise, p.z - origin.z, 1.0f};
    };
    auto colourOf = [&](const CAiRouteRecord& r) {
        if (details == kAiNavPathWaypointType) {
            return r.kind == kAiRouteRecordRoad       ? kRingGreen
                   : r.kind == kAiRouteRecordJunction ? kRingBlue
                                                      : kRingRed;
        }
        return details == kAiNavPathGrade ? GradeColour(r) : CurveLimitColour(vehicle, r);
    };
    // The line, each step in its first record's colour.
    for (int32_t i = 1; i < n; ++i) {
        qvDebugDrawLine(local(ring.Record(i - 1).point), local(ring.Record(i).point), colourOf(ring.Record(i - 1)),
                        batch);
    }
    // The current record.
    qvMathMatrix box{};
    box.row[0] = {kRingCurrentBox, 0.0f, 0.0f, 0.0f};
    box.row[1] = {0.0f, kRingCurrentBox, 0.0f, 0.0f};
    box.row[2] = {0.0f, 0.0f, kRingCurrentBox, 0.0f};
    box.row[3] = local(ring.Record(std::clamp(current, 0, n - 1)).point);
    qvDebugDrawBox(box, kRingBlue, batch, kDebugDrawModeOutline);
    // A record's curvature circle: its centre a radius off the point, across the tangent on the side the
    // curve turns to.
    auto circle = [&](int32_t i) {
        const CAiRouteRecord& r = ring.Record(i);
        const qvMathVec t = GetTangent(i);
        // A tangent with no ground part has no side to put the centre on and would divide by zero
        // below.
        const float across = std::sqrt(t.x * t.x + t.z * t.z);
        if (!(across > 0.0f)) {
            return;
        }
        const float side = r.curvature < 0.0f ? -r.radius : r.radius;
        const qvMathVec p = local(r.point);
        qvMathMatrix at{};
        at.row[0] = {1.0f, 0.0f, 0.0f, 0.0f};
        at.row[1] = {0.0f, 1.0f, 0.0f, 0.0f};
        at.row[2] = {0.0f, 0.0f, 1.0f, 0.0f};
        // (-t.z, t.x) is the tangent turned a quarter in the ground plane. For tangent (0, 1) in x
        // and z and radius 10, a positive curvature puts the centre 10 lower in x, a negative one
        // 10 higher, which matches ComputeCurvature's sign.
        at.row[3] = {p.x - t.z / across * side, p.y, p.z + t.x / across * side, 1.0f};
        qvDebugDrawSector(at, r.radius, false, kRingBlue, batch, 0.0f, kRingFullTurn);
        qvDebugDrawLine(p, at.row[3], kRingCentreLine, batch);
    };
    if (details == kAiNavPathMinCurvatures) {
        int32_t sharpest = -1;
        for (int32_t i = 0; i < n; ++i) {
            const float radius = ring.Record(i).radius;
            // Straight records have radius -1 and are passed over, so a route without a bend draws
            // no circle.
            if (radius > 0.0f && (sharpest < 0 || radius < ring.Record(sharpest).radius)) {
                sharpest = i;
            }
        }
        if (sharpest >= 0) {
            circle(sharpest);
        }
    } else if (details == kAiNavPathAllCurvatures) {
        for (int32_t i = 0; i < n; ++i) {
            const float radius = ring.Record(i).radius;
            if (radius > 0.0f && radius <= kRingDrawnRadius) {
                circle(i);
            }
        }
    } else if (details == kAiNavPathCurveSpeed) {
        for (int32_t i = 0; i < n; ++i) {
            char text[16];
            // The smallest of the record's limits, cut to a whole number; -1 shows a record
            // without one.
            snprintf(text, sizeof text, "%d", static_cast<int32_t>(GetRecordSpeedLimit(ring.Record(i))));
            qvDebugDraw3DText(local(ring.Record(i).point), text, kRingBlue);
        }
    }
}
