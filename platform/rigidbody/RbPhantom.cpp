// Phantoms: a box of bounds or a placed shape that reports what overlaps it, through the world's
// filter and the phantom's own overlap filter.

#include "rigidbody/RigidBodyLocal.h"

namespace {

// Counts the points of one shape-phantom test that touch or penetrate.
struct TouchCallback : btCollisionWorld::ContactResultCallback {
    bool touched = false;
    // A distance of exactly zero counts as touching, while a point reported with a gap does not.
    // Once set, the flag stays set for the rest of the test.
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int,
                             const btCollisionObjectWrapper*, int, int) override {
        if (cp.getDistance() <= 0.0f) {
            touched = true;
        }
        return 0;
    }
};

}  // namespace

RbPhantom* RbPhantom::CreateAabb(const RbVec3& min, const RbVec3& max, uint32_t filterWord) {
    // Written as a negated "all in order" test so that a NaN, which fails every comparison, is
    // refused too. Equal minimum and maximum pass and give a flat box.
    if (!(min.x <= max.x && min.y <= max.y && min.z <= max.z)) {
        RB_ERROR("RbPhantom::CreateAabb: minimum above maximum");
        return nullptr;
    }
    RbPhantom* phantom = new RbPhantom();
    phantom->native = new RbPhantomNative();
    phantom->filterWord = filterWord;
    phantom->native->ghost = std::make_unique<btPairCachingGhostObject>();
    // The cast to the base must come before the pointer becomes void*, since it has to be read
    // back as the same type it was stored as.
    phantom->native->ghost->setUserPointer(static_cast<RbWorldObject*>(phantom));
    // Overlap pairs are still gathered, but the solver pushes nothing away from the phantom.
    phantom->native->ghost->setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE);
    phantom->SetAabb(min, max);
    return phantom;
}

RbPhantom* RbPhantom::CreateShape(RbShape* shape, const RbMatrix& transform, uint32_t filterWord) {
    if (!shape) {
        RB_ERROR("RbPhantom::CreateShape: no shape");
        return nullptr;
    }
    RbPhantom* phantom = new RbPhantom();
    phantom->native = new RbPhantomNative();
    phantom->filterWord = filterWord;
    phantom->native->shape = shape;
    // The ghost uses the shape's own Bullet shape, so the phantom holds a reference until its
    // destructor gives it back.
    shape->AddReference();
    auto& ghost = phantom->native->ghost;
    ghost = std::make_unique<btPairCachingGhostObject>();
    ghost->setUserPointer(static_cast<RbWorldObject*>(phantom));
    ghost->setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE);
    ghost->setCollisionShape(shape->native->shape);
    ghost->setWorldTransform(RbMatrixToBt(transform));
    return phantom;
}

RbPhantom::~RbPhantom() {
    if (native->shape) {
        native->shape->RemoveReference();
    }
    delete native;
}

bool RbPhantom::IsShapePhantom() const { return native->shape != nullptr; }
RbShape* RbPhantom::GetShape() const { return native->shape; }

// A box phantom returns the bounds exactly as they were set, with no rounding through centre and
// half extents; a shape phantom works them out from its shape and current transform.
void RbPhantom::GetAabb(RbVec3& min, RbVec3& max) const {
    if (!native->shape) {
        min = native->min;
        max = native->max;
        return;
    }
    btVector3 lo, hi;
    native->ghost->getCollisionShape()->getAabb(native->ghost->getWorldTransform(), lo, hi);
    min = RbFromBt(lo);
    max = RbFromBt(hi);
}

// Has no effect on a shape phantom, whose bounds follow from its shape.
void RbPhantom::SetAabb(const RbVec3& min, const RbVec3& max) {
    if (native->shape) {
        return;
    }
    native->min = min;
    native->max = max;
    const btVector3 lo = RbToBt(min), hi = RbToBt(max);
    // Bounds (1, 0, 0) to (3, 4, 6) give half extents (1, 2, 3) and a ghost placed at the centre
    // (2, 2, 3).
    const btVector3 half = (hi - lo) * 0.5f;
    // This assignment frees the previous box while the ghost still points at it, so
    // setCollisionShape must follow before anything reads the ghost's shape.
    native->box = std::make_unique<btBoxShape>(half);
    native->box->setMargin(0.0f);
    native->ghost->setCollisionShape(native->box.get());
    native->ghost->setWorldTransform(btTransform(btQuaternion::getIdentity(), (lo + hi) * 0.5f));
    if (world) {
        world->UpdateFilter(this);
    }
}

RbMatrix RbPhantom::GetTransform() const { return RbMatrixFromBt(native->ghost->getWorldTransform()); }

void RbPhantom::SetTransform(const RbMatrix& transform) {
    native->ghost->setWorldTransform(RbMatrixToBt(transform));
    if (world) {
        // Moving the ghost alone leaves its broadphase bounds at the old place; this refreshes
        // them at once instead of at the next step.
        world->native->world->updateSingleAabb(native->ghost.get());
    }
}

// Counts raw broadphase pairs before the tests in GetOverlaps, so it is an upper bound on what
// that returns.
int32_t RbPhantom::GetPairCount() const { return world ? native->ghost->getNumOverlappingObjects() : 0; }

// A null out only counts, but capacity still limits the count: five overlaps with a capacity of 3
// return 3, so a full result may mean there are more.
int32_t RbPhantom::GetOverlaps(RbWorldObject** out, int32_t capacity) const {
    if (!world) {
        return 0;
    }
    // The broadphase pairs a new or moved object as soon as its bounds change (the phantom's own moves
    // update its bounds at once), but drops a pair whose bounds parted only a few at a time over its
    // passes: the bounds are compared here, so that no pass of the whole broadphase runs per phantom.
    btDiscreteDynamicsWorld& w = *world->native->world;
    const btBroadphaseProxy* self = native->ghost->getBroadphaseHandle();
    int32_t count = 0;
    const int n = native->ghost->getNumOverlappingObjects();
    for (int i = 0; self && i < n && count < capacity; ++i) {
        const btCollisionObject* other = native->ghost->getOverlappingObject(i);
        RbWorldObject* owner = RbOwnerOf(other);
        const btBroadphaseProxy* proxy = other->getBroadphaseHandle();
        if (!owner || !proxy ||
            !TestAabbAgainstAabb2(self->m_aabbMin, self->m_aabbMax, proxy->m_aabbMin, proxy->m_aabbMax)) {
            continue;
        }
        // For a box phantom the bounds test above is the whole answer; a shape phantom also needs
        // a real contact.
        if (native->shape) {
            TouchCallback touch;
            RbPairContext saved = RbCurrentPair();
            // ChildPairCallback receives only two shapes and takes the world and objects from this
            // shared context. The old value is put back afterwards so that an outer query keeps
            // its own pair.
            RbCurrentPair() = RbPairContext{world->native, native->ghost.get(), other};
            w.contactPairTest(native->ghost.get(), const_cast<btCollisionObject*>(other), touch);
            RbCurrentPair() = saved;
            if (!touch.touched) {
                continue;
            }
        }
        // Asked last, so the phantom's filter sees only objects that have passed the geometric
        // tests.
        if (overlapFilter && !overlapFilter->AcceptOverlap(*this, *owner)) {
            continue;
        }
        if (out) {
            out[count] = owner;
        }
        ++count;
    }
    return count;
}
