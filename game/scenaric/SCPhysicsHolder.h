#pragma once
// SCPhysicsHolder: the physics of a scenaric prop (a crate, a barrier): the physics description of its
// bank element, the physics-layer object of its body, the matrix the body is made at and the one the
// entity last gave, and whether the body is in the physics world. The body enters the world when the
// player's car comes within one 10-unit cell, and leaves once it rests with the car far away, so only
// the props around the player cost physics time. Every change of the world (add, remove, transform)
// and the read-back happen under "PhysicsLock", its in-use flag raised.

#include <cstddef>
#include <cstdint>

#include "qvMath/qvMathTypes.h"
#include "qvPhys/qvPhysData.h"

class Entity;
class qvPhysObject;

constexpr int32_t kSCPhysicsFromBank = 0;  // a body from the bank's physics data set
constexpr int32_t kSCPhysicsNone = 4;      // no physics: never in the world
constexpr uint32_t kSCPhysicsRevisions = 1024;

// The 28-byte physics description of a bank element (little-endian): shape key (u64), part key
// (u64), value1 (f32, the body's mass), value2 (f32, its restitution), keyframed (u32).
constexpr size_t kSCPhysicsShapeKeyOffset = 0;
constexpr size_t kSCPhysicsPartKeyOffset = 8;
constexpr size_t kSCPhysicsValue1Offset = 16;
constexpr size_t kSCPhysicsValue2Offset = 20;
constexpr size_t kSCPhysicsKeyframedOffset = 24;

// The player's car as the holders see it: whether it is ready and its position in world coordinates.
struct SCPhysicsCar {
    bool ready = false;
    qvMathVec position{0.0f, 0.0f, 0.0f, 1.0f};
};

enum class SCPhysicsChange { Add, Remove, Transform, ReadBack };

class SCPhysicsHolder {
public:
    SCPhysicsHolder();
    ~SCPhysicsHolder();
    SCPhysicsHolder(const SCPhysicsHolder&) = delete;
    SCPhysicsHolder& operator=(const SCPhysicsHolder&) = delete;

    // An instance's holder takes the template's kind, description, values and matrices, out of the world.
    void CopyFrom(const SCPhysicsHolder& templateHolder);
    // Makes the physics-layer object and numbers the holder: 1 for a template, the template's next
    // revision (modulo 1024) for an instance.
    void CreateBasicObject();
    // Kind 0 only: the description's shape is looked up in the bank's physics data set; a missing
    // shape makes the holder kind 4 (never in the world). Revision 0 once the shape is found.
    void CreatePhysicsObject(const uint8_t* dataSet, size_t dataSize);
    // Records the owner; a template of kind 0 not yet initialised takes the entity's matrix as its
    // placed and body matrices.
    void Init(Entity* entity);
    // The entity's new matrix (absolute world coordinates): the target of a reset, and the body's place
    // (the body, when out of the world, is made there).
    void SetMatrix(const qvMathMatrix& m);
    void AddToWorld();
    void RemoveFromWorld();
    // Each entity update: enters the world near the car, leaves it at rest with the car far away,
    // and gives the entity the body's matrix while it is in the world.
    void Update(const SCPhysicsCar& car);
    // Out of the world, and the entity back at its placement (a template where it lies, an instance
    // at the placement it was last given, its template's unless it was placed apart).
    void Reset();
    void Release();

    bool IsKeyframed() const;
    bool IsAwake() const;

    int32_t kind = kSCPhysicsNone;
    const uint8_t* description = nullptr;  // kSCPhysicsDescSize bytes in the bank image
    qvPhysShapeRecord shape;               // the description's shape, once found
    bool hasShape = false;
    qvPhysObject* physObject = nullptr;
    qvPhysObject* templatePhysObject = nullptr;
    float value1 = 0.0f;
    float value2 = 0.05f;
    qvMathMatrix bodyMatrix;
    qvMathMatrix placedMatrix;
    Entity* owner = nullptr;
    SCPhysicsHolder* templ = nullptr;  // the template's holder (null for a template)
    uint32_t revision = 0;
    uint8_t inWorld = 0;
    uint8_t initialised = 0;

    // Told of every change of the physics world a holder makes and of each read-back, while it holds
    // "PhysicsLock" (tests and the running checks record them).
    static void (*recorder)(const SCPhysicsHolder& holder, SCPhysicsChange change);
};
