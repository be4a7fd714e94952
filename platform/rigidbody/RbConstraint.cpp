// Constraints between two bodies: ball-and-socket, hinge and fixed, optionally breakable; and an
// angular limit of one body against the world (RbAngularLimit.cpp).

#include <limits>

#include "rigidbody/RigidBodyLocal.h"

namespace {

// Pivots are given in the body's frame; Bullet's bodies sit at their centre of mass.
btVector3 PivotInCentre(const RbBody* body, const RbVec3& pivot) {
    // With the centre of mass at (0, 1, 0) and unturned axes, a pivot at (0, 3, 0) becomes (0, 2,
    // 0).
    return body->native->centreInverse * RbToBt(pivot);
}

// Makes the Bullet constraint for a description already checked by Create, or returns null for an
// unknown type. The angular limit is split off first because it has no second body to read.
btTypedConstraint* Build(const RbConstraintDesc& d) {
    if (d.type == kRbConstraintAngularLimit) {
        return RbBuildAngularLimit(d);
    }
    btRigidBody& a = *d.bodyA->native->body;
    btRigidBody& b = *d.bodyB->native->body;
    const btVector3 pa = PivotInCentre(d.bodyA, d.pivotA);
    const btVector3 pb = PivotInCentre(d.bodyB, d.pivotB);
    switch (d.type) {
        case kRbConstraintBallSocket:
            return new btPoint2PointConstraint(a, b, pa, pb);
        case kRbConstraintHinge:
            return new btHingeConstraint(a, b, pa, pb, RbToBt(d.axisA), RbToBt(d.axisB));
        case kRbConstraintFixed: {
            const btTransform frameA(btQuaternion::getIdentity(), pa);
            // Worked out from where the bodies stand now, so that both frames meet and the
            // constraint holds the present pose. With A at x = 0, B at x = 2 and the pivot at 1 in
            // A, it lies at -1 in B. The description's pivotB plays no part.
            const btTransform frameB = b.getWorldTransform().inverse() * a.getWorldTransform() * frameA;
            return new btFixedConstraint(a, b, frameA, frameB);
        }
        default:
            return nullptr;
    }
}

}  // namespace

// An angular limit takes bodyA alone, the other types two different bodies. Build comes before the
// wrapper is made, so an unknown type leaves nothing behind.
RbConstraint* RbConstraint::Create(const RbConstraintDesc& desc) {
    if (desc.type == kRbConstraintAngularLimit) {
        if (!desc.bodyA || desc.bodyB) {
            RB_ERROR("RbConstraint::Create: an angular limit needs one body");
            return nullptr;
        }
    } else if (!desc.bodyA || !desc.bodyB || desc.bodyA == desc.bodyB) {
        RB_ERROR("RbConstraint::Create: needs two different bodies");
        return nullptr;
    }
    btTypedConstraint* built = Build(desc);
    if (!built) {
        RB_ERROR("RbConstraint::Create: unknown constraint type %d", desc.type);
        return nullptr;
    }
    RbConstraint* constraint = new RbConstraint();
    constraint->native = new RbConstraintNative();
    constraint->native->constraint.reset(built);
    constraint->native->desc = desc;
    built->setUserConstraintPtr(constraint);
    // The Bullet constraint refers to the bodies' Bullet objects, so the bodies are held for as
    // long as it exists.
    desc.bodyA->AddReference();
    if (desc.bodyB) {
        desc.bodyB->AddReference();
    }
    // Comes after the description is stored, because the breakable flag is read from there.
    constraint->SetBreakThreshold(desc.breakThreshold);
    return constraint;
}

RbConstraint::~RbConstraint() {
    // Goes first: releasing a body may destroy the Bullet object this constraint refers to.
    native->constraint.reset();
    native->desc.bodyA->RemoveReference();
    if (native->desc.bodyB) {
        native->desc.bodyB->RemoveReference();
    }
    delete native;
}

// Builds the same constraint for other bodies, which must suit the type as in Create. A fixed one
// takes its frames from the new bodies' present poses. The broken state and the break listener are
// not carried over.
RbConstraint* RbConstraint::CloneFor(RbBody* bodyA, RbBody* bodyB) const {
    RbConstraintDesc desc = native->desc;
    desc.bodyA = bodyA;
    desc.bodyB = bodyB;
    RbConstraint* copy = Create(desc);
    if (copy) {
        for (int32_t i = 0; i < GetPropertyCount(); ++i) {
            uint32_t key;
            uint64_t value;
            GetPropertyAt(i, key, value);
            copy->SetProperty(key, value);
        }
    }
    return copy;
}

RbConstraintDesc RbConstraint::GetDesc() const { return native->desc; }
RbBody* RbConstraint::GetBodyA() const { return native->desc.bodyA; }
RbBody* RbConstraint::GetBodyB() const { return native->desc.bodyB; }
bool RbConstraint::IsBreakable() const { return (native->desc.flags & kRbConstraintBreakable) != 0; }
// Bullet disables a constraint that exceeds its threshold, so the enabled flag is the record of a
// break.
bool RbConstraint::IsBroken() const { return !native->constraint->isEnabled(); }

// A break made through this call counts as already reported, so RbReportBrokenConstraints does not
// tell the listener of it.
void RbConstraint::SetBroken(bool broken) {
    native->constraint->setEnabled(!broken);
    native->reportedBroken = broken;  // a re-armed constraint is told of its next break
}

float RbConstraint::GetBreakThreshold() const { return native->desc.breakThreshold; }

void RbConstraint::SetBreakThreshold(float threshold) {
    native->desc.breakThreshold = threshold;
    // Without the breakable flag, or with a threshold of 0 or less, Bullet gets the largest float
    // as its limit. The description still keeps the number given.
    const bool breaks = IsBreakable() && threshold > 0.0f;
    native->constraint->setBreakingImpulseThreshold(breaks ? threshold : std::numeric_limits<float>::max());
}

void RbConstraint::SetFrames(const RbMatrix& frameA, const RbMatrix& frameB) {
    if (native->desc.type != kRbConstraintAngularLimit) {
        return;
    }
    // Stored first, since RbSetAngularLimitFrames reads both frames from the description.
    native->desc.frameA = frameA;
    native->desc.frameB = frameB;
    RbSetAngularLimitFrames(*native);
}
