#pragma once
// The navigator of an ordinary traffic car: a state machine of seventeen state numbers over the car's
// traffic path. This is its frame: the states and their hand-overs through a stack of four, the
// per-car coefficients, the defaults and the network stream of its state.

#include <cstdint>

#include "ai/CAiComponent.h"
#include "ai/CAiStopApproach.h"
#include "ai/CAiTrafficPath.h"

class qvStore;

enum AiTrafficState : int32_t {
    kAiTrafficLost = 0,
    kAiTrafficOnRoad = 1,
    kAiTrafficUrgentBrake = 2,
    kAiTrafficJunctionApproach = 4,
    kAiTrafficJunctionWait = 5,
    kAiTrafficOnJunction = 6,
    kAiTrafficNoPlane = 8,
    kAiTrafficLaneChange = 9,
    kAiTrafficBackOvertake1 = 10,
    kAiTrafficBackOvertake4 = 13,
    kAiTrafficBackOvertakeCancel = 14,
    kAiTrafficUrgentTurn = 15,
    kAiTrafficUrgentTurn2 = 16,
};
constexpr int32_t kAiTrafficStateCount = 17;
// Reasons of a junction wait.
constexpr int32_t kAiWaitReasonCount = 7;  // CONTINUE .. COURTESY
constexpr int32_t kAiTrafficStreamBytes = 1024;

// True for the state numbers the navigator has (3 and 7 are none).
bool AiTrafficIsState(int32_t state);
// "state ..." as the debug print shows it; "unknown state" for a number without a state.
const char* AiTrafficStateText(int32_t state);
const char* AiTrafficWaitReasonText(int32_t reason);  // "" outside 0 .. 6

class CAiTrafficNavigator : public CAiNavigator {
public:
    CAiTrafficNavigator();

    // Ends in NO PLANE with its enter event dispatched once.
    void Start(CAiVehicle* vehicle) override;
    void Reset(bool full) override;
    void Stop() override;
    bool GetTarget(qvMathVec& direction, float& speed) override;

    // The state handler: event 0 update, 1 enter, 2 leave; false when the pair is not handled.
    virtual bool OnState(int32_t event, int32_t state);
    // Stores the current state on the stack and asks for another; a full stack refuses (false).
    bool PushState(int32_t next);
    // Asks for the state on top of the stack; false with an empty stack.
    bool PopState();
    // URGENT BRAKE's update from the collision check's result: a swerve above 10 m/s (not for police,
    // and only with a physical locomotion) replaces the brake without a push; a slow car with nothing
    // close goes back to the state the brake interrupted.
    void UpdateUrgentBrake(int32_t obstacle);

    // The following speed behind a vehicle d metres ahead along the path moving at v: the safety gap
    // A + T v from the security-distance coefficient (a longer queueing gap behind a slow car far from a
    // junction unless manoeuvring), then the speed matched over a braking margin. `braking` is the
    // distance from this car's speed down to v. Max speed 100 and weight 1 with nothing ahead.
    void FollowBehind(bool found, float d, float v, float ownLength, float otherLength, float braking,
                      float* maxSpeed, float* weight) const;
    // Stores the following result; a full stop starts "blocked since" (kept while it lasts) and gives
    // true, anything else clears it.
    bool StoreFollowSpeed(float maxSpeed, float weight, float now);

    // The lateral value (-1 .. 1 across the road's half width) to drive at in a lane: preference 0 its
    // centre, 1 its right-hand side in the travel direction, half the car's width and 0.1 m inside it; a
    // preference outside [-1, 1] takes the navigator's own (the edge one while yielding). The lane's
    // middle when the car does not fit; 0 for a lane the road lacks.
    float GetLaneOffset(const CRoadPos& position, int32_t lane, float preference) const;

    void Write(qvStore* stream) override;
    // Reset(true), then the stream: a state record with more than four stacked states is refused (its
    // bytes skipped), a number without a state reads as NO PLANE, a wait reason outside 0 .. 6 as 0; a
    // span stream that does not describe a path leaves the path empty, to be rebuilt from the plan.
    void Read(qvStore* stream) override;

    CObjectRef state;
    CRoadPos legFrom, legTo;
    int32_t currentLane = 0;
    int32_t junctionLane = 0;
    CRoadPos nextFrom, nextTo;
    int32_t exitLane = 0;
    CJunction* nextJunction = nullptr;
    int32_t entryIndex = 0;
    int32_t exitIndex = 0;
    uint8_t junctionCheck = 0;
    CRoadPos pathEnd;
    int32_t pathLane = 0;
    float timeToCollision = -1.0f;
    int32_t waitReason = 0;
    uint8_t manoeuvring = 0;
    int32_t targetLane = 0;
    int32_t turnCode = 2;
    float distanceToRoadEnd = 0.0f;
    float followMaxSpeed = 150.0f;
    float followWeight = 1.0f;
    float blockedSince = -1.0f;
    CAiTrafficPath path;
    qvMathVec target{1.0f, 0.0f, 0.0f, 0.0f};
    float targetSpeed = 0.0f;
    CAiStopApproach stop;
    CAiVehicle* perception = nullptr;
    struct BackOvertake {
        uint8_t active = 0;
        qvMathVec start{0.0f, 0.0f, 0.0f, 1.0f};
        float startTime = -1.0f;
        float reverseDistance = 0.0f;
        float overtakeDistance = 0.0f;
    } backOvertake;
    uint8_t yieldMode = 0;
    float yieldChanged = -1.0f;
    uint8_t paused = 0;
    float speedCoefficient = 1.0f;
    float securityCoefficient = 0.5f;
    float centrePreference = 0.0f;
    float edgePreference = 1.0f;

private:
    static bool Dispatch(void* context, int32_t event, int32_t state);
    void WriteStateRecord(qvStore& s);
    void ReadStateRecord(qvStore& s);
    void StopCar();
};
