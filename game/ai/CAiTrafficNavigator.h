#pragma once
// The navigator of an ordinary traffic car: a state machine of seventeen state numbers over the car's
// traffic path. This is its frame: the states and their hand-overs through a stack of four, the
// per-car coefficients, the defaults and the network stream of its state.

#include <cstdint>

#include "ai/CAiComponent.h"
#include "ai/CAiStopApproach.h"
#include "ai/CAiTrafficPath.h"

class CarState;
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
    kAiTrafficBackOvertake1 = 10,  // waiting a moment with the horn
    kAiTrafficBackOvertake2 = 11,  // reversing out of the queue
    kAiTrafficBackOvertake3 = 12,  // stopping the reverse
    kAiTrafficBackOvertake4 = 13,  // overtaking the queue in the other lane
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
// The state as the car's 3-D label shows it; "unknown state" for a number without a state.
const char* AiTrafficStateLabel(int32_t state);
const char* AiTrafficWaitReasonLabel(int32_t reason);  // "" outside 0 .. 6


class CAiTrafficNavigator : public CAiNavigator {
public:
    CAiTrafficNavigator();

    // Ends in NO PLANE with its enter event dispatched once.
    void Start(CAiVehicle* vehicle) override;
    void Reset(bool full) override;
    // The frame: the current state's update, the car located in its path, then the target toward the
    // look-ahead point at the path's speed under the following limit and the stop line's.
    void Update(float dt, float t) override;
    void Stop() override;
    bool GetTarget(qvMathVec& direction, float& speed) override;
    void RefreshSpeedLimits() override;
    // The car's label 2 m above it, as the AI menu's "Car Status" asks, then the path as its "NavPath
    // Details" ask.
    void DebugDraw(qvRenderBatch* batch) override;
    // The following limit, the speeds, the coefficients, the time to collision and the state.
    void PrintDebugInfo() override;
    // The label's text at a "Car Status" level; empty at level 0.
    void FormatLabel(int32_t level, char* text, int32_t size) const;
    // The label's colour: by the car's network ownership at levels 1 to 3, fixed otherwise.
    uint32_t GetLabelColour(int32_t level) const;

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

    // The common work of the driving states; each mask bit skips a part: 1 the route, 8 the distance to
    // the road's end, 2 the collision check (false when it sent the car to an urgent state), 4 the
    // following speed, 16 the yield to police.
    bool Step(int32_t mask, int32_t lane);
    // Metres to the end of the car's road in its way; 100000 without a road.
    float GetDistanceToRoadEnd() const;
    // The distance d less half the car and the road part's set-back, not below 0 (d as it is beyond
    // 1000 m or without a road).
    float GetStopDistance(float d) const;
    // The speed limit of the position's road part times the speed coefficient.
    float GetLaneSpeedLimit(const CRoadPos& position) const;
    // 0 nothing to fear, 1 an obstacle that needs nothing, 2 brake, 3 swerve; the time to collision is kept.
    int32_t CheckObstacle();
    // The nearest car on the path ahead: its distance along the path and its speed along it.
    const CarState* FindVehicleAhead(float* distance, float* speed) const;
    void ComputeFollowSpeed(float* maxSpeed, float* weight) const;
    bool UpdateFollowSpeed(int32_t lane);
    // The car stands with its hazard lights on.
    void Breakdown();
    // The side to steer to, away from the obstacle of the collision check: -1, +1, or 0 without an
    // escape side (or without an obstacle).
    int32_t ComputeAvoidanceSteer() const;

    // Route legs and junctions.
    // NO PLANE's update: the plan's legs taken and the path started along the first; ON ROAD then.
    void SetUpLegs();
    // The lost check, the path extended along the legs and across the junction, the leg advanced.
    void UpdateRoute();
    // The lane to reach the junction in for the move from the entry road to the exit road (the turn
    // code stored); special for the forks and merges, whose lane bands the classifier gives.
    int32_t ChooseJunctionLane(const CJunction* junction, const CRoad* entry, const CRoad* exit, int32_t lane,
                               bool* special);
    int32_t GetExitLane(const CRoadPos& exitFrom, const CRoadPos& entryTo, int32_t lane) const;
    bool NeedsJunctionCheck(const CRoadPos& entryTo, const CRoadPos& exitFrom, int32_t turn) const;
    // True while the car must wait at the junction, with the reason.
    bool IsJunctionBlocked(int32_t* reason, bool checkAhead);
    // -1 the other road has priority over this approach, 0 equal, 1 this approach has it.
    int32_t ComparePriority(const CRoad* other, bool otherRunsIn, bool rightTurn, const CRoadPos& approach) const;
    // The light of the road's end at the junction the position drives toward: 1 red, 2 amber, 4 green,
    // 0 without a light there.
    static int32_t ApproachLight(const CRoad* road, int32_t direction);
    // How far before the junction's centre a road's leg ends: half the road's width there.
    static float GetSetBack(const CRoadPos& position);

    // Lane changes.
    // The length of a lane change at a speed: 10 m at 1 m/s up to 200 m at 50 m/s.
    static float GetLaneChangeLength(float speed);
    // Whether the point p moving at vp comes within r of q moving at vq between t0 and t1.
    static bool IntervalsMeet(float p, float q, float t0, float t1, float r, float vq, float vp);
    // The nearest car ahead of this one (or behind it) in a lane of its road: the gap between them in
    // metres and that car's speed along the travel direction.
    const CarState* FindLaneCar(int32_t lane, bool ahead, float* gap, float* speed) const;
    // Room on the road behind and ahead, and no car meeting this one in the lanes while it changes.
    bool IsLaneChangeSafe(int32_t fromLane, int32_t toLane, float length) const;
    bool IsInLane(int32_t lane) const;
    // Metres the car needs before a stop line to come to rest there from its speed.
    float GetStopBraking() const;
    // Whether a lane change of this length ends before the leg's end, with room left after it to stop
    // at the junction when the car may have to wait there: the roads run on to the junction's centre,
    // and a path shifting lanes past the stop line would cross the junction without its checks.
    bool EndsBeforeJunction(float length) const;
    // ON ROAD: a lane change begun (out of an oncoming lane, toward the junction's lane, past a slower
    // car, back right for a faster one), its path laid; false when none is wanted or safe.
    bool DecideLaneChange();
    // A lane change whose target lane filled up goes back to the lane the car is in.
    bool CheckLaneChangeAbort();
    // ON ROAD after 5 s blocked behind a standing queue (not one waiting at its junction): a free
    // lane beside it to pass the queue in, reversing first when the car ahead is nearer than a car's
    // length; refused, the test repeats a little later.
    bool DecideBackOvertake();
    // The queue of cars in the lane ahead of the position, each within 20 m of the one before: true
    // with the metres to its far end, that end's U and the U where the gap after it ends (the road's
    // end without one); false without a car, the distance then the road's end.
    bool FindQueueEnd(const CRoadPos& position, int32_t lane, float* distance, float* queueEndU, float* gapEndU) const;
    // The path shifting into the target lane over the overtaking distance from beside the car, then
    // 20 m on in that lane; false when the next route record is not on a road.
    bool StartOvertakePath();
    // The physics vehicle may back up on the brake (the back-overtake's reversing).
    void SetBrakeToReverse(bool on);
    // Every 5 s at most: whether to drive at the road's edge for a pursuing police car coming up on
    // this one (one already within 25 m does not start it); the path is shifted on a change. The yield
    // mode.
    uint8_t UpdateYieldToPolice();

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
    void TakeLegs(CAiPlan& plan);
    void SetUpJunctionStep();
    bool NextRecord(const CAiRouteRecord** record) const;
    void UpdateOnRoad();
    void UpdateJunctionWait();
    void UpdateLaneChange();
    bool OnBackOvertake(int32_t event, int32_t state);
    // A lane the car moves into becomes its lane for the junction when that lane may make the turn.
    void AdoptJunctionLane(const CRoadPos& at, int32_t lane);
    // The back-overtake is over: the reverse permission and the record go.
    void EndBackOvertake();
    void UpdateBackOvertake4();
    void EnterUrgentTurn();
    void UpdateUrgentTurn(bool first);
    void SetIndicator(int32_t turn);
    static bool Dispatch(void* context, int32_t event, int32_t state);
    void WriteStateRecord(qvStore& s);
    void ReadStateRecord(qvStore& s);
    void StopCar();
};
