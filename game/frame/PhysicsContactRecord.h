#pragma once
// One contact of a frame as the collision sounds hear it: the two sides' sound classes, masses,
// velocities and bodies, the contact's kind, place, normal and speed. The physics writes them (its
// contact collector), the physics sound reads them a frame later.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

class RbWorldObject;

constexpr int32_t kContactKindImpact = 0;
constexpr int32_t kContactKindRolling = 1;
constexpr int32_t kContactKindSliding = 2;
constexpr int32_t kContactKindEnded = 4;
constexpr int32_t kContactKindsInTable = 4;  // kinds 0 to 3 have table entries
constexpr int32_t kSoundClassCount = 22;     // classes 0 to 21
constexpr int32_t kSoundClassNone = 22;

struct PhysicsContactRecord {
    int32_t firstClass = kSoundClassNone;
    float firstMass = 0.0f;
    qvMathVec firstVelocity;
    const RbWorldObject* firstBody = nullptr;
    int32_t secondClass = kSoundClassNone;
    float secondMass = 0.0f;
    qvMathVec secondVelocity;
    const RbWorldObject* secondBody = nullptr;
    int32_t kind = kContactKindImpact;
    qvMathVec position;  // physics coordinates
    qvMathVec normal;
    float speed = 0.0f;  // never negative
};
