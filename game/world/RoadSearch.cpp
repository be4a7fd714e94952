// Nearest-road search: knot iteration, projection onto the segments beside a knot, the grid cells
// around a position and the candidate roads found there.

#include "world/RoadSearch.h"

#include <cmath>
#include <cstring>

#include "qvMath/qvMathBezier.h"
#include "world/CRoadPos.h"
#include "world/RoadDataCache.h"
#include "world/RoadGeometry.h"
#include "world/RoadNetwork.h"
#include "world/RoadPlayerAccess.h"

namespace {

constexpr int32_t kClosestIterations = 10;
constexpr float kClosestTolerance = 0.01f;
// A curve point may come out a rounding error nearer than its box: a candidate is skipped only when its
// box lies clearly farther than the distance to beat, so ties resolve as if every candidate were projected.
constexpr float kPruneScale = 1.0001f;
constexpr float kPruneSlack = 1e-3f;

float Distance2(const qvMathVec& a, const qvMathVec& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

// A vector of no length gives a default vector rather than a division by zero.
qvMathVec Normalised(const qvMathVec& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? qvMathVec{v.x / length, v.y / length, v.z / length, 0.0f} : qvMathVec{};
}

qvMathVec CrossOf(const qvMathVec& a, const qvMathVec& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

qvMathMatrix IdentityAt(const qvMathVec& position) {
    qvMathMatrix m{{qvMathVecAxisX, qvMathVecAxisY, qvMathVecAxisZ, qvMathVecAxisW}};
    m.row[3] = {position.x, position.y, position.z, 1.0f};
    return m;
}

// A knot's squared distance to p, decoded in place (the search reads every knot near a position).
inline float KnotDistance2(const uint8_t* knot, const qvMathVec& p) {
    float xyz[3];
    // Copying the bits into a float avoids reading the bytes through a float pointer, which
    // alignment and aliasing rules would forbid.
    for (int32_t i = 0; i < 3; ++i) {
        const uint32_t bits = RoadReadU32(knot + 4 * i);
        memcpy(&xyz[i], &bits, sizeof(float));
    }
    const float x = xyz[0] - p.x, y = xyz[1] - p.y, z = xyz[2] - p.z;
    return x * x + y * y + z * z;
}

// The smallest squared distance from p to the knots of one part, below `best`.
float NearestKnotOfPart(const CRoad* road, int32_t part, const qvMathVec& p, float best) {
    const CRoadPart* rp = road->GetPart(part);
    const int32_t knots = rp ? rp->GetSegmentCount() + 1 : 0;
    const uint8_t* knot = knots > 0 ? rp->record + kRoadPartHeader : nullptr;
    // Knot k lies k segment blocks after the header, so the part's end knot is read where one
    // further block would begin. A missing part has a count of 0 and is not read.
    for (int32_t k = 0; k < knots; ++k, knot += kRoadSegmentBlockSize) {
        const float d2 = KnotDistance2(knot, p);
        if (d2 < best) {
            best = d2;
        }
    }
    // Comes back unchanged when no knot is nearer, which lets a caller pass its limit as `best`
    // and test for a smaller result.
    return best;
}

float NearestKnotOfRoad(CRoad* road, const qvMathVec& p, float best) {
    for (int32_t part = 0; part < road->GetPartCount(); ++part) {
        best = NearestKnotOfPart(road, part, p, best);
    }
    return best;
}

// Without includeAll a road needs both an unlocked lock group and at least one opened part; which
// part is opened does not matter here.
bool RoadAdmitted(const CRoad* road, bool includeAll) {
    if (includeAll) {
        return true;
    }
    if (!RoadIsUnlockedForPlayer(road)) {
        return false;
    }
    for (int32_t part = 0; part < road->GetPartCount(); ++part) {
        if (RoadIsPartOpenedForPlayer(road, part)) {
            return true;
        }
    }
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Knot iteration

CRoadKnotIter::CRoadKnotIter(CRoad* r, int32_t p, int32_t k, int32_t d)
    : road(r), shape(r ? r->GetShape() : nullptr), part(p), knot(k), direction(static_cast<uint8_t>(d)) {}

void CRoadKnotIter::Reset() { *this = CRoadKnotIter{}; }

// One more than the segments, as both ends count; 0 for a missing shape or part, which makes the
// bounds tests in Next and GetSegmentPos fail.
int32_t CRoadKnotIter::GetKnotCount(int32_t p) const {
    const CRoadPart* rp = shape ? shape->GetPart(p) : nullptr;
    return rp ? rp->GetSegmentCount() + 1 : 0;
}

void CRoadKnotIter::FromPosition(const CRoadPos& pos, bool atStart) {
    *this = CRoadKnotIter(pos.road, pos.part, 0, pos.direction);
    // Direction 1 runs from knot `segment` to `segment + 1`; direction 0 the other way.
    const bool lowKnot = (pos.direction == 1) == atStart;
    // With segment 3, direction 1 starts at knot 3 and ends at knot 4, while direction 0 starts at
    // knot 4 and ends at knot 3.
    knot = lowKnot ? pos.segment : pos.segment + 1;
}

void CRoadKnotIter::AtRoadEnd(CRoad* r, int32_t d) {
    *this = CRoadKnotIter(r, 0, 0, d);
    // The iterator is put where travel in direction d begins: knot 0 of part 0 for direction 1,
    // which the constructor call has already set, and otherwise the last knot of the last part.
    if (d != 1 && shape) {
        part = shape->GetPartCount() - 1;
        knot = GetKnotCount(part) - 1;
    }
}

// Steps along the travel direction, or against it with `reverse`, and leaves the iterator as it
// was when it returns false. The last knot of a part and the first knot of the next are separate
// stops: parts of 2 and 1 segments give 3 + 2 = 5 stops.
bool CRoadKnotIter::Next(bool reverse) {
    if (!shape) {
        return false;
    }
    const bool forwards = (direction == 1) != reverse;
    if (forwards) {
        if (knot + 1 < GetKnotCount(part)) {
            ++knot;
            return true;
        }
        if (part + 1 < shape->GetPartCount()) {
            ++part;
            knot = 0;
            return true;
        }
        return false;
    }
    if (knot > 0) {
        --knot;
        return true;
    }
    if (part > 0) {
        --part;
        knot = GetKnotCount(part) - 1;
        return true;
    }
    return false;
}

// First and last are meant in the direction of travel, so for direction 0 the last knot of a part
// is knot 0. The three tests below follow the same rule.
bool CRoadKnotIter::IsLastKnotOfPart() const {
    return direction == 1 ? knot == GetKnotCount(part) - 1 : knot == 0;
}

bool CRoadKnotIter::IsFirstKnotOfPart() const {
    return direction == 1 ? knot == 0 : knot == GetKnotCount(part) - 1;
}

bool CRoadKnotIter::IsLastKnotOfRoad() const {
    // Without a shape the iterator counts as both the first and the last knot of the road, so
    // RoadProjectNearKnot tries no segment on either side.
    if (!shape) {
        return true;
    }
    return direction == 1 ? part == shape->GetPartCount() - 1 && IsLastKnotOfPart() : part == 0 && knot == 0;
}

bool CRoadKnotIter::IsFirstKnotOfRoad() const {
    if (!shape) {
        return true;
    }
    return direction == 1 ? part == 0 && knot == 0 : part == shape->GetPartCount() - 1 && IsFirstKnotOfPart();
}

// A knot outside the part gives the origin as a point, w = 1, rather than a read past the part's
// data.
qvMathVec CRoadKnotIter::GetPoint() const {
    const CRoadPart* rp = shape ? shape->GetPart(part) : nullptr;
    return rp && knot >= 0 && knot <= rp->GetSegmentCount() ? rp->GetKnot(knot) : qvMathVec{0.0f, 0.0f, 0.0f, 1.0f};
}

qvMathVec CRoadKnotIter::GetTangent() const {
    const CRoadPart* rp = shape ? shape->GetPart(part) : nullptr;
    const int32_t segments = rp ? rp->GetSegmentCount() : 0;
    if (!rp || segments == 0 || knot < 0 || knot > segments) {
        return {};
    }
    const qvMathVec p = rp->GetKnot(knot);
    qvMathVec segment[4];
    qvMathVec towards;
    // The tangent runs from the knot to the neighbouring control point on the side travel is
    // heading for, so it turns round with the direction.
    if (direction == 1) {
        if (knot < segments) {
            rp->GetSegment(knot, segment);
            towards = segment[1];
        } else {
            // The part has no segment beyond its end knot, so the control point before the knot is
            // mirrored through it. With the knot at x = 10 and the control point at x = 7, the
            // mirror is 13, and the tangent still points onwards by 3.
            rp->GetSegment(knot - 1, segment);
            towards = {2.0f * p.x - segment[2].x, 2.0f * p.y - segment[2].y, 2.0f * p.z - segment[2].z, 1.0f};
        }
    } else {
        if (knot > 0) {
            rp->GetSegment(knot - 1, segment);
            towards = segment[2];
        } else {
            // The same mirroring for direction 0 at knot 0, where the part has no lower segment.
            rp->GetSegment(0, segment);
            towards = {2.0f * p.x - segment[1].x, 2.0f * p.y - segment[1].y, 2.0f * p.z - segment[1].z, 1.0f};
        }
    }
    return Normalised({towards.x - p.x, towards.y - p.y, towards.z - p.z, 0.0f});
}

// Finds the segment ahead of the knot in travel (`after`) or behind it, crossing into the
// neighbouring part if the knot ends its own. The position gets t = 0, and `out` is not written on
// failure.
bool CRoadKnotIter::GetSegmentPos(bool after, CRoadPos* out) const {
    if (!shape) {
        return false;
    }
    // The segment on the road-order side of the knot: above it (forwards) or below it.
    const bool above = (direction == 1) == after;
    int32_t p = part;
    int32_t segment;
    if (above) {
        segment = knot;
        // At a part's last knot the segment above is the first one of the next part; at the end of
        // the last part there is none.
        if (knot >= GetKnotCount(p) - 1) {
            if (p + 1 >= shape->GetPartCount()) {
                return false;
            }
            ++p;
            segment = 0;
        }
    } else {
        segment = knot - 1;
        if (knot <= 0) {
            if (p <= 0) {
                return false;
            }
            --p;
            // With 5 knots the segments are 0 to 3, so the last is the knot count less 2.
            segment = GetKnotCount(p) - 2;
        }
    }
    // Catches a neighbouring part without segments and a knot outside its part.
    if (segment < 0 || segment >= GetKnotCount(p) - 1) {
        return false;
    }
    *out = CRoadPos(road, p, segment, direction, 0.0f);
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Projection

bool RoadProjectOnSegment(const CRoadPos& pos, const qvMathVec& point, float* t, qvMathVec* curvePoint,
                          qvMathVec* tangent) {
    CRoadCurve curve;
    if (!curve.Set(pos)) {
        return false;
    }
    qvMathBezier bezier;
    // The control points are loaded in travel order, so the t found and the tangent both run with
    // pos.direction. A position with direction 0 would otherwise get its t measured from the wrong
    // end.
    const bool along = pos.direction == 1;
    bezier.p[0] = along ? curve.p0 : curve.p3;
    bezier.p[1] = along ? curve.c1 : curve.c2;
    bezier.p[2] = along ? curve.c2 : curve.c1;
    bezier.p[3] = along ? curve.p3 : curve.p0;
    float found = 0.0f;
    const bool inside = qvMathBezierClosest(bezier, point, 0.5f, kClosestIterations, kClosestTolerance, &found, nullptr);
    // The parameter is clamped so that the point and tangent belong to the segment even when the
    // result is false; the caller learns from the result whether the projection fell inside.
    found = found < 0.0f ? 0.0f : (found > 1.0f ? 1.0f : found);
    *t = found;
    qvMathBezierEvaluate(bezier, found, *curvePoint);
    curvePoint->w = 1.0f;
    qvMathBezierTangent(bezier, found, *tangent);
    return inside;
}

bool RoadProjectNearKnot(const qvMathVec& point, const CRoadKnotIter& knot, CRoadPos* out, qvMathVec* curvePoint,
                         qvMathVec* tangent) {
    CRoadPos segment;
    float t = 0.0f;
    // The segment ahead is tried before the one behind, and the first that holds the projection
    // wins without comparing the two distances.
    if (!knot.IsLastKnotOfRoad() && knot.GetSegmentPos(true, &segment) &&
        RoadProjectOnSegment(segment, point, &t, curvePoint, tangent)) {
        *out = segment;
        out->t = t;
        return true;
    }
    if (!knot.IsFirstKnotOfRoad() && knot.GetSegmentPos(false, &segment) &&
        RoadProjectOnSegment(segment, point, &t, curvePoint, tangent)) {
        *out = segment;
        out->t = t;
        return true;
    }
    *curvePoint = knot.GetPoint();
    *tangent = knot.GetTangent();
    // Neither segment holds the projection, so the knot itself is the answer. It is written as t =
    // 0 of the segment ahead or, at the road's last knot, as t = 1 of the segment behind. The
    // outputs are filled although the result is false.
    if (knot.IsLastKnotOfRoad()) {
        if (knot.GetSegmentPos(false, &segment)) {
            segment.t = 1.0f;
        }
    } else if (!knot.GetSegmentPos(true, &segment)) {
        segment = CRoadPos(knot.road, knot.part, 0, knot.direction, 0.0f);
    }
    *out = segment;
    return false;
}

// Picks the nearest knot close to the frame's height and the nearest of the others, projects
// beside both and keeps the better, so that a road passing above or below itself is not judged by
// one knot alone. It returns true once the road has a shape, even if the answer is just a knot.
bool CRoad::FindNearestPosition(CRoadData* data, const qvMathMatrix& frame, CRoadPos* out, qvMathMatrix* outFrame,
                                bool withBank) {
    CRoad* road = data ? data->road : nullptr;
    if (!road || !road->GetShape()) {
        return false;
    }
    const qvMathVec& p = frame.row[3];
    CRoadKnotIter it(road, 0, 0, 1);
    CRoadKnotIter level, offLevel = it;
    bool hasLevel = false;
    // offLevel starts on the road's first knot and stays there if no knot off the level is nearer
    // than the far distance, so the second projection has a valid knot to work from.
    float levelD2 = 0.0f, offLevelD2 = kRoadFarDistance2;
    do {
        const qvMathVec knotPoint = it.GetPoint();
        const float d2 = Distance2(knotPoint, p);
        if (std::fabs(knotPoint.y - p.y) < kRoadLevelHeight) {
            if (!hasLevel || d2 < levelD2) {
                level = it;
                levelD2 = d2;
                hasLevel = true;
            }
        } else if (d2 < offLevelD2) {
            offLevel = it;
            offLevelD2 = d2;
        }
    } while (it.Next(false));

    qvMathVec point, tangent;
    const bool ok = RoadProjectNearKnot(p, hasLevel ? level : offLevel, out, &point, &tangent);
    if (hasLevel) {
        CRoadPos second;
        qvMathVec point2, tangent2;
        // The second candidate must fall inside a segment. It then replaces a first one that did
        // not, or one that is farther: squared distances of 9 and 4 give the second.
        if (RoadProjectNearKnot(p, offLevel, &second, &point2, &tangent2) &&
            (!ok || Distance2(point, p) > Distance2(point2, p))) {
            *out = second;
            point = point2;
            tangent = tangent2;
        }
    }
    const qvMathVec forward = frame.row[2];
    const qvMathVec d = out->GetDirection();
    // The position is turned to run with the frame's forward row. As t is measured along the
    // direction, 0.25 becomes 0.75 at the same spot, and the tangent must be negated along with
    // it.
    if (d.x * forward.x + d.y * forward.y + d.z * forward.z < 0.0f) {
        out->t = 1.0f - out->t;
        out->direction = out->direction == 1 ? 0 : 1;
        tangent = {-tangent.x, -tangent.y, -tangent.z, 0.0f};
    }
    if (outFrame) {
        const qvMathVec f = tangent;
        // This vector is horizontal and square to the tangent: a tangent of (0, 0, 1) gives (1, 0,
        // 0), and the cross product below then gives (0, 1, 0) as up.
        qvMathVec left{f.z, 0.0f, -f.x, 0.0f};
        if (withBank) {
            CRoadCurve curve;
            curve.Set(*out);
            // The banks belong to the curve's own ends, so they are blended by the curve parameter
            // and not by t, which depends on the direction. Banks of 0 and 0.2 at s = 0.5 give
            // 0.1, or -0.1 for direction 1.
            const float s = out->GetCurveT();
            float bank = (1.0f - s) * curve.bank0 + s * curve.bank1;
            if (out->direction == 1) {
                bank = -bank;
            }
            // The bank is used as a slope: the side vector rises by the bank for each unit of its
            // horizontal length.
            left.y = std::sqrt(left.x * left.x + left.z * left.z) * bank;
        }
        left = Normalised(left);
        const qvMathVec up = CrossOf(f, left);
        // Row 0 is rebuilt from up and the tangent, because a banked side vector need not be
        // square to a tangent that climbs.
        outFrame->row[0] = CrossOf(up, f);
        outFrame->row[1] = up;
        outFrame->row[2] = f;
        outFrame->row[3] = {point.x, point.y, point.z, 1.0f};
    }
    return true;
}

namespace {

// The point of a segment's curve nearest to p in the horizontal plane, by Newton steps from *t: true
// with *t strictly inside the curve, false with *t at the end beyond which the nearest point lies.
bool NearestOnCurve(const CRoadCurve& curve, const qvMathVec& p, float* t) {
    constexpr int32_t kSteps = 8;
    constexpr float kSettled = 1e-5f;
    float s = *t;
    for (int32_t i = 0; i < kSteps; ++i) {
        const qvMathVec c = curve.GetPoint(s);
        const qvMathVec d = curve.GetTangent(s);
        const float speed2 = d.x * d.x + d.z * d.z;
        // Ends the search where the curve has almost no horizontal speed, since the step divides
        // by it. Written as a negated test, it also stops on NaN.
        if (!(speed2 > 1e-8f)) {
            break;
        }
        // The step is the offset along the tangent over the squared speed. With a tangent of x =
        // 20 and the point 5 ahead in x, it is 100 / 400 = 0.25.
        const float next = s + (d.x * (p.x - c.x) + d.z * (p.z - c.z)) / speed2;
        // The point counts as beyond an end only if the search already stands there and still
        // wants to go out. A first overshoot is clamped to the end below and tried again from
        // there.
        if ((next <= 0.0f && s <= 0.0f) || (next >= 1.0f && s >= 1.0f)) {
            *t = s <= 0.0f ? 0.0f : 1.0f;
            return false;
        }
        const float clamped = next < 0.0f ? 0.0f : (next > 1.0f ? 1.0f : next);
        const bool settled = std::fabs(clamped - s) < kSettled;
        s = clamped;
        if (settled) {
            break;
        }
    }
    *t = s;
    return s > 0.0f && s < 1.0f;
}

}  // namespace

// Follows a position from a known U by walking from segment to segment, at most `steps` of them,
// instead of searching the whole road. When it returns false the outputs have not been written.
bool RoadFindNearestPositionFrom(const CRoadData* data, float u, const qvMathMatrix& frame, int32_t steps,
                                 CRoadPos* out, qvMathVec* point, float* outU) {
    if (!data || !data->road || !data->segments || data->segmentCount <= 0 || !(data->totalLength > 0.0f) ||
        !(u >= 0.0f && u <= 1.0f)) {
        return false;
    }
    // The segment at U and the arc-length share into it, the search's start.
    const CRoadSegmentEntry* segments = data->segments;
    const float target = data->totalLength * u;
    int32_t i = 0;
    float before = 0.0f;
    // Lengths of 10, 20 and 30 with u = 0.4 give a target of 24: the loop stops at segment 1 with
    // `before` = 10, and the start is 14 / 20 = 0.7.
    while (i + 1 < data->segmentCount && target > before + segments[i].length) {
        before += segments[i].length;
        ++i;
    }
    // The share of arc length is just a first guess at the curve parameter, which NearestOnCurve
    // then corrects; a segment of no length starts in the middle.
    float start = segments[i].length > 0.0f ? (target - before) / segments[i].length : 0.5f;
    start = start < 0.0f ? 0.0f : (start > 1.0f ? 1.0f : start);
    const qvMathVec& p = frame.row[3];
    int32_t came = -1;  // the segment the walk came from (none on the first step)
    for (int32_t step = 0; step < steps; ++step) {
        CRoadPos pos(data->road, segments[i].part, segments[i].segment, 1, 0.0f);
        CRoadCurve curve;
        if (!curve.Set(pos)) {
            return false;
        }
        float t = start;
        const bool inside = NearestOnCurve(curve, p, &t);
        const int32_t next = t >= 1.0f ? i + 1 : i - 1;
        // If the nearest point lies back over the knot just crossed, the two segments would send
        // the walk to and fro until the steps ran out. The step test is needed because `came`
        // starts at -1, which `next` also equals when segment 0 is left at its low end.
        if (inside || (step > 0 && next == came)) {  // on this segment, or at the knot it shares with the last
            pos.t = t;
            *out = pos;
            *point = curve.GetPoint(t);
            // The curve parameter stands in for the share of the segment's length here, as it did
            // for the start above.
            if (outU) {
                *outU = (before + segments[i].length * t) / data->totalLength;
            }
            const qvMathVec tangent = curve.GetTangent(t);
            const qvMathVec& forward = frame.row[2];
            if (tangent.x * forward.x + tangent.y * forward.y + tangent.z * forward.z < 0.0f) {
                out->t = 1.0f - out->t;
                out->direction = 0;
            }
            return true;
        }
        // The nearest point lies past an end of the road.
        if (next < 0 || next >= data->segmentCount) {
            return false;
        }
        // `before` has to stay the length ahead of segment i: going up adds the segment left,
        // going down takes off the one entered. With lengths of 10, 20 and 30, going from segment
        // 2 to 1 turns 30 into 10.
        before += next > i ? segments[i].length : -segments[next].length;
        came = i;
        i = next;
        // The next search begins at the shared knot, which is the low end going up and the high
        // end going down.
        start = next > came ? 0.0f : 1.0f;
    }
    return false;
}

// Measures to the straight chords between knots, not to the curves, so a strongly bent segment can
// pass nearer to the point than this test sees.
bool CRoad::IsPointNear(const qvMathVec& point) const {
    const float limit2 = kRoadPointNearDistance * kRoadPointNearDistance;
    for (int32_t partIndex = 0; partIndex < GetPartCount(); ++partIndex) {
        const CRoadPart* rp = GetPart(partIndex);
        for (int32_t s = 0; s < rp->GetSegmentCount(); ++s) {
            const qvMathVec a = rp->GetKnot(s), b = rp->GetKnot(s + 1);
            const qvMathVec ab{b.x - a.x, b.y - a.y, b.z - a.z, 0.0f};
            const float length2 = ab.x * ab.x + ab.y * ab.y + ab.z * ab.z;
            // A chord of no length would divide by zero in the next step.
            if (length2 <= 0.0f) {
                continue;
            }
            float f = ((point.x - a.x) * ab.x + (point.y - a.y) * ab.y + (point.z - a.z) * ab.z) / length2;
            // Clamping keeps the foot on the chord: a point past either end is measured to that
            // knot.
            f = f < 0.0f ? 0.0f : (f > 1.0f ? 1.0f : f);
            const qvMathVec foot{a.x + f * ab.x, a.y + f * ab.y, a.z + f * ab.z, 1.0f};
            if (Distance2(foot, point) <= limit2) {
                return true;
            }
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------
// Grid

bool CRoadGrid::GetCellIndex(const qvMathVec& position, int32_t* ix, int32_t* iz) const {
    if (countX <= 0 || countZ <= 0 || !(sizeX > 0.0f) || !(sizeZ > 0.0f)) {
        *ix = *iz = 0;
        return false;
    }
    // Positions off the grid fall into the edge cells. With size 50 and 4 cells, 120 gives cell 2,
    // -30 gives 0 and 999 gives 3. The limits are tested as floats because converting a value too
    // large for the integer is undefined; NaN ends in cell 0.
    const auto index = [](float v, float size, int32_t count) {
        const float f = std::trunc(v / size);
        if (!(f > 0.0f)) {
            return 0;
        }
        return f >= static_cast<float>(count - 1) ? count - 1 : static_cast<int32_t>(f);
    };
    *ix = index(position.x, sizeX, countX);
    *iz = index(position.z, sizeZ, countZ);
    return true;
}

// Writes (ix, iz) pairs for the cells that have entries, so `cells` must hold 2 * capacity
// integers. Once capacity is reached, the rest of the range is left out.
int32_t CRoadGrid::GetCellRange(const qvMathVec& min, const qvMathVec& max, int32_t* cells, int32_t capacity) const {
    int32_t x0, z0, x1, z1;
    if (!GetCellIndex(min, &x0, &z0) || !GetCellIndex(max, &x1, &z1)) {
        return 0;
    }
    int32_t count = 0;
    for (int32_t ix = x0; ix <= x1; ++ix) {
        for (int32_t iz = z0; iz <= z1; ++iz) {
            if (count >= capacity) {
                return count;
            }
            if (GetCellEntryCount(ix, iz) > 0) {
                cells[2 * count] = ix;
                cells[2 * count + 1] = iz;
                ++count;
            }
        }
    }
    return count;
}

qvMathVec CRoadGrid::GetCellCentre(int32_t ix, int32_t iz) const {
    // Cell 2 with size 50 spans 100 to 150, so its centre is 125.
    return {(static_cast<float>(ix) + 0.5f) * sizeX, 0.0f, (static_cast<float>(iz) + 0.5f) * sizeZ, 1.0f};
}

// ---------------------------------------------------------------------------------------------------
// Searches over the graph

CRoad* CRoadGraph::FindNearestRoad(const qvMathMatrix& frame, bool includeAll) {
    CRoad* best = nullptr;
    float bestD2 = kRoadFarDistance2;
    for (int32_t i = 0; i < roadCount; ++i) {
        CRoad* road = &roads[static_cast<size_t>(i)];
        if (!road->GetShape() || !RoadAdmitted(road, includeAll)) {
            continue;
        }
        const float d2 = NearestKnotOfRoad(road, frame.row[3], kRoadFarDistance2);
        if (d2 < bestD2) {
            best = road;
            bestD2 = d2;
        }
    }
    return best;
}

CRoad* CRoadGraph::FindNearestRoadWithin(const qvMathVec& position, float margin) {
    CRoad* best = nullptr;
    float bestD2 = kRoadFarDistance2;
    for (int32_t i = 0; i < roadCount; ++i) {
        CRoad* road = &roads[static_cast<size_t>(i)];
        if (!road->GetShape()) {
            continue;
        }
        // A cheap screen before the knots are read: with a length of 200 and a margin of 50, a
        // road whose first point is more than 250 away is passed over. The margin does not bound
        // the result, whose nearest knot may lie farther off than that. Player access is not asked
        // here.
        const float reach = static_cast<float>(road->GetLength()) + margin;
        if (Distance2(road->GetShape()->GetFirstPoint(), position) > reach * reach) {
            continue;
        }
        const float d2 = NearestKnotOfRoad(road, position, kRoadFarDistance2);
        if (d2 < bestD2) {
            best = road;
            bestD2 = d2;
        }
    }
    return best;
}

namespace {

// Offer fills in the knot distance; the exact distance stays 0 until LocatePosition has projected
// onto the road.
struct LocateCandidate {
    CRoad* road = nullptr;
    float knotD2 = 0.0f;
    float exactD2 = 0.0f;
};

// Ordered by decreasing knot distance: the head (index 0) is the farthest.
struct LocateList {
    LocateCandidate nodes[kRoadLocateCandidates];
    int32_t count = 0;

    // Needs a free node, which Offer sees to. Inserting 25 into 90, 40, 10 gives 90, 40, 25, 10,
    // and an equal distance goes behind those already there.
    void Insert(const LocateCandidate& c) {
        int32_t at = 0;
        while (at < count && nodes[at].knotD2 >= c.knotD2) {
            ++at;
        }
        for (int32_t i = count; i > at; --i) {
            nodes[i] = nodes[i - 1];
        }
        nodes[at] = c;
        ++count;
    }
    void RemoveAt(int32_t i) {
        for (; i + 1 < count; ++i) {
            nodes[i] = nodes[i + 1];
        }
        --count;
    }
    void Offer(CRoad* road, float d2) {
        // A road can turn up in several cells and with several parts, yet holds one node, moved
        // when a nearer knot is found. Duplicates would push other roads out of the list.
        for (int32_t i = 0; i < count; ++i) {
            if (nodes[i].road == road) {
                if (d2 < nodes[i].knotD2) {
                    RemoveAt(i);
                    Insert({road, d2, 0.0f});
                }
                return;
            }
        }
        if (count < kRoadLocateCandidates) {
            Insert({road, d2, 0.0f});
        } else if (d2 < nodes[0].knotD2) {
            // The list is full, so the farthest road gives way; removing it first keeps Insert
            // within the array.
            RemoveAt(0);
            Insert({road, d2, 0.0f});
        }
    }
};

}  // namespace

// Collects the roads with a knot within locateRadius from the grid cells around the position, then
// projects onto the promising ones and returns the one whose curve is nearest. The knots choose
// the candidates, but a long segment's curve can be much nearer than its knots, hence the second
// stage.
CRoad* CRoadGraph::LocatePosition(const qvMathVec& position, bool includeAll) {
    const float r = locateRadius;
    const float r2 = r * r;
    const qvMathVec min{position.x - r, position.y, position.z - r, 1.0f};
    const qvMathVec max{position.x + r, position.y, position.z + r, 1.0f};
    int32_t cells[2 * kRoadLocateCells];
    const int32_t cellCount = grid.GetCellRange(min, max, cells, kRoadLocateCells);
    LocateList list;
    for (int32_t c = 0; c < cellCount; ++c) {
        // The cell's entries read in place: (road id, part) pairs after the count.
        const uint8_t* cell = grid.Cell(cells[2 * c], cells[2 * c + 1]);
        // After the 4-byte count come pairs of 8 bytes: entry 0 has its road id at byte 4 and its
        // part at 8, entry 1 at 12 and 16.
        const int32_t entries = cell ? RoadReadI32(cell) : 0;
        for (int32_t e = 0; e < entries; ++e) {
            CRoadGridEntry entry;
            entry.part = RoadReadI32(cell + 8 + 8 * e);
            entry.road = GetRoad(RoadReadI32(cell + 4 + 8 * e));
            // Access is tested for the entry's own part, so an opened part elsewhere on the road
            // does not let this one in.
            if (!entry.road || entry.part < 0 || entry.part >= entry.road->GetPartCount() || !entry.road->GetShape() ||
                (!includeAll && (!RoadIsUnlockedForPlayer(entry.road) ||
                                 !RoadIsPartOpenedForPlayer(entry.road, entry.part)))) {
                continue;
            }
            // A part whose box lies no nearer than what a knot must beat to enter the list is skipped.
            const float bound = list.count < kRoadLocateCandidates ? r2 : list.nodes[0].knotD2;
            if (entry.road->GetPart(entry.part)->BoxDistance2(position) >= bound) {
                continue;
            }
            // With r2 passed as the limit, a part without a knot inside the radius returns r2
            // itself and is not offered.
            const float d2 = NearestKnotOfPart(entry.road, entry.part, position, r2);
            if (d2 < r2) {
                list.Offer(entry.road, d2);
            }
        }
    }
    // Nothing lies within the radius, so the search falls back on the knots of the whole graph,
    // under the same access rule.
    if (list.count == 0) {
        return FindNearestRoad(IdentityAt(position), includeAll);
    }
    // The frame's axes do not affect the outcome: they can turn the direction of the position
    // found, but not its point, and the distance is taken from that point.
    const qvMathMatrix frame = IdentityAt(position);
    const auto project = [&](LocateCandidate& node) {
        CRoadData* data = node.road->GetData();
        CRoadPos found;
        qvMathMatrix onRoad;
        if (!data || !CRoad::FindNearestPosition(data, frame, &found, &onRoad, false)) {
            return false;
        }
        node.exactD2 = Distance2(onRoad.row[3], position);
        return true;
    };
    // The road of the nearest knot first: its exact distance bounds the winner's, so a road whose
    // box lies farther cannot win nor tie and is not projected.
    const int32_t nearest = list.count - 1;
    const bool nearestFound = project(list.nodes[nearest]);
    const float reach = nearestFound && list.nodes[nearest].exactD2 < r2 ? list.nodes[nearest].exactD2 : r2;
    // The head of the list is the answer if no projection comes out below r2.
    CRoad* best = list.nodes[0].road;
    float bestD2 = r2;
    for (int32_t i = 0; i < list.count; ++i) {
        // The nearest candidate was projected above and its distance is reused; it still takes its
        // turn in list order, because on equal distances the earlier node wins.
        if (i == nearest) {
            if (!nearestFound) {
                continue;
            }
        } else if (list.nodes[i].road->GetShape()->BoxDistance2(position) > reach * kPruneScale + kPruneSlack ||
                   !project(list.nodes[i])) {
            continue;
        }
        if (list.nodes[i].exactD2 < bestD2) {
            bestD2 = list.nodes[i].exactD2;
            best = list.nodes[i].road;
        }
    }
    return best;
}
