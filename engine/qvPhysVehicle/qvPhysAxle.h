#pragma once
// An axle differential (front, rear, or the centre one of all-wheel drive) and the anti-roll bar of an
// axle. Side 0 is the left wheel, or the front axle for the centre differential.

#include <cstdint>

enum qvPhysAxleType : int32_t {
    kAxleOpen = 1,
    kAxleLimitedSlip = 2,
    kAxleViscous = 4,  // any other type passes no torque
};

enum qvPhysAxleLock : int32_t {
    kAxleFree = 1,
    kAxleTransferring = 2,
    kAxleLocked = 3,
};

struct qvPhysAxle {
    int32_t type = 0;
    float split = 0.0f;  // share of the input torque sent to side 0
    float slipTorqueThreshold = 0.0f;
    float maxBiasRatio = 0.0f;
    float lockCoefficient = 0.0f;  // N.m per rad/s
    float torqueScale = 0.0f;
    float inertia = 0.0f;
    int32_t lockState = kAxleFree;
    float effectiveInertia = 0.0f;
    float unitFactor = 1.0f;
    float inputTorque = 0.0f;
    float averageSpeed = 0.0f;
    float reactionTorque = 0.0f;
    float sideSpeed[2] = {};
    float sideTorque[2] = {};
    float sideReaction[2] = {};
    float sideSlip[2] = {};

    void SplitTorque();
    void Reset();
    // Reaction and mean speed from the two sides (the larger reaction while driving, else the smaller).
    void GatherSides();
};

struct qvPhysAntiRollBar {
    float stiffness = 0.0f;
    float length[2] = {};
    float force[2] = {};
};
