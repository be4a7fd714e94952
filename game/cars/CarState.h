#pragma once
// One car or motorbike in the world as the game logic sees it: its ids, slot, drivers, motion, contacts,
// wheel lighting and police record. The car-state service owns 32 of them; the slot index is also the
// index of the car's physics vehicle and sound instance. The part physics reads and writes is the
// embedded physics record.

#include <cstdint>

#include "cars/CarGearWatch.h"
#include "cars/CarInfringement.h"
#include "cars/NetworkedGameObject.h"
#include "qvMath/qvMathTypes.h"
#include "qvPhysVehicle/qvPhysCarRecord.h"

class CarAiLink;

constexpr uint32_t kCarPoliceArrested = 1u << 0;  // the police status word's arrest bit
class qvPhysVehicle;
class VehicleDisplayModel;
class CarResources;
class CarState;

constexpr int32_t kCarContactCount = 128;
constexpr int32_t kCarStateWheelCount = 4;
constexpr int32_t kCarBodyBankNameSize = 16;  // 15 characters and the zero
constexpr float kCarRecoveryDelay = 5.0f;     // seconds between two automatic recoveries
constexpr float kCarGravity = 9.81f;

// Drive modes.
enum CarDriveMode : int32_t {
    kCarDriveHuman = 0,
    kCarDriveAiOpponent = 1,
    kCarDriveAiTraffic = 2,
    kCarDriveNone = 3,
};

enum CarLightSwitch : int32_t {
    kCarLightBrake = 0,
    kCarLightReverse = 1,
    kCarLightHeadlight = 2,
    kCarLightFourth = 3,
    kCarLightHazard = 4,
    kCarLightSixth = 5,
    kCarLightLeft = 6,
    kCarLightRight = 7,
    kCarLightGyro = 8,
    kCarLightCount = 9,
};

struct CarMotion {
    CarMotion();

    qvMathMatrix matrices[4];  // working, world transform, two kept by the read-back
    float value10 = 10.0f;
    uint8_t lights[kCarLightCount] = {};
    float lightLevels[2] = {0.3f, 1.0f};  // the lights' two levels an AI driver sets
    uint8_t horn = 0;                     // the horn sounds; the vehicle sound reads it
    int32_t windowCommand = 0;  // > 0 closes, < 0 opens
    uint8_t wheelMatrixFlag = 0;
    float cleared = 0.0f;
    float speed = 0.0f;  // m/s
    qvMathVec acceleration;  // in g
    int32_t values[3] = {1, 0, 0};
    qvMathMatrix driverMatrices[2];
    uint8_t resetAsked = 0;
    uint8_t forceVisible = 0;
    // Road sample: the last place on the road network where the car was seen.
    qvMathVec samplePrevious;
    qvMathVec sampleLast;
    int32_t sampleRoad = 0;
    float sampleMeans[2] = {};
    // Recovery.
    int32_t recoveryState = 0;
    qvMathMatrix recoveryTransform;
    qvMathVec recoveryVelocity;
    uint8_t recoveryByte = 0;
    float recoveryTimer = kCarRecoveryDelay;
    float box[4] = {2.0f, 1.0f, 4.0f, 0.0f};  // width, height, length
    float boxExtra[3] = {3.0f, 1.8f, 1.8f};
};

struct CarContact {
    uint32_t identity = 0;
    uint8_t type = 0;  // 1 another vehicle, 3 a static object
    uint32_t other = 0;
    float impulse = 0.0f;
    float impulse2 = 0.0f;
    float energy[2] = {};
    qvMathVec offset;
    qvMathVec velocity;
    CarLocalisation localisation;
};

// The floats of a wheel record the physics read-back writes (the others stay as the display leaves them;
// float 10 is the display's spin angle).
constexpr int32_t kWheelAngularSpeed = 0;  // rad/s about the axle, positive rolling forward
constexpr int32_t kWheelSteer = 1;         // radians about the up axis, as the physics turns the wheel
constexpr int32_t kWheelHubHeight = 4;     // the hub's height in the chassis frame less half the box height

struct CarWheelState {
    CarWheelState();
    // The grey light of the wheel, (c, c, c, 1).
    qvMathVec GetLight() const;

    float values[11] = {};
    uint8_t sampled = 0;
    uint8_t overrideFlag = 0;
    uint8_t blend = 0;
    uint8_t secondChoice = 0;
    float blendValue = 0.0f;
    qvMathVec light;
    qvMathVec light2;
    int32_t lightState = 0;  // 0 none, 1 or 2
    uint8_t byte = 0;
    int32_t value = 0;
    float value035 = 0.35f;
    float hubHeightOffset = 0.0f;
    qvMathVec contact{0.0f, 0.0f, 0.0f, 1.0f};
    qvMathVec vector2{0.0f, 0.0f, 0.0f, 1.0f};
};

using CarCollisionFunction = void (*)(int32_t type, CarState* other, uint32_t staticId, void* context);
struct CarCollisionCallback {
    CarCollisionFunction function = nullptr;
    void* context = nullptr;
};

class CarState : public NetworkedGameObject {
public:
    CarState();
    virtual ~CarState() = default;
    CarState(const CarState&) = delete;
    CarState& operator=(const CarState&) = delete;

    void Reset();
    void ResetMotion();
    void ResetDrivingState();

    int32_t GetSlot() const { return phys.slot; }
    qvPhysVehicle* GetPhysVehicle() const { return phys.physVehicle; }

    // The display model by kind: car (0), bike (1), traffic (2), car or bike.
    VehicleDisplayModel* GetCarModel() const;
    VehicleDisplayModel* GetBikeModel() const;
    VehicleDisplayModel* GetTrafficModel() const;
    VehicleDisplayModel* GetCarDisplayModel() const;

    void SetCollisionCallback(CarCollisionFunction function, void* context);
    void RemoveCollisionCallback(CarCollisionFunction function);
    bool HasCollisionCallback(CarCollisionFunction function, const void* context) const;

    bool HasRecoveryBlockers() const { return recoveryBlockers != 0; }
    void AddRecoveryBlockers(uint32_t mask) { recoveryBlockers |= mask; }
    void RemoveRecoveryBlockers(uint32_t mask) { recoveryBlockers &= ~mask; }

    int32_t FindContact(uint32_t identity) const;
    bool IsLocalHuman() const { return local == 1 && driveMode == kCarDriveHuman; }
    bool IsRemoteOfSession() const;
    bool IsOwnedLocally() const;
    // On a road (localisation code 1) whose part at the first along parameter has a tall cross-section.
    bool IsOnTallRoadProfile() const;

    // The per-frame step: the road sample and the recovery (CarState_update.cpp).
    void Update(float dt);
    // Computes the recovery transform and velocity (mode 0, 1 or 2) and enters recovery state 1.
    void ComputeRecoveryPlacement(int32_t mode);
    // The police (CarInfringement.cpp): the per-frame contact pass, the per-frame offence detection,
    // whether the car is wanted, and the debug page.
    void ProcessContacts();
    void UpdateInfringements(float dt);
    bool IsWanted();
    void PrintInfringements();
    // Each wheel's light from the ground colour under it.
    void SampleWheelLighting();
    // Model-specific set-up after creation: the two open-top models get their windows fully open.
    void ApplyModelSpecifics();
    // After a frame's read-back: the physics record's motion into the motion record.
    void CopyReadBack();
    // The wheel records' floats from the frame's read-back and the physics vehicle's wheels.
    void CopyWheelReadBack();
    // The contact records from the impacts the read-back copied: another vehicle's (type 1, the other
    // car's slot + 1), a static body's or an owned body's (type 3, an identity of the object); an impact
    // with anything else (ground, roads) gives no record.
    void CopyContactReadBack();
    // Wheel record i from a reading: angular speed (rad/s), steering (radians about the up axis, as the
    // physics turns the wheel's frame) and the hub's height in the chassis frame.
    void SetWheelReading(int32_t i, float angularSpeed, float steer, float hubHeight);

    // Virtual operations of a game object.
    virtual const qvMathMatrix* GetWorldTransform() const { return &motion.matrices[1]; }
    virtual const qvMathVec* GetPosition() const { return &motion.matrices[1].row[3]; }
    virtual const qvMathVec* GetVelocity() const { return &phys.motionLinearVelocity; }
    virtual const float* GetBoxSize() const { return motion.box; }
    virtual void GetBoxMatrix(qvMathMatrix& out) const;
    virtual void GetBoundingSphere(qvMathVec& centre, float& radius) const;
    virtual void GetAcceleration(qvMathVec& out) const;
    virtual bool GetPlacementBox(qvMathMatrix& out) const;
    virtual qvMathVec GetPlacementVelocity() const { return *GetVelocity(); }

    qvPhysCarRecord phys;  // slot, physics vehicle and everything physics reads back
    CarInfringement infringement;
    CarMotion motion;
    CarGearWatch gears;  // the driver's gear changes, fed after each read-back
    int32_t contactCount = 0;
    CarContact contacts[kCarContactCount];
    CarWheelState wheels[kCarStateWheelCount];
    int32_t wheelCount = 0;
    int32_t carId = -1;
    int32_t colourChoice = -1;
    int32_t rimChoice = -1;
    uint8_t drivenThisFrame = 0;
    uint8_t lightingOverride = 0;
    uint8_t showRoom = 0;
    VehicleDisplayModel* displayModel = nullptr;
    void* soundInstance = nullptr;
    // Who keeps the car's sound active (never below 0): a paused AI opponent takes its share off.
    int32_t soundActivity = 0;
    void* driverAvatar = nullptr;
    void* passengerAvatar = nullptr;
    uint32_t passengerFlags = 0;
    CarAiLink* aiVehicle = nullptr;  // the AI vehicle driving the car; null when none
    // The car's AI record is idle: its driver is not run (the car waits parked for a cut-scene).
    uint8_t aiIdle = 0;
    // The player challenges the car ahead to an instant race (the free ride's invitations read it).
    uint8_t challengeSignal = 0;
    uint32_t policeStatus = 0;       // kCarPoliceArrested...
    CarResources* bankSet = nullptr;
    void* p2pPlayer = nullptr;
    void* overrideModel = nullptr;  // a model shown in place of the car's own; none is set yet
    uint32_t recoveryBlockers = 0;
    CarCollisionCallback callbacks[2];
    int32_t local = 1;
    int32_t driveMode = kCarDriveAiOpponent;
    int32_t cleared = 0;
    char bodyBankName[kCarBodyBankNameSize] = {};
};

qvMathMatrix CarIdentityMatrix();
// One of the two open-top models (their windows stay open; their reflections are dimmed).
bool IsOpenTopVehicle(const uint8_t* record);
