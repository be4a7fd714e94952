#pragma once
// The behaviour of a police car and of a road-block car: it patrols as traffic, searches for a wanted
// player it cannot see, chases and captures a wanted player, or stands across the road. It switches its
// vehicle's plan, navigation and locomotion, raises the radio's events and the road-block request
// through the police manager, hands a captured player to the pool's arrest take-over, and removes its
// car once it can no longer serve.

#include <cstdint>

#include "ai/CAiComponent.h"

class CarState;

// The states, in the state holder's numbering.
enum AiPoliceState : int32_t {
    kPoliceLost = 0,
    kPoliceInit = 1,
    kPolicePatrol = 2,
    kPoliceSearch = 3,
    kPoliceChase = 4,
    kPoliceAggressive = 5,
    kPoliceArrest = 6,
    kPoliceDam = 7,
};

constexpr float kPoliceLookDelay = 0.5f;         // seconds after Init before the car looks for targets
constexpr float kPoliceNoTargetDistance = -2000.0f;
constexpr float kPoliceGiveUpFactor = 1.2f;      // times the search distance beyond which a chase ends
constexpr float kPoliceBelowSeaLevel = -50.0f;
constexpr int32_t kPoliceDifficulty = 2;         // the personality of the police drivers
constexpr int32_t kPoliceConditionSearch = 0;
constexpr int32_t kPoliceConditionChase = 1;
constexpr int32_t kPoliceConditionAggressive = 2;
constexpr int32_t kPoliceMissionTypeChase = 5;   // a mission of this type lets the police act
constexpr char kPoliceReasonTutorial[] = "no police during tutorial";
constexpr char kPoliceReasonSea[] = "police vehicle below sea level";
constexpr char kPoliceReasonFar[] = "police vehicle too far";
constexpr char kPoliceReasonFar2[] = "police vehicle too far 2";
constexpr char kPoliceReasonNoPlayer[] = "police vehicle: no player";

class CAiPoliceBehavior : public CAiBehavior {
public:
    CAiPoliceBehavior() { state.Bind(&Handle, this); }
    CAiPoliceBehavior(const CAiPoliceBehavior&) = delete;
    CAiPoliceBehavior& operator=(const CAiPoliceBehavior&) = delete;

    // A police car sees `car` at `now`: with the witnessed-offence switch on, an offence committed less
    // than `WitnessedOffenceTime` ago is counted once at `WitnessedOffenceValue` (radio event 6); a car it
    // makes wanted gets its minimum search time, each new wanted episode a longer one. True when
    // counted.
    static bool WitnessOffence(CarState* car, float now);

    // The vehicle's generator one step on, then Init.
    void Start(CAiVehicle* vehicle) override;
    // No target, no suspect, no capture timer; the holder in Init (its enter action run).
    void Init();
    void Update(float dt, float t) override { state.Refresh(0); }
    void PrintDebugInfo() override;
    // The state's name as the debug page prints it.
    static const char* StateName(int32_t value);

    // The holder's handler: event 1 enter, 0 update, 2 leave. False for what a state does not handle.
    bool OnState(int32_t event, int32_t value);

    // Removes the car (removal flag set, at once) in a tutorial, below sea level or too far from the
    // player; true when it did. Nothing without a player car.
    bool CheckRemoval();
    // Whether this car sees `car`: within the capture distance at any angle, up to the search distance
    // within a field of view narrowing from 90 to 45 degrees each side.
    bool CanSee(const CarState* car) const;
    // Whether `car` may be chased at all (eligible) and whether it is seen.
    void Eligible(const CarState* car, bool* seen, bool* eligible) const;
    // Whether to chase `car` now; wantedUnseen: it is wanted and eligible but out of sight.
    bool ShouldChase(CarState* car, bool* wantedUnseen);
    // The player as the target when it should be chased; true then.
    bool FindTarget(bool* wantedUnseen);
    // Patrol's and Search's step: after the look delay, chase a target, else search a wanted player.
    void PatrolStep();
    // The capture rules against the target; true when it was captured. networkCapture: the rules were met
    // by a car a peer drives (never taken over here).
    bool CheckCapture(bool* networkCapture);
    // The captured target handed to the pool's arrest take-over; this car goes to Arrest.
    void CaptureTarget();
    // Chase's and Aggressive's step: give up, ask for a road block, or try to capture.
    void ChaseStep();
    // Back to Patrol (unless locked), the capture timer stopped.
    void GoPatrol();
    // The driving behaviour's question: the target is ahead of this car on the same road.
    bool IsTargetAhead() const;
    // Whether the route from this car's road to the target's arrives in the target's direction of
    // travel; false when no route is found.
    bool RouteArrivesFromBehind(const CarState* target) const;

    CObjectRef state;
    float targetDistance = -1.0f;  // to the target, refreshed by the capture check
    CarState* target = nullptr;    // the car chased, or the road block's suspect
    CarState* suspect = nullptr;   // the wanted car searched for
    float captureStart = -1.0f;    // -1: the capture timer is not running
    float startTime = 0.0f;
    uint8_t roadBlockLocked = 0;   // a road-block car: no state changes from the chase logic

private:
    static bool Handle(void* context, int32_t event, int32_t value) {
        return static_cast<CAiPoliceBehavior*>(context)->OnState(event, value);
    }
    void Remove(const char* reason);
    static qvMathVec WorldPoint(const CarState* car);
    float DistanceTo(const CarState* car) const;
    // The one missing component of the state put in place this frame; true while one was missing.
    bool RepairComponents(int32_t planValue, int32_t naviValue, int32_t locoValue);
    void EnterPatrol();
    void EnterSearch();
    void EnterChase();
    void LeaveChase();
    void UpdateSearch();
    void UpdateDam();
    void ApplyPersonality(int32_t condition);
};
