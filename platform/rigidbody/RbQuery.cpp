// Filtering of list children, rays, linear casts, penetrations and closest points.

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>

#include "rigidbody/RigidBodyLocal.h"

namespace {

// The list shape a world object stands on, when it is one.
const RbShape* ListOf(const btCollisionObject* o) {
    const RbWorldObject* owner = RbOwnerOf(o);
    if (!owner) {
        return nullptr;
    }
    // An owner that isn't a body is taken to be a phantom. A box phantom has no shape, so the
    // result is null for it.
    const RbShape* shape = owner->IsBody() ? static_cast<const RbBody*>(owner)->GetShape()
                                           : static_cast<const RbPhantom*>(owner)->GetShape();
    return shape && shape->GetKind() == kRbShapeList ? shape : nullptr;
}

// Height fields answer spheres, not rays or sweeps.
bool IsHeightField(const RbWorldObject* owner) {
    // The owner must not be null, and a body must have a shape, as neither is checked here.
    return owner->IsBody() && static_cast<const RbBody*>(owner)->GetShape()->GetKind() == kRbShapeHeightField;
}

// Compares shape pointers, so a shape used for two children gives the first index. A null list
// gives -1, which lets callers pass the result of ListOf unchecked.
int32_t ChildIndex(const RbShape* list, const btCollisionShape* child) {
    if (!list) {
        return -1;
    }
    const auto* compound = static_cast<const btCompoundShape*>(list->native->shape);
    for (int i = 0; i < compound->getNumChildShapes(); ++i) {
        if (compound->getChildShape(i) == child) {
            return i;
        }
    }
    return -1;
}

uint32_t WordOf(const btCollisionObject* o) {
    const RbWorldObject* owner = RbOwnerOf(o);
    return owner ? owner->GetFilterWord() : 0;
}

// One side's child against the other object, when the child is found in the side's list.
bool ChildAllowed(const RbWorldNative& world, const btCollisionObject* owner, const btCollisionObject* other,
                  const btCollisionShape* child, bool& found) {
    const RbShape* list = ListOf(owner);
    const int32_t index = ChildIndex(list, child);
    found = index >= 0;
    // A shape that isn't in this side's list raises no objection; the other calls in
    // ChildPairCallback cover it.
    if (!found) {
        return true;
    }
    // Uses the filter without a check, so the caller must have made sure that there is one.
    return world.filter->IsChildEnabled(WordOf(other), list->GetChildWord(index), WordOf(owner));
}

// Returning false makes Bullet skip this pair of children before it computes contacts for them.
// Without a complete context or a filter, every pair is let through.
bool ChildPairCallback(const btCollisionShape* first, const btCollisionShape* second) {
    const RbPairContext& context = RbCurrentPair();
    if (!context.world || !context.world->filter || !context.a || !context.b) {
        return true;
    }
    const RbWorldNative& world = *context.world;
    bool found = false;
    // Either shape may be the child; try each side's list for each.
    for (const btCollisionShape* shape : {first, second}) {
        // With a list A holding child c against a plain box b, only c is found, in A's list, and
        // is tested against B's word; the other three lookups find nothing and allow the pair.
        if (!ChildAllowed(world, context.a, context.b, shape, found)) {
            return false;
        }
        if (!ChildAllowed(world, context.b, context.a, shape, found)) {
            return false;
        }
    }
    return true;
}

// The leaf points into root or child, both owned by the caller, so it is valid only as long as
// they are.
void FillCollidables(const btCollisionObjectWrapper* wrap, RbCollidable& root, RbCollidable& child,
                     const RbCollidable*& leaf) {
    const btCollisionObject* o = wrap->getCollisionObject();
    root.owner = RbOwnerOf(o);
    leaf = &root;
    const RbShape* list = ListOf(o);
    // Bullet gives a wrapper an index of -1 when it stands for the whole object. In a list of
    // three, index 2 fills the child and makes it the leaf, while -1 leaves the root as the leaf.
    if (list && wrap->m_index >= 0 && wrap->m_index < list->GetChildCount()) {
        child.owner = root.owner;
        child.parent = &root;
        child.childIndex = wrap->m_index;
        leaf = &child;
    }
}

struct RayCallback : btCollisionWorld::ClosestRayResultCallback {
    RayCallback(const btVector3& from, const btVector3& to, const RbWorldNative& w, uint32_t word)
        : ClosestRayResultCallback(from, to), world(w), rayWord(word) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        const RbWorldObject* owner = RbOwnerOf(o);
        // Rays pass through phantoms. Height fields are refused here because RbWorld::CastRay
        // walks the ones in rayFields itself.
        if (!owner || !owner->IsBody() || IsHeightField(owner)) {
            return false;
        }
        return !world.filter || world.filter->IsRayEnabled(rayWord, owner->GetFilterWord());
    }

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
        int32_t key = -1;
        uint32_t material = 0;
        const RbShape* list = ListOf(r.m_collisionObject);
        const RbWorldObject* owner = RbOwnerOf(r.m_collisionObject);
        if (r.m_localShapeInfo) {
            key = r.m_localShapeInfo->m_triangleIndex;
        }
        // Bullet's compound ray test puts the child index in m_triangleIndex and marks it with a
        // shape part of -1. Any other part means that the index is a triangle's, so it must not be
        // used to look up a child.
        if (list && r.m_localShapeInfo && r.m_localShapeInfo->m_shapePart == -1 && key >= 0 &&
            key < list->GetChildCount()) {
            if (world.filter &&
                !world.filter->IsRayChildEnabled(rayWord, list->GetChildWord(key), owner->GetFilterWord())) {
                // Returning the unchanged fraction without recording the hit lets the ray go on to
                // whatever lies behind the disabled child.
                return m_closestHitFraction;
            }
        } else if (owner && owner->IsBody()) {
            const RbShape* shape = static_cast<const RbBody*>(owner)->GetShape();
            if (shape->GetKind() == kRbShapeMesh) {
                material = shape->GetTriangleMaterial(key);
            }
        }
        // Stored together with each accepted hit. Bullet passes on only hits no farther than the
        // closest so far, so the last values written belong to the nearest one.
        shapeKey = key;
        hitMaterial = material;
        return ClosestRayResultCallback::addSingleResult(r, normalInWorld);
    }

    const RbWorldNative& world;
    uint32_t rayWord;
    int32_t shapeKey = -1;
    uint32_t hitMaterial = 0;
};

struct SweepCallback : btCollisionWorld::ClosestConvexResultCallback {
    SweepCallback(const btVector3& from, const btVector3& to, const RbWorldNative& w, uint32_t word)
        : ClosestConvexResultCallback(from, to), world(w), sweepWord(word) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const RbWorldObject* owner = RbOwnerOf(static_cast<const btCollisionObject*>(proxy->m_clientObject));
        // Sweeps skip phantoms and height fields as rays do, but ask the filter's pair rule
        // instead of its ray rule.
        if (!owner || !owner->IsBody() || IsHeightField(owner)) {
            return false;
        }
        return !world.filter || world.filter->IsPairEnabled(sweepWord, owner->GetFilterWord());
    }
    const RbWorldNative& world;
    uint32_t sweepWord;
};

// Contacts of one object against the world, as the filter allows.
struct ContactCallback : btCollisionWorld::ContactResultCallback {
    ContactCallback(const RbWorldNative& w, const btCollisionObject* o) : world(w), object(o) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const auto* other = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        // Once stop is set, every remaining object is refused, which ends the narrow tests early.
        if (other == object || stop || !RbOwnerOf(other) || !RbPairAllowed(world, object, other)) {
            return false;
        }
        // Bullet asks this just before it tests the pair, so the context is right when
        // ChildPairCallback runs. It is overwritten for each object, which is why the queries save
        // and restore it around contactTest.
        RbCurrentPair() = RbPairContext{&world, object, other};
        return true;
    }
    const RbWorldNative& world;
    const btCollisionObject* object;
    bool stop = false;
};

struct PenetrationCallback : ContactCallback {
    PenetrationCallback(const RbWorldNative& w, const btCollisionObject* o, RbPairCollector& c)
        : ContactCallback(w, o), collector(c) {}
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                             const btCollisionObjectWrapper* w1, int, int) override {
        // Mere touching at distance zero is no penetration here, unlike in the shape phantom's
        // test.
        if (cp.getDistance() >= 0.0f) {
            return 0;
        }
        // Bullet may pass the two sides in either order, so the queried object is found by its
        // pointer.
        const btCollisionObjectWrapper* mine = w0->getCollisionObject() == object ? w0 : w1;
        const btCollisionObjectWrapper* theirs = mine == w0 ? w1 : w0;
        // A pair often yields several contact points. Keying on the other object and its child
        // index reports it once: four points against child 2 make one AddPair call.
        const std::pair<const btCollisionObject*, int> key{theirs->getCollisionObject(), theirs->m_index};
        for (const auto& seen : reported) {
            if (seen == key) {
                return 0;
            }
        }
        reported.push_back(key);
        RbCollidable rootA, childA, rootB, childB;
        const RbCollidable *leafA, *leafB;
        FillCollidables(mine, rootA, childA, leafA);
        FillCollidables(theirs, rootB, childB, leafB);
        // The collidables live on this stack frame, so a collector must not keep pointers to them
        // after the call.
        collector.AddPair(*leafA, *leafB);
        return 0;
    }
    RbPairCollector& collector;
    std::vector<std::pair<const btCollisionObject*, int>> reported;
};

struct ClosestCallback : ContactCallback {
    ClosestCallback(const RbWorldNative& w, const btCollisionObject* o, RbPointCollector& c)
        : ContactCallback(w, o), collector(c) {}
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int,
                             const btCollisionObjectWrapper* w1, int, int) override {
        // The limit is read again for every point, so a collector that lowers it in AddHit narrows
        // what is accepted from then on.
        if (stop || cp.getDistance() > collector.earlyOutDistance) {
            return 0;
        }
        const bool mineFirst = w0->getCollisionObject() == object;
        const btCollisionObjectWrapper* mine = mineFirst ? w0 : w1;
        const btCollisionObjectWrapper* theirs = mineFirst ? w1 : w0;
        RbCollidable rootA, childA, rootB, childB;
        const RbCollidable *leafA, *leafB;
        FillCollidables(mine, rootA, childA, leafA);
        FillCollidables(theirs, rootB, childB, leafB);
        RbPointCollector::Hit hit;
        hit.first = leafA;
        hit.second = leafB;
        // The position is taken on the surface of the world's object, whichever side Bullet put it
        // on.
        const btVector3 pos = mineFirst ? cp.getPositionWorldOnB() : cp.getPositionWorldOnA();
        // Bullet's normal points from B to A; ours points from the world's side to the queried one.
        const btVector3 normal = mineFirst ? cp.m_normalWorldOnB : -cp.m_normalWorldOnB;
        hit.point.position[0] = pos.x();
        hit.point.position[1] = pos.y();
        hit.point.position[2] = pos.z();
        hit.point.normal[0] = normal.x();
        hit.point.normal[1] = normal.y();
        hit.point.normal[2] = normal.z();
        // The fourth component carries the signed distance, negative when the two overlap.
        hit.point.normal[3] = cp.getDistance();
        collector.AddHit(hit);
        // With a limit of 0.5 the search runs on after a hit unless the collector lowers it; at
        // zero or below, the first hit ends it.
        stop = collector.earlyOutDistance <= 0.0f;
        return 0;
    }
    RbPointCollector& collector;
};

// The nearest hit of a ray on one object, with the triangle it hit.
struct SingleRayCallback : btCollisionWorld::RayResultCallback {
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override {
        if (r.m_hitFraction > m_closestHitFraction) {
            return m_closestHitFraction;
        }
        m_closestHitFraction = r.m_hitFraction;
        m_collisionObject = r.m_collisionObject;
        triangle = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        // Some shapes report the normal in their own frame; it is then turned by the object's
        // rotation only, as a direction has no position.
        normal = normalInWorld ? r.m_hitNormalLocal
                               : m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        return r.m_hitFraction;
    }
    btVector3 normal{0, 1, 0};
    int32_t triangle = -1;
};

}  // namespace

// These are Bullet globals, so one installation serves every world in the process, covering a
// compound against a single shape and against another compound.
void RbInstallChildFilter() {
    gCompoundChildShapePairCallback = ChildPairCallback;
    gCompoundCompoundChildShapePairCallback = ChildPairCallback;
}

bool RbWorld::CastRay(const RbVec3& from, const RbVec3& to, uint32_t rayWord, RbRayHit& hit) const {
    RayCallback callback(RbToBt(from), RbToBt(to), *native, rayWord);
    native->world->rayTest(callback.m_rayFromWorld, callback.m_rayToWorld, callback);
    // Height fields with a surface of their own walk their grid in their frame.
    const RbBody* fieldBody = nullptr;
    // Starts from Bullet's own hit, so a field must be strictly nearer to replace it. With Bullet
    // at 0.6 and fields at 0.5 and 0.4, the one at 0.4 wins; on a tie Bullet's hit stays.
    float fieldFraction = callback.hasHit() ? callback.m_closestHitFraction : 1.0f;
    btVector3 fieldNormal(0, 1, 0);
    for (const RbBody* body : native->rayFields) {
        if (native->filter && !native->filter->IsRayEnabled(rayWord, body->GetFilterWord())) {
            continue;
        }
        const btTransform t = RbMatrixToBt(body->GetTransform());
        // Both ends of the ray move into the field's frame. This keeps the fractions along it
        // unchanged, so they compare directly with those from the world.
        const btTransform inverse = t.inverse();
        float fraction = 1.0f;
        RbVec3 normal;
        if (body->GetShape()->GetHeightField()->CastRay(RbFromBt(inverse * RbToBt(from)), RbFromBt(inverse * RbToBt(to)),
                                                        fraction, normal) &&
            fraction < fieldFraction) {
            fieldFraction = fraction;
            fieldBody = body;
            fieldNormal = t.getBasis() * RbToBt(normal);
        }
    }
    // Set only when a field beat every other hit, so it takes precedence over Bullet's result.
    if (fieldBody) {
        hit.fraction = fieldFraction;
        hit.position = RbFromBt(RbToBt(from).lerp(RbToBt(to), fieldFraction));
        hit.normal = RbFromBt(fieldNormal);
        hit.object = const_cast<RbBody*>(fieldBody);
        hit.shapeKey = -1;
        hit.material = 0;
        return true;
    }
    if (!callback.hasHit()) {
        // A miss leaves hit untouched, so callers must check the result before reading it.
        return false;
    }
    hit.fraction = callback.m_closestHitFraction;
    hit.position = RbFromBt(callback.m_hitPointWorld);
    hit.normal = RbFromBt(callback.m_hitNormalWorld);
    hit.object = RbOwnerOf(callback.m_collisionObject);
    hit.shapeKey = callback.shapeKey;
    hit.material = callback.hitMaterial;
    return true;
}

// Tests this body alone and asks no filter. A height field is refused, since Bullet's ray test
// isn't used for its surface.
bool RbBody::CastRay(const RbVec3& from, const RbVec3& to, RbRayHit& hit) const {
    const RbShape* shape = GetShape();
    const btCollisionObject* object = RbNativeObject(this);
    if (!shape || !object || shape->GetKind() == kRbShapeHeightField) {
        return false;
    }
    const btTransform start(btQuaternion::getIdentity(), RbToBt(from));
    const btTransform end(btQuaternion::getIdentity(), RbToBt(to));
    SingleRayCallback single;
    btCollisionWorld::rayTestSingle(start, end, const_cast<btCollisionObject*>(object), object->getCollisionShape(),
                                    object->getWorldTransform(), single);
    if (!single.hasHit()) {
        return false;
    }
    hit.fraction = single.m_closestHitFraction;
    hit.position = RbFromBt(start.getOrigin().lerp(end.getOrigin(), single.m_closestHitFraction));
    hit.normal = RbFromBt(single.normal);
    hit.object = const_cast<RbBody*>(this);
    hit.shapeKey = single.triangle;
    // The triangle is -1 when Bullet gave no shape information, so it is checked before the
    // material lookup; anything but a mesh gets material 0.
    hit.material = shape->GetKind() == kRbShapeMesh && single.triangle >= 0 ? shape->GetTriangleMaterial(single.triangle) : 0;
    return true;
}

bool RbWorld::CastLinear(RbShape* shape, const RbMatrix& from, const RbVec3& to, uint32_t word, RbRayHit& hit) const {
    // The cast to btConvexShape below is valid only for convex shapes, so others must be turned
    // away first.
    if (!RbShapeIsConvex(shape)) {
        RB_ERROR("RbWorld::CastLinear: the shape is not convex");
        return false;
    }
    const btTransform start = RbMatrixToBt(from);
    btTransform end = start;
    // Only the origin changes, so the shape keeps its orientation along the sweep; to is a world
    // position, not an offset.
    end.setOrigin(RbToBt(to));
    SweepCallback callback(start.getOrigin(), end.getOrigin(), *native, word);
    native->world->convexSweepTest(static_cast<const btConvexShape*>(shape->native->shape), start, end, callback);
    if (!callback.hasHit()) {
        return false;
    }
    hit.fraction = callback.m_closestHitFraction;
    // This is the contact point, not where the shape stops. That follows from the fraction: a
    // sweep from x = 0 to x = 10 with fraction 0.25 has the shape's origin at 2.5.
    hit.position = RbFromBt(callback.m_hitPointWorld);
    hit.normal = RbFromBt(callback.m_hitNormalWorld);
    hit.object = RbOwnerOf(callback.m_hitCollisionObject);
    hit.shapeKey = -1;
    hit.material = 0;
    return true;
}

void RbWorld::GetPenetrations(RbWorldObject* object, RbPairCollector& collector) const {
    btCollisionObject* o = RbNativeObject(object);
    if (!o || object->world != this) {
        RB_ERROR("RbWorld::GetPenetrations: the object is not in this world");
        return;
    }
    // The callback overwrites the shared context for each candidate, so the previous one is kept
    // here and restored after the test.
    const RbPairContext saved = RbCurrentPair();
    PenetrationCallback callback(*native, o, collector);
    native->world->contactTest(o, callback);
    RbCurrentPair() = saved;
}

void RbWorld::GetClosestPoints(RbWorldObject* object, float maxDistance, RbPointCollector& collector) const {
    btCollisionObject* o = RbNativeObject(object);
    if (!o || object->world != this) {
        RB_ERROR("RbWorld::GetClosestPoints: the object is not in this world");
        return;
    }
    const RbPairContext saved = RbCurrentPair();
    // Replaces any limit left in the collector by an earlier query, so the same collector can be
    // used again.
    collector.earlyOutDistance = maxDistance;
    ClosestCallback callback(*native, o, collector);
    // Bullet's default threshold is zero; raising it makes the narrow tests report points that are
    // still apart, up to this distance.
    callback.m_closestDistanceThreshold = maxDistance;
    native->world->contactTest(o, callback);
    RbCurrentPair() = saved;
}
