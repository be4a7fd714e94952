// The road network's debug views: a road's knots, marks or curves, and a junction's outline, drawn
// through the drawers the render service installs.

#include "world/RoadDebugDraw.h"

#include "qvMath/qvMathBezier.h"
#include "world/CRoadPos.h"
#include "world/CWorldPosTracker.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"

namespace {

// Turns roads and junction outlines into coloured lines and passes them to an installed callback.
// CRoad::DrawDebug chooses by mode between knot lines, crosses and sampled curves, while
// CJunction::DrawOutline draws closed polygons and gate lines. Points go through Local, which
// takes off the world origin, and end in Line, the one place that calls the callback. The uniform
// marks also call CRoad::GetData, so drawing them can fill a road-data entry, evict another and
// refresh its stamp.
RoadDebugDraw g_draw;
constexpr float kMarkRounding = 1e-3f;  // a length that is a whole number of steps keeps its last mark

// A world point in physics space, lifted.
qvMathVec Local(const qvMathVec& world, float lift) {
    const qvMathVec o = CWorldPosTracker::GetOrigin();
    return {world.x - o.x, world.y - o.y + lift, world.z - o.z, 1.0f};
}

void Line(const qvMathVec& a, const qvMathVec& b, uint32_t colour, qvRenderBatch* batch) {
    if (g_draw.line) {
        g_draw.line(a, b, colour, batch);
    }
}

// A segment's curve from its first knot to its last through `steps` equal steps of the parameter.
void Curve(const CRoadPart& part, int32_t segment, int32_t steps, float lift, uint32_t colour, qvRenderBatch* batch) {
    qvMathBezier curve;
    part.GetSegment(segment, curve.p);
    // Each end point is carried over as the next start, so the lines join without gaps and no
    // point is evaluated twice.
    qvMathVec from = Local(curve.p[0], lift);
    for (int32_t i = 1; i <= steps; ++i) {
        qvMathVec at;
        qvMathBezierEvaluate(curve, static_cast<float>(i) / static_cast<float>(steps), at);
        const qvMathVec to = Local(at, lift);
        Line(from, to, colour, batch);
        from = to;
    }
}

void Knots(const CRoad& road, bool withCurves, bool bySpecial, qvRenderBatch* batch) {
    for (int32_t p = 0; p < road.GetPartCount(); ++p) {
        const CRoadPart& part = *road.GetPart(p);
        const uint32_t colour = bySpecial ? (part.special ? kRoadDebugSpecialColour : kRoadDebugPlainColour)
                                          : kRoadDebugPartColours[p & 1];
        for (int32_t s = 0; s < part.GetSegmentCount(); ++s) {
            if (withCurves) {
                // Nine points between the knots need ten steps, hence the + 1.
                Curve(part, s, kRoadDebugCurvePoints + 1, kRoadDebugLift, colour, batch);
            } else {
                // Reading knot s + 1 is in range because a part has one knot more than it has
                // segments.
                Line(Local(part.GetKnot(s), kRoadDebugLift), Local(part.GetKnot(s + 1), kRoadDebugLift), colour, batch);
            }
        }
    }
}

void Cross(const qvMathVec& at, float half, uint32_t colour, qvRenderBatch* batch) {
    Line({at.x - half, at.y, at.z, 1.0f}, {at.x + half, at.y, at.z, 1.0f}, colour, batch);
    Line({at.x, at.y - half, at.z, 1.0f}, {at.x, at.y + half, at.z, 1.0f}, colour, batch);
    Line({at.x, at.y, at.z - half, 1.0f}, {at.x, at.y, at.z + half, 1.0f}, colour, batch);
}

void UniformMarks(CRoad& road, qvRenderBatch* batch) {
    CRoadData* data = road.GetData();
    const float length = data ? data->GetTotalLength() : 0.0f;
    // Written as a negated test so that a NaN length is turned away along with zero.
    if (!(length > 0.0f)) {
        return;
    }
    // The step is a share of the uniform parameter, so crosses are 5 units apart only where
    // segments are equally long. Lengths 30 and 10 give a step of 0.125, hence four steps per
    // segment: about 7.5 units apart on the first and 2.5 on the second.
    const float step = kRoadDebugMarkStep / length;
    const float half = RoadGetDebugSettings().crossHalfSize;
    int32_t segments = 0;  // a running count of the segments met, for the colour
    int32_t lastPart = -1, lastSegment = -1;
    // A length of 19.9999 gives 3.99998, which would truncate to 3; the allowance lifts it to 4,
    // and marks 0 to 4 are drawn.
    const int32_t marks = static_cast<int32_t>(length / kRoadDebugMarkStep + kMarkRounding);
    for (int32_t i = 0; i <= marks; ++i) {
        const float u = static_cast<float>(i) * step;
        CRoadPos pos;
        // The allowance can push the last u slightly above 1, so it is capped.
        CRoad::UniformUToSegmentPos(data, u < 1.0f ? u : 1.0f, &pos);
        // The conversion writes nothing for an entry without segments, and the position then has
        // no road to draw on.
        if (!pos.road) {
            break;
        }
        // The initial -1 values make the first mark count as a new segment, so colours start at
        // index 1.
        if (pos.part != lastPart || pos.segment != lastSegment) {
            ++segments;
            lastPart = pos.part;
            lastSegment = pos.segment;
        }
        Cross(Local(pos.GetOffsetPoint(0.0f, 0.0f), 0.0f), half, kRoadDebugMarkColours[segments & 1], batch);
    }
}

void Segments(const CRoad& road, qvRenderBatch* batch) {
    const int32_t points = RoadGetDebugSettings().segmentPoints;
    // Steps are points - 1, so fewer than two points give no line; six points give five lines.
    if (points < 2) {
        return;
    }
    for (int32_t p = 0; p < road.GetPartCount(); ++p) {
        const CRoadPart& part = *road.GetPart(p);
        for (int32_t s = 0; s < part.GetSegmentCount(); ++s) {
            Curve(part, s, points - 1, 0.0f, kRoadDebugSegmentColour, batch);
        }
    }
}

// The closed polygon of `count` outline points from `first`, each edge in its colour.
void Polygon(const CJunctionOutline& outline, int32_t first, int32_t count, float height, uint32_t evenColour,
             uint32_t oddColour, qvRenderBatch* batch) {
    for (int32_t i = 0; i < count; ++i) {
        const qvMathVec a = outline.GetPoint(first + i);
        // The modulo closes the polygon: with four points, the edge from point 3 returns to point
        // 0.
        const qvMathVec b = outline.GetPoint(first + (i + 1) % count);
        Line(Local({a.x, height, a.z, 1.0f}, 0.0f), Local({b.x, height, b.z, 1.0f}, 0.0f),
             (i & 1) ? oddColour : evenColour, batch);
    }
}

}  // namespace

void RoadSetDebugDraw(const RoadDebugDraw& draw) { g_draw = draw; }
const RoadDebugDraw& RoadGetDebugDraw() { return g_draw; }

RoadDebugSettings& RoadGetDebugSettings() {
    // The reference is to one shared object, so a change by any caller applies from the next draw.
    static RoadDebugSettings settings;
    return settings;
}

void CRoad::DrawDebug(bool withCurves, int32_t mode, qvRenderBatch* batch) {
    if (!shape) {
        return;
    }
    switch (mode) {
    case kRoadDebugKnots:
    case kRoadDebugKnotsSpecial:
        Knots(*this, withCurves, mode == kRoadDebugKnotsSpecial, batch);
        return;
    case kRoadDebugUniformMarks:
        UniformMarks(*this, batch);
        return;
    case kRoadDebugSegments:
        Segments(*this, batch);
        return;
    default:
        return;
    }
}

void CJunction::DrawOutline(const CJunctionOutline* outline, float height, qvRenderBatch* batch) {
    if (!outline || !outline->record) {
        return;
    }
    const int32_t a = outline->GetCountA();
    const int32_t b = outline->GetCountB();
    const int32_t gates = outline->GetGateCount();
    // A lone polygon alternates both colours along its edges; with two polygons each gets a single
    // colour to tell them apart.
    if (b == 0) {
        Polygon(*outline, 0, a, height, kOutlineColourA, kOutlineColourB, batch);
    } else {
        Polygon(*outline, 0, a, height, kOutlineColourA, kOutlineColourA, batch);
        Polygon(*outline, a, b, height, kOutlineColourB, kOutlineColourB, batch);
    }
    const auto gate = [&](int32_t i, uint32_t colour) {
        // Gate points are stored after both polygons and used in pairs. A pair that does not fit
        // the count is skipped: with 6 gate points, pairs 0, 2 and 4 are drawn, and 6 and 8 are
        // not.
        if (i + 1 >= gates) {
            return;
        }
        const qvMathVec p = outline->GetPoint(a + b + i);
        const qvMathVec q = outline->GetPoint(a + b + i + 1);
        Line(Local({p.x, height, p.z, 1.0f}, 0.0f), Local({q.x, height, q.z, 1.0f}, 0.0f), colour, batch);
    };
    if (gates >= 2) {
        gate(0, kOutlineGateColour);
    }
    if (gates > 2) {
        gate(2, kOutlineLaneGateColour);
        gate(4, kOutlineLaneGateColour);
        gate(6, kOutlineColourA);
        gate(8, kOutlineColourA);
    }
}
