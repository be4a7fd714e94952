/*
 * Divides an axle's input torque between its two sides by differential type, and folds the sides'
 * speeds and reactions back into one value each. GatherSides computes the mean speed that
 * SplitTorque imposes on both sides when the differential locks, so that mean must be current by
 * then.
 */
#include "qvPhysVehicle/qvPhysAxle.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kReactionFloor = 0.001f;  // N.m: below it on both sides the wheels are free
constexpr float kBiasDivisorFloor = 0.0001f;
constexpr float kInfiniteBias = 1e19f;

}  // namespace

void qvPhysAxle::SplitTorque() {
    sideTorque[0] = sideTorque[1] = 0.0f;
    if (type == kAxleViscous) {
        // What the faster side loses the slower one gains, so the sum stays inputTorque times
        // torqueScale.
        const float t = (sideSpeed[0] - sideSpeed[1]) * lockCoefficient;
        sideTorque[0] = (split * inputTorque - t) * torqueScale;
        sideTorque[1] = ((1.0f - split) * inputTorque + t) * torqueScale;
        lockState = kAxleTransferring;
        return;
    }
    if (type != kAxleOpen && type != kAxleLimitedSlip) {
        return;
    }
    lockState = kAxleFree;
    const bool resisted = std::fabs(sideReaction[0]) >= kReactionFloor || std::fabs(sideReaction[1]) >= kReactionFloor;
    if (resisted && inputTorque > 0.0f) {
        const float r0 = std::max(0.0f, -sideReaction[0]);
        const float r1 = std::max(0.0f, -sideReaction[1]);
        const float half = split * inputTorque;
        const int harder = r0 <= r1 ? 1 : 0;
        // With 100 in, split 0.5 and reactions -10 and -30, side 1 gets 40 and side 0 gets 60; the
        // bias is 3.
        const float t = std::min(half, r0 + r1);
        sideTorque[harder] = t;
        sideTorque[1 - harder] = half + (half - t);
        const float divisor = harder == 1 ? r0 : r1;
        // A side with almost no resistance counts as infinite bias, which also avoids dividing by
        // zero.
        const float bias = divisor <= kBiasDivisorFloor ? kInfiniteBias : (harder == 1 ? r1 / r0 : r0 / r1);
        const float difference = harder == 1 ? r1 - r0 : r0 - r1;
        if (type == kAxleOpen || std::fabs(difference) <= slipTorqueThreshold) {
            return;
        }
        if (bias < maxBiasRatio) {
            const float moved = (sideSpeed[0] - sideSpeed[1]) * lockCoefficient;
            sideTorque[0] -= moved;
            sideTorque[1] += moved;
            lockState = kAxleTransferring;
            return;
        }
        lockState = kAxleLocked;
        // Locking falls through to the fixed split below, which replaces the torques set above.
        sideSpeed[0] = sideSpeed[1] = averageSpeed;
    }
    sideTorque[0] = torqueScale * split * inputTorque;
    sideTorque[1] = (1.0f - split) * torqueScale * inputTorque;
}

void qvPhysAxle::Reset() {
    for (int s = 0; s < 2; ++s) {
        sideSpeed[s] = sideTorque[s] = sideReaction[s] = sideSlip[s] = 0.0f;
    }
    // The set-up values, such as type, split and inertia, survive a reset.
    effectiveInertia = inertia;
    unitFactor = 1.0f;
    lockState = kAxleFree;
    inputTorque = averageSpeed = reactionTorque = 0.0f;
}

void qvPhysAxle::GatherSides() {
    // While driving, reactions of -10 and -30 give -20, twice that of the less resisted side.
    reactionTorque = 2.0f * (inputTorque > 0.0f ? std::max(sideReaction[0], sideReaction[1])
                                                : std::min(sideReaction[0], sideReaction[1]));
    averageSpeed = 0.5f * (sideSpeed[0] + sideSpeed[1]);
}
