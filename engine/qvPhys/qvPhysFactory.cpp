/*
 * Computes mass properties for simple solids, builds rigid bodies and phantoms, and supplies small
 * matrix, property and curve helpers. Each shape-specific creator makes its shape, gives up if
 * that fails, and hands the shape with its one reference to PhysicsCreateRigidBody or
 * PhysicsCreatePhantom. Those two use up that reference and do the adding to the world under the
 * service's lock. Once an object is in the world the returned pointer is only borrowed. Matrices
 * pass between the engine and the rigid-body layer through one pair of row-by-row copies.
 */
#include "qvPhys/qvPhysFactory.h"

#include <cmath>

#include "qvPhys/qvPhysLibrary.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// The off-diagonal terms and the fourth column keep the zeros the struct starts with, which holds
// only for solids centred on the origin and symmetric about their local axes.
qvPhysMassProperties Diagonal(float ix, float iy, float iz, float mass) {
    qvPhysMassProperties p;
    p.inertia[0][0] = ix;
    p.inertia[1][1] = iy;
    p.inertia[2][2] = iz;
    p.mass = mass;
    return p;
}

// Any value other than fixed or keyframed, even one outside the enum, becomes dynamic.
int32_t MotionTypeOf(int32_t kind) {
    switch (kind) {
        case kPhysMotionFixed:
            return kRbMotionFixed;
        case kPhysMotionKeyframed:
            return kRbMotionKeyframed;
        default:
            return kRbMotionDynamic;
    }
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

qvPhysMassProperties qvPhysSphereMass(float radius, float mass) {
    // A solid sphere has 2/5 m r^2 about any axis through its centre: radius 2 and mass 5 give 0.4
    // * 5 * 4 = 8 on the whole diagonal.
    const float i = 0.4f * mass * radius * radius;
    return Diagonal(i, i, i, mass);
}

// The height is that of the cylinder alone, so the solid is height + 2 * radius long. Mass is
// shared by volume between the cylinder and the two caps, which together make one sphere: radius
// 1, height 4/3 and mass 2 give equal volumes, so mc = ms = 1 and axial = 0.5 + 0.4 = 0.9.
qvPhysMassProperties qvPhysCapsuleMass(float height, float radius, float mass) {
    const float cylinder = kPi * radius * radius * height;
    const float sphere = 4.0f / 3.0f * kPi * radius * radius * radius;
    const float total = cylinder + sphere;
    // A zero volume skips the division and leaves the whole mass to the caps.
    const float mc = total > 0.0f ? mass * cylinder / total : 0.0f;
    const float ms = mass - mc;
    const float r2 = radius * radius;
    const float axial = mc * r2 * 0.5f + ms * 0.4f * r2;
    // The second term carries the two hemispheres out to the cylinder's ends. The height^2 / 4 is
    // the parallel-axis share for half the height, and 3/8 * height * radius arises because a
    // hemisphere's centre of mass lies 3/8 of the radius beyond its flat face.
    const float across = mc * (height * height / 12.0f + r2 * 0.25f) +
                         ms * (0.4f * r2 + height * height * 0.25f + 0.375f * height * radius);
    return Diagonal(across, axial, across, mass);
}

qvPhysMassProperties qvPhysBoxMass(const qvMathVec& h, float mass) {
    // The 4 turns squared half extents into squared full widths: half extents 1, 2, 3 with mass 12
    // give 4, 16, 36 and inertias 52, 40, 20.
    const float x2 = 4.0f * h.x * h.x, y2 = 4.0f * h.y * h.y, z2 = 4.0f * h.z * h.z;
    return Diagonal(mass * (y2 + z2) / 12.0f, mass * (x2 + z2) / 12.0f, mass * (x2 + y2) / 12.0f, mass);
}

// The shape reference is spent whether the body is accepted or refused, so callers must not
// release the shape again. With addToWorld false the returned body still carries its creation
// reference, which the caller then owns.
RbBody* PhysicsCreateRigidBody(const qvPhysWorldAccess& service, const qvPhysMassProperties& massProperties,
                               RbShape* shape, int32_t motionKind, const qvMathVec& position,
                               const qvMathQuat* orientation, uint32_t userWord, float friction, float restitution,
                               bool addToWorld) {
    QV_GUARD_NULL(g_qvPhys, shape, nullptr);
    RbBodyDesc desc;
    desc.shape = shape;
    desc.motionType = MotionTypeOf(motionKind);
    desc.mass = massProperties.mass;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            desc.inertia[r][c] = massProperties.inertia[r][c];
        }
    }
    desc.centreOfMass = RbVec3{massProperties.centreOfMass.x, massProperties.centreOfMass.y,
                               massProperties.centreOfMass.z};
    desc.position = RbVec3{position.x, position.y, position.z};
    // Without an orientation the descriptor keeps its default rotation; the sphere, capsule and
    // box creators rely on this.
    if (orientation) {
        desc.rotation = RbQuat{orientation->x, orientation->y, orientation->z, orientation->w};
    }
    desc.filterWord = userWord;
    desc.friction = friction;
    desc.restitution = restitution;
    RbBody* body = RbBody::Create(desc);
    // Must follow Create: dropping the reference earlier could destroy the shape while the
    // descriptor still points to it.
    shape->RemoveReference();
    if (!body) {
        QV_LOG_ERR(g_qvPhys, "PhysicsCreateRigidBody: the body was refused");
        return nullptr;
    }
    if (addToWorld) {
        QV_GUARD_NULL(g_qvPhys, service.world, body);
        qvSysOptionalLock lock(service.lock);
        service.world->AddBody(body, true);
        // Only after AddBody may the creation reference go, since dropping it first could destroy
        // the body.
        body->RemoveReference();
    }
    return body;
}

RbBody* PhysicsCreateSphereBody(const qvPhysWorldAccess& service, int32_t motionKind, const qvMathVec& position,
                                float radius, float mass, uint32_t userWord, float friction, float restitution,
                                bool addToWorld) {
    RbShape* shape = RbShape::CreateSphere(radius);
    if (!shape) {
        return nullptr;
    }
    return PhysicsCreateRigidBody(service, qvPhysSphereMass(radius, mass), shape, motionKind, position, nullptr,
                                  userWord, friction, restitution, addToWorld);
}

RbBody* PhysicsCreateCapsuleBody(const qvPhysWorldAccess& service, int32_t motionKind, const qvMathVec& position,
                                 float height, float radius, float mass, uint32_t userWord, float friction,
                                 float restitution, bool addToWorld) {
    // The ends lie on local y, matching qvPhysCapsuleMass, which puts the axial inertia in the
    // middle slot.
    RbShape* shape = RbShape::CreateCapsule(RbVec3{0, -0.5f * height, 0}, RbVec3{0, 0.5f * height, 0}, radius);
    if (!shape) {
        return nullptr;
    }
    return PhysicsCreateRigidBody(service, qvPhysCapsuleMass(height, radius, mass), shape, motionKind, position,
                                  nullptr, userWord, friction, restitution, addToWorld);
}

RbBody* PhysicsCreateBoxBody(const qvPhysWorldAccess& service, int32_t motionKind, const qvMathVec& position,
                             const qvMathVec& halfExtents, float mass, uint32_t userWord, float friction,
                             float restitution, bool addToWorld, float convexRadius) {
    // Half extents of 1 with a convex radius of 0.05 give a core of 0.95. The radius must stay
    // below the smallest half extent or a core side turns negative. The mass is computed from the
    // full half extents.
    const RbVec3 core{halfExtents.x - convexRadius, halfExtents.y - convexRadius, halfExtents.z - convexRadius};
    RbShape* shape = RbShape::CreateBox(core, convexRadius);
    if (!shape) {
        return nullptr;
    }
    return PhysicsCreateRigidBody(service, qvPhysBoxMass(halfExtents, mass), shape, motionKind, position, nullptr,
                                  userWord, friction, restitution, addToWorld);
}

RbPhantom* PhysicsCreatePhantom(const qvPhysWorldAccess& service, RbShape* shape, const qvMathMatrix& transform,
                                uint32_t filterWord) {
    QV_GUARD_NULL(g_qvPhys, shape, nullptr);
    RbPhantom* phantom = RbPhantom::CreateShape(shape, qvPhysToRbMatrix(transform), filterWord);
    shape->RemoveReference();
    if (!phantom) {
        return nullptr;
    }
    // The shape reference is already spent at this point, so the phantom is the one thing left to
    // release.
    if (!service.world) {
        QV_LOG_ERR(g_qvPhys, "PhysicsCreatePhantom: no world");
        phantom->RemoveReference();
        return nullptr;
    }
    qvSysOptionalLock lock(service.lock);
    service.world->AddPhantom(phantom);
    phantom->RemoveReference();
    return phantom;
}

RbPhantom* PhysicsCreateCapsulePhantom(const qvPhysWorldAccess& service, float height, float radius,
                                       const qvMathMatrix& transform, uint32_t filterWord) {
    RbShape* shape = RbShape::CreateCapsule(RbVec3{0, -0.5f * height, 0}, RbVec3{0, 0.5f * height, 0}, radius);
    return shape ? PhysicsCreatePhantom(service, shape, transform, filterWord) : nullptr;
}

RbPhantom* PhysicsCreateSpherePhantom(const qvPhysWorldAccess& service, float radius, const qvMathMatrix& transform,
                                      uint32_t filterWord) {
    RbShape* shape = RbShape::CreateSphere(radius);
    return shape ? PhysicsCreatePhantom(service, shape, transform, filterWord) : nullptr;
}

RbPhantom* PhysicsCreateBoxPhantom(const qvPhysWorldAccess& service, const qvMathVec& halfExtents,
                                   const qvMathMatrix& transform, uint32_t filterWord) {
    // The half extents go in unreduced because the convex radius is 0, unlike in
    // PhysicsCreateBoxBody.
    RbShape* shape = RbShape::CreateBox(RbVec3{halfExtents.x, halfExtents.y, halfExtents.z}, 0.0f);
    return shape ? PhysicsCreatePhantom(service, shape, transform, filterWord) : nullptr;
}

// Rows stay rows in both directions, with no transpose, so row 3 remains the position.
RbMatrix qvPhysToRbMatrix(const qvMathMatrix& m) {
    RbMatrix out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            out.m[r][c] = m.row[r][c];
        }
    }
    return out;
}

qvMathMatrix qvPhysFromRbMatrix(const RbMatrix& m) {
    qvMathMatrix out;
    for (int r = 0; r < 4; ++r) {
        out.row[r] = qvMathVec(m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]);
    }
    return out;
}

// For a null body, out keeps its former contents, so a caller that may pass null has to initialise
// it first.
void qvPhysTransformToMatrix(const RbBody* body, qvMathMatrix& out) {
    if (!body) {
        QV_LOG_ERR(g_qvPhys, "qvPhysTransformToMatrix: no body");
        return;
    }
    out = qvPhysFromRbMatrix(body->GetTransform());
}

void PhysicsGetBodyMatrix(const RbBody* body, qvMathMatrix& out) { qvPhysTransformToMatrix(body, out); }

void PhysicsSetBodyMatrix(RbBody* body, const qvMathMatrix& matrix) {
    QV_GUARD_VOID(g_qvPhys, body != nullptr, "PhysicsSetBodyMatrix: no body");
    body->SetTransform(qvPhysToRbMatrix(matrix));
}

// The 64-bit property is narrowed to 32 bits, and a null object reads as kind 0.
int32_t PhysicsGetOwnerKind(const RbObject* object) {
    return object ? static_cast<int32_t>(object->GetProperty(kPhysPropertyOwnerKind)) : 0;
}

uint64_t PhysicsGetOwnerObject(const RbObject* object) {
    return object ? object->GetProperty(kPhysPropertyGameOwner) : 0;
}

// Takes the two lowest bytes and drops the rest: 0x12345678 gives low 0x78 and second 0x56.
qvPhysFilterBytes SplitFilterBytes(uint32_t word) {
    return qvPhysFilterBytes{static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>((word >> 8) & 0xFF)};
}

// The weights are symmetric in x and sum to 1: w1 peaks at x = 0, w0 at x = -1 and 1, and w2 is
// full from 2 outwards on either side. For x = 1.25, u = 0.25 and the result is (0.75, 0, 0.25).
// The clamps hold the weights at their ends beyond 2.
qvPhysBlend3 TriBlend(float x) {
    if (x < -1.0f) {
        const float u = x + 2.0f;
        return qvPhysBlend3{Clamp01(u), 0.0f, Clamp01(1.0f - u)};
    }
    if (x < 0.0f) {
        const float u = x + 1.0f;
        return qvPhysBlend3{Clamp01(1.0f - u), Clamp01(u), 0.0f};
    }
    if (x < 1.0f) {
        return qvPhysBlend3{Clamp01(x), Clamp01(1.0f - x), 0.0f};
    }
    const float u = x - 1.0f;
    return qvPhysBlend3{Clamp01(1.0f - u), 0.0f, Clamp01(u)};
}

// At k = 0 both curves are 0 / 0; their limit there is the straight line.
float ResponseCurve(float x, float k) {
    // The sign of k is ignored. The curve passes through 0 at x = 0 and 1 at x = 1 and lies above
    // the straight line between them: k = 3 and x = 0.5 give ln 2.5 / ln 4, about 0.66.
    if (k < 0.0f) {
        k = -k;
    }
    if (k == 0.0f) {
        return x;
    }
    return std::log(x * k + 1.0f) / std::log(k + 1.0f);
}

float CubicResponse(float x, float k) {
    if (k == 0.0f) {
        return x;
    }
    // Here k keeps its sign. The divisor is the same polynomial at x = 1, so the result there is
    // 1, and it is zero only for k = 0, handled above. With k = 1 and x = 0.5 the result is 0.667
    // / 1.833, about 0.36, below the straight line.
    const float y = x * k;
    return (y + y * y / 2.0f + y * y * y / 3.0f) / (k + k * k / 2.0f + k * k * k / 3.0f);
}

// This is the polynomial of CubicResponse plus 1, so x = 0 gives 1 and x = 1 gives about 2.833.
float CubicSeries(float x) { return 1.0f + x + x * x / 2.0f + x * x * x / 3.0f; }

// The w lane is summed like the others, so a direction with w = 0 keeps the origin's w.
qvMathVec PointAlong(const qvMathVec& origin, const qvMathVec& direction, float a, float b) {
    const float s = a * b;
    return qvMathVec(origin.x + direction.x * s, origin.y + direction.y * s, origin.z + direction.z * s,
                     origin.w + direction.w * s);
}

void ClearFloatPairs48(float* table) {
    QV_GUARD_VOID(g_qvPhys, table != nullptr, "ClearFloatPairs48: no table");
    // Counting from 1 with an inclusive end leaves table[0] alone and needs a table of at least 97
    // floats.
    for (int32_t i = 1; i <= 2 * kPhysClearedFloatPairs; ++i) {
        table[i] = 0.0f;
    }
}
