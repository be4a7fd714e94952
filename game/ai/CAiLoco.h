#pragma once
// The locomotion of an AI vehicle: turns the navigator's target (a direction and a speed) or a fixed
// command into the car's control input, through the physics model (physical) or by moving the car's
// transform itself (manual). Its input provider runs on the physics step; the per-frame Update, Start
// and the debug pages run on the main thread. What both sides share is an atomic, or a record
// published under a lock of its own so that the step never mixes two frames' components.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "ai/CAiComponent.h"
#include "qvPhysVehicle/qvPhysVehicle.h"

class CAiLoco;
class CRoadPos;

// A record the main thread publishes whole and the physics step reads whole.
template <typename T>
class AiPublished {
public:
    void Set(const T& v) {
        std::lock_guard<std::mutex> hold(mutex);
        value = v;
    }
    T Get() const {
        std::lock_guard<std::mutex> hold(mutex);
        return value;
    }

private:
    mutable std::mutex mutex;
    T value{};
};

// The fixed command of command mode.
struct AiCommand {
    float throttle = 0.0f;
    float brake = 0.0f;
    float handbrake = 0.0f;
    float steer = 0.0f;
    float fifth = 0.0f;
};

// The control values the AI writes into a physics vehicle's control record.
struct AiVehicleInput {
    float throttle = 0.0f;
    float brake = 0.0f;
    float handbrake = 0.0f;
    float steer = 0.0f;
    float fifth = 0.0f;  // goes to the lean channel
    uint8_t aiAssist = 0;
    // Into a 64-byte control record at the kControl* offsets.
    void WriteRecord(uint8_t record[kVehicleControlSize]) const;
};

// Set while the AI holds "PhysicsLock" to write a physics vehicle's placement.
extern std::atomic<int32_t> g_aiPhysicsWriting;

// Holds a physics vehicle's "PhysicsLock" (when it has one) with the placement switch up.
class AiPhysicsWrite {
public:
    explicit AiPhysicsWrite(qvPhysVehicle* vehicle);
    ~AiPhysicsWrite();
    AiPhysicsWrite(const AiPhysicsWrite&) = delete;
    AiPhysicsWrite& operator=(const AiPhysicsWrite&) = delete;

private:
    qvSysMutex* lock;
};

// The matrix in the physics' space (the world origin taken off) and back.
qvMathMatrix AiWorldToPhysics(const qvMathMatrix& world);

// The provider the physics step calls every step (phase 0).
class AiLocoProvider : public VehicleController {
public:
    void Control(VehicleControls& controls, qvPhysVehicle& vehicle, float dt, int32_t tag) override;
    CAiLoco* loco = nullptr;
    std::atomic<uint8_t> disabled{0};
};

constexpr float kAiFarSquared = 63999900.0f;  // about 7999.99 m from the world origin
constexpr float kAiManualTurnMax = 0.2f;
constexpr float kAiManualTurnSpeed = 10.0f;
constexpr float kAiPlaceSpeed = 10.0f;           // m/s along the road for a car put on it
constexpr float kAiMaterialiseAlpha = 0.5f;      // the display's alpha as a placed car starts to fade in
constexpr float kAiMaterialisePhantomTime = 1.0f;  // seconds in which it passes through other cars
constexpr uint8_t kAiCollisionModePhantom = 2;

class CAiLoco : public CAiComponent {
public:
    CAiLoco();
    void Start(CAiVehicle* vehicle) override;
    void Stop() override;
    void Reset(bool full) override;
    void Update(float dt, float t) override;

    virtual void SetPhysical(bool physical, bool force);
    virtual bool IsPhysical() const { return physical != 0; }
    virtual void SetFollowNavigation(bool on);
    virtual void SetCommand(float throttle, float brake, float handbrake, float steer, float fifth);

    // The provider's work on the physics step: the controllers (per locomotion), then the record.
    virtual void ComputeInput(AiVehicleInput& input, qvPhysVehicle& vehicle, float dt) { FillInput(input, vehicle, dt); }
    // The common part: accumulators, then the record from the outputs (follow mode) or the command.
    void FillInput(AiVehicleInput& input, qvPhysVehicle& vehicle, float dt);
    // Beyond about 8 km from the world origin the car goes manual.
    void CheckFar();
    void MoveManually();
    // Puts the car on the road at the position, `lateral` across it (a lane offset), facing its
    // direction of travel and moving along it; with materialise the car fades in and passes through
    // other cars for a second.
    void PlaceOnRoad(const CRoadPos& position, float lateral, bool materialise);

    // The vehicle's state the step reads, published by the main thread.
    void PublishVehicleState();

    AiLocoProvider provider;
    std::atomic<float> targetSpeed{0.0f};
    std::atomic<float> throttleOutput{0.0f};  // positive accelerates, negative brakes
    std::atomic<float> handbrakeOutput{0.0f};
    std::atomic<float> steerOutput{0.0f};
    uint8_t placeOnStart = 1;
    uint8_t manualMotion = 1;
    uint8_t physical = 0;
    AiPublished<qvMathVec> targetDirection;
    std::atomic<uint8_t> controllerSwitch{1};
    std::atomic<float> smoothing{0.2f};
    std::atomic<uint8_t> followNavigation{1};
    AiPublished<AiCommand> command;
    float lastMovingTime = 0.0f;
    float currentTime = 0.0f;
    std::atomic<float> distanceTravelled{0.0f};
    std::atomic<float> timeTravelled{0.0f};
    std::atomic<int32_t> steps{0};
    // The vehicle's state as the step sees it.
    std::atomic<uint8_t> vehicleStopped{0};
    std::atomic<uint8_t> holdStill{0};  // stopped, unplaced or due for removal: no input
    std::atomic<float> maxSpeed{45.0f};
    std::atomic<uint8_t> aiAssist{0};
    std::atomic<uint8_t> pathDriven{0};  // the path-following navigator's tracker drives the physics
    // The target speed as the vehicle's debug page shows it, refreshed every frame; an edit reaches the
    // step until the frame sets the next target.
    float targetSpeedItem = 0.0f;
    float targetSpeedShown = 0.0f;

protected:
    void StartBase(CAiVehicle* vehicle);
    void ResetBase();
    void UpdateBase();
    // The mode follows the physics vehicle: keyframed (and not asked dynamic) is manual.
    void FollowPhysicsMode();
    qvPhysVehicle* PhysVehicle() const;
};
