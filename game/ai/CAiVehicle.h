#pragma once
// The AI driver of one car: four component slots (locomotion, navigator, plan, behaviour), each filled
// with at most one of a fixed set of embedded candidates, run in that order every frame. Around them the
// vehicle keeps the car's matrix and speed as the AI sees them, the speed and braking coefficients,
// the removal schedule with its reason, the spawn and removal fades and the car's signals. It is the
// car's AI link (what the car code sees), its listener after each read-back and, for the player's own
// car, its AI driver.

#include <cstdint>

#include "ai/AiBotPers.h"
#include "ai/AiVehicleSignals.h"
#include "ai/CAiComponent.h"
#include "ai/CAiLocoDriver.h"
#include "ai/CAiLocoPid.h"
#include "ai/CAiLocoProximity.h"
#include "ai/CAiNavPoint.h"
#include "ai/CAiPlanAutopilot.h"
#include "ai/CAiPlanCheckpoints.h"
#include "ai/CAiPlanRoad.h"
#include "ai/CAiPlanTarget.h"
#include "ai/CAiPlanTraffic.h"
#include "ai/CAiRaceEventBehaviour.h"
#include "ai/CAiPoliceBehavior.h"
#include "ai/CAiTrafficBehavior.h"
#include "ai/CAiTrafficNavigator.h"
#include "cars/CarAiLink.h"
#include "cars/GServiceCarState.h"
#include "world/CRoadPos.h"

// The vehicle kinds.
enum AiVehicleKind : int32_t {
    VEH_TRAFFIC = 0,
    VEH_POLICE = 1,
    VEH_POLICE_DAM = 2,
    VEH_OPPONENT = 3,
    VEH_PARKED = 4,
    VEH_CINEMATIC = 5,
    VEH_BOT = 6,
    VEH_PLAYER_GUIDED = 7,
    VEH_PLAYER_AUTO = 8,
    VEH_NONE = 9,
};

// The slots' "none" values.
// The colour of a vehicle's debug box (0xAARRGGBB).
constexpr uint32_t kAiDebugBoxColour = 0xFF00FFFFu;
constexpr int32_t kAiLocoNone = 3;
constexpr int32_t kAiNaviNone = 4;
constexpr int32_t kAiPlanNone = 9;
constexpr int32_t kAiBehaviorNone = 5;
constexpr int32_t kAiLocoPidValue = 0;
constexpr int32_t kAiLocoDriverValue = 1;
constexpr int32_t kAiLocoProximityValue = 2;
constexpr int32_t kAiNaviTraffic = 0;
constexpr int32_t kAiNaviPath = 1;
constexpr int32_t kAiNaviPoint = 2;
constexpr int32_t kAiNaviSequence = 3;
constexpr int32_t kAiReasonSize = 128;

constexpr float kAiCurveRadiusLow = 30.0f;
constexpr float kAiCurveRadiusHigh = 100.0f;
constexpr float kAiPidCurveShare = 0.8f;
constexpr float kAiSpeedSmoothing = 0.8f;
constexpr float kAiDistanceFadeNear = 100.0f;
constexpr float kAiDistanceFadeFar = 200.0f;
constexpr float kAiFixedStep = 0.1f;
constexpr float kAiDefaultMaxSpeed = 45.0f;


class CAiVehicle : public CarAiLink, public CarListener, public CarAIDriver {
public:
    CAiVehicle();
    ~CAiVehicle() override;
    CAiVehicle(const CAiVehicle&) = delete;
    CAiVehicle& operator=(const CAiVehicle&) = delete;

    // Attaches the vehicle to a car; nothing changes for a null car, one without a physics vehicle or
    // with an inactive one.
    void Init(int32_t kind, CarState* car, const CRoadPos* start, int32_t extra, int32_t behavior,
              int32_t plan, int32_t navigation, int32_t locomotion, bool keepDrivetrain);
    void Release();
    void Update(float dt, float t);
    void Reset(bool full, bool keepMatrix);
    void Halt();

    void SetLocomotion(int32_t value, bool reset, bool keepDrivetrain);
    void SetNavigation(int32_t value);
    void SetPlan(int32_t value);
    void SetBehavior(int32_t value);
    void SetRemovalReason(float delay, const char* reason);

    float GetCurveSpeedLimit(float radius) const;
    float GetCurveLateralFactor(float from, float to, float grade) const;
    void GetAxleSkid(float& rear, float& front, float& peak) const;
    bool IsOffRoad() const;
    bool IsUnderSteering() const;
    bool IsSliding() const;
    static void NotifyCollision(CarState* a, CarState* b, const CarContact* contact);

    // The matrix with the ground point as translation; GetMatrix gives it back with the body centre.
    void SetMatrix(const qvMathMatrix& m);
    qvMathMatrix GetMatrix() const;
    float GroundDrop() const;
    // How far a car's body centre stands above the ground: half its box height and its wheels' offset.
    static float GroundDropOf(const CarState* car);
    void PrintDebugInfo();
    // With "Debug Draw" on, the car's wire box; then the behaviour, plan, navigator and locomotion
    // draw themselves, in this order.
    void DebugDraw(qvRenderBatch* batch);
    void StartFadeIn(bool distanceRule);
    float GetStartRoadGrade() const;
    void StepFixed(float duration, float t);
    // The removal is scheduled and its time has come.
    bool IsRemovalDue(float t) const { return removalScheduled && t >= removalTime; }

    // The car's hooks.
    void OnUpdate(CarState& car, float dt, int32_t value) override;
    void Drive(CarState& car, float dt) override {}
    void OnDriverContact(CarState* car, CarState* other, const CarContact* contact) override;

    CAiLoco* GetLoco() const { return loco; }
    CAiNavigator* GetNavigator() const { return navigator; }
    CAiPlan* GetPlan() const { return plan; }
    CAiBehavior* GetBehavior() const { return behavior; }
    qvPhysVehicle* GetPhysVehicle() const;

    // The AI clock: the service's time of the last update unless a source is set (tests).
    static float Now();
    static void SetClock(float (*source)());
    // Where the view is, for the distance fade; without one the fade by distance does not apply.
    static void SetViewPointSource(bool (*source)(qvMathVec& position));

    // The personality entry of the bot personalities' table (difficulty, personality, condition).
    void ApplyPersonality(int32_t difficulty, int32_t personality, int32_t condition);

    // The driver's personality: factor 2 braking distance, 3 curve speed; "max_accel" caps the throttle.
    CAiDriverProfile profile;
    // The steering as the driver's personality lets it through (a limited driver only nudges it).
    float FilterSteering(float steering) const { return profile.LimitInput(steering); }
    float maxAccel = 1.0f;
    // The request the path-following navigator takes (race events), with its pending byte.
    AiNavRequest navRequest;
    uint8_t justReset = 0;
    // The matrix record.
    qvMathMatrix matrix;
    uint8_t hasPosition = 0;
    float speed = 0.0f;
    float smoothedSpeed = 0.0f;
    float brakeA = 0.0f, brakeB = 0.0f;
    float curveC = 0.0f, curveD = 0.0f;
    float fifthCoef = 100.0f;
    float maxSpeed = 150.0f;
    uint8_t stopped = 0;
    float stationaryTime = 0.0f;
    int32_t standStillCount = 0;  // the driving behaviour's count of a blocked car; a placement takes one off
    CRoadPos startRoad;
    int32_t extraWord = 0;
    uint8_t halted = 0;

    AiVehicleSignals signals;
    CarState* car = nullptr;  // kept by Release: the pool treats a released vehicle as free
    bool attached = false;

    // The candidates.
    CAiLocoPid locoPid;
    CAiLocoDriver locoDriver;
    CAiLocoProximity locoProximity;
    CAiLoco* loco = nullptr;
    int32_t locoValue = kAiLocoNone;
    CAiTrafficNavigator naviTraffic;
    CAiNavigator naviPath;
    CAiNavPoint naviPoint;
    CAiNavigator naviSequence;
    CAiNavigator* navigator = nullptr;
    int32_t naviValue = kAiNaviNone;
    CAiPlanTraffic planTraffic;
    CAiPlanTarget planTarget;
    CAiPlanCheckpoints planCheckpoints;
    CAiPlanRoad planRoad;
    CAiPlanAutopilot planAutopilot;
    CAiPlan planRoam;
    CAiPlan* plan = nullptr;
    int32_t planValue = kAiPlanNone;
    CAiPoliceBehavior behaviorPolice;
    CAiBehavior behaviorOpponent, behaviorBot;
    CAiTrafficBehavior behaviorTraffic;
    CAiRaceEventBehaviour behaviorRaceEvent;
    CAiBehavior* behavior = nullptr;
    int32_t behaviorValue = kAiBehaviorNone;

    // The removal block.
    uint8_t removable = 1;
    // A traffic car kept on physics wherever it is (with a value above 1.0), outside the pool's budget.
    uint8_t keepPhysics = 0;
    float keepPhysicsValue = 0.0f;
    uint8_t removalScheduled = 0;
    uint8_t removalFlagged = 0;  // the pool removes it at once
    float removalTime = -1.0f;
    float fadeInEnd = -1.0f;
    uint8_t distanceFade = 0;
    uint8_t fadeActive = 0;
    uint8_t playerCarUnderAi = 0;
    uint8_t roadBlockPlaced = 0;
    // Its police behaviour asked for the removal: taken even from a vehicle that is not removable.
    uint8_t policeRemoval = 0;
    uint8_t materialise = 0;
    uint8_t materialiseStarted = 0;
    float materialiseStart = 0.0f;
    float lastSend = 0.0f;
    float lastReceive = 0.0f;
    uint32_t seed = 12345;
    float alphaOverride = -1.0f;  // the debug override of the display alpha
    // The spawner's view of the car: when the main and the second view last saw it (-1 never), its
    // estimated visibility and whether it is really seen.
    float lastSeen[2] = {-1.0f, -1.0f};
    float visibility = 0.0f;
    uint8_t reallyVisible = 1;
    char removalReason[kAiReasonSize] = {};

    void UpdateFade(float t);
    void UpdateMaterialise();
    void SetDisplayAlpha(float alpha);
    float GetDisplayAlpha() const;

private:
    void ResetMatrixRecord();
    void ResetRemovalBlock();
    void ReadCoefficients();
    float CameraDistance() const;
};

// The car's world matrix: its read-back transform with the world origin added.
qvMathMatrix AiCarWorldMatrix(const CarState& car);

// The braking distance from speed u down to w on a grade, and the curve radius at which the curve
// coefficients give speed v.
float AiBrakingDistance(float a, float b, float u, float w, float grade);
float AiCurveRadiusForSpeed(float d, float c, float v);
