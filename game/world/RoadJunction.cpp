// Junctions: exit headings, straight exits and turns, lane movement masks, one-way forks, and the
// point queries against a junction's outline.

#include <cmath>

#include "frame/GGameLibrary.h"
#include "qvSys/qvSysLog.h"
#include "world/CRoadPos.h"
#include "world/RoadNetwork.h"
#include "world/RoadPlayerAccess.h"

namespace {

// Inclusive: an exit 175 to 185 degrees round from the entry still counts as straight ahead.
constexpr float kStraightTolerance = 5.0f;   // degrees off 180 that still make a true straight exit
constexpr float kTurnSmallLimit = 145.0f;    // without one: up to this a turn to the smaller side
// Differences above 145 and up to 215 are the band that ClassifyTurn reads as going ahead when the
// junction has no true straight exit.
constexpr float kTurnLargeLimit = 215.0f;    // past this a turn to the larger side
// Widest angle in degrees between the two branches of an uneven fork; a symmetric fork is exempt
// from it.
constexpr float kForkSpread = 45.0f;
constexpr float kSymmetryTolerance = 0.001f;

float Abs(float v) { return v < 0.0f ? -v : v; }

qvMathVec Point(float x, float y, float z) { return {x, y, z, 1.0f}; }

// Outline point i as (x, z) with the given height.
qvMathVec OutlinePoint(const CJunctionOutline* outline, int32_t i, float y) {
    const qvMathVec p = outline->GetPoint(i);
    return Point(p.x, y, p.z);
}

// Even-odd crossing test over points [first, first + count) of the outline.
bool InsidePolygon(const CJunctionOutline* outline, int32_t first, int32_t count, float px, float pz) {
    bool inside = false;
    if (count <= 0) {
        return false;
    }
    // Starting from the last point makes the first edge the closing one, so the outline need not
    // repeat its first point.
    qvMathVec pj = outline->GetPoint(first + count - 1);
    for (int32_t k = 0; k < count; ++k) {
        const qvMathVec pi = outline->GetPoint(first + k);
        // The two halves handle edges rising and falling in z, since multiplying out the division
        // by the edge's z extent flips the inequality. The lower z is included and the upper
        // excluded, so a vertex shared by two edges is not counted twice and edges of constant z
        // never count.
        if ((pj.z <= pz && pz < pi.z && (pj.z - pi.z) * (px - pi.x) > (pj.x - pi.x) * (pz - pi.z)) ||
            (pi.z <= pz && pz < pj.z && (pj.x - pi.x) * (pz - pi.z) > (pj.z - pi.z) * (px - pi.x))) {
            inside = !inside;
        }
        pj = pi;
    }
    return inside;
}

// Intersection of segments a-b and c-d in (x, z); the parameter along a-b.
bool SegmentIntersection(const qvMathVec& a, const qvMathVec& b, const qvMathVec& c, const qvMathVec& d, float* s) {
    const float rx = b.x - a.x, rz = b.z - a.z;
    const float qx = d.x - c.x, qz = d.z - c.z;
    // The cross product of the two directions; zero means parallel segments or one of no length,
    // and both are reported as no hit, even when they overlap.
    const float denominator = rx * qz - rz * qx;
    if (denominator == 0.0f) {
        return false;
    }
    const float acx = c.x - a.x, acz = c.z - a.z;
    // u runs along a-b and v along c-d, and both must lie in 0 to 1, ends included. For a (0, 0),
    // b (4, 0), c (1, -1), d (1, 1) the denominator is 8, u is 2 / 8 = 0.25 and v is 4 / 8 = 0.5,
    // so the hit is at x = 1. On failure s is not written.
    const float u = (acx * qz - acz * qx) / denominator;
    const float v = (acx * rz - acz * rx) / denominator;
    if (u < 0.0f || u > 1.0f || v < 0.0f || v > 1.0f) {
        return false;
    }
    *s = u;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Roads

int32_t CRoad::GetLaneMask(int32_t lane, int32_t direction) const {
    const int32_t b = GetLaneCount(0);
    const int32_t f = GetLaneCount(1);
    // Direction 1 counts down from the top of the B + F entries; direction 0 counts down from B.
    int32_t index = direction == 1 ? b + f - 1 - lane : b - 1 - lane;
    // A lane outside the table falls back to entry 0 instead of failing.
    if (index < 0 || index >= b + f || index >= kRoadLaneMaskCount) {
        index = 0;
    }
    const int32_t mask = GetLaneMask(index);
    // An empty mask means no restriction: 7 holds all three movement bits 1, 2 and 4 that
    // ClassifyTurn can return.
    return mask == 0 ? 7 : mask;
}

bool CRoad::IsPairRoad() const {
    return junctions[0] && junctions[1] && junctions[0]->GetKind() == 2 && junctions[1]->GetKind() == 2;
}

// ---------------------------------------------------------------------------------------------------
// Exits and turns

float CJunction::ExitCodeToAngle(int32_t code) {
    static constexpr float kSub[4] = {0.0f, 30.0f, 45.0f, 60.0f};
    return static_cast<float>(code / 4) * 90.0f + kSub[code & 3];
}

// Makes one correction at most, which is enough for the difference of two headings in 0 to 360.
// Exactly -180 and 180 are both left as they are.
float CJunction::WrapAngle(float a) {
    if (a < -180.0f) {
        a += 360.0f;
    }
    if (a > 180.0f) {
        a -= 360.0f;
    }
    return a;
}

CRoad* CJunction::GetExitRoad(int32_t slot) const {
    const int32_t count = GetSlotCount();
    if (count <= 0) {
        return nullptr;
    }
    // Out-of-range slots are clamped, not rejected: with three slots, -1 reads slot 0 and 5 reads
    // slot 2. The result can still be null when the slot itself is empty.
    slot = slot < 0 ? 0 : (slot >= count ? count - 1 : slot);
    return exits[slot];
}

// A road that both starts and ends here always yields the heading of its first end;
// GetExitAngleFor tells the two ends apart by position.
float CJunction::GetExitAngle(int32_t slot) const {
    const CRoad* road = GetExitRoad(slot);
    if (!road) {
        return 0.0f;
    }
    if (road->junctions[0] == this) {
        return ExitCodeToAngle(road->GetExitCode(0));
    }
    if (road->junctions[1] == this) {
        return ExitCodeToAngle(road->GetExitCode(1));
    }
    return 0.0f;
}

float CJunction::GetExitAngleFor(const CRoadPos& pos) const {
    const CRoad* road = pos.road;
    if (!road) {
        return 0.0f;
    }
    const bool atFirst = road->junctions[0] == this;
    const bool atSecond = road->junctions[1] == this;
    // Both ends of the road meet this junction, so the end nearer to the position decides which
    // exit code applies. Equal distances choose the last end.
    if (atFirst && atSecond) {
        // Straight-line distances to the road's first and last points.
        const float toFirst = pos.GetDistanceToRoadEnd(nullptr, pos.direction == 1);
        const float toLast = pos.GetDistanceToRoadEnd(nullptr, pos.direction != 1);
        return ExitCodeToAngle(road->GetExitCode(toFirst < toLast ? 0 : 1));
    }
    if (atFirst) {
        return ExitCodeToAngle(road->GetExitCode(0));
    }
    if (atSecond) {
        return ExitCodeToAngle(road->GetExitCode(1));
    }
    return 0.0f;
}

int32_t CJunction::GetExitIndex(const CRoad* road) const { return GetExitIndexNth(road, 0); }

int32_t CJunction::GetExitIndex(const CRoadPos& pos) const { return GetExitIndex(pos.road); }

// Finds the k-th slot, counted from 0, that holds the road, which matters when a road occupies two
// slots of one junction. Only a null road gives -1; a road without a k-th match gives 0, so a
// result of 0 does not prove that the road is here.
int32_t CJunction::GetExitIndexNth(const CRoad* road, int32_t k) const {
    if (!road) {
        return -1;
    }
    const int32_t id = road->GetId();
    const int32_t count = GetSlotCount();
    for (int32_t slot = 0; slot < count; ++slot) {
        // The decrement comes last in the condition so that k drops only on a matching slot.
        if (exits[slot] && exits[slot]->GetId() == id && k-- == 0) {
            return slot;
        }
    }
    return 0;
}

// For a road that loops back, the neighbour is this junction itself.
CJunction* CJunction::GetNeighbour(int32_t slot) const {
    const CRoad* road = GetExitRoad(slot);
    if (!road) {
        return nullptr;
    }
    if (road->junctions[0] == this) {
        return road->junctions[1];
    }
    if (road->junctions[1] == this) {
        return road->junctions[0];
    }
    return nullptr;
}

// Picks the exit whose heading lies closest to 180 degrees round from the entry, however far off
// that is; callers judge the quality from the difference. On a tie the lower slot wins, and -1
// means there is no other slot.
int32_t CJunction::GetStraightExit(int32_t from, float* difference) const {
    const int32_t count = GetSlotCount();
    const float heading = GetExitAngle(from);
    int32_t best = -1;
    float bestDifference = 0.0f;
    float bestDeviation = 0.0f;
    for (int32_t slot = 0; slot < count; ++slot) {
        if (slot == from) {
            continue;
        }
        // Brings the difference into 0 to 360, so headings 270 and 90 give 180 in either order.
        // ClassifyTurn relies on this range to tell the two sides apart.
        float d = std::fmod(GetExitAngle(slot) - heading, 360.0f);
        if (d < 0.0f) {
            d += 360.0f;
        }
        const float deviation = Abs(d - 180.0f);
        if (best < 0 || deviation < bestDeviation) {
            best = slot;
            bestDifference = d;
            bestDeviation = deviation;
        }
    }
    if (difference) {
        *difference = best < 0 ? 0.0f : bestDifference;
    }
    return best;
}

int32_t CJunction::GetStraightUnlockedExit(int32_t from) const {
    const int32_t count = GetSlotCount();
    const float heading = GetExitAngle(from);
    int32_t best = -1;
    float bestValue = 0.0f;
    for (int32_t slot = 0; slot < count; ++slot) {
        const CRoad* road = exits[slot];
        if (!road || !RoadIsUnlockedForPlayer(road)) {
            continue;
        }
        // The entry itself gets 180, the worst possible score, so turning back is chosen only when
        // no unlocked exit does better. The inner absolute value makes 340 and 20 degrees apart
        // score the same, 160.
        const float value = slot == from ? 180.0f : Abs(180.0f - Abs(GetExitAngle(slot) - heading));
        if (best < 0 || value < bestValue) {
            best = slot;
            bestValue = value;
        }
    }
    return best;
}

// Returns a bit to match against lane masks: 4 for the smaller side, 2 for ahead, 1 for the larger
// side, or 0 for the entry's own heading. ds is the straightest exit's difference and d the chosen
// exit's, both from 0 to 360.
int32_t CJunction::ClassifyTurn(float ds, float d, bool toStraightExit) {
    // With a true straight exit, only that exit is ahead and the others split around it: with ds =
    // 180, d = 200 gives 1. Without one, say ds = 150, the fixed limits apply and d = 200 gives 2.
    if (Abs(ds - 180.0f) <= kStraightTolerance) {
        if (toStraightExit) {
            return 2;
        }
        if (d == 0.0f) {
            return 0;
        }
        return d > ds ? 1 : 4;
    }
    if (d == 0.0f) {
        return 0;
    }
    if (d <= kTurnSmallLimit) {
        return 4;
    }
    return d > kTurnLargeLimit ? 1 : 2;
}

int32_t CJunction::GetTurnDirection(int32_t from, int32_t to, float* difference) const {
    float ds = 0.0f;
    const int32_t straight = GetStraightExit(from, &ds);
    float d = GetExitAngle(to) - GetExitAngle(from);
    if (d < 0.0f) {
        d += 360.0f;
    }
    if (difference) {
        *difference = d;
    }
    // The straight exit is passed as a flag because another exit could share its angle; the
    // comparison is by slot.
    return ClassifyTurn(ds, d, straight >= 0 && to == straight);
}

// One arriving lane whose mask allows the movement is enough. A code of 0 matches any mask, so it
// passes whenever the road has a lane arriving here.
bool CJunction::CanTurn(int32_t from, int32_t to) const {
    const int32_t code = GetTurnDirection(from, to, nullptr);
    const CRoad* road = GetExitRoad(from);
    if (!road) {
        return false;
    }
    // Arriving by this exit: along the road when it ends here.
    const int32_t direction = road->junctions[0] != this ? 1 : 0;
    const int32_t lanes = road->GetLaneCount(direction);
    for (int32_t lane = 0; lane < lanes; ++lane) {
        if ((road->GetLaneMask(lane, direction) & code) == code) {
            return true;
        }
    }
    return false;
}

// Recognises a junction of three one-way roads as a split or a merge and orders its two branches.
// The output is reset first, so each early return leaves the default class. The given slot stays
// -1 if the road is not one of the three, but the fork is still classified.
void CJunction::ClassifyExits(CJunctionExitClass* out, int32_t roadId) const {
    *out = CJunctionExitClass{};
    if (GetSlotCount() != 3) {
        return;
    }
    int32_t incoming[2] = {-1, -1}, outgoing[2] = {-1, -1};
    int32_t inCount = 0, outCount = 0;
    int32_t given = -1;
    for (int32_t slot = 0; slot < 3; ++slot) {
        const CRoad* road = exits[slot];
        if (!road) {
            return;
        }
        if (road->GetId() == roadId) {
            given = slot;
        }
        const int32_t towardsStart = road->GetLaneCount(0);
        const int32_t towardsEnd = road->GetLaneCount(1);
        if (towardsStart > 0 && towardsEnd > 0) {
            return;  // a two-way road: no fork
        }
        const bool startsHere = road->junctions[0] == this;
        const bool endsHere = road->junctions[1] == this;
        // Direction 0 lanes run to the road's first junction and direction 1 lanes to its second,
        // so traffic arrives if the lanes lead to the end that touches this junction.
        const bool in = (startsHere && towardsStart > 0) || (endsHere && towardsEnd > 0);
        const int32_t endCode = road->GetEndCode(startsHere ? 0 : 1);
        if (endCode != 0 && endCode != 2) {
            return;
        }
        if (in) {
            // The counters go on past the two stored slots, so three arriving or three leaving
            // roads reach the final return below instead of passing as a fork.
            if (inCount < 2) {
                incoming[inCount] = slot;
            }
            ++inCount;
        } else {
            if (outCount < 2) {
                outgoing[outCount] = slot;
            }
            ++outCount;
        }
    }
    bool merge;
    int32_t single, branch1, branch2;
    if (inCount == 2) {
        merge = true;
        single = outgoing[0];
        branch1 = incoming[0];
        branch2 = incoming[1];
    } else if (outCount == 2) {
        merge = false;
        single = incoming[0];
        branch1 = outgoing[0];
        branch2 = outgoing[1];
    } else {
        return;
    }
    const float h1 = GetExitAngle(branch1), h2 = GetExitAngle(branch2), h3 = GetExitAngle(single);
    float d12 = WrapAngle(h2 - h1);
    const float d31 = WrapAngle(h1 - h3);
    const float d23 = WrapAngle(h3 - h2);
    // The branches are symmetric when they mirror each other about the single road. With the
    // single at 180 and branches at 30 and 330, both differences wrap to -150. Such a fork is
    // accepted although its branches are 60 degrees apart, beyond the spread limit.
    const bool symmetric = Abs(d23 - d31) < kSymmetryTolerance;
    if (!symmetric && Abs(d12) > kForkSpread) {
        return;
    }
    // The sign is flipped for a merge, so the same headings give the opposite branch order.
    // Branches at 30 and 330 give d12 = -60: a split puts the one at 30 first, a merge the one at
    // 330.
    if (merge) {
        d12 = -d12;
    }
    out->firstBranch = d12 < 0.0f ? branch1 : branch2;
    out->secondBranch = d12 < 0.0f ? branch2 : branch1;
    out->single = single;
    out->given = given;
    // 1 is a symmetric split, 2 a symmetric merge, 3 an uneven merge and 4 an uneven split.
    out->forkClass = symmetric ? (merge ? 2 : 1) : (merge ? 3 : 4);
}

void CJunction::ClassifyExitsAhead(const CRoadPos& pos, CJunctionExitClass* out) {
    *out = CJunctionExitClass{};
    if (!pos.road) {
        return;
    }
    // Travel in direction 1 ends at the road's second junction, any other at its first.
    if (const CJunction* ahead = pos.road->GetJunction(pos.direction == 1 ? 1 : 0)) {
        ahead->ClassifyExits(out, pos.road->GetId());
    }
}

// ---------------------------------------------------------------------------------------------------
// Outline

bool CJunction::IsLeftOfGate(const qvMathVec& point) const {
    if (GetKind() == 0) {
        return false;
    }
    if (!outline || outline->GetGateCount() < 2) {
        QV_LOG_WARN(g_gameLibrary, "Junction %d: no gate line to test a side against", GetId());
        return false;
    }
    // Gate points are stored after those of polygons A and B, so both counts must be skipped.
    const int32_t first = outline->GetCountA() + outline->GetCountB();
    const qvMathVec p = outline->GetPoint(first);
    const qvMathVec q = outline->GetPoint(first + 1);
    // A cross product in the (x, z) plane, whose sign depends on the order of the gate points. For
    // a gate from (0, 0) to (1, 0) it equals the point's z, so negative z gives true; a point on
    // the line gives false.
    return (point.z - p.z) * (q.x - p.x) - (point.x - p.x) * (q.z - p.z) < 0.0f;
}

bool CJunction::IsInside(const qvMathVec& point, int32_t mode) const {
    if (!outline) {
        return false;
    }
    if (mode == -1) {
        mode = GetKind() == 2 && IsLeftOfGate(point) ? 1 : 0;
    }
    const int32_t a = outline->GetCountA(), b = outline->GetCountB();
    // Mode 0 tests polygon A and any other mode polygon B, falling back to A when B has no points.
    return mode && b > 0 ? InsidePolygon(outline, a, b, point.x, point.z) : InsidePolygon(outline, 0, a, point.x, point.z);
}

bool CJunction::GetOutlineDistance(const qvMathVec& point, float limit, float* distance, qvMathVec* nearest) const {
    // Starting from the squared limit means that only feet strictly closer than the limit are
    // accepted, and no square root is needed until the end.
    float best = limit * limit;
    bool found = false;
    qvMathVec foot;
    const int32_t count = outline ? outline->GetCountA() + outline->GetCountB() : 0;
    for (int32_t i = 0; i + 1 < count; ++i) {
        const qvMathVec p = outline->GetPoint(i);
        const qvMathVec q = outline->GetPoint(i + 1);
        const float ex = q.x - p.x, ez = q.z - p.z;
        const float length2 = ex * ex + ez * ez;
        // Skips repeated points, which would otherwise divide by zero below.
        if (length2 <= 0.0f) {
            continue;
        }
        // The position of the perpendicular foot along the edge; an edge counts only when its foot
        // lies between its two ends.
        const float s = ((point.x - p.x) * ex + (point.z - p.z) * ez) / length2;
        if (s < 0.0f || s > 1.0f) {
            continue;
        }
        const float fx = p.x + s * ex, fz = p.z + s * ez;
        const float d2 = (point.x - fx) * (point.x - fx) + (point.z - fz) * (point.z - fz);
        if (d2 < best) {
            best = d2;
            foot = Point(fx, GetPosition().y, fz);
            found = true;
        }
    }
    if (distance) {
        *distance = found ? std::sqrt(best) : limit;
    }
    if (nearest && found) {
        *nearest = foot;
    }
    return found;
}

bool CJunction::IsNear(const qvMathVec& point, float margin) const {
    if (IsInside(point, -1)) {
        return true;
    }
    float distance = 0.0f;
    // The search reaches 10 units and a miss reports exactly 10, so the margin must stay below 10
    // for a miss to count as not near.
    GetOutlineDistance(point, 10.0f, &distance, nullptr);
    return distance <= margin;
}

// Decides from the outline's points alone: at least one must be on or within the circle and at
// least one beyond it. The radius is expected already squared.
bool CJunction::CrossesCircle(const qvMathVec& centre, float squaredRadius) const {
    if (!outline) {
        return false;
    }
    bool within = false, beyond = false;
    const int32_t count = outline->GetCountA() + outline->GetCountB();
    for (int32_t i = 0; i < count; ++i) {
        const qvMathVec p = outline->GetPoint(i);
        const float d2 = (p.x - centre.x) * (p.x - centre.x) + (p.z - centre.z) * (p.z - centre.z);
        (d2 <= squaredRadius ? within : beyond) = true;
    }
    return within && beyond;
}

qvMathVec CJunction::GetNearestOutlinePoint(const qvMathVec& point, int32_t mode) const {
    if (!outline) {
        return {0.0f, 0.0f, 0.0f, 0.0f};
    }
    if (mode == -1) {
        mode = GetKind() == 1 && IsLeftOfGate(point) ? 1 : 0;
    }
    const int32_t a = outline->GetCountA(), b = outline->GetCountB();
    const int32_t first = mode && b > 0 ? a : 0;
    const int32_t count = mode && b > 0 ? b : a;
    // w stays 0 if there is no point to choose, while a found point has w = 1, so callers can tell
    // the two apart.
    qvMathVec best{0.0f, 0.0f, 0.0f, 0.0f};
    float bestD2 = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        const qvMathVec p = OutlinePoint(outline, first + i, GetPosition().y);
        const float d2 = (p.x - point.x) * (p.x - point.x) + (p.z - point.z) * (p.z - point.z);
        // The first point is taken unconditionally to seed the search; later ones must be strictly
        // nearer, so ties keep the earlier point.
        if (i == 0 || d2 < bestD2) {
            best = p;
            bestD2 = d2;
        }
    }
    return best;
}

bool CJunction::IntersectOutline(const qvMathVec& from, const qvMathVec& to, qvMathVec* out, bool usePolygonB) const {
    if (!outline) {
        return false;
    }
    const int32_t a = outline->GetCountA(), b = outline->GetCountB();
    // Above any valid parameter, so it doubles as the mark for no hit tested after the search.
    float bestS = 2.0f;
    auto polygon = [&](int32_t first, int32_t count) {
        for (int32_t k = 0; k < count; ++k) {
            // The point before k, wrapping round so that k = 0 gives the closing edge. With no
            // points the loop body never runs, so the remainder by zero can't occur.
            const qvMathVec p = outline->GetPoint(first + (k + count - 1) % count);
            const qvMathVec q = outline->GetPoint(first + k);
            float s = 0.0f;
            if (SegmentIntersection(from, to, p, q, &s) && s < bestS) {
                bestS = s;
            }
        }
    };
    polygon(0, a);
    if (usePolygonB && b > 0) {
        polygon(a, b);
    }
    if (bestS > 1.0f) {
        return false;
    }
    *out = Point(from.x + (to.x - from.x) * bestS, GetPosition().y, from.z + (to.z - from.z) * bestS);
    return true;
}

bool CJunction::GetGate(qvMathVec out[2]) const {
    if (!outline || outline->GetGateCount() < 2) {
        return false;
    }
    const int32_t first = outline->GetCountA() + outline->GetCountB();
    // These points lie at height 0, unlike those of GetGateLine and GetSecondGateLine, which take
    // the junction's height.
    out[0] = OutlinePoint(outline, first, 0.0f);
    out[1] = OutlinePoint(outline, first + 1, 0.0f);
    return true;
}

namespace {

bool GatePair(const CJunction& junction, int32_t k, qvMathVec out[2]) {
    const CJunctionOutline* outline = junction.GetOutline();
    // Both points k and k + 1 must exist, and a negative k from an unexpected side is refused
    // here, so the callers need no check of their own.
    if (junction.GetKind() == 0 || !outline || k < 0 || k + 1 >= outline->GetGateCount()) {
        return false;
    }
    const int32_t first = outline->GetCountA() + outline->GetCountB();
    out[0] = OutlinePoint(outline, first + k, junction.GetPosition().y);
    out[1] = OutlinePoint(outline, first + k + 1, junction.GetPosition().y);
    return true;
}

}  // namespace

// Side 0 uses gate points 8 and 9, side 1 points 4 and 5, so side 0 needs at least ten gate
// points.
bool CJunction::GetGateLine(int32_t side, qvMathVec out[2]) const { return GatePair(*this, 8 - 4 * side, out); }

// Side 0 uses gate points 6 and 7, side 1 points 2 and 3, the pair just below that of GetGateLine
// for the same side.
bool CJunction::GetSecondGateLine(int32_t side, qvMathVec out[2]) const { return GatePair(*this, 6 - 4 * side, out); }
