/*
 * Keeps two rings in step: route records and the short cubic curves they were sampled from. The
 * add methods turn a road stretch, a lateral shift or a junction crossing into four control points
 * for FillSpan, which samples records into the inherited ring; the span is pushed only if that
 * succeeds. Record ids run on from span to span, and PopFront uses them to drop or shorten spans
 * whose records are gone. WriteSpans sends the curves alone and ReadSpans samples them again, so
 * both ends need the same sampling rules. Start must run first, as nothing can be added without
 * span storage.
 */
#include "ai/CAiTrafficPath.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "frame/GGameLibrary.h"
#include "qvMath/qvMathBezier.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvStore/qvStore.h"
#include "qvSys/qvSysLog.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"

namespace {

constexpr float kWholeWayMargin = 1.0f;      // metres: a clipped end this near the wanted one takes it all
constexpr float kCurvatureStraight = 0.001f;  // below it a record has no radius
// Ids count records from the path's start: a stream beyond this holds no path (and the ids after it
// would overflow).
constexpr int32_t kAiSpanMaxId = 1 << 30;

float UniformU(CRoadData* data, const CRoadPos& p) { return data ? CRoad::SegmentPosToUniformU(data, p) : 0.0f; }

// The road position at segment-uniform U, facing the given direction.
CRoadPos AtUniformU(CRoadData* data, float u, int32_t direction) {
    CRoadPos p;
    CRoad::UniformUToSegmentPos(data, u, &p);
    if (p.road) {
        p.SetDirection(direction, true);
    }
    return p;
}

bool Finite(float v) { return std::isfinite(v); }

bool FiniteControls(const CAiTrafficSpan& span) {
    for (const auto& c : span.controls) {
        if (!Finite(c[0]) || !Finite(c[1])) {
            return false;
        }
    }
    return Finite(span.recordSpeedLimit) && Finite(span.endSpeedLimit);
}

// Unit direction on the ground plane. A vertical or zero direction gives the zero vector instead
// of a division by zero, and a junction control point built from it then falls on its end point.
qvMathVec Horizontal(qvMathVec v) {
    v.y = 0.0f;
    v.w = 0.0f;
    const float l = std::sqrt(v.x * v.x + v.z * v.z);
    return l > 0.0f ? qvMathVec{v.x / l, 0.0f, v.z / l, 0.0f} : qvMathVec{0.0f, 0.0f, 0.0f, 0.0f};
}

}  // namespace

CAiTrafficPath::~CAiTrafficPath() { Release(); }

// Zero capacity makes the ring count as full, so a released path refuses new spans until Start
// allocates again. Spans do not own the roads and junctions they point to.
void CAiTrafficPath::Release() {
    qvMemFree(spans);
    spans = nullptr;
    spanCapacity = spanCount = 0;
    spanHead = -1;
    spanTail = 0;
    CAiRouteRing::Release();
}

// Head is the slot before the oldest span: an empty ring of 32 has head 31 and tail 0, so Span(0)
// resolves to (31 + 1) % 32 = 0, where the first push lands.
void CAiTrafficPath::ClearSpans() {
    spanCount = 0;
    spanHead = spanCapacity - 1;
    spanTail = 0;
}

void CAiTrafficPath::Reset(bool full) {
    CAiRouteRing::Reset(full);
    if (full) {
        ClearSpans();
    }
}

void CAiTrafficPath::Start() {
    CAiRouteRing::Start();
    if (spanCapacity != kAiSpanCapacity) {
        qvMemFree(spans);
        spans = static_cast<CAiTrafficSpan*>(qvMemAlloc(sizeof(CAiTrafficSpan) * kAiSpanCapacity));
        spanCapacity = spans ? kAiSpanCapacity : 0;
        for (int32_t i = 0; i < spanCapacity; ++i) {
            new (&spans[i]) CAiTrafficSpan();
        }
    }
    ClearSpans();
}

void CAiTrafficPath::PushSpan(const CAiTrafficSpan& span) {
    if (SpanRingFull()) {
        return;
    }
    spans[spanTail] = span;
    spanTail = spanTail + 1 == spanCapacity ? 0 : spanTail + 1;
    ++spanCount;
}

void CAiTrafficPath::DropFrontSpan() {
    if (spanCount <= 0) {
        return;
    }
    spanHead = spanHead + 1 == spanCapacity ? 0 : spanHead + 1;
    --spanCount;
}

int32_t CAiTrafficPath::NextId() const {
    return spanCount > 0 ? spans[spanTail == 0 ? spanCapacity - 1 : spanTail - 1].lastId + 1 : idCounter + 1;
}

float CAiTrafficPath::PopFront(int32_t n) {
    const float removed = CAiRouteRing::PopFront(n);
    if (ring.count == 0) {
        ClearSpans();
        return removed;
    }
    const int32_t oldest = ring.Record(0).id;
    while (spanCount > 0 && Span(0).lastId < oldest) {
        DropFrontSpan();
    }
    if (spanCount > 0) {
        CAiTrafficSpan& first = spans[(spanHead + 1) % spanCapacity];
        // Samples already driven past must not come back when the span is sent. With ids 10 to 17,
        // lastIndex 7 and an oldest record of 13, firstIndex becomes 7 - (17 - 13) = 3; the max
        // keeps it from moving back.
        first.firstIndex = std::max(first.firstIndex, first.lastIndex - (first.lastId - oldest));
    }
    return removed;
}

bool CAiTrafficPath::CanAddJunction() const {
    return FreeRecords() >= kAiJunctionSpanRecords && !SpanRingFull();
}

bool CAiTrafficPath::AddLaneSpan(const CRoadPos& from, const CRoadPos& to, float lateralFrom, float lateralTo,
                                 CRoadPos* end, float speedLimit) {
    *end = from;
    if (!from.road || from.road != to.road || spanCapacity == 0) {
        return false;
    }
    lateralFrom = Finite(lateralFrom) ? lateralFrom : 0.0f;
    lateralTo = Finite(lateralTo) ? lateralTo : 0.0f;
    CRoadData* data = from.road->GetData();
    if (!data || data->GetSegmentCount() <= 0) {
        return false;
    }
    const float k = static_cast<float>(data->GetSegmentCount());
    const int32_t free = FreeRecords();
    // The stretch of U that the free records cover at 7 a segment: 32 free on a road of 10
    // segments reach 32 / 70, about 0.457 of the road.
    const float reach = static_cast<float>(free) * (1.0f / kAiSpanRecordsPerSegment) * (1.0f / k);
    const float u0 = UniformU(data, from), wanted = UniformU(data, to);
    float u3 = wanted;
    bool clipped = false;
    int32_t n = 0;
    if (std::fabs(u3 - u0) <= reach) {
        // A move of 0.5 in U over 4 segments needs ceil(0.5 * 4 * 7) = 14 records. One record
        // cannot hold both ends, so 1 becomes 2, while no movement gives 0 and is refused below.
        n = static_cast<int32_t>(std::ceil(std::fabs(u3 - u0) * k * kAiSpanRecordsPerSegment));
        n = n == 1 ? 2 : n;
    } else {
        // Too far for the free records, so all of them go to the reachable part. If the rest is
        // within the margin, the span is stretched to the wanted end instead of leaving a scrap.
        u3 = u3 > u0 ? u0 + reach : u0 - reach;
        n = free;
        clipped = data->GetTotalLength() * std::fabs(wanted - u3) > kWholeWayMargin;
        u3 = clipped ? u3 : wanted;
    }
    if (n < 2 || SpanRingFull() || free <= 3) {
        return false;
    }
    CAiTrafficSpan span;
    span.firstId = NextId();
    span.lastId = span.firstId + n - 1;
    span.firstIndex = 0;
    span.lastIndex = n - 1;
    span.kind = kAiSpanRoad;
    span.road = from.road;
    // Control points at thirds make the cubic a straight line with evenly spaced samples. From U 0
    // to 0.6 and lateral 1 to 4 they are (0, 1), (0.2, 2), (0.4, 3) and (0.6, 4).
    const float straight[4][2] = {{u0, lateralFrom},
                                  {(2.0f * u0 + u3) / 3.0f, (2.0f * lateralFrom + lateralTo) / 3.0f},
                                  {(u0 + 2.0f * u3) / 3.0f, (lateralFrom + 2.0f * lateralTo) / 3.0f},
                                  {u3, lateralTo}};
    std::copy(&straight[0][0], &straight[0][0] + 8, &span.controls[0][0]);
    span.recordSpeedLimit = span.endSpeedLimit = speedLimit;
    if (!FillSpan(span, false)) {
        return false;
    }
    PushSpan(span);
    *end = clipped ? AtUniformU(data, u3, from.direction) : to;
    return true;
}

bool CAiTrafficPath::AddShiftSpan(const CRoadPos& from, const CRoadPos& to, float lateralFrom, float lateralTo,
                                  float speedLimit, float transitionLength) {
    if (!from.road || spanCapacity == 0) {
        return false;
    }
    CRoadData* data = from.road->GetData();
    if (!data || !(data->GetTotalLength() > 0.0f)) {
        return false;
    }
    const float u0 = UniformU(data, from), u3 = UniformU(data, to);
    // The inner control points share the lateral value of their end, so the curve leaves and
    // arrives parallel to the lane. On a 100 m road from U 0.2 to 0.6, a 10 m transition gives h =
    // 0.1 and inner points at 0.3 and 0.5; the half-way cap stops them from passing one another.
    const float h = std::min(transitionLength / data->GetTotalLength(), (u3 - u0) * 0.5f);
    CAiTrafficSpan span;
    span.firstId = NextId();
    span.lastId = span.firstId + kAiShiftSpanRecords - 1;
    span.lastIndex = kAiShiftSpanRecords - 1;
    span.kind = kAiSpanRoad;
    span.road = from.road;
    const float shape[4][2] = {{u0, lateralFrom}, {u0 + h, lateralFrom}, {u3 - h, lateralTo}, {u3, lateralTo}};
    std::copy(&shape[0][0], &shape[0][0] + 8, &span.controls[0][0]);
    span.recordSpeedLimit = span.endSpeedLimit = speedLimit;
    if (!FillSpan(span, false)) {
        return false;
    }
    PushSpan(span);
    return true;
}

bool CAiTrafficPath::AddJunctionSpan(const CRoadPos& from, const CRoadPos& to, float lateralFrom, float lateralTo,
                                     float speedLimit) {
    if (!from.road || !to.road || spanCapacity == 0) {
        return false;
    }
    CJunction* junction = from.road->GetJunction(from.direction);
    if (!junction) {
        return false;
    }
    const qvMathVec p0 = from.GetLaneOffsetPoint(lateralFrom), p3 = to.GetLaneOffsetPoint(lateralTo);
    const qvMathVec d0 = Horizontal(from.GetDirection()), d3 = Horizontal(to.GetDirection());
    const float dx = p3.x - p0.x, dy = p3.y - p0.y, dz = p3.z - p0.z;
    // Handles of half the straight distance round the turn. From (0, 0) heading along z to (10,
    // 10) heading along x, the distance is 14.14, h is 7.07, and the inner points are (0, 7.07)
    // and (2.93, 10).
    const float h = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
    CAiTrafficSpan span;
    span.firstId = NextId();
    span.lastId = span.firstId + kAiJunctionSpanRecords - 1;
    span.lastIndex = kAiJunctionSpanRecords - 1;
    span.kind = kAiSpanJunction;
    span.junction = junction;
    const float points[4][2] = {
        {p0.x, p0.z}, {p0.x + d0.x * h, p0.z + d0.z * h}, {p3.x - d3.x * h, p3.z - d3.z * h}, {p3.x, p3.z}};
    std::copy(&points[0][0], &points[0][0] + 8, &span.controls[0][0]);
    span.recordSpeedLimit = span.endSpeedLimit = speedLimit;
    if (!FillSpan(span, true)) {
        return false;
    }
    PushSpan(span);
    return true;
}

// Samples the indices still wanted, then recomputes curvature, radius and jump speed. It does not
// store the span; the caller pushes it after success. The count is taken in 64 bits because the id
// arithmetic could overflow an int32_t.
bool CAiTrafficPath::FillSpan(const CAiTrafficSpan& span, bool continuing) {
    const int64_t m = static_cast<int64_t>(span.lastId) - span.firstId + 1;
    if (m < 1 || span.firstIndex < 0 || span.firstIndex > span.lastIndex || span.lastIndex >= m ||
        span.lastIndex - span.firstIndex + 1 > FreeRecords() || SpanRingFull()) {
        return false;  // the records would not all be the span's or would not fit
    }
    if (span.kind == kAiSpanJunction && (!CanAddJunction() || !span.junction)) {
        return false;
    }
    if (!continuing) {
        // One below the first sampled id, so that a span trimmed to start at sample 3 resumes with
        // firstId + 3.
        idCounter = span.firstId + span.firstIndex - 1;
    }
    // A continuing span skips t = 0, the point where the leg before it ended. With 8 records s is
    // 0.125 and t runs 0.125, 0.25 and on to 1; otherwise it runs from 0 to 1. Both use the full
    // count m, so the records of a trimmed span keep their places on the curve.
    const float s = continuing ? 1.0f / static_cast<float>(m) : 0.0f;
    const float last = static_cast<float>(std::max<int64_t>(m - 1, 1));
    qvMathBezier curve;
    for (int32_t i = 0; i < 4; ++i) {
        curve.p[i] = {span.controls[i][0], span.controls[i][1], 0.0f, 0.0f};
    }
    const bool backwards = span.controls[3][0] < span.controls[0][0];
    CRoadData* data = span.kind == kAiSpanRoad && span.road ? span.road->GetData() : nullptr;
    // Held at 1 during the pushes and put back afterwards, since the loop below works out
    // curvature once the new points are in.
    const uint8_t keep = keepCurvature;
    keepCurvature = 1;
    for (int32_t i = span.firstIndex; i <= span.lastIndex; ++i) {
        const float t = (static_cast<float>(i) / last) * (1.0f - s) + s;
        qvMathVec ab;
        qvMathBezierEvaluate(curve, t, ab);
        CAiRouteRecord r;
        if (span.kind == kAiSpanJunction) {
            r.point = {ab.x, span.junction->GetPosition().y + kAiJunctionRecordRise, ab.y, 1.0f};
            r.kind = kAiRouteRecordJunction;
            r.junction = span.junction;
            r.lateral = kAiRouteNoLateral;
        } else {
            r.kind = kAiRouteRecordRoad;
            if (data) {
                r.roadPos = AtUniformU(data, ab.x, backwards ? 0 : 1);
                r.point = r.roadPos.GetBankedLaneOffsetPoint(ab.y);
                r.point.w = 1.0f;
            }
            r.lateral = ab.y;
        }
        r.roadSpeedLimit = span.recordSpeedLimit < 0.0f ? kAiSpanDefaultSpeedLimit : span.recordSpeedLimit;
        r.jumpSpeedLimit = -1.0f;
        r.radius = -1.0f;
        PushPoint(r, true);
    }
    keepCurvature = keep;
    // Starts at record 0, so older records next to the join are refreshed too. A curvature of 0.02
    // gives a radius of 50, and one below the straight threshold gives -1.
    for (int32_t i = 0; i < ring.count; ++i) {
        CAiRouteRecord& r = ring.Record(i);
        r.curvature = ComputeCurvature(i, true);
        r.radius = std::fabs(r.curvature) < kCurvatureStraight ? -1.0f : 1.0f / std::fabs(r.curvature);
    }
    for (int32_t i = 0; i < ring.count; ++i) {
        ring.Record(i).jumpSpeedLimit = GetJumpSpeed(i);
    }
    if (ring.count > 0) {
        ring.Record(ring.count - 1).roadSpeedLimit = span.endSpeedLimit;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------
// The span stream

void CAiTrafficPath::WriteSpans(qvStore& store) const {
    store.push_byte(static_cast<uint8_t>(spanCount));
    for (int32_t i = 0; i < spanCount; ++i) {
        const CAiTrafficSpan& span = Span(i);
        store.push_byte(static_cast<uint8_t>(span.kind));
        if (span.kind == kAiSpanRoad) {
            store.push_ushort(static_cast<uint16_t>(span.road ? span.road->GetId() : 0));
        } else if (span.kind == kAiSpanJunction) {
            store.push_ushort(static_cast<uint16_t>(span.junction ? span.junction->GetId() : 0));
        }
        store.push_int(span.firstId);
        store.push_int(span.lastId);
        store.push_byte(static_cast<uint8_t>(span.firstIndex));
        store.push_byte(static_cast<uint8_t>(span.lastIndex));
        store.push_float(span.recordSpeedLimit);
        store.push_float(span.endSpeedLimit);
        for (const auto& c : span.controls) {
            store.push_float(c[0]);
            store.push_float(c[1]);
        }
    }
}

bool CAiTrafficPath::ReadSpans(qvStore& store) {
    Reset(true);
    const int32_t count = store.pop_byte();
    CRoadGraph* graph = CRoadGraph::GetGlobal();
    bool good = true;
    for (int32_t n = 0; n < count; ++n) {
        CAiTrafficSpan span;
        span.kind = store.pop_byte();
        // WriteSpans puts no id on a roadless span, so popping one here would shift the fields
        // after it.
        const int32_t id = span.kind == kAiSpanRoadless ? 0 : store.pop_ushort();
        span.firstId = store.pop_int();
        span.lastId = store.pop_int();
        span.firstIndex = store.pop_byte();
        span.lastIndex = store.pop_byte();
        span.recordSpeedLimit = store.pop_float();
        span.endSpeedLimit = store.pop_float();
        for (auto& c : span.controls) {
            c[0] = store.pop_float();
            c[1] = store.pop_float();
        }
        if (store.has_error()) {
            QV_LOG_ERR(g_gameLibrary, "Traffic path: the span stream ends inside span %d of %d", n, count);
            good = false;
            break;
        }
        if (!good || span.kind < kAiSpanRoad || span.kind > kAiSpanRoadless) {
            continue;  // a kind this build does not know, or the rest of a dropped stream: read past
        }
        span.road = span.kind == kAiSpanRoad && graph ? graph->GetRoad(id) : nullptr;
        span.junction = span.kind == kAiSpanJunction && graph ? graph->GetJunction(id) : nullptr;
        // Ids 10 to 17 give 8 records, so lastIndex may be at most 7. Taken in 64 bits because the
        // ids are not checked yet.
        const int64_t records = static_cast<int64_t>(span.lastId) - span.firstId + 1;
        if ((span.kind == kAiSpanRoad && !span.road) || (span.kind == kAiSpanJunction && !span.junction) ||
            span.firstId < 0 || span.lastId > kAiSpanMaxId || span.firstIndex > span.lastIndex ||
            span.lastIndex >= records || !FiniteControls(span)) {
            QV_LOG_ERR(g_gameLibrary,
                       "Traffic path: span %d (kind %d, id %d, ids %d..%d, samples %d..%d) does not describe a path",
                       n, span.kind, id, span.firstId, span.lastId, span.firstIndex, span.lastIndex);
            good = false;
            continue;
        }
        // A junction span was sampled as a continuation of the leg before it: read back the same way so
        // that its records are the writer's.
        const bool continuing = span.kind == kAiSpanJunction;
        // FillSpan leaves the counter alone for a continuing span, so a junction, above all one at
        // the head of the stream, needs it set from its own ids.
        if (continuing) {
            idCounter = span.firstId + span.firstIndex - 1;
        }
        if (!SpanRingFull() && FillSpan(span, continuing)) {
            PushSpan(span);
        }
    }
    // One bad span discards those already sampled, so that no path with a gap is left behind.
    if (!good) {
        Reset(true);
    }
    current = 0;
    distanceIn = 0.0f;
    return good;
}
