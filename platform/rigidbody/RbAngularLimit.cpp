// An angular limit of one body against the world: the body keeps its turn about chosen axes of a
// world frame within limits and moves freely otherwise. Its frames are rebuilt as the body turns.

#include <BulletDynamics/ConstraintSolver/btGeneric6DofSpring2Constraint.h>

#include "rigidbody/RigidBodyLocal.h"

namespace {

// The body's frame in the solver's terms: about its centre of mass.
btTransform BodyFrame(const RbConstraintDesc& d) { return d.bodyA->native->centreInverse * RbMatrixToBt(d.frameA); }

btTransform WorldFrame(const RbConstraintDesc& d) { return RbMatrixToBt(d.frameB); }

}  // namespace

btTypedConstraint* RbBuildAngularLimit(const RbConstraintDesc& d) {
    // The world is the solver's first side; the middle turn of the order (z) is the one kept near 0.
    auto* limit = new btGeneric6DofSpring2Constraint(*d.bodyA->native->body, BodyFrame(d), RO_XZY);
    limit->setFrames(WorldFrame(d), BodyFrame(d));
    limit->setLinearLowerLimit(btVector3(1, 1, 1));
    limit->setLinearUpperLimit(btVector3(0, 0, 0));
    limit->setAngularLowerLimit(RbToBt(d.angularLower));
    limit->setAngularUpperLimit(RbToBt(d.angularUpper));
    return limit;
}

void RbSetAngularLimitFrames(RbConstraintNative& native) {
    auto* limit = static_cast<btGeneric6DofSpring2Constraint*>(native.constraint.get());
    limit->setFrames(WorldFrame(native.desc), BodyFrame(native.desc));
}
