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
    float swapLength = 0.0f;
    float swapTime[2] = {};
    float heights[3] = {};
    float width = 0.0f;
    float speedRatio = 0.0f;
    float carWheelOffset[4] = {};
    qvMathVec carOffsetPosition{0.0f, 0.0f, 0.0f, 1.0f};
    qvMathVec carOffsetTarget{0.0f, 0.0f, 0.0f, 1.0f};
    float fovNormal[2] = {};
    float fovZoom[4] = {};
    float fovLarge[2] = {};
    float fovCar = 0.0f;
    float dofZoom[2] = {};
    float dofLarge[2] = {};
    float dofNormal[2] = {};
    float dofFixed[2] = {};
    // Spring triples use x, y and z; w is not part of them.
    qvMathVec springMinPosition;
    qvMathVec springMaxPosition;
    qvMathVec springRate;
    qvMathVec springDamping;
    qvMathVec springForceScale;
    qvMathVec springForceDeadZone;
    qvMathVec springForceClamping;
    float springTimeScale = 0.0f;
    qvMathVec helicoAim;
    float helicoHeight = 0.0f;
    float helicoSpeeds[4] = {};  // metres per second
    float helicoFov = 0.0f;
    float helicoSpeed5 = 0.0f;   // metres per second
};

inline ReplayCameraSettings g_replayCameraSettings;
