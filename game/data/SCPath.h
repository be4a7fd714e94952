#pragma once
// A keyed path of the scenaric banks: a duration and two key tables, positions and orientations.
// Cut-scene and scene camera moves are played from it (the blend camera's path mode, the path camera).

#include <cstdint>

#include "qvMath/qvMathTypes.h"

struct SCPathPositionKey {
    float time = 0.0f;  // seconds from the path's start
    qvVec3 position{};
    qvVec3 tangent{};
};

struct SCPathRotationKey {
    float time = 0.0f;
    qvMathQuat rotation{0.0f, 0.0f, 0.0f, 1.0f};
};

struct SCPath {
    float duration = 0.0f;  // seconds
    int32_t positionKeyCount = 0;
    const SCPathPositionKey* positionKeys = nullptr;
    int32_t rotationKeyCount = 0;
    const SCPathRotationKey* rotationKeys = nullptr;
};
