// Landing and bump feedback: a hard landing (by how far the wheels dropped) or a sharp bump on the
// road becomes one impact sound and a rumble level.

#include <algorithm>
#include <cmath>

#include "qvPhysVehicle/DrivingGlobals.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysWheel.h"

namespace {

constexpr float kNearGround = 0.05f;
constexpr float kRateLimit = 1000.0f;
constexpr float kLatchClear = 0.3f;
constexpr float kBumpOffset = 0.125f;
constexpr float kBumpMaxStrength = 50.0f;
constexpr float kBumpGroundMargin = 0.01f;
constexpr float kBumpRate = 10.0f;
constexpr float kBumpDropPeak = 0.3f;
constexpr float kBumpUp = 15.0f;
constexpr float kBumpDown = 10.0f;
constexpr int32_t kLandingMaterialA = 14;
constexpr int32_t kLandingMaterialB = 0;

bool IsRoadMaterial(int32_t m) { return m == 1 || m == 2 || m == 3 || m == 7; }

// The landing strength of a drop: 300, 200 or 100 above 2.5, 1.5 or 0.3 units; 0 below.
float DropStrength(float peak) {
    // Strict comparisons, so a peak of exactly 0.3 scores nothing. The bump test below accepts
    // peaks up to and including 0.3, so one wheel cannot count as landing and bump in the same
    // step.
    return peak > 2.5f ? 300.0f : peak > 1.5f ? 200.0f : peak > 0.3f ? 100.0f : 0.0f;
}

}  // namespace

// Samples the wheels while landingCountdown runs down, keeping one strength, and reports it on the
// call that finds the countdown at zero. After an impact, landingCooldown skips the sampling for
// kLandingSteps calls.
void qvPhysVehicle::UpdateLandingFeedback() {
    if (driveAtSpeedActive) {
        return;
    }
    rumbleLevel = 0.0f;
    const int32_t wheelCount = wheelStates ? drivetrain.wheelCount : 0;
    int32_t onRoad = 0;
    for (int32_t i = 0; i < wheelCount; ++i) {
        onRoad += IsRoadMaterial(WheelState(i)->groundMaterial) ? 1 : 0;
    }
    if (landingCooldown > 0) {
        --landingCooldown;
        return;
    }
    if (landingCountdown == 0) {
        if (landingStrength > 0.0f) {
            if (impactSink) {
                impactSink(bodyObject, landingStrength, kLandingMaterialA, kLandingMaterialB);
            }
            // Strength 100 gives about 0.46, 200 about 0.82 and 300 is capped at 1; bumps, at most
            // 30, get the 0.25 floor. The next call that passes the first test sets the level back
            // to zero.
            rumbleLevel = std::clamp((landingStrength - 40.0f) * 0.75f / 210.0f + 0.25f, 0.25f, 1.0f);
            landingLatched = 1;
            landingCooldown = kLandingSteps;
        }
        landingStrength = 0.0f;
        landingCountdown = kLandingSteps;
        return;
    }
    const float threshold = GetDrivingGlobals().landingThreshold;
    bool allClear = true;
    for (int32_t i = 0; i < wheelCount; ++i) {
        const qvPhysWheelStateRecord& w = *WheelState(i);
        const float rate = w.groundHeightRate;
        if (!landingLatched && w.heightAboveGround < kNearGround && rate < threshold && std::fabs(rate) < kRateLimit) {
            landingStrength = std::max(landingStrength, DropStrength(w.groundDropPeak));
        }
        const float offset = w.contactHeight;
        // The strength limit of 50 keeps a bump from replacing a landing of 100 or more, while a
        // later bump may replace an earlier one. One wheel on road material is enough to enable
        // the test for all wheels.
        if (onRoad > 0 && std::fabs(offset) > kBumpOffset && landingStrength <= kBumpMaxStrength &&
            w.heightAboveGround - offset < kBumpGroundMargin && std::fabs(rate) > kBumpRate && w.groundDropPeak <= kBumpDropPeak) {
            float bump = offset >= 0.0f ? kBumpUp : kBumpDown;
            if (drivetrain.wheels && std::fabs(drivetrain.wheels[i].longitudinalSpeed) > kBumpSpeed) {
                bump *= 2.0f;
            }
            landingStrength = bump;
        }
        // The latch from the last impact holds until one step finds every wheel within 0.3 of the
        // ground, so one flight is not scored twice.
        allClear = allClear && w.heightAboveGround <= kLatchClear;
    }
    if (allClear) {
        landingLatched = 0;
    }
    --landingCountdown;
}
