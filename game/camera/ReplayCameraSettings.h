#pragma once
// How the automatic replay cameras film the car: how often the shot changes, where the camera
// stands and aims, its fields of view and depths of field per shot kind, the spring that makes it
// follow the car and the helicopter shot. Built with its defaults before any script runs; the replay
// script overwrites what it names. The frequency pair also decides whether replays are recorded.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

constexpr float kReplayMphToMetresPerSecond = 0.4469444f;  // 1.609 km to the mile, 3600 s to the hour

struct ReplayCameraSettings {
    int32_t frequency[2] = {4, 4};
    float swapLength = 75.0f;
    float swapTime[2] = {5.0f, 10.0f};
    float heights[3] = {2.0f, 10.0f, 25.0f};
    float width = 10.0f;
    float speedRatio = 0.25f;
    float carWheelOffset[4] = {0.5f, 0.25f, 1.0f, 0.25f};
    qvMathVec carOffsetPosition{2.0f, 1.0f, 4.0f, 1.0f};
    qvMathVec carOffsetTarget{0.0f, 0.0f, 0.0f, 1.0f};
    float fovNormal[2] = {20.0f, 20.0f};
    float fovZoom[4] = {10.0f, 2.5f, 0.0f, 0.0f};
    float fovLarge[2] = {30.0f, 30.0f};
    float fovCar = 60.0f;
    float dofZoom[2] = {50.0f, 70.0f};
    float dofLarge[2] = {50.0f, 100.0f};
    float dofNormal[2] = {20.0f, 120.0f};
    float dofFixed[2] = {100.0f, 105.0f};
    // Spring triples use x, y and z; w is not part of them and starts at 0.
    qvMathVec springMinPosition{0.0f, 0.0f, 0.0f, 0.0f};
    qvMathVec springMaxPosition{0.0f, 0.0f, 0.0f, 0.0f};
    qvMathVec springRate{0.0f, 0.0f, 0.0f, 0.0f};
    qvMathVec springDamping{0.0f, 0.0f, 0.0f, 0.0f};
    qvMathVec springForceScale{0.0f, 0.0f, 0.0f, 0.0f};
    qvMathVec springForceDeadZone{0.0f, 0.0f, 0.0f, 0.0f};
    qvMathVec springForceClamping{0.0f, 0.0f, 0.0f, 0.0f};
    float springTimeScale = 0.0f;
    qvMathVec helicoAim{0.0f, 0.0f, 0.0f, 0.0f};
    float helicoHeight = 0.0f;
    float helicoSpeeds[4] = {};  // metres per second
    float helicoFov = 0.0f;
    float helicoSpeed5 = 0.0f;   // metres per second
};

inline ReplayCameraSettings g_replayCameraSettings;
