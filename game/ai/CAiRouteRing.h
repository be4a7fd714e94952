#pragma once
// The short-term route of one AI car: a ring of route records about a metre apart or more ahead of the
// car, each a point on the road network with the road position it came from, the step from the
// previous record, the local curvature and the speed limits that apply there. CRecordRing112 is the
// fixed-capacity ring; CAiRouteRing adds the route geometry and the builders.

#include <cstdint>

#include "qvMath/qvMathTypes.h"
#include "world/CRoadPos.h"

class AiRoadObjects;
class CAiVehicle;
class qvRenderBatch;
class CJunction;
class NetworkedGameObject;

constexpr int32_t kAiRouteRecordRoad = 1;
constexpr int32_t kAiRouteRecordJunction = 2;
constexpr int32_t kAiRouteRecordEnd = 3;
constexpr int32_t kAiRouteRingCapacity = 32;
constexpr float kAiRouteSpacing = 1.0f;          // metres between two records unless forced
constexpr float kAiRouteCurvatureReach = 10.0f;  // metres each way of the points a curvature is taken from
constexpr float kAiRouteNoLateral = -1024.0f;
constexpr float kAiRouteTurnBackLimit = 5.0f;    // m/s
constexpr float kAiRouteCurveLimit = 100.0f;     // m/s on free curves

struct CAiRouteRecord {
    int32_t id = 0;
    qvMathVec point{0.0f, 0.0f, 0.0f, 1.0f};
    float step = 0.0f;  // from the previous record
    float curvature = 0.0f;
    float spare = 0.0f;
    float radius = -1.0f;           // 1 / |curvature|; -1 below 0.001
    float jumpSpeedLimit = -1.0f;   // m/s, -1 none
    float roadSpeedLimit = -1.0f;   // m/s, -1 none
    int32_t kind = 0;
    CRoadPos roadPos;
    float lateral = 0.0f;
    const CJunction* junction = nullptr;
    float extra[2] = {};
};

class CRecordRing112 {
public:
    bool Init(int32_t capacity);  // allocates the array; false when it cannot
    void Release();
    void Clear();
    void Push(const CAiRouteRecord& record);  // a full ring ignores it
    void PopFront();
    CAiRouteRecord& Record(int32_t i) { return records[(head + 1 + i) % capacity]; }
    const CAiRouteRecord& Record(int32_t i) const { return records[(head + 1 + i) % capacity]; }
    const CAiRouteRecord& Newest() const;
    bool IsFull() const { return count >= capacity; }

    int32_t capacity = 0;
    int32_t count = 0;
    int32_t head = -1;  // the slot before the oldest record
    int32_t tail = 0;   // the next slot to write
    CAiRouteRecord* records = nullptr;
    CAiRouteRecord defaultRecord;
};

// The bend of a cubic Bezier curve: how far its inner control points stand off the chord, over the
// chord's pieces; 0 for a straight curve.
float AiBezierBend(const qvMathVec points[4]);

class CAiRouteRing {
public:
    CAiRouteRing() = default;
    virtual ~CAiRouteRing();
    CAiRouteRing(const CAiRouteRing&) = delete;
    CAiRouteRing& operator=(const CAiRouteRing&) = delete;

    virtual bool Init(int32_t capacity);
    virtual void Release();
    virtual void Reset(bool full);
    // Pops n records; the removed length (their steps and the new oldest record's, which becomes 0).
    virtual float PopFront(int32_t n);
    virtual void Start();  // 32 records, reset, no owner

    // Pushes a copy of the record (spaced 1 m from the newest horizontally unless forced); null when
    // the ring is full or the record is too close. Steps and curvatures follow.
    CAiRouteRecord* PushPoint(const CAiRouteRecord& record, bool force);
    bool FindAtDistance(float x, int32_t* a, int32_t* b, float* fraction) const;
    qvMathVec PointAtDistance(float x) const;
    bool PointAtOffset(int32_t index, float distance, qvMathVec* out) const;
    float ComputeCurvature(int32_t index, bool signedCurvature) const;
    void SetCurvature(int32_t index);
    // The smallest of the curve, jump and road limits (negative ones not counting); -1 with none.
    float GetRecordSpeedLimit(const CAiRouteRecord& record) const;
    // The limits of the record before the current one; the vehicle's maximum speed with none; 0 empty.
    float GetCurrentSpeedLimit() const;
    // (limit, distance from the car to the record) per record from the oldest; their count.
    int32_t GetSpeedProfile(float (*pairs)[2], int32_t maximum) const;
    // The speed at which a car leaving the record's point along its tangent lands on the next one's.
    float GetJumpSpeed(int32_t index) const;
    qvMathVec GetTangent(int32_t index) const;
    qvMathVec GetTangentDerivative(int32_t index) const;

    // Metres ahead of the car the look-ahead point lies: half its speed, at least 1.
    float LookAheadDistance() const;
    // The direction to the look-ahead point and the speed to drive: the limit whose braking margin is
    // tightest ahead, blended toward maximumSpeed (below 0: the vehicle's) when above it. False (the
    // vehicle's forward axis, speed 0) for an empty ring or a point on the car.
    bool LookAhead(qvMathVec* direction, float* speed, float maximumSpeed, float blend) const;

    // Finds the car's place in the ring (the current index, the distance into the ring), places the
    // object on the road graph from the records around it (the start road position follows a road
    // placement) and drops the records more than one behind the car.
    void Locate(const qvMathMatrix& matrix, NetworkedGameObject* object, AiRoadObjects* index, CRoadPos* start);

    // Builders.
    bool AddRoadRecord(const CRoadPos& position, float lateral, float speedLimit, bool force);
    bool AddRoadSpan(const CRoadPos& from, const CRoadPos& to, float lateralFrom, float lateralTo, float speedLimit,
                     CRoadPos* last);
    bool AddCurve(const CJunction* junction, const qvMathVec points[4]);
    // A curve within the road of from, in that road's coordinates: the cubic Bezier of the control points
    // (U, V) (each U clamped to [0, 1]), sampled by 1, 3 or 4 records as the world curve from start
    // through the road's points at the inner controls to end bends; the last record is at to. False
    // (nothing added) for a full ring or when the records would not fit.
    bool AddRoadCurve(const CRoadPos& from, const CRoadPos& to, const float controls[4][2], const qvMathVec& start,
                      const qvMathVec& end);
    bool AddTurnBack(const CRoadPos& position, float lateralFrom, float lateralTo);

    // The ring in the AI menu's "NavPath Details" view, raised by its "NavPath Surelevation": a line
    // through the records (coloured by record kind, by grade or by curve speed limit), a box at the
    // current record, the curvature circles or the speed limits as the view asks; nothing for an empty
    // ring or NOTHING.
    virtual void DebugDraw(qvRenderBatch* batch);

    int32_t GetCount() const { return ring.count; }
    int32_t GetCapacity() const { return ring.capacity; }
    const CAiRouteRecord& Record(int32_t i) const { return ring.Record(i); }
    CAiRouteRecord& Record(int32_t i) { return ring.Record(i); }
    const CAiRouteRecord& Newest() const { return ring.Newest(); }
    float GetTotalLength() const { return totalLength; }

    int32_t idCounter = 0;
    CRecordRing112 ring;
    float totalLength = 0.0f;
    uint8_t keepCurvature = 0;
    const CAiVehicle* vehicle = nullptr;  // the curve speed limits and the maximum speed; none: no curve limit
    int32_t current = 0;
    float distanceIn = 0.0f;  // metres from the oldest record to the car
};
