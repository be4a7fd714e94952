// Road positions: setting, the network form, stepping, moving, distances and comparisons.

#include "world/CRoadPos.h"

#include <cmath>

#include "frame/GGameLibrary.h"
#include "qvStore/qvStore.h"
#include "qvSys/qvSysLog.h"
#include "world/RoadDataCache.h"
#include "world/RoadNetwork.h"

namespace {

constexpr float kAdvanceMinDistance = 0.001f;  // shorter moves change nothing
// Sits just above the 15 bits that kRoadPosMaxNetworkId allows, so id and direction share one
// 16-bit value.
constexpr uint16_t kNetworkDirectionBit = 0x8000;

// A missing road or part counts as having no segments, so callers can pass an unchecked part index
// of -1 along with a null road.
int32_t SegmentsOf(const CRoad* road, int32_t part) {
    const CRoadPart* p = road ? road->GetPart(part) : nullptr;
    return p ? p->GetSegmentCount() : 0;
}

float Distance(const qvMathVec& a, const qvMathVec& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

// The empty-like result of a position read that names nothing usable.
void SetUnresolved(CRoadPos& pos) { pos = CRoadPos(nullptr, 0, 0, 1, 0.0f); }

}  // namespace

// Since t runs in the direction of travel, the same point has t 0.3 one way and 0.7 the other.
// Without keepPoint t stays as it is, and a changed direction moves the position to the mirrored
// place on the segment.
void CRoadPos::SetDirection(int32_t newDirection, bool keepPoint) {
    const uint8_t d = static_cast<uint8_t>(newDirection);
    if (keepPoint && d != direction) {
        t = 1.0f - t;
    }
    direction = d;
}

// The start is where travel begins: the first segment for direction 1, the last segment of the
// last part for direction 0. t is 0 either way because it follows the travel. With a null road,
// direction 0 leaves part and segment at -1.
void CRoadPos::SetStart(CRoad* newRoad, int32_t newDirection) {
    road = newRoad;
    direction = static_cast<uint8_t>(newDirection);
    t = 0.0f;
    if (newDirection == 1) {
        part = 0;
        segment = 0;
    } else {
        part = road ? road->GetPartCount() - 1 : -1;
        segment = SegmentsOf(road, part) - 1;
    }
}

// The mirror of SetStart: direction 0 ends on the first segment of the road, with t at 1.
void CRoadPos::SetEnd(CRoad* newRoad, int32_t newDirection) {
    road = newRoad;
    direction = static_cast<uint8_t>(newDirection);
    t = 1.0f;
    if (newDirection == 0) {
        part = 0;
        segment = 0;
    } else {
        part = road ? road->GetPartCount() - 1 : -1;
        segment = SegmentsOf(road, part) - 1;
    }
}

// ---------------------------------------------------------------------------------------------------
// Network form

void CRoadPos::Write(qvStore& store) const {
    // Road id 0 marks an empty position. The same 8 bytes are written as for a real one, so the
    // reader stays in step; part, segment, direction and t are not kept.
    if (!road) {
        store.push_ushort(0);
        store.push_byte(0);
        store.push_byte(0);
        store.push_float(0.0f);
        return;
    }
    const int32_t id = road->GetId();
    // Tested before the first push, so a position that does not fit leaves no partial record in
    // the store.
    if (id <= 0 || id > kRoadPosMaxNetworkId || part < 0 || part > kRoadPosMaxNetworkIndex || segment < 0 ||
        segment > kRoadPosMaxNetworkIndex) {
        QV_LOG_ERR(g_gameLibrary, "Road position: road %d, part %d, segment %d do not fit the network form", id, part,
                   segment);
        store.error = kStoreError;
        return;
    }
    // Road 5 travelled along its own direction is sent as 0x8005, against it as 0x0005.
    store.push_ushort(static_cast<uint16_t>(id | (direction == 1 ? kNetworkDirectionBit : 0)));
    store.push_byte(static_cast<uint8_t>(part));
    store.push_byte(static_cast<uint8_t>(segment));
    store.push_float(t);
}

bool CRoadPos::Read(qvStore& store) {
    const uint16_t first = store.pop_ushort();
    const int32_t readPart = store.pop_byte();
    const int32_t readSegment = store.pop_byte();
    const float readT = store.pop_float();
    // One test after all four reads covers a failure in any of them, before a value is used.
    if (store.has_error()) {
        QV_LOG_ERR(g_gameLibrary, "Road position: the store holds no complete position");
        SetUnresolved(*this);
        return false;
    }
    const int32_t id = first & ~kNetworkDirectionBit;
    const int32_t readDirection = (first & kNetworkDirectionBit) ? 1 : 0;
    // An empty position is a valid result, not an error, so this returns true without looking at
    // the network.
    if (id == 0) {
        *this = CRoadPos(nullptr, readPart, readSegment, readDirection, readT);
        return true;
    }
    CRoadGraph* graph = CRoadGraph::GetGlobal();
    CRoad* found = graph ? graph->GetRoad(id) : nullptr;
    if (!found) {
        QV_LOG_ERR(g_gameLibrary, "Road position: road %d is not in the network", id);
        SetUnresolved(*this);
        return false;
    }
    // A position that names no segment of its road would send every user past the road's data.
    if (readPart >= found->GetPartCount() || readSegment >= SegmentsOf(found, readPart) || !(readT >= 0.0f) ||
        !(readT <= 1.0f)) {
        // The t tests above are negated so that NaN, which fails both comparisons, is refused as
        // well.
        QV_LOG_ERR(g_gameLibrary, "Road position: part %d, segment %d, t %g is not on road %d", readPart, readSegment,
                   static_cast<double>(readT), id);
        SetUnresolved(*this);
        return false;
    }
    *this = CRoadPos(found, readPart, readSegment, readDirection, readT);
    return true;
}

// ---------------------------------------------------------------------------------------------------
// Stepping

bool CRoadPos::IsOnLastSegmentOfPart() const {
    return direction == 0 ? segment == 0 : segment + 1 == SegmentsOf(road, part);
}

bool CRoadPos::IsOnFirstSegmentOfPart() const {
    return direction == 1 ? segment == 0 : segment + 1 == SegmentsOf(road, part);
}

// Only the segment counts, not t: this is already true at the beginning of the final segment in
// the direction of travel.
bool CRoadPos::IsAtRoadEnd() const {
    if (direction == 0) {
        return part == 0 && segment == 0;
    }
    const int32_t last = road ? road->GetPartCount() - 1 : -1;
    return part == last && segment + 1 == SegmentsOf(road, last);
}

bool CRoadPos::IsAtRoadStart() const {
    if (direction == 1) {
        return part == 0 && segment == 0;
    }
    const int32_t last = road ? road->GetPartCount() - 1 : -1;
    return part == last && segment + 1 == SegmentsOf(road, last);
}

bool CRoadPos::StepSegment(bool backwards) {
    if (!road) {
        return false;
    }
    // Stepping backwards against the road's direction goes along it again, so the index rises when
    // exactly one of "direction 1" and "backwards" holds.
    const bool alongRoad = (direction == 1) != backwards;
    if (alongRoad) {
        if (segment + 1 < SegmentsOf(road, part)) {
            ++segment;
            return true;
        }
        // Parts without segments are skipped, so a successful step ends on a real segment. When
        // none is left the position is unchanged.
        for (int32_t p = part + 1; p < road->GetPartCount(); ++p) {
            if (SegmentsOf(road, p) > 0) {
                part = p;
                segment = 0;
                return true;
            }
        }
        return false;
    }
    if (segment > 0) {
        --segment;
        return true;
    }
    for (int32_t p = part - 1; p >= 0; --p) {
        if (SegmentsOf(road, p) > 0) {
            part = p;
            segment = SegmentsOf(road, p) - 1;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------
// Moving and distances

bool CRoadPos::Advance(float distance, bool useRoadData) {
    const bool backwards = distance < 0.0f;
    const float d = std::fabs(distance);
    if (d < kAdvanceMinDistance) {
        return true;
    }
    const CRoadData* data = useRoadData && road ? road->GetData() : nullptr;
    const bool fromStart = !backwards;
    // Measured from the end being left behind, so the value should grow with the move in both
    // cases: from the travel start going forwards, from the travel end going backwards.
    const float s0 = GetDistanceToRoadEnd(data, fromStart);
    const float t0 = t;
    // Put t on the edge of the segment that the move heads for, to learn how much of the segment
    // is left.
    t = backwards ? 0.0f : 1.0f;
    const float span = GetDistanceToRoadEnd(data, fromStart) - s0;
    if (span >= d) {
        // Forwards from t 0.2 with 8 m left, a move of 4 m gives 0.2 + 0.8 * 4 / 8 = 0.6. The step
        // is linear in t, not in arc length.
        t = backwards ? t0 - t0 * d / span : t0 + (1.0f - t0) * d / span;
        return true;
    }
    // Without road data the distances are straight lines, which can shrink on a bending road; the
    // move is then given up and t restored.
    if (span < 0.0f) {
        t = t0;
        return false;
    }
    float previous = span;
    for (;;) {
        // t still lies on the far edge, since stepping leaves it alone, so each pass measures a
        // whole further segment. When the road runs out, the position stays at that end.
        if (!StepSegment(backwards)) {
            return false;
        }
        const float covered = GetDistanceToRoadEnd(data, fromStart) - s0;
        if (covered >= d) {
            // With 8 m covered before this segment and 18 m after it, a move of 13 m gives f 0.5.
            // Going backwards the segment is entered at t 1, hence 1 - f.
            const float f = covered > previous ? (d - previous) / (covered - previous) : 1.0f;
            t = backwards ? 1.0f - f : f;
            return true;
        }
        previous = covered;
    }
}

float CRoadPos::GetDistanceToRoadEnd(const CRoadData* data, bool fromStart) const {
    if (!road) {
        return 0.0f;
    }
    if (data) {
        const float length = data->GetTotalLength();
        const float u = CRoad::SegmentPosToU(data, *this);
        // On a 200 m road at u 0.25, 150 m are left for direction 1 and 50 m for direction 0.
        const float left = direction == 1 ? length * (1.0f - u) : length * u;
        return fromStart ? length - left : left;
    }
    const CRoadShape* shape = road->GetShape();
    if (!shape) {
        return 0.0f;
    }
    // Without data this is the straight line to one end of the shape, so it falls short of the
    // driven length on a curved road.
    const bool towardsLast = (direction == 1) != fromStart;
    return Distance(GetLanePoint(-1), towardsLast ? shape->GetLastPoint() : shape->GetFirstPoint());
}

float CRoadPos::GetRemainingDistance(const CRoadData* data) const {
    if (!data) {
        return 0.0f;
    }
    const float u = CRoad::SegmentPosToU(data, *this);
    return direction == 1 ? data->GetTotalLength() * (1.0f - u) : data->GetTotalLength() * u;
}

// Unsigned, and independent of both directions. Both positions are converted with this road's
// data, so the other one must lie on the same road.
float CRoadPos::GetDistanceTo(const CRoadPos& other) const {
    const CRoadData* data = road ? road->GetData() : nullptr;
    if (!data) {
        return 0.0f;
    }
    return std::fabs(CRoad::SegmentPosToU(data, other) - CRoad::SegmentPosToU(data, *this)) * data->GetTotalLength();
}

// ---------------------------------------------------------------------------------------------------
// Comparisons

bool CRoadPos::IsNear(const CRoadPos& other, float tolerance) const {
    if (!road || !other.road || road->GetId() != other.road->GetId() || part != other.part ||
        segment != other.segment) {
        return false;
    }
    // The tolerance is in units of t, not metres. For opposite directions the same point has t
    // values that add up to 1, as 0.3 and 0.7 do. Touching ends of neighbouring segments do not
    // count as near.
    const float difference = direction == other.direction ? std::fabs(t - other.t) : std::fabs(1.0f - (t + other.t));
    return difference <= tolerance;
}

bool CRoadPos::IsBefore(const CRoadPos& other) const {
    if (road != other.road || direction != other.direction) {
        return false;
    }
    // Against the road's direction the higher part and segment are reached first, so the index
    // tests swap; t needs no swap as it already follows the travel. Equal positions are not before
    // each other.
    if (part != other.part) {
        return direction == 1 ? part < other.part : part > other.part;
    }
    if (segment != other.segment) {
        return direction == 1 ? segment < other.segment : segment > other.segment;
    }
    return t < other.t;
}

bool CRoadPos::IsBeforeInDirection(const CRoadPos& other, int32_t inDirection) const {
    if (!road || road != other.road) {
        return false;
    }
    // Copies are turned to the asked direction with their points kept, so positions with opposite
    // headings can be ordered.
    CRoadPos a = *this;
    CRoadPos b = other;
    a.SetDirection(inDirection, true);
    b.SetDirection(inDirection, true);
    return a.IsBefore(b);
}

CRoadPos CRoadPos::Lerp(const CRoadPos& a, const CRoadPos& b, float f) {
    if (!a.road || !b.road || a.road->GetId() != b.road->GetId()) {
        return a;
    }
    // Bring a's t into b's direction before the two are mixed.
    const float ta = a.direction == b.direction ? a.t : 1.0f - a.t;
    CRoadPos result = b;
    if (a.part == b.part && a.segment == b.segment) {
        result.t = ta + (b.t - ta) * f;
        return result;
    }
    // Taken to lie on consecutive segments.
    const float rest = 1.0f - ta;
    // From ta 0.6 to b.t 0.4 the way is 0.4 + 0.4 = 0.8 of a segment. With f 0.75, x is 0.6, past
    // the 0.4 left on a, so the result is t 0.2 on b; with f 0.25 it is t 0.8 on a. Segment
    // lengths are not weighed.
    const float x = (rest + b.t) * f;
    if (x > rest) {
        result.t = x - rest;
        return result;
    }
    result = a;
    // Assigned directly because ta is already mirrored; SetDirection with the point kept would be
    // a second flip.
    result.direction = b.direction;
    result.t = ta + x;
    return result;
}
