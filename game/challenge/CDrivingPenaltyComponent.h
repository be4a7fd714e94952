#pragma once
// The driving penalty of a challenge (slot 7 of its mechanics, debug name "OFF_ROAD"), made when the
// description charges leaving the road or collisions: penalty points up to a limit (the description's
// allowance), the remaining driving score on the HUD gauge "/HUD/driving" with a short message a second
// for each batch of penalty, the mechanics' looping gauge sound while the penalty grows, and the failure
// when the penalty reaches the limit. The time component turns the share of the limit used into extra time.
// The road watch is a machine of two states of the component itself: on the road (1) and off it (0),
// stepped with the frame time from the running state. Collisions reach it through the player car
// state's collision callback, registered at Start and removed at Stop. Main thread only.

#include <cstdint>

#include "challenge/CChallengeComponent.h"

class CarState;

constexpr float kPenaltyDefaultLimit = 100.0f;
constexpr float kPenaltyRate = 6.0f;           // points a second, partly or wholly off the road
constexpr float kPenaltyLeavingCharge = 9.0f;  // points each time the car leaves the road
constexpr float kPenaltyCollision = 20.0f;
constexpr int32_t kPenaltyPartialGraceSteps = 4;  // steps partly off the road that cost nothing
constexpr float kPenaltyMessagePeriod = 1.0f;
constexpr uint32_t kPenaltyOptionWatchRoad = 0x1;
constexpr uint32_t kPenaltyOptionCollisions = 0x10;
constexpr uint32_t kPenaltyDefaultOptions = kPenaltyOptionWatchRoad | kPenaltyOptionCollisions;
constexpr int32_t kPenaltyGaugeFrames = 1000;
// The road watch's states.
constexpr int32_t kPenaltyStateOffRoad = 0;
constexpr int32_t kPenaltyStateOnRoad = 1;
// The display modes of the driving score: points, or the convoy's money.
constexpr int32_t kPenaltyDisplayPoints = 0;
constexpr int32_t kPenaltyDisplayMoney = 1;

// What the penalty tells the player besides the HUD each time its message shows: the share of the limit
// left and the share the batch just shown cost.
class CPenaltyFeedback {
public:
    virtual ~CPenaltyFeedback() = default;
    virtual void OnPenalty(float shareLeft, float shareCharged) = 0;
};

// What the road watch reads of the player's car in one step.
struct CPenaltyCarReading {
    bool present = false;
    int32_t wheelsOnRoad = 0;    // wheels touching a road surface
    int32_t wheelsOnGround = 0;  // wheels touching the ground
    uint32_t localisation = 0;   // the road localisation flags (bits 0-1: 1 road, 2 and 3 junction)
    bool aiDriven = false;
};

class CDrivingPenaltyComponent : public CChallengeComponent {
public:
    explicit CDrivingPenaltyComponent(CGameMech* owner) : CChallengeComponent(owner) {}
    ~CDrivingPenaltyComponent() override { Stop(); }

    // Base reset; the rates, charges and messages as new, the road watch on the road. True.
    bool Reset() override;
    // "/HUD/driving" shown with its gauge. True.
    bool ShowHud() override;
    void RefreshHud() override { RefreshGauge(); }
    // The collision callback registered with the player's car state.
    void Start() override;
    // The collision callback removed from the car state that holds it.
    void Stop() override;
    bool Release() override {
        Stop();
        return true;
    }
    // Running: the penalty starts at 0, each step runs the road watch, the messages and the sound; the
    // run fails once the penalty reaches the limit (held at the limit). The sound stops with the run.
    bool OnOwnerState(int32_t ownerState, uintptr_t argument, uint32_t event) override;
    // The road watch's states (1 on the road, 0 off it); the argument of a step is the frame time.
    bool StateProcess(int32_t state, uintptr_t argument, uint32_t event) override;
    void PrintDebug() override;

    // The player's car as the road watch reads it.
    CPenaltyCarReading ReadCar() const;
    // The wheels on a road surface as the watch counts them: a car whose four wheels are on a road
    // surface off the road network (localisation code 0, no bit 3) counts as partly off the road.
    static int32_t CountedWheelsOnRoad(const CPenaltyCarReading& car);
    // A collision of the player's car with another (null: a wall or any other object).
    void OnCollision(const CarState* other);
    static void CollisionCallback(int32_t type, CarState* other, uint32_t staticId, void* context);
    // Whether a collision with that car costs nothing: an AI opponent or bot, or another player's car.
    static bool IsFreeCollision(const CarState* other);

    // Penalty points (a positive amount) into the penalty and the batch of the next message.
    void AddPenalty(float points);
    // The message a second while a batch is pending, then the gauge sound.
    void UpdateMessages(float dt);
    void UpdateSound();
    // The sound stopped, without fade, when it plays.
    void StopSound();
    // The share of the limit used, 0 without a limit.
    float Ratio() const { return limit > 0.0f ? penalty / limit : 0.0f; }
    // The gauge's frame (0 to 1000) and the driving score left, ceil(limit - penalty).
    static int32_t GaugeFrame(float penalty, float limit);
    static int32_t ScoreLeft(float penalty, float limit);
    void RefreshGauge();

    float partialRate = kPenaltyRate;
    float offRoadRate = kPenaltyRate;
    float penalty = 0.0f;
    float limit = kPenaltyDefaultLimit;
    float leavingCharge = kPenaltyLeavingCharge;
    uint32_t options = kPenaltyDefaultOptions;
    float pending = 0.0f;
    float messageTimer = 0.0f;
    int32_t messageToggle = 0;
    bool grew = false;
    bool soundPlaying = false;
    int32_t displayMode = kPenaltyDisplayPoints;
    int32_t passengerValue = 0;  // the convoy's money in the money display mode
    int32_t stepCounter = 0;
    CarState* watchedCar = nullptr;  // the car state that holds the collision callback

private:
    void StepOnRoad(float dt);
    void StepOffRoad(float dt);
    // The driving score text of a penalty amount in the display mode.
    void WriteScore(const char* path, float left, bool negative);
};
