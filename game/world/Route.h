#pragma once
// A planned way over the road network: a start and a destination on the road, computed by the route
// search into a list of route nodes, each the stretch of one road from an entry to an exit. Every route
// of the game (GPS, AI goals, police, previews, missions) is one. Nodes are borrowed from the route
// pool until the route is cleared. Main thread only.

#include <cstdint>

#include "qvMath/qvMathTypes.h"
#include "world/CRoadPos.h"

class CRoad;
class CRoutePool;

constexpr int32_t kPackedRoadMaxId = 16383;
constexpr int32_t kPackedRoadMaxIndex = 255;

// A road position in 8 bytes: bit 0 direction, bit 1 inner flag, bits 2 to 15 road id; part,
// segment, t.
struct CPackedRoadPos {
    uint16_t word = 0;
    uint8_t part = 0;
    uint8_t segment = 0;
    float t = 0.0f;

    int32_t GetRoadId() const { return word >> 2; }
    int32_t GetDirection() const { return word & 1; }
    int32_t GetInner() const { return (word >> 1) & 1; }
};

class CRouteNode {
public:
    // False (the packed position left empty) for a road id outside [1, 16383] or a part or segment
    // outside [0, 255]; a position without a road packs as road 0.
    static bool FromRoadPos(const CRoadPos& pos, CPackedRoadPos* out);
    // No road for id 0, an id out of range or a record whose id differs.
    static CRoadPos ToRoadPos(const CPackedRoadPos& packed);

    CPackedRoadPos entry;
    CPackedRoadPos exit;
    CRouteNode* next = nullptr;
    CRouteNode* previous = nullptr;
    float bounds[4] = {};  // minimum x, minimum z, maximum x, maximum z
};

// Route statuses.
enum : int32_t { kRouteStatusNone = 0, kRouteStatusNoRoute = 1, kRouteStatusOutOfNodes = 2, kRouteStatusFound = 3 };

class CRoute {
public:
    CRoute();

    void SetStart(const CRoadPos& pos, int32_t side);
    void SetDestination(const CRoadPos& pos);
    void SetStartOnRoad(const qvMathMatrix& frame, CRoad* road);
    void SetDestinationOnRoad(const qvMathMatrix& frame, CRoad* road);
    void SetStartFromFrame(const qvMathMatrix& frame);
    void SetDestinationFromFrame(const qvMathMatrix& frame);
    void SetStartFromPoint(const qvMathVec& point);
    void SetDestinationFromPoint(const qvMathVec& point);

    // Returns and stores the status (1 for an end without a road is stored as well).
    int32_t Compute(bool startHeading);
    void Clear();
    void Append(CRoute& other, bool merge);
    void RemoveFirst();
    void ComputeBounds();

    CRoutePool* pool = nullptr;
    int32_t status = kRouteStatusNone;
    uint8_t ignoreDirections = 1;
    uint8_t turningBackAllowed = 1;
    uint8_t skipUnlockTests = 0;
    qvMathMatrix startWorldFrame;
    qvMathMatrix startRoadFrame;
    CRoadPos start;
    int32_t startSide = 0;
    qvMathMatrix destinationWorldFrame;
    qvMathMatrix destinationRoadFrame;
    CRoadPos destination;
    int32_t destinationSide = 0;
    CRouteNode* first = nullptr;
    CRouteNode* last = nullptr;
    int32_t nodeCount = 0;
    int32_t length = 0;  // metres

private:
    void SetEnd(bool isStart, const CRoadPos& pos, int32_t side);
    void SetEndOnRoad(bool isStart, const qvMathMatrix& frame, CRoad* road);
    void PushFront(CRouteNode* node);
    int32_t BuildFromSearch(class CRouteSearch& search);
};
