// Rigid bodies: motion types, mass and full inertia, centre-of-mass offset, speed caps, placement.

#include <cmath>

#include "rigidbody/RigidBodyLocal.h"

namespace {

// Creates rigid bodies on top of Bullet and keeps two frames for each: the body's own, which
// callers place and read, and the centre frame, at the centre of mass and along the principal
// axes, which Bullet simulates. The stored description holds what callers asked for, and
// RbApplyMotion turns its motion type, mass and inertia into Bullet's settings; Create and the
// setters of those values go through it. Placement crosses between the frames by multiplying with
// centre on the way in and centreInverse on the way out, so these two must change together. Inside
// a world, some changes of motion type also take the body out and put it back.
bool IsDynamicType(int32_t type) { return type != kRbMotionKeyframed && type != kRbMotionFixed; }

// Compared with the sum of the diagonal: for moments 1, 1 and 1 the off-diagonal terms must add up
// to more than 0.000003 before the tensor is diagonalized.
constexpr btScalar kOffDiagonalShare = 1e-6f;  // relative size below which a tensor counts as diagonal
constexpr int kJacobiSteps = 32;

// The principal axes of a tensor (the rotation from principal to body frame) and its moments.
void PrincipalAxes(const float inertia[3][4], btMatrix3x3& rotation, btVector3& moments) {
    btMatrix3x3 tensor;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // The two mirrored entries are averaged, as the Jacobi method needs a symmetric
            // tensor: 0.2 and 0.4 both become 0.3. The fourth column of the input is not read.
            tensor[r][c] = 0.5f * (inertia[r][c] + inertia[c][r]);
        }
    }
    // A tensor that is already diagonal keeps this identity, so its body needs no turned centre
    // frame.
    rotation.setIdentity();
    const btScalar trace = std::fabs(tensor[0][0]) + std::fabs(tensor[1][1]) + std::fabs(tensor[2][2]);
    const btScalar off = std::fabs(tensor[0][1]) + std::fabs(tensor[0][2]) + std::fabs(tensor[1][2]);
    if (off > kOffDiagonalShare * trace) {
        tensor.diagonalize(rotation, kOffDiagonalShare, kJacobiSteps);
    }
    moments.setValue(std::fabs(tensor[0][0]), std::fabs(tensor[1][1]), std::fabs(tensor[2][2]));
}

bool IsIdentity(const btMatrix3x3& m) {
    const btMatrix3x3 identity = btMatrix3x3::getIdentity();
    for (int r = 0; r < 3; ++r) {
        // A squared length: a row may be off by about 0.000001 and still count as identity.
        if ((m[r] - identity[r]).length2() > 1e-12f) {
            return false;
        }
    }
    return true;
}

// Moves the body's centre frame to new principal axes, keeping the body's own frame where it is.
void MoveCentre(RbBodyNative& n, const btMatrix3x3& axes) {
    // Taken first, while the body's transform and centreInverse still belong to the same centre
    // frame; after the next two lines the body's own frame could no longer be worked out from
    // them.
    const btTransform frame = n.body->getWorldTransform() * n.centreInverse;
    n.centre.setBasis(axes);
    n.centreInverse = n.centre.inverse();
    // The wrapped shape is turned back by the new inverse, so it stays where it was in the world
    // while the axes around it turn.
    n.centreWrapper->updateChildTransform(0, n.centreInverse, true);
    const btTransform t = frame * n.centre;
    n.body->setWorldTransform(t);
    n.body->setInterpolationWorldTransform(t);
}

btTransform PlacementOf(const RbBodyDesc& desc) {
    return btTransform(btQuaternion(desc.rotation.x, desc.rotation.y, desc.rotation.z, desc.rotation.w),
                       RbToBt(desc.position));
}

}  // namespace

// The Bullet object behind a body or a phantom, or null for null. Whatever is not a body is taken
// to be a phantom.
btCollisionObject* RbNativeObject(const RbWorldObject* object) {
    if (!object) {
        return nullptr;
    }
    if (object->IsBody()) {
        return static_cast<const RbBody*>(object)->native->body.get();
    }
    return static_cast<const RbPhantom*>(object)->native->ghost.get();
}

// Brings the Bullet body in line with the motion type, mass and inertia in the description. It can
// be run again after each change, but it does not re-insert the body in its world; SetMotionType
// does that around the call.
void RbApplyMotion(RbBody* body) {
    RbBodyNative& n = *body->native;
    btRigidBody& rb = *n.body;
    // Both kind flags are cleared so that a body going from fixed to keyframed does not end up
    // with both. The other bits, such as the contact callback flag, are kept.
    int flags = rb.getCollisionFlags() & ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT);
    if (n.desc.motionType == kRbMotionFixed) {
        rb.setMassProps(0.0f, btVector3(0, 0, 0));
        flags |= btCollisionObject::CF_STATIC_OBJECT;
    } else if (n.desc.motionType == kRbMotionKeyframed) {
        rb.setMassProps(0.0f, btVector3(0, 0, 0));
        flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    } else {
        // Bullet takes mass 0 to mean a body that does not move, so a dynamic body with mass 0 or
        // less gets 1. The description keeps the number given, and GetMass returns that.
        const float mass = n.desc.mass > 0.0f ? n.desc.mass : 1.0f;
        btMatrix3x3 axes;
        btVector3 moments;
        PrincipalAxes(n.desc.inertia, axes, moments);
        if (n.centreWrapper) {
            MoveCentre(n, axes);
        } else if (!IsIdentity(axes)) {
            // Without a centre frame of its own the body keeps its shape's axes: the diagonal is used.
            moments.setValue(std::fabs(n.desc.inertia[0][0]), std::fabs(n.desc.inertia[1][1]),
                             std::fabs(n.desc.inertia[2][2]));
        }
        // Bullet turns a moment of 0 into an inverse of 0, which means that torque does not turn
        // the body about that axis.
        rb.setMassProps(mass, moments);
    }
    // Must come after setMassProps, which itself marks a body of mass 0 as static: a keyframed
    // body would otherwise carry the static flag as well.
    rb.setCollisionFlags(flags);
    // The world-space inertia depends on the orientation, which MoveCentre may just have changed,
    // and on the new moments.
    rb.updateInertiaTensor();
    // A body turned fixed or keyframed loses its speed here; a keyframed one has to be given its
    // velocity after the change.
    if (!IsDynamicType(n.desc.motionType)) {
        rb.setLinearVelocity(btVector3(0, 0, 0));
        rb.setAngularVelocity(btVector3(0, 0, 0));
    }
}

// The checks come before anything is made, so a refused description leaves nothing to undo. The
// new body is in no world yet.
RbBody* RbBody::Create(const RbBodyDesc& desc) {
    if (!desc.shape) {
        RB_ERROR("RbBody::Create: no shape");
        return nullptr;
    }
    if (!RbFinite(desc.mass) || !RbFinite(desc.position.x) || !RbFinite(desc.position.y) ||
        !RbFinite(desc.position.z)) {
        RB_ERROR("RbBody::Create: mass or position is not a number");
        return nullptr;
    }
    // Made where the thread's loading system makes its objects (the heap outside a load).
    RbArena* arena = RbLoadingArena();
    RbBody* body = arena ? ::new (arena->allocate(sizeof(RbBody), alignof(RbBody))) RbBody() : new RbBody();
    RbPlaceObject(body, arena);
    body->native = RbNewIn<RbBodyNative>(arena);
    RbBodyNative& n = *body->native;
    n.desc = desc;
    n.shape = desc.shape;
    // The body holds this reference until its destructor gives it back.
    n.shape->AddReference();
    btMatrix3x3 axes;
    btVector3 moments;
    PrincipalAxes(desc.inertia, axes, moments);
    n.centre.setBasis(axes);
    n.centre.setOrigin(RbToBt(desc.centreOfMass));
    n.centreInverse = n.centre.inverse();
    btCollisionShape* shape = desc.shape->native->shape;
    // Bullet wants a body's origin at its centre of mass and its inertia along its own axes. If
    // the shape's frame already fits, the shape is used directly; otherwise it goes into a
    // compound that shifts it back. With the centre of mass at (0, 1, 0) and no turn, the shape
    // sits at (0, -1, 0) in the wrapper and the Bullet body 1 higher than the placement.
    if (desc.centreOfMass.x != 0.0f || desc.centreOfMass.y != 0.0f || desc.centreOfMass.z != 0.0f || !IsIdentity(axes)) {
        n.centreWrapper = RbPart<btCompoundShape>(RbNewCompound(arena, false, 1),
                                                  RbPartDelete<btCompoundShape>{arena != nullptr});
        n.centreWrapper->addChildShape(n.centreInverse, shape);
        shape = n.centreWrapper.get();
    }
    // Built with mass 0 and without a motion state; RbApplyMotion below gives the real mass,
    // moments and flags.
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, nullptr, shape);
    info.m_startWorldTransform = PlacementOf(desc) * n.centre;
    info.m_friction = desc.friction;
    info.m_restitution = desc.restitution;
    info.m_linearDamping = desc.linearDamping;
    info.m_angularDamping = desc.angularDamping;
    n.body = RbMakePart<btRigidBody>(arena, info);
    // The pointer is stored as void*, so the cast fixes which base it points to; it has to be read
    // back as an RbWorldObject.
    n.body->setUserPointer(static_cast<RbWorldObject*>(body));
    body->filterWord = desc.filterWord;
    RbApplyMotion(body);
    return body;
}

RbBody::~RbBody() {
    // The Bullet body goes before the wrapper it collides with; the shape last.
    RbShape* shape = native->shape;
    native->body.reset();
    native->centreWrapper.reset();
    // The shape pointer was copied out above because native is gone after this line.
    RbDeleteIn(arena, native);
    shape->RemoveReference();
}

// Copies the body as it is now, since GetDesc reads the current placement. Velocities and
// properties are copied by hand because the description lacks them. Listeners and the contact
// filter setting do not go along, and the copy is in no world.
RbBody* RbBody::Clone() const {
    RbBodyDesc desc = GetDesc();
    RbBody* copy = Create(desc);
    if (!copy) {
        return nullptr;
    }
    copy->SetLinearVelocity(GetLinearVelocity());
    copy->SetAngularVelocity(GetAngularVelocity());
    for (int32_t i = 0; i < GetPropertyCount(); ++i) {
        uint32_t key;
        uint64_t value;
        GetPropertyAt(i, key, value);
        copy->SetProperty(key, value);
    }
    return copy;
}

RbShape* RbBody::GetShape() const { return native->shape; }

// The stored description keeps the placement from creation, while the simulation moves the Bullet
// body, so position, rotation and filter word are replaced by the current ones.
RbBodyDesc RbBody::GetDesc() const {
    RbBodyDesc desc = native->desc;
    const btTransform placement = native->body->getWorldTransform() * native->centreInverse;
    desc.position = RbFromBt(placement.getOrigin());
    const btQuaternion q = placement.getRotation();
    desc.rotation = RbQuat{q.x(), q.y(), q.z(), q.w()};
    desc.filterWord = filterWord;
    return desc;
}

RbMatrix RbBody::GetTransform() const {
    return RbMatrixFromBt(native->body->getWorldTransform() * native->centreInverse);
}

// Takes the body's own frame, as GetTransform gives it, and moves it to the centre frame for
// Bullet.
void RbBody::SetTransform(const RbMatrix& transform) {
    const btTransform t = RbMatrixToBt(transform) * native->centre;
    native->body->setWorldTransform(t);
    // Bullet keeps a second transform for interpolation, which would still hold the old place.
    native->body->setInterpolationWorldTransform(t);
    if (native->body->getMotionState()) {
        native->body->getMotionState()->setWorldTransform(t);
    }
    // A sleeping body has to notice that it was moved. For a fixed body Activate refreshes the
    // bounds in the broadphase instead.
    if (world && native->body->getBroadphaseHandle()) {
        Activate();
    }
}

RbVec3 RbBody::GetPosition() const { return RbFromBt((native->body->getWorldTransform() * native->centreInverse).getOrigin()); }

// Row 3 of the matrix holds the translation, so the rotation is kept. The position is that of the
// body's own frame, not of its centre of mass.
void RbBody::SetPosition(const RbVec3& position) {
    RbMatrix m = GetTransform();
    m.m[3][0] = position.x;
    m.m[3][1] = position.y;
    m.m[3][2] = position.z;
    SetTransform(m);
}

// This is the velocity of the centre of mass; a turning body's own origin moves differently if the
// two are apart.
RbVec3 RbBody::GetLinearVelocity() const { return RbFromBt(native->body->getLinearVelocity()); }
void RbBody::SetLinearVelocity(const RbVec3& velocity) { native->body->setLinearVelocity(RbToBt(velocity)); }
RbVec3 RbBody::GetAngularVelocity() const { return RbFromBt(native->body->getAngularVelocity()); }
void RbBody::SetAngularVelocity(const RbVec3& velocity) { native->body->setAngularVelocity(RbToBt(velocity)); }

int32_t RbBody::GetMotionType() const { return native->desc.motionType; }

void RbBody::SetMotionType(int32_t type, bool activate) {
    // Despite the name this is true for keyframed bodies too: it asks whether the body was not
    // dynamic.
    const bool wasStatic = !IsDynamicType(native->desc.motionType);
    const bool wasFixed = native->desc.motionType == kRbMotionFixed;
    native->desc.motionType = type;
    // Bullet sorts static and moving objects at insertion, and a fixed body joins the broadphase alone:
    // a change between them re-inserts.
    RbWorld* inWorld = world;
    // Dynamic to keyframed re-inserts by the first test, keyframed to fixed by the second. A
    // change from one dynamic type to another passes neither and leaves the body in place.
    const bool reinsert =
        inWorld && (wasStatic != !IsDynamicType(type) || wasFixed != (type == kRbMotionFixed));
    if (reinsert) {
        // Keeps the body alive between the two calls, should the world hold the last reference.
        AddReference();
        inWorld->RemoveBody(this);
    }
    // Runs while the body is out of the world, so that AddBody sorts it by its new flags.
    RbApplyMotion(this);
    if (reinsert) {
        inWorld->AddBody(this, activate);
        RemoveReference();
    } else if (activate) {
        Activate();
    }
}

float RbBody::GetMass() const { return native->desc.mass; }

// On a fixed or keyframed body the mass is just stored; it takes effect when SetMotionType makes
// the body dynamic. SetInertia works the same way.
void RbBody::SetMass(float mass) {
    native->desc.mass = mass;
    if (IsDynamicType(native->desc.motionType)) {
        RbApplyMotion(this);
    }
}

void RbBody::GetInertia(float inertia[3][4]) const {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            inertia[r][c] = native->desc.inertia[r][c];
        }
    }
}

void RbBody::SetInertia(const float inertia[3][4]) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            native->desc.inertia[r][c] = inertia[r][c];
        }
    }
    if (IsDynamicType(native->desc.motionType)) {
        RbApplyMotion(this);
    }
}

float RbBody::GetFriction() const { return native->body->getFriction(); }

void RbBody::SetFriction(float friction) {
    native->desc.friction = friction;
    native->body->setFriction(friction);
}

float RbBody::GetRestitution() const { return native->body->getRestitution(); }

void RbBody::SetRestitution(float restitution) {
    native->desc.restitution = restitution;
    native->body->setRestitution(restitution);
}

// Gives back the numbers as they were set. Bullet clamps damping to 0 .. 1, so after
// SetDamping(1.5, 0) this still says 1.5 while the body is damped with 1.
void RbBody::GetDamping(float& linear, float& angular) const {
    linear = native->desc.linearDamping;
    angular = native->desc.angularDamping;
}

void RbBody::SetDamping(float linear, float angular) {
    native->desc.linearDamping = linear;
    native->desc.angularDamping = angular;
    native->body->setDamping(linear, angular);
}

void RbBody::GetMaxSpeeds(float& linear, float& angular) const {
    linear = native->desc.maxLinearSpeed;
    angular = native->desc.maxAngularSpeed;
}

// Stores the caps without touching the Bullet body; the velocity setters above do not clamp to
// them.
void RbBody::SetMaxSpeeds(float linear, float angular) {
    native->desc.maxLinearSpeed = linear;
    native->desc.maxAngularSpeed = angular;
}

// A fixed body takes no part in the simulation, so it never wakes: its bounds follow it instead. Awake,
// it would have its bounds refreshed at every step and be tested against every other fixed body.
void RbBody::Activate() {
    btRigidBody& rb = *native->body;
    if (!rb.isStaticObject()) {
        // The argument forces the wake-up: without it Bullet ignores the call for a kinematic
        // body.
        rb.activate(true);
    } else if (world && rb.getBroadphaseHandle()) {
        world->native->world->updateSingleAabb(&rb);
    }
}
bool RbBody::IsActive() const { return native->body->isActive(); }

void RbBody::Sleep() {
    btRigidBody& rb = *native->body;
    if (!rb.isStaticObject()) {
        // Forced because the plain setter leaves a body alone whose deactivation or simulation is
        // disabled.
        rb.forceActivationState(ISLAND_SLEEPING);
    }
}


// To be called after the shape has changed size. The wrapper caches the bounds of its child, so it
// is recalculated before the broadphase asks for them.
void RbBody::UpdateShapeBounds() {
    if (native->centreWrapper) {
        native->centreWrapper->recalculateLocalAabb();
    }
    // A step refreshes the bounds of awake bodies only.
    if (world && native->body->getBroadphaseHandle()) {
        world->native->world->updateSingleAabb(native->body.get());
    }
}
