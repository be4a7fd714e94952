/*
 * Moves a scenaric object's rigid body in and out of the physics world as the car comes and goes.
 * Bank data gives the shape, mass and restitution, and Init records the owner's place. Update then
 * adds the body when the car is near, copies its motion back to the owner, or resets it once it
 * sleeps far away. Copies take the template's description and shape but get their own physObject.
 * Bodies are placed relative to the world origin, so BodySpace subtracts it on the way in and
 * Update adds it back on the way out.
 */
#include "scenaric/SCPhysicsHolder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "frame/GGameLibrary.h"
#include "physics/GServicePhysics.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathVec.h"
#include "qvPhys/qvPhysFactory.h"
#include "qvPhys/qvPhysObject.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysStoredFloat.h"
#include "scenaric/Entity.h"
#include "world/CWorldPosTracker.h"

void (*SCPhysicsHolder::recorder)(const SCPhysicsHolder&, SCPhysicsChange) = nullptr;

namespace {

constexpr float kCellScale = 0.1f;  // cells of 10 units
constexpr int32_t kEnterCells = 1;
constexpr int32_t kFarCells = 10;
constexpr float kResetDistanceSq = 10000.0f;  // 100 units
constexpr float kLinearDamping = 1.0f;
constexpr float kAngularDamping = 0.25f;
constexpr float kMaxLinearSpeed = 41.666668f;
constexpr float kMaxAngularSpeed = 1.5707964f;
constexpr uint64_t kPropOwnerKind = 8;
constexpr float kBoxConvexRadius = 0.05f;
constexpr float kPropFriction = 0.8f;

// "PhysicsLock" held, its in-use flag raised (Lock raises it, Unlock lowers it).
class WorldLock {
public:
    WorldLock() : physics(GetPhysicsService()) { physics.Lock(); }
    ~WorldLock() { physics.Unlock(); }
    WorldLock(const WorldLock&) = delete;
    WorldLock& operator=(const WorldLock&) = delete;
    GServicePhysics& physics;
};

// Callers hold the physics lock here, so a hook must not wait for another thread that needs it.
void Record(const SCPhysicsHolder& holder, SCPhysicsChange change) {
    if (SCPhysicsHolder::recorder) {
        SCPhysicsHolder::recorder(holder, change);
    }
}

qvMathVec Origin() { return CWorldPosTracker::GetOrigin(); }

// The body's matrix in physics space: rows made orthonormal (the first one normalised, the others
// rebuilt by cross products), the translation less the world origin.
qvMathMatrix BodySpace(const qvMathMatrix& m) {
    qvMathVec x{m[0].x, m[0].y, m[0].z, 0.0f};
    qvMathVec y{m[1].x, m[1].y, m[1].z, 0.0f};
    x = qvMathVecNormalize(x);
    // Scale is lost on the way: rows x (2, 0, 0) and y (0, 3, 0) end as (1, 0, 0) and (0, 1, 0),
    // with z (0, 0, 1). The given z row is not used.
    qvMathVec z = qvMathVecNormalize(qvMathVec3Cross(x, y));
    y = qvMathVecNormalize(qvMathVec3Cross(z, x));
    const qvMathVec origin = Origin();
    qvMathMatrix out;
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = {m[3].x - origin.x, m[3].y - origin.y, m[3].z - origin.z, 1.0f};
    return out;
}

// For example, 25 falls in cell 2 and 38 in cell 3, so the two are one cell apart.
int32_t Cell(float v) { return static_cast<int32_t>(v * kCellScale); }

float ReadDescFloat(const uint8_t* description, size_t at) { return qvSysReadLEFloat(description + at); }

}  // namespace

SCPhysicsHolder::SCPhysicsHolder() {
    qvMathMat44Identity(bodyMatrix);
    qvMathMat44Identity(placedMatrix);
}

SCPhysicsHolder::~SCPhysicsHolder() { Release(); }

bool SCPhysicsHolder::IsKeyframed() const {
    return description && qvSysReadLE32(description + kSCPhysicsKeyframedOffset) != 0;
}

// The physics thread puts bodies to sleep and wakes them as it steps: asked under the lock.
bool SCPhysicsHolder::IsAwake() const {
    if (!physObject || !physObject->body) {
        return false;
    }
    WorldLock hold;
    return physObject->body->IsActive();
}

void SCPhysicsHolder::CopyFrom(const SCPhysicsHolder& templateHolder) {
    kind = templateHolder.kind;
    description = templateHolder.description;
    shape = templateHolder.shape;
    hasShape = templateHolder.hasShape;
    if (kind == kSCPhysicsFromBank) {
        value1 = templateHolder.value1;
        value2 = templateHolder.value2;
    }
    // The template is kept by pointer and must outlive this copy: CreateBasicObject advances its
    // revision counter, and Reset copies from it again.
    templ = const_cast<SCPhysicsHolder*>(&templateHolder);
    bodyMatrix = templateHolder.bodyMatrix;
    placedMatrix = templateHolder.placedMatrix;
    // This only clears the flag. A holder whose body is in the world must go through
    // RemoveFromWorld first, as Reset does, or that body would be left behind.
    inWorld = 0;
}

void SCPhysicsHolder::CreateBasicObject() {
    if (!templ) {
        templatePhysObject = physObject;
    }
    if (!physObject) {
        physObject = new qvPhysObject();
        if (!templ) {
            templatePhysObject = physObject;
        }
    }
    if (templ) {
        // The counter lives in the template, so copies made one after another get successive
        // numbers until it wraps to 0.
        templ->revision = (templ->revision + 1) % kSCPhysicsRevisions;
        revision = templ->revision;
    } else {
        revision = 1;
    }
}

void SCPhysicsHolder::CreatePhysicsObject(const uint8_t* dataSet, size_t dataSize) {
    if (kind != kSCPhysicsFromBank || !description) {
        return;
    }
    const uint64_t key = qvSysReadLE64(description + kSCPhysicsShapeKeyOffset);
    const float mass = ReadDescFloat(description, kSCPhysicsValue1Offset);
    const float restitution = ReadDescFloat(description, kSCPhysicsValue2Offset);
    const bool numbers = qvSysStoredFloatOk(g_gameLibrary, "SCPhysicsHolder", "mass", mass) &&
                         qvSysStoredFloatOk(g_gameLibrary, "SCPhysicsHolder", "restitution", restitution);
    if (!numbers || !qvPhysData::FindShape(dataSet, dataSize, key, shape)) {
        QV_LOG_WARN(g_gameLibrary, "SCPhysicsHolder: shape %016llX not in the bank's physics data or not whole: no physics",
                    static_cast<unsigned long long>(key));
        // With the kind cleared, Init, AddToWorld and Update all return early, so the object
        // simply stays without physics.
        kind = kSCPhysicsNone;
        hasShape = false;
        return;
    }
    hasShape = true;
    if (!physObject) {
        physObject = new qvPhysObject();
        templatePhysObject = physObject;
    }
    value1 = mass;
    value2 = restitution;
    revision = 0;
}

void SCPhysicsHolder::Init(Entity* entity) {
    owner = entity;
    // Copies are skipped because CopyFrom has already given them their matrices, and `initialised`
    // keeps a second call from moving the recorded place.
    if (templ || initialised || kind != kSCPhysicsFromBank || !owner) {
        return;
    }
    placedMatrix = owner->GetWorldMatrix();
    bodyMatrix = placedMatrix;
    initialised = 1;
}

void SCPhysicsHolder::SetMatrix(const qvMathMatrix& m) {
    WorldLock hold;
    placedMatrix = m;
    if (!inWorld) {
        bodyMatrix = m;  // the body is made where the entity was put
    }
    if (physObject && physObject->body) {
        physObject->SetTransform(BodySpace(m));
        Record(*this, SCPhysicsChange::Transform);
    }
}

void SCPhysicsHolder::AddToWorld() {
    if (kind != kSCPhysicsFromBank || !physObject || !hasShape || inWorld) {
        return;
    }
    WorldLock hold;
    RbWorld* world = hold.physics.world;
    QV_GUARD_VOID(g_gameLibrary, world != nullptr, "SCPhysicsHolder::AddToWorld: no physics world");
    const qvMathMatrix at = BodySpace(bodyMatrix);
    if (!physObject->body) {
        // `inWorld` stays 0 on this path, so Update comes back here on each call while the car is
        // near.
        if (shape.kind == kPhysShapeNoBody) {
            return;
        }
        // The keyframed flag wins over the mass. Otherwise a mass of 12.5 gives a dynamic body and
        // a mass of 0 a fixed one.
        const int32_t motion = IsKeyframed() ? kPhysMotionKeyframed : (value1 > 0.0f ? kPhysMotionDynamic : kPhysMotionFixed);
        RbBody* body = PhysicsCreateBoxBody(hold.physics.WorldAccess(), motion, at[3], shape.halfExtents, value1, 0,
                                            kPropFriction, value2, false, kBoxConvexRadius);
        QV_GUARD_VOID(g_gameLibrary, body != nullptr, "SCPhysicsHolder::AddToWorld: the body was refused");
        physObject->CreateFromBody(body, nullptr);
    }
    RbBody* body = physObject->body;
    // Creation was given only the position, so this call supplies the rotation, and it also places
    // a body that already existed.
    physObject->SetTransform(at);
    body->SetDamping(kLinearDamping, kAngularDamping);
    body->SetMaxSpeeds(kMaxLinearSpeed, kMaxAngularSpeed);
    body->SetProperty(kPhysPropertyOwnerKind, kPropOwnerKind);
    // Stores the address of physObject, not of this holder, so whoever reads the property must
    // cast it to that type.
    body->SetProperty(kPhysPropertyOwnerObject, reinterpret_cast<uintptr_t>(physObject));
    body->SetProperty(kPhysPropertyGroups, 0);
    body->SetProperty(kPhysPropertyMechanism, 0);
    physObject->AddToWorld(world);
    inWorld = 1;
    Record(*this, SCPhysicsChange::Add);
}

void SCPhysicsHolder::RemoveFromWorld() {
    if (!inWorld) {
        return;
    }
    WorldLock hold;
    if (physObject) {
        physObject->RemoveFromWorld(hold.physics.world);
        Destroy(*physObject);
    }
    inWorld = 0;
    Record(*this, SCPhysicsChange::Remove);
}

void SCPhysicsHolder::Update(const SCPhysicsCar& car) {
    if (kind != kSCPhysicsFromBank || !physObject || !owner) {
        return;
    }
    // A car that is not ready counts as far away, so a sleeping body can still be reset without
    // one.
    int32_t cells = kFarCells;
    if (car.ready) {
        qvMathVec at = car.position;
        // The owner's position is then relative to the world origin, so the car is brought into
        // the same frame before cells are compared.
        if (owner->matrixIsLocal) {
            const qvMathVec origin = Origin();
            at = {at.x - origin.x, at.y - origin.y, at.z - origin.z, 1.0f};
        }
        const qvMathVec position = owner->GetPosition();
        cells = std::max(std::abs(Cell(at.x) - Cell(position.x)), std::abs(Cell(at.z) - Cell(position.z)));
        // Bodies enter at one cell or less and can leave only from ten, so a car between the two
        // changes nothing and does not make them flicker in and out.
        if (cells <= kEnterCells && !inWorld) {
            AddToWorld();
            return;
        }
    }
    if (cells >= kFarCells && inWorld && !IsAwake()) {
        const float dx = car.position.x - placedMatrix[3].x;
        const float dy = car.position.y - placedMatrix[3].y;
        const float dz = car.position.z - placedMatrix[3].z;
        // The cells were measured from the object's present position, this distance from the place
        // it would return to. A car at x 105 and an object resting at its place at x 8 are ten
        // cells but only 97 units apart, so no reset follows.
        if (!car.ready || dx * dx + dy * dy + dz * dz > kResetDistanceSq) {
            Reset();
            return;
        }
    }
    // A keyframed body's matrix is not read back, so it does not drive its owner.
    if (!inWorld || IsKeyframed() || !physObject->body) {
        return;
    }
    qvMathMatrix read;
    {
        // The inner block releases the lock before the owner is moved, so the entity's code does
        // not run under it.
        WorldLock hold;
        physObject->GetMatrix(read);
        Record(*this, SCPhysicsChange::ReadBack);
    }
    const qvMathVec origin = Origin();
    // With the origin at x 1000, a body at x 12 puts the owner at x 1012.
    read[3] = {read[3].x + origin.x, read[3].y + origin.y, read[3].z + origin.z, 1.0f};
    bodyMatrix = read;
    owner->SetMatrix(read, true);
}

void SCPhysicsHolder::Reset() {
    // Has to come before CopyFrom, which clears `inWorld` and would turn this call into a no-op.
    RemoveFromWorld();
    if (templ) {
        // Back at the placement the instance was given (its template's, unless it was placed apart, as
        // a spot places its content: the template's matrices are then in the spot's frame).
        const qvMathMatrix home = placedMatrix;
        CopyFrom(*templ);
        placedMatrix = home;
        bodyMatrix = home;
    } else if (owner) {
        placedMatrix = owner->GetWorldMatrix();
        bodyMatrix = placedMatrix;
    }
    if (owner) {
        owner->SetMatrixAndPhysics(placedMatrix, true);
    }
}

void SCPhysicsHolder::Release() {
    RemoveFromWorld();
    if (physObject) {
        Destroy(*physObject);
    }
    // In a template both pointers may name one object, and this test keeps it from being deleted
    // twice.
    if (templatePhysObject && templatePhysObject != physObject) {
        Destroy(*templatePhysObject);
        delete templatePhysObject;
    }
    delete physObject;
    // Nulled so that a second Release, such as the destructor's after an explicit call, finds
    // nothing to free.
    physObject = nullptr;
    templatePhysObject = nullptr;
}
