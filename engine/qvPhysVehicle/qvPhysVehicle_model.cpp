// The install-time set-up from the display model: the chassis box of its "BODY" body, the centre of
// mass, the wheel hubs and rest heights, the driving-help level, the chassis at the identity.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <strings.h>

#include "qvPhys/qvPhysMechanism.h"
#include "qvPhys/qvPhysPackage.h"
#include "qvPhysVehicle/DrivingGlobals.h"
#include "qvPhysVehicle/qvPhysEngine.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysWheel.h"

namespace {

constexpr float kGravity = 9.81f;
constexpr float kTwoG = 19.62f;
constexpr float kBikeLoadFloorTravel = 0.05f;  // m of spring compression, times the wheel's grip
constexpr int32_t kPlayerSlot = 0;
constexpr int32_t kNoHelpMatch = 9;
constexpr float kIdleSpeed = 104.71976f;  // rad/s, 1000 rpm
constexpr float kWheelInertiaPerSquareMetre = 2.5f;  // a 5 kg wheel: 0.5 x mass x radius squared
constexpr float kWheelMass = 5.0f;                   // kg
constexpr float kWheelCamber = 0.04363323f;         // 2.5 degrees
constexpr float kWheelCamberFactor = 0.1f;
constexpr float kIdleSlope = -0.10471976f;
constexpr float kIdleTimeConstant = 0.01f;
constexpr float kGripScale = 0.001f;
constexpr float kSlipRiseRate = 0.2f;
constexpr float kSlipFallRate = 0.8f;
constexpr float kSlipRiseThreshold = 3.5f;
constexpr float kSlipLevelThreshold = 0.5f;

// The differentials: front, rear, centre.
constexpr float kDifferentialBias[3] = {2.0f, 5.0f, 3.0f};
constexpr float kDifferentialLock[3] = {10.0f, 10.0f, 0.0f};  // N.m per rad/s between the sides
constexpr float kDifferentialInertia = 0.01f;                 // kg.m2

constexpr int32_t kCodePlayer[2] = {10, 4};
constexpr int32_t kCodePeer[2] = {1, 10};
constexpr int32_t kCodeAi[2] = {5, 4};
constexpr int32_t kCodeAiRowSized[2] = {1, 4};
constexpr int32_t kAiVariants = 4;
constexpr int32_t kSlotCount = 32;
constexpr float kSteeringLockLoad = 0.005f;  // of the mass
constexpr float kQuarterTurn = 1.57f;

int32_t g_drivingHelpLevel = kNoHelpMatch;  // set by the player's set-up, taken by every vehicle

struct Bounds {
    RbVec3 min{FLT_MAX, FLT_MAX, FLT_MAX};
    RbVec3 max{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    void Add(float x, float y, float z) {
        min = RbVec3{std::min(min.x, x), std::min(min.y, y), std::min(min.z, z)};
        max = RbVec3{std::max(max.x, x), std::max(max.y, y), std::max(max.z, z)};
    }
    bool Valid() const { return min.x <= max.x; }
};

// The shape's box in its own frame moved by an offset (transforms here carry translations only; a
// rotated child is bounded by its rotated corners).
void AddShapeBounds(const RbShape* shape, const RbMatrix& frame, Bounds& bounds) {
    if (!shape) {
        return;
    }
    auto addBox = [&](const RbVec3& h) {
        for (int corner = 0; corner < 8; ++corner) {
            const float p[3] = {corner & 1 ? h.x : -h.x, corner & 2 ? h.y : -h.y, corner & 4 ? h.z : -h.z};
            float w[3];
            for (int c = 0; c < 3; ++c) {
                w[c] = p[0] * frame.m[0][c] + p[1] * frame.m[1][c] + p[2] * frame.m[2][c] + frame.m[3][c];
            }
            bounds.Add(w[0], w[1], w[2]);
        }
    };
    switch (shape->GetKind()) {
        case kRbShapeSphere: {
            const float r = shape->GetRadius();
            addBox(RbVec3{r, r, r});
            break;
        }
        case kRbShapeBox: {
            const RbVec3 h = shape->GetHalfExtents();
            const float r = shape->GetRadius();
            addBox(RbVec3{h.x + r, h.y + r, h.z + r});
            break;
        }
        case kRbShapeTransform: {
            const RbMatrix local = shape->GetChildTransform();
            RbMatrix combined;
            for (int r = 0; r < 4; ++r) {
                for (int c = 0; c < 4; ++c) {
                    combined.m[r][c] = local.m[r][0] * frame.m[0][c] + local.m[r][1] * frame.m[1][c] +
                                       local.m[r][2] * frame.m[2][c] + local.m[r][3] * frame.m[3][c];
                }
            }
            AddShapeBounds(shape->GetChild(0), combined, bounds);
            break;
        }
        case kRbShapeList:
            for (int32_t i = 0; i < shape->GetChildCount(); ++i) {
                AddShapeBounds(shape->GetChild(i), frame, bounds);
            }
            break;
        default:
            break;
    }
}

// A wheel carries at most twice its even share of the weight. A motorbike's wheel also keeps at least
// its set-up grip times its spring's push at 5 cm of compression, so that a wheel unloading over a
// crest, in a wheelie or under hard braking still holds the road; between the two the load follows the
// suspension (the floor never rises above the cap: the two equal would pin the load). A bike whose
// data give no spring gets its spring from the road contact later, and no floor.
void SetLoadLimits(qvPhysDrivetrain& d) {
    const int32_t n = d.wheelCount;
    for (int32_t i = 0; d.wheels && i < n; ++i) {
        qvPhysWheel& wheel = d.wheels[i];
        wheel.maxLoad = d.mass * kTwoG / static_cast<float>(n);
        wheel.minLoad = 0.0f;
        if (n == 2) {
            wheel.minLoad = std::clamp(wheel.surfaceGrip * kBikeLoadFloorTravel * wheel.springRate, 0.0f, wheel.maxLoad);
        }
    }
}

}  // namespace

// The tyre each wheel copied takes its slip limits and lateral loss from its axle's tuning. A
// motorbike's tyres also lose the six coefficients that push with neither slip nor camber (the
// longitudinal and lateral horizontal shifts and the lateral vertical shift, each a load term and a
// constant): a car's mirrored sides cancel such a pull, a motorbike's single track cannot, and its
// tyres would steer it or creep it along while nothing slips.
void qvPhysVehicle::ApplyTyreOverrides() {
    qvPhysDrivetrain& d = drivetrain;
    for (int32_t i = 0; d.wheels && i < d.wheelCount; ++i) {
        qvPhysWheel& w = d.wheels[i];
        const HandlingAxle& axle = w.axle == kAxleFront ? tuning.front : tuning.rear;
        w.tyre.maxSlipRatio = axle.maxSlipRatio;
        w.tyre.maxSlipAngle = axle.maxSlipAngle;
        w.tyre.slipRatioStartLooseLateral = axle.slipRatioStartLooseLateral;
        w.tyre.maxLateralLoss = axle.maxLateralLoss;
        if (d.isBike) {
            for (float* shift : {&w.tyre.b[9], &w.tyre.b[10], &w.tyre.a[9], &w.tyre.a[10], &w.tyre.a[13], &w.tyre.a[14]}) {
                *shift = 0.0f;
            }
        }
    }
}

bool qvPhysVehicle::RefreshWheelGrip(float resistVsGrip) {
    const float o = overturnCapacity;
    const float g = gripCoef * kGripScale;
    const float a = accelCapacity;
    const float b = brakeCapacity;
    if (a == 0.0f || g == 0.0f || o == 0.0f) {
        return false;
    }
    qvPhysDrivetrain& d = drivetrain;
    for (int32_t i = 0; d.wheels && i < d.wheelCount; ++i) {
        qvPhysWheel& w = d.wheels[i];
        const int32_t k = w.axle == kAxleFront ? 0 : 1;
        const HandlingAxle& axle = k == 0 ? tuning.front : tuning.rear;
        w.surfaceGrip = d.axleFriction[k] * (k == 0 ? o : 1.0f / o) * g * a;
        w.lateralGrip = axle.lateralFriction / a;
        w.brakeLongGrip = axle.lngBrakeFriction * b / g / a;
        w.brakeLatGrip = axle.latBrakeCoefSlow / a;
        w.reactionScale = axle.resistive * resistVsGrip / a;
        if (qvPhysWheelStateRecord* state = WheelState(i)) {
            state->groundFriction[0] = w.surfaceGrip;
            state->groundFriction[1] = w.lateralGrip;
        }
    }
    return true;
}

// The dynamic state a new install starts from: the mailbox, the impacts, the chronometer, the keyframe
// and collision-mode fields, the step's running values and the world membership.
void qvPhysVehicle::ResetDynamicState(uint8_t frozen) {
    pendingReset = pendingFullReset = transformRequested = velocityRequested = 0;
    pendingHasAngular = pendingPickGear = worldRequest = keyframeRequest = keyframeRequestHold = 0;
    pendingGearHint = -1;
    pauseRequest = 0;
    collisionModeRequest = 0;
    collisionModeRequestDuration = collisionModeElapsed = collisionModeDuration = 0.0f;
    keyframeTargetValid = 0;
    impactCount = 0;
    timeSinceCollision = 0.0f;
    chronometer.Reset(TotalOdometer());
    handbrakeLatched = 0;
    handbrakeHoldTime = 0.0f;
    shiftState = 0;
    shiftMargin = 0.0f;
    previousEngineSpeed = 0.0f;
    speed = forwardSpeed = 0.0f;
    previousVelocity = qvMathVecZero;
    massRestoreTimer = 0.0f;
    physicsWarningTimer = 0.0f;
    inPhysicsWorld = 0;
    groundAwayHeld = 0;
    inSpecialZone = 0;
    isPaused = frozen;
    brakeLightFlag = 1;
    parkPosition = chassisMatrix.row[3];
}

void qvPhysVehicle::SetDrivingCodes(uint8_t aiDrivenFlag, uint8_t secondFlag) {
    if (!aiDrivenFlag) {
        drivingCodes[0] = secondFlag ? kCodePeer[0] : kCodePlayer[0];
        drivingCodes[1] = secondFlag ? kCodePeer[1] : kCodePlayer[1];
        drivingVariant = 0;
    } else {
        drivingCodes[0] = wheelSizeFromRow ? kCodeAiRowSized[0] : kCodeAi[0];
        drivingCodes[1] = wheelSizeFromRow ? kCodeAiRowSized[1] : kCodeAi[1];
        drivingVariant = slotIndex >= 0 ? slotIndex % kAiVariants : 0;
    }
    slotCopies[0] = slotCopies[1] = slotIndex >= 0 ? slotIndex % kSlotCount : slotIndex;
}

void qvPhysVehicle::SetupWheelStates() {
    const qvPhysDrivetrain& d = drivetrain;
    for (int32_t i = 0; wheelStates && d.wheels && i < d.wheelCount && i < kCarWheelCount; ++i) {
        const qvPhysWheel& w = d.wheels[i];
        auto* state = new (wheelStates[i].bytes) qvPhysWheelStateRecord;
        state->tag = qvPhysWheelStateRecord::kRoadContactTag;
        const float offset = suspensionOffset[std::clamp(d.WheelAxle(i), 0, 1)];
        state->contactHigh = w.restHubPosition.y - offset;
        state->contactLow = w.restHubPosition.y - w.suspensionTravel - offset;
        state->contactHeight = state->contactHigh;
        state->baseOffset = w.radius;
        for (qvMathMatrix& m : state->matrices) {
            m = qvMathMatrix{{qvMathVecAxisX, qvMathVecAxisY, qvMathVecAxisZ, qvMathVecAxisW}};
        }
    }
}

void qvPhysVehicle::SetupDifferentials() {
    qvPhysDrivetrain& d = drivetrain;
    if (!d.axles || d.axleCount < kCarAxleCount) {
        return;  // a motorbike drives its rear wheel directly
    }
    for (int32_t a = 0; a < kCarAxleCount; ++a) {
        qvPhysAxle& axle = d.axles[a];
        axle.maxBiasRatio = kDifferentialBias[a];
        axle.lockCoefficient = kDifferentialLock[a];
        axle.inertia = kDifferentialInertia;
        axle.effectiveInertia = kDifferentialInertia;
        axle.torqueScale = 1.0f;
    }
    // The differential that takes the engine's torque couples its sides; a rear drive sends nothing
    // through the centre's front side.
    if (d.allWheelDrive) {
        d.axles[kAxleCentre].type = kAxleViscous;
    } else if (d.frontDriven) {
        d.axles[kAxleFront].type = kAxleViscous;
    } else if (d.rearDriven) {
        d.axles[kAxleRear].type = kAxleViscous;
        d.axles[kAxleCentre].split = 0.0f;
    }
}

void qvPhysVehicle::SetupSteeringLock() {
    const qvPhysDrivetrain& d = drivetrain;
    if (!d.wheels || d.wheelCount <= 0) {
        return;
    }
    const float a = d.wheels[0].tyre.GetPeakSlipAngle(d.mass * kSteeringLockLoad) / kDegreesPerRadian;
    maxSteeringAngle = std::copysign(kQuarterTurn - std::fabs(a), a);
    halfSteeringAngle = 0.5f * maxSteeringAngle;
}

void qvPhysVehicle::SetupFromModel(qvPhysPackage* package, uint8_t aiDrivenFlag, uint8_t secondFlag, uint8_t frozen) {
    qvPhysDrivetrain& d = drivetrain;
    ResetDynamicState(frozen);
    SetDrivingCodes(aiDrivenFlag, secondFlag);

    if (package) {
        const uint64_t bodyKey = qvPhysNameKey("BODY");
        for (const qvPhysEntry& entry : package->entries) {
            if (entry.kind != kPhysEntryBody || !entry.object || entry.name != bodyKey) {
                continue;
            }
            Bounds bounds;
            AddShapeBounds(static_cast<RbBody*>(entry.object)->GetShape(), RbMatrix{}, bounds);
            if (bounds.Valid()) {
                d.bodySize[0] = bounds.max.x - bounds.min.x;
                d.bodySize[1] = bounds.max.y - bounds.min.y;
                d.bodySize[2] = bounds.max.z - bounds.min.z;
            }
        }
    }
    d.frontalArea = d.bodySize[1] * d.bodySize[0];
    d.topArea = d.bodySize[2] * d.bodySize[0];
    const float ratio = cgHeightRatio * tuning.cgHeightCoef;
    // A motorbike's height comes from its wheels' lift, which its wheel data does not give (0 here,
    // as in the hub heights below): half the body's height.
    const float height = d.isBike ? 0.5f * d.bodySize[1] : (1.0f - ratio) * 0.5f * d.bodySize[1];
    centreOfMassOffset = qvMathVec{0.0f, height, (0.5f - frontWeightShare) * d.bodySize[2], 0.0f};

    const int32_t n = d.wheelCount;
    const int32_t shift = n / 2 - 1;
    for (int32_t i = 0; d.wheels && i < n; ++i) {
        qvPhysWheel& wheel = d.wheels[i];
        const int32_t axle = i >> shift;
        const float share = axle == 0 ? frontWeightShare : 1.0f - frontWeightShare;
        const float load = d.mass * tuning.gravityCoef * kGravity / (static_cast<float>(n) * 0.5f) * share;
        const float spring = wheel.springRate > 0.0f ? wheel.springRate : 1.0f;
        wheel.restLength = wheel.radius + wheel.suspensionTravel - load / spring - 0.5f * d.bodySize[1];
        wheel.extensionLimit = wheel.restLength - wheel.suspensionTravel;
        // The row gives no track width: a car's wheels sit inside the body's width, a motorbike's two
        // on its centre line (off it, their forces would turn the bike).
        const float track = n == 2 ? 0.0f : d.bodySize[0] - wheel.width;
        const float sign = n == 2 || (i & 1) == 0 ? 1.0f : -1.0f;
        wheel.hubPosition = qvMathVec{sign * track * 0.5f, wheel.radius - 0.5f * d.bodySize[1],
                                      d.centreToFrontAxle - static_cast<float>(axle) * d.wheelbase, 1.0f};
        wheel.restHubPosition = wheel.hubPosition;
        wheel.mass = kWheelMass;
        wheel.inertia = kWheelInertiaPerSquareMetre * wheel.radius * wheel.radius;
        wheel.camber = kWheelCamber;
        wheel.camberFactor = kWheelCamberFactor;
    }
    SetupWheelStates();
    RefreshWheelGrip(GetDrivingGlobals().resistVsGrip);
    SetLoadLimits(d);
    ApplyTyreOverrides();

    // The slip levels' rates, and the class's mass coefficient on the mass the bodies are built with.
    slipRiseRate = kSlipRiseRate;
    slipFallRate = kSlipFallRate;
    slipRiseThreshold = kSlipRiseThreshold;
    slipLevelThreshold = kSlipLevelThreshold;
    if (tuning.massCoef > 0.0f) {
        d.mass *= tuning.massCoef;
    }
    baseMass = d.mass;
    SetupSteeringLock();

    // The engine idles at 1000 rpm; its idle throttle follows at the next reset.
    if (d.engine) {
        d.engine->idleSpeed = kIdleSpeed;
        d.engine->idleSlope = kIdleSlope;
        d.engine->idleTimeConstant = kIdleTimeConstant;
    }
    SetupDifferentials();

    if (slotIndex == kPlayerSlot) {
        drivingHelpCount = 0;
        int32_t level = kNoHelpMatch;
        for (int32_t i = 0; i < kElectronicParamCount; ++i) {
            const char* name = tuning.electronicParamNames[i];
            if (name[0] == '\0') {
                continue;
            }
            ++drivingHelpCount;
            if (level == kNoHelpMatch && strcasecmp(name, tuning.electronicParams) == 0) {
                level = i;
            }
        }
        g_drivingHelpLevel = level;
    }
    drivingHelpLevel = g_drivingHelpLevel;
    chassisMatrix = qvMathMatrix{};
    chassisMatrix.row[0].x = chassisMatrix.row[1].y = chassisMatrix.row[2].z = chassisMatrix.row[3].w = 1.0f;
    chassisMatrixInverse = chassisMatrix;
}
