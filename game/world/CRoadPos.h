#pragma once
// A place on the road network and a direction of travel there: road, part, segment, direction
// (1 along the road's own direction, 0 against it) and t in [0, 1] measured in the direction of
// travel (the curve parameter is t for direction 1 and 1 - t for direction 0).

#include <cstdint>

#include "qvMath/qvMathTypes.h"

class CRoad;
class CRoadData;
class CRoadPart;
class CRoadProfile;
class qvStore;

// Limits of the 8-byte network form: 15 bits of road id, one byte each of part and segment.
constexpr int32_t kRoadPosMaxNetworkId = 0x7FFF;
constexpr int32_t kRoadPosMaxNetworkIndex = 0xFF;

class CRoadPos {
public:
    CRoadPos() = default;
    CRoadPos(CRoad* road, int32_t part, int32_t segment, int32_t direction, float t)
        : road(road), part(part), segment(segment), direction(static_cast<uint8_t>(direction)), t(t) {}

    void Reset() { *this = CRoadPos{}; }
    bool IsEmpty() const { return road == nullptr; }
    void SetDirection(int32_t newDirection, bool keepPoint);
    void SetStart(CRoad* newRoad, int32_t newDirection);
    void SetEnd(CRoad* newRoad, int32_t newDirection);

    // The network form: road id with the direction in bit 15, part, segment, t. A road id, part or
    // segment that does not fit sets the store's error flag and writes nothing.
    void Write(qvStore& store) const;
    // False (logged, the empty-like result) for a store error, or for a road id that names no road or
    // a part, segment or t that is not one of that road's.
    bool Read(qvStore& store);

    // Segment stepping within the road (t unchanged).
    bool IsOnLastSegmentOfPart() const;
    bool IsOnFirstSegmentOfPart() const;
    bool IsAtRoadEnd() const;
    bool IsAtRoadStart() const;
    bool StepSegment(bool backwards);

    // Moves by a signed distance along the road; false when the road's end (or start) came first.
    // It never leaves its road.
    bool Advance(float distance, bool useRoadData);
    bool Retreat(float distance) { return Advance(-distance, true); }
    float GetDistanceToRoadEnd(const CRoadData* data, bool fromStart) const;
    float GetRemainingDistance(const CRoadData* data) const;
    float GetDistanceTo(const CRoadPos& other) const;

    bool IsNear(const CRoadPos& other, float tolerance) const;
    bool IsBefore(const CRoadPos& other) const;
    bool IsBeforeInDirection(const CRoadPos& other, int32_t inDirection) const;
    static CRoadPos Lerp(const CRoadPos& a, const CRoadPos& b, float f);

    // Geometry at the position (the road geometry's source).
    float GetCurveT() const { return direction == 1 ? t : 1.0f - t; }
    const CRoadPart* GetPart() const;
    const CRoadProfile* GetProfile() const;
    qvMathVec GetDirection() const;
    qvMathVec GetOffsetPoint(float lateral, float height) const;
    qvMathVec GetLaneOffsetPoint(float v) const;
    qvMathVec GetBankedLaneOffsetPoint(float v) const;
    qvMathVec GetLanePoint(int32_t lane) const;
    qvMathVec GetRightVector() const;
    qvMathVec GetLeftVector() const;
    bool GetMatrix(qvMathMatrix* out, int32_t lane) const;
    float GetSlope() const;
    float GetBank() const;
    qvMathVec GetSegmentStartPoint() const;
    qvMathVec GetSegmentEndPoint() const;
    qvMathVec GetControlAfterStart() const;
    qvMathVec GetControlBeforeEnd() const;
    qvMathVec GetStartTangent() const;
    qvMathVec GetEndTangent() const;
    qvMathVec GetPointAhead() const;
    qvMathVec GetNormal() const;
    qvMathVec GetBinormal() const;
    float GetCurvature() const;
    bool GetTravelLanesCentreV(float* v) const;
    int32_t GetLaneIndexAtOffset(float v) const;
    void GetLaneEdgesV(int32_t lane, float* v0, float* v1) const;
    void GetLaneCentre(int32_t lane, float* lateral, float* height) const;

    CRoad* road = nullptr;
    int32_t part = -1;
    int32_t segment = -1;
    uint8_t direction = 1;
    float t = 0.0f;
};
