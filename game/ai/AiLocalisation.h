#pragma once
// Queries over the cars' localisations and the road-object index's lists: the car ahead, free space in
// a lane, the cars of a window, the last car before a junction, whether another car holds a junction,
// and the times to contact. Read-only, on the main thread. A car is excluded from its own queries by
// its key: an object's local id (its first identifier) or its net id (its second).

#include <cstdint>

#include "cars/NetworkedGameObject.h"

class AiRoadObjects;
class CAiVehicle;
class CRoadPos;

namespace AiLocalisation {

constexpr float kNoContact = -1.0f;
constexpr float kContactHorizon = 50.0f;  // seconds
constexpr float kJunctionNearDistance = 50.0f;
constexpr float kJunctionNearTime = 10.0f;
constexpr float kFarTime = 1000.0f;

// The road's length in metres; 0 for a road the graph does not know.
float RoadLength(const AiRoadObjects& index, int32_t road);

// The nearest car on the record's road ahead of it in its way and overlapping it across: the gap in
// metres and that car's along speed (m/s). Null (gap and speed 0) for a record not on a road or no car.
const NetworkedGameObject* FindVehicleAhead(AiRoadObjects& index, const CarLocalisation& record, uint32_t key,
                                            float* gap, float* speed);
// The same for a car's own record, itself excluded.
const NetworkedGameObject* FindVehicleAheadOfObject(AiRoadObjects& index, const NetworkedGameObject& car, float* gap,
                                                    float* speed);
// The same for a record built at U on the position's road, in its way: the car's V interval and its
// length along the road (none off a road: the whole width, a point), the car itself excluded.
const NetworkedGameObject* FindVehicleAheadOfPosition(AiRoadObjects& index, const NetworkedGameObject& car,
                                                      const CRoadPos& position, float u, float* gap, float* speed);
// The car on the road nearest ahead of U whose V interval reaches down to V: ahead toward the road's
// end when the position's way is begin to end and sameWay is set (or neither), toward its start
// otherwise; the key's car excluded. Null when none lies ahead.
const NetworkedGameObject* FindNearestOnRoad(AiRoadObjects& index, int32_t road, float u, float v,
                                             const CRoadPos& position, bool sameWay, uint32_t key);
// Whether any car enters the piece of lane from near to far metres ahead of the position within the
// horizon (seconds); lane -1 is the road's whole width. False past the road's ends or without a road.
bool IsLaneFree(AiRoadObjects& index, int32_t lane, const NetworkedGameObject* own, const CRoadPos& position,
                float horizon, float nearOffset, float farOffset);
// The cars on the position's road whose U interval (mirrored for the way end to start) meets [from, to]
// and whose V interval meets the lane's, by increasing U min; at most capacity, their count.
int32_t CollectCarsInWindow(AiRoadObjects& index, const CRoadPos& position, float from, float to, int32_t lane,
                            const NetworkedGameObject** out, int32_t capacity);
// The last car driving toward the junction on the road: true when one is within 50 m or 10 s of it.
bool FindLastCarBeforeJunction(AiRoadObjects& index, int32_t junction, int32_t road, const NetworkedGameObject** car,
                               float* distance);
// Whether a car other than the given one is attached to the junction.
bool IsJunctionOccupiedByOther(AiRoadObjects& index, int32_t junction, const NetworkedGameObject& car);
// The lane of the road part's cross-section that holds the larger part of the car's V interval, in
// the way of the road position; 0 off a road or without a position.
int32_t GetVehicleLane(const CarLocalisation& car, const CRoadPos& position);
// Whether the junction the position drives toward offers another road the player may drive.
bool HasUnlockedExit(const CRoadPos& position);
// When the junction ahead of the position offers no other unlocked road, the candidate is pulled back
// by the hold distance along its road and, when that lies before the position, copied into it.
void HoldBeforeLockedJunction(CRoadPos& position, const CRoadPos& candidate, float holdDistance);
// When two cars on the same road start to overlap along and across at their speeds; -1 never.
float GetOverlapTime(const CarLocalisation& a, const CarLocalisation& b, float roadLength);
// When two spheres moving at constant velocities first touch, within 50 s; 0 touching at rest, -1 never.
float TimeToContact(const qvMathVec& p0, const qvMathVec& v0, float r0, const qvMathVec& p1, const qvMathVec& v1,
                    float r1);

// The first car of the dictionary that the car will touch within 50 s: on the same road, when their
// road spans overlap (GetOverlapTime); elsewhere, when their footprints meet (both car states). The
// time, -1 (car null) when none.
float FindFirstContact(AiRoadObjects& index, const NetworkedGameObject& car, const NetworkedGameObject** other);
// Stores the matrix (with the car's ground drop) as the vehicle's pose; with relocate, the vehicle's
// start road position becomes the nearest position of the nearest road and its extra word 0.
void SetPoseAndRelocate(CAiVehicle& vehicle, const qvMathMatrix& matrix, bool relocate);

}  // namespace AiLocalisation
