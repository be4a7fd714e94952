#pragma once
// The small body factory of the physics world (spheres, capsules, boxes, phantoms) and the helpers
// shared by the world's users: body matrices, owner properties, filter bytes, the suspension's
// three-way blend and the drivetrain's response curves.

#include <cstdint>

#include "qvMath/qvMathTypes.h"
#include "rigidbody/RigidBody.h"

class qvSysMutex;

// The world the factory builds into and the lock that guards it ("PhysicsLock").
struct qvPhysWorldAccess {
    RbWorld* world = nullptr;
    qvSysMutex* lock = nullptr;
};

// Motion kinds of the factory.
enum qvPhysMotionKind : int32_t {
    kPhysMotionFixed = 0,
    kPhysMotionKeyframed = 1,
    kPhysMotionDynamic = 2,
};

struct qvPhysMassProperties {
    float inertia[3][4] = {};
    float mass = 0.0f;
    qvMathVec centreOfMass;
};

// Property keys the physics world puts on its objects.
constexpr uint32_t kPhysPropertyEntryIndex = 0x0FFFFFFF;
constexpr uint32_t kPhysPropertyOwnerObject = 0x0FFFFFFE;
constexpr uint32_t kPhysPropertyMechanism = 0x0FFFFFEF;
constexpr uint32_t kPhysPropertyLinkCounters = 0x0FFFFFEE;
constexpr uint32_t kPhysPropertyGroups = 0x0FFFFFED;
constexpr uint32_t kPhysPropertyGameOwner = 0x0FFFFFEB;
constexpr uint32_t kPhysPropertyOwnerKind = 0x0FFFFFEA;
constexpr uint32_t kPhysPropertyRoadSector = 0x0FFFFFE9;
constexpr uint32_t kPhysPropertyVehicle = 0x0FFFFFE8;
// A zone object (owner kind 12) whose flag property is not 0 puts a vehicle whose model's phantoms
// overlap it in the special zone.
constexpr uint32_t kPhysPropertyZoneFlag = 0x0FFFFFE7;
constexpr uint64_t kPhysKindZone = 12;

qvPhysMassProperties qvPhysSphereMass(float radius, float mass);
qvPhysMassProperties qvPhysCapsuleMass(float height, float radius, float mass);
qvPhysMassProperties qvPhysBoxMass(const qvMathVec& halfExtents, float mass);

// Builds a body; the caller's reference on the shape passes to the body. With addToWorld the body
// is added under the lock (activated) and the world holds the only reference. Null when refused.
RbBody* PhysicsCreateRigidBody(const qvPhysWorldAccess& service, const qvPhysMassProperties& massProperties,
                               RbShape* shape, int32_t motionKind, const qvMathVec& position,
                               const qvMathQuat* orientation, uint32_t userWord, float friction, float restitution,
                               bool addToWorld);
RbBody* PhysicsCreateSphereBody(const qvPhysWorldAccess& service, int32_t motionKind, const qvMathVec& position,
                                float radius, float mass, uint32_t userWord, float friction, float restitution,
                                bool addToWorld);
// A capsule along local y from -height/2 to +height/2.
RbBody* PhysicsCreateCapsuleBody(const qvPhysWorldAccess& service, int32_t motionKind, const qvMathVec& position,
                                 float height, float radius, float mass, uint32_t userWord, float friction,
                                 float restitution, bool addToWorld);
// A box of the half extents, reduced by the convex radius that is put back around it.
RbBody* PhysicsCreateBoxBody(const qvPhysWorldAccess& service, int32_t motionKind, const qvMathVec& position,
                             const qvMathVec& halfExtents, float mass, uint32_t userWord, float friction,
                             float restitution, bool addToWorld, float convexRadius);

// Shape phantoms, added to the world under the lock; the world keeps the only reference.
RbPhantom* PhysicsCreatePhantom(const qvPhysWorldAccess& service, RbShape* shape, const qvMathMatrix& transform,
                                uint32_t filterWord);
RbPhantom* PhysicsCreateCapsulePhantom(const qvPhysWorldAccess& service, float height, float radius,
                                       const qvMathMatrix& transform, uint32_t filterWord);
RbPhantom* PhysicsCreateSpherePhantom(const qvPhysWorldAccess& service, float radius, const qvMathMatrix& transform,
                                      uint32_t filterWord);
RbPhantom* PhysicsCreateBoxPhantom(const qvPhysWorldAccess& service, const qvMathVec& halfExtents,
                                   const qvMathMatrix& transform, uint32_t filterWord);

void PhysicsGetBodyMatrix(const RbBody* body, qvMathMatrix& out);
void PhysicsSetBodyMatrix(RbBody* body, const qvMathMatrix& matrix);
int32_t PhysicsGetOwnerKind(const RbObject* object);
uint64_t PhysicsGetOwnerObject(const RbObject* object);

// The transform of a body as four rows (axes, then position); the body's frame as the kit holds it.
void qvPhysTransformToMatrix(const RbBody* body, qvMathMatrix& out);
RbMatrix qvPhysToRbMatrix(const qvMathMatrix& m);
qvMathMatrix qvPhysFromRbMatrix(const RbMatrix& m);

struct qvPhysFilterBytes {
    uint8_t low;
    uint8_t second;
};
qvPhysFilterBytes SplitFilterBytes(uint32_t word);

struct qvPhysBlend3 {
    float w0, w1, w2;
};
qvPhysBlend3 TriBlend(float x);
float ResponseCurve(float x, float k);
float CubicResponse(float x, float k);
float CubicSeries(float x);
// Zeroes the 48 float pairs that follow the table's first 32-bit word (table[1] to table[96]).
constexpr int32_t kPhysClearedFloatPairs = 48;
void ClearFloatPairs48(float* table);
// origin + direction x a x b, four lanes.
qvMathVec PointAlong(const qvMathVec& origin, const qvMathVec& direction, float a, float b);
