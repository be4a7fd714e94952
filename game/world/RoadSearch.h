#pragma once
// Walking the knots of a road's shape, and projecting a position onto the road near a knot.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

class CRoad;
class CRoadData;
class CRoadPos;
class CRoadShape;

constexpr float kRoadLevelHeight = 2.0f;        // a knot this close in height is on the level of a position
constexpr float kRoadFarDistance2 = 1e10f;      // squared distance the searches start from
constexpr int32_t kRoadLocateCandidates = 8;
constexpr int32_t kRoadLocateCells = 9;
constexpr float kRoadPointNearDistance = 10.0f;

class CRoadKnotIter {
public:
    CRoadKnotIter() = default;
    CRoadKnotIter(CRoad* road, int32_t part, int32_t knot, int32_t direction);
    void Reset();
    // The knot at the start (atStart) or end of the position's segment in its direction of travel.
    void FromPosition(const CRoadPos& pos, bool atStart);
    void AtRoadEnd(CRoad* road, int32_t direction);
    bool Next(bool reverse);
    bool IsLastKnotOfPart() const;
    bool IsFirstKnotOfPart() const;
    bool IsLastKnotOfRoad() const;
    bool IsFirstKnotOfRoad() const;
    qvMathVec GetPoint() const;
    qvMathVec GetTangent() const;
    // The segment after (or before) the knot in the iterator's direction, t 0; false when none.
    bool GetSegmentPos(bool after, CRoadPos* out) const;

    int32_t GetKnotCount(int32_t part) const;

    CRoad* road = nullptr;
    const CRoadShape* shape = nullptr;
    int32_t part = -1;
    int32_t knot = -1;
    uint8_t direction = 1;
};

// The segment's curve (control points in the position's direction of travel) searched for the point
// nearest to the given one in the horizontal plane; t in that direction, the curve point and unit
// tangent there. False when the nearest point lies beyond an end of the segment.
bool RoadProjectOnSegment(const CRoadPos& pos, const qvMathVec& point, float* t, qvMathVec* curvePoint,
                          qvMathVec* tangent);
// Projection onto the segments beside a knot; on failure the knot itself (see the .cpp).
bool RoadProjectNearKnot(const qvMathVec& point, const CRoadKnotIter& knot, CRoadPos* out, qvMathVec* curvePoint,
                         qvMathVec* tangent);
// The position on the road of `data` nearest to the frame's position, searched from U (where the frame
// stood lately) rather than over every knot: the segment at U first, then the next or the previous one
// in road order while the projection leaves through that end, at most `steps` segments; between two
// segments that each send it to the other, the knot they share. The nearest point of the first segment
// that holds the projection, so the answer follows a position that moves on smoothly. The position
// faces the frame's forward axis, as CRoad::FindNearestPosition gives it, with the point on the road.
// False when the projection runs off the road's ends or past the steps. With outU, the position's U
// (as CRoad::SegmentPosToU gives it).
bool RoadFindNearestPositionFrom(const CRoadData* data, float u, const qvMathMatrix& frame, int32_t steps,
                                 CRoadPos* out, qvMathVec* point, float* outU = nullptr);
