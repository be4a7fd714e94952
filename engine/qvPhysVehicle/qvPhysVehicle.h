#pragma once
// The physics record of one car or motorbike: 32 of them live in the physics service, indexed by the
// car-state slot. The set-up fills it from the car's database row, the torque points of the car's bank,
// an optional record of performance modifiers and the class coefficients of the physics script.

#include <cstddef>
#include <cstdint>

#include "qvMath/qvMathTypes.h"
#include "qvPhysVehicle/VehicleTuning.h"
#include "qvPhysVehicle/qvPhysCarRow.h"
#include "qvPhysVehicle/qvPhysDrivetrain.h"
#include "qvPhysVehicle/qvPhysVehicleArena.h"

constexpr int32_t kVehicleNameSize = 16;  // brand and model, 15 characters and the terminator
constexpr size_t kVehicleScratchSize = 3072;
constexpr size_t kVehicleListenerSize = 16;
constexpr size_t kWheelStateSize = 288;
constexpr size_t kVehicleControlSize = 64;
constexpr int32_t kComputedCurvePoints = 30;
constexpr int32_t kMaxForwardGears = 7;  // the row holds seven ratios

// What the road-contact pass writes per wheel; the set-up only carves the records.
struct qvPhysWheelState {
    uint8_t bytes[kWheelStateSize];
};

class qvPhysVehicle {
public:
    qvPhysVehicle() = default;
    virtual ~qvPhysVehicle() = default;
    qvPhysVehicle(const qvPhysVehicle&) = delete;
    qvPhysVehicle& operator=(const qvPhysVehicle&) = delete;

    // Copies the vehicle's physics state into its car state; the car-state side owns the copy.
    virtual void ReadBack() {}

    // The block every install carves its parts from; the owner keeps it.
    void AttachArena(uint8_t* block, size_t size) { arena.Start(block, size); }
    // Bytes an arena needs for the largest vehicle with this many torque points.
    static size_t ArenaSizeFor(int32_t pointCount);
    // The database texts the set-up compares; set once by the side that owns the database.
    static void SetCarTexts(const qvPhysCarTexts* texts);
    static const qvPhysCarTexts* GetCarTexts();

    // Fills the vehicle from its row and returns its engine; null, with a log line, when the row
    // cannot give a vehicle (no gears or more than seven, no top speed, torque points without power,
    // no tyre sizes) or the arena cannot hold its parts.
    qvPhysEngine* SetupFromPhysicsData(const float* torquePoints, int32_t pointCount, const uint8_t* row,
                                       const qvPhysCarModifiers* modifiers, uint8_t installFlagA,
                                       uint8_t installFlagB);
    void ResetDrivetrain() { drivetrain.Reset(); }
    void UpdateSteering(float dt);

    // Identity.
    char vehicleName[kVehicleNameSize] = {};
    uint8_t handbrakeLatched = 0;
    float handbrakeHoldTime = 0.0f;
    float suspensionOffset[2] = {};  // front, rear (m)
    uint8_t isPaused = 0;
    float assistConstants[2] = {1.5f, 3.0f};
    int32_t odometerKm = 0;
    int32_t odometerHectometres = 0;
    VehicleTuning tuning;
    float frontWeightShare = 0.0f;
    float cgHeightRatio = 0.0f;
    float shareUnit = 1.0f;
    uint8_t* scratch = nullptr;  // 3,072 bytes of the arena, 16-byte aligned
    qvMathMatrix chassisMatrix;
    qvMathMatrix chassisMatrixInverse;
    qvMathMatrix groundOffset;
    qvMathVec accelWorld;
    qvMathVec accelLocal;
    float accelG[3] = {};
    qvMathMatrix lastPlacedMatrix;
    int32_t slotIndex = -1;
    float accelCapacity = 1.0f;
    float brakeCapacity = 1.0f;
    float overturnCapacity = 1.0f;
    uint8_t aiDriven = 0;
    uint8_t wheelSizeFromRow = 0;
    uint8_t contactMassBoost = 0;
    uint8_t networkDriven = 0;
    float gearboxInertiaBase = 0.0f;
    float gripCoef = 0.0f;
    uint8_t controls[kVehicleControlSize] = {};  // the first byte is the control mode
    uint8_t savedControls[kVehicleControlSize] = {};
    qvPhysDrivetrain drivetrain;
    qvPhysWheelState* wheelStates = nullptr;
    void* listener = nullptr;
    float powerToWeightFactor = 1.0f;
    float axleSpringStiffness[2] = {};  // front and rear, before the per-wheel coefficients
    qvPhysVehicleArena arena;

private:
    bool AllocateParts();
};
