// The world: creation, stepping, membership, the installed filter and the broad-phase shift.

#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>

#include <algorithm>
#include <cmath>

#include "rigidbody/RigidBodyLocal.h"

namespace {

// The ghosts' own pair lists, kept as the broadphase pairs and unpairs them; a phantom's pair
// listener hears of each change of its list.
class GhostPairs : public btGhostPairCallback {
public:
    btBroadphasePair* addOverlappingPair(btBroadphaseProxy* a, btBroadphaseProxy* b) override {
        const int before[2] = {PairsOf(a), PairsOf(b)};
        btGhostPairCallback::addOverlappingPair(a, b);
        Tell(a, b, before[0], true);
        Tell(b, a, before[1], true);
        return nullptr;
    }
    void* removeOverlappingPair(btBroadphaseProxy* a, btBroadphaseProxy* b, btDispatcher* dispatcher) override {
        const int before[2] = {PairsOf(a), PairsOf(b)};
        btGhostPairCallback::removeOverlappingPair(a, b, dispatcher);
        Tell(a, b, before[0], false);
        Tell(b, a, before[1], false);
        return nullptr;
    }

private:
    static btGhostObject* GhostOf(btBroadphaseProxy* proxy) {
        return btGhostObject::upcast(static_cast<btCollisionObject*>(proxy->m_clientObject));
    }
    static int PairsOf(btBroadphaseProxy* proxy) {
        const btGhostObject* ghost = GhostOf(proxy);
        return ghost ? ghost->getNumOverlappingObjects() : 0;
    }
    // Only a change of the ghost's list is told: the broadphase may report a pair it already has.
    static void Tell(btBroadphaseProxy* ghostProxy, btBroadphaseProxy* otherProxy, int before, bool added) {
        btGhostObject* ghost = GhostOf(ghostProxy);
        if (!ghost || ghost->getNumOverlappingObjects() == before) {
            return;
        }
        auto* phantom = static_cast<RbPhantom*>(RbOwnerOf(ghost));
        RbWorldObject* other = RbOwnerOf(static_cast<btCollisionObject*>(otherProxy->m_clientObject));
        RbPhantomPairListener* listener = phantom ? phantom->GetPairListener() : nullptr;
        if (!listener || !other) {
            return;
        }
        if (added) {
            listener->PairAdded(*phantom, *other);
        } else {
            listener->PairRemoved(*phantom, *other);
        }
    }
};

bool IsMovingBody(const btCollisionObject* o) {
    const RbWorldObject* owner = RbOwnerOf(o);
    return !owner || !owner->IsBody() || !o->isStaticOrKinematicObject();
}

// A phantom whose overlap filter lets it see the other object past the world's filter.
bool PhantomSeesPast(const btCollisionObject* phantom, const btCollisionObject* other) {
    const RbWorldObject* owner = RbOwnerOf(phantom);
    const RbWorldObject* seen = RbOwnerOf(other);
    if (!owner || owner->IsBody() || !seen) {
        return false;
    }
    const auto* p = static_cast<const RbPhantom*>(owner);
    return p->GetOverlapFilter() && p->GetOverlapFilter()->SeesPastWorldFilter(*p, *seen);
}

// Asks the installed filter about every new broad-phase pair.
// A phantom that looks for moving bodies only has nothing to say to a fixed body or another phantom.
bool LooksPast(const btCollisionObject* phantom, const btCollisionObject* other) {
    const RbWorldObject* owner = RbOwnerOf(phantom);
    if (!owner || owner->IsBody() || !static_cast<const RbPhantom*>(owner)->IsMovingBodiesOnly()) {
        return false;
    }
    const RbWorldObject* seen = RbOwnerOf(other);
    return !seen || !seen->IsBody() || other->isStaticObject();
}

struct PairFilter : btOverlapFilterCallback {
    explicit PairFilter(const RbWorldNative* w) : world(w) {}
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
        const auto* a = static_cast<const btCollisionObject*>(p0->m_clientObject);
        const auto* b = static_cast<const btCollisionObject*>(p1->m_clientObject);
        // Two bodies that never move have nothing to say to each other.
        if (!IsMovingBody(a) && !IsMovingBody(b)) {
            return false;
        }
        if (LooksPast(a, b) || LooksPast(b, a)) {
            return false;
        }
        return RbPairAllowed(*world, a, b) || PhantomSeesPast(a, b) || PhantomSeesPast(b, a);
    }
    const RbWorldNative* world;
};

// Phantoms take no part in the narrow phase of a step; other pairs are collided with their context.
void NearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info) {
    const auto* a = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
    const auto* b = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
    const RbWorldObject* ownerA = RbOwnerOf(a);
    const RbWorldObject* ownerB = RbOwnerOf(b);
    if ((ownerA && !ownerA->IsBody()) || (ownerB && !ownerB->IsBody())) {
        return;
    }
    RbPairContext& context = RbCurrentPair();
    const RbPairContext saved = context;
    context.a = a;
    context.b = b;
    btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
    context = saved;
}

template <typename T>
bool Erase(std::vector<T*>& list, T* item) {
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end()) {
        return false;
    }
    list.erase(it);
    return true;
}

}  // namespace

namespace {

// The contact pass runs between the collision detection and the solver, so that what listeners
// change of the points is what the solver sees.
class RbDynamicsWorld : public btDiscreteDynamicsWorld {
public:
    RbDynamicsWorld(RbWorldNative& owner, btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                    btConstraintSolver* solver, btCollisionConfiguration* configuration)
        : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration), owner(owner) {}

    // Caps the speeds of the bodies that move (the world's list of them: the fixed ones, most of a
    // world, are not visited).
    void CapSpeeds() {
        for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
            btRigidBody& rb = *m_nonStaticRigidBodies[i];
            const RbWorldObject* owner = RbOwnerOf(&rb);
            if (rb.isStaticOrKinematicObject() || !owner || !owner->IsBody()) {
                continue;
            }
            const RbBodyDesc& desc = static_cast<const RbBody*>(owner)->native->desc;
            const btScalar linear = rb.getLinearVelocity().length();
            if (desc.maxLinearSpeed > 0.0f && linear > desc.maxLinearSpeed) {
                rb.setLinearVelocity(rb.getLinearVelocity() * (desc.maxLinearSpeed / linear));
            }
            const btScalar angular = rb.getAngularVelocity().length();
            if (desc.maxAngularSpeed > 0.0f && angular > desc.maxAngularSpeed) {
                rb.setAngularVelocity(rb.getAngularVelocity() * (desc.maxAngularSpeed / angular));
            }
        }
    }

protected:
    void solveConstraints(btContactSolverInfo& info) override {
        RbProcessContacts(owner);
        RbBreakStruckLinks(owner);
        btDiscreteDynamicsWorld::solveConstraints(info);
        RbRestorePassedOver(owner);
    }

private:
    RbWorldNative& owner;
};

// Caps speeds before every sub-step.
void PreTick(btDynamicsWorld* world, btScalar) { static_cast<RbDynamicsWorld*>(world)->CapSpeeds(); }

// A fixed body joins the broadphase alone, with the group and mask the world gives fixed objects, and
// not the world's collision objects: the loops of a step over those (bounds, islands, activation and
// kinematic states) never visit it, so that the fixed ground of a whole island costs the step of a car
// nothing until the car comes near it. It keeps no island: contacts with it go to the island of the
// body that touches it. Any other body joins the world's objects.
void JoinWorld(RbWorldNative& n, RbBody& body) {
    btRigidBody* rb = body.native->body.get();
    body.native->bare = rb->isStaticObject() && rb->getCollisionShape() != nullptr;
    if (!body.native->bare) {
        n.world->addRigidBody(rb);
        return;
    }
    rb->setActivationState(ISLAND_SLEEPING);
    rb->setIslandTag(-1);
    rb->setCompanionId(-2);  // as a step marks the fixed objects it visits
    btVector3 lo, hi;
    rb->getCollisionShape()->getAabb(rb->getWorldTransform(), lo, hi);
    rb->setBroadphaseHandle(n.broadphase->createProxy(
        lo, hi, rb->getCollisionShape()->getShapeType(), rb, btBroadphaseProxy::StaticFilter,
        btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter, n.dispatcher.get()));
}

void LeaveWorld(RbWorldNative& n, RbBody& body) {
    btRigidBody* rb = body.native->body.get();
    if (!body.native->bare) {
        n.world->removeRigidBody(rb);
        return;
    }
    if (btBroadphaseProxy* proxy = rb->getBroadphaseHandle()) {
        n.broadphase->getOverlappingPairCache()->cleanProxyFromPairs(proxy, n.dispatcher.get());
        n.broadphase->destroyProxy(proxy, n.dispatcher.get());
        rb->setBroadphaseHandle(nullptr);
    }
    body.native->bare = false;
}

void MoveBy(btCollisionObject* o, const btVector3& delta) {
    btTransform t = o->getWorldTransform();
    t.setOrigin(t.getOrigin() + delta);
    o->setWorldTransform(t);
    o->setInterpolationWorldTransform(t);
}

}  // namespace

RbPairContext& RbCurrentPair() {
    thread_local RbPairContext context;
    return context;
}

bool RbPairAllowed(const RbWorldNative& world, const btCollisionObject* a, const btCollisionObject* b) {
    const RbWorldObject* ownerA = RbOwnerOf(a);
    const RbWorldObject* ownerB = RbOwnerOf(b);
    if (!world.filter || !ownerA || !ownerB) {
        return true;
    }
    return world.filter->IsPairEnabled(ownerA->GetFilterWord(), ownerB->GetFilterWord());
}

RbWorld* RbWorld::Create(const RbWorldDesc& desc) {
    if (!(desc.boundsMin.x < desc.boundsMax.x && desc.boundsMin.y < desc.boundsMax.y &&
          desc.boundsMin.z < desc.boundsMax.z)) {
        RB_ERROR("RbWorld::Create: empty bounds");
        return nullptr;
    }
    RbInstallChildFilter();
    gContactAddedCallback = RbContactAddedCallback;
    RbWorld* world = new RbWorld();
    world->native = new RbWorldNative();
    RbWorldNative& n = *world->native;
    n.desc = desc;
    n.dispatcher = std::make_unique<btCollisionDispatcher>(&n.configuration);
    n.dispatcher->setNearCallback(NearCallback);
    n.broadphase = std::make_unique<RbBroadphase>();
    n.pairFilter = std::make_unique<PairFilter>(&n);
    n.ghostPairs = std::make_unique<GhostPairs>();
    n.broadphase->getOverlappingPairCache()->setOverlapFilterCallback(n.pairFilter.get());
    n.broadphase->getOverlappingPairCache()->setInternalGhostPairCallback(n.ghostPairs.get());
    n.world = std::make_unique<RbDynamicsWorld>(n, n.dispatcher.get(), n.broadphase.get(), &n.solver, &n.configuration);
    n.world->setGravity(RbToBt(desc.gravity));
    n.world->setInternalTickCallback(PreTick, &n, true);
    // A step refreshes the bounds of the objects that are awake only. Bodies that never move sleep from
    // the moment they join, so the broad phase moves them into its tree of fixed objects, which it never
    // collides with itself; refreshing their bounds every step would bring them all back into the tree
    // of moving objects and test each against the others at every step.
    n.world->setForceUpdateAllAabbs(false);
    return world;
}

void RbWorld::Destroy(RbWorld* world) { delete world; }

RbWorld::~RbWorld() {
    while (!native->constraints.empty()) {
        RemoveConstraint(native->constraints.back());
    }
    while (!native->phantoms.empty()) {
        RemovePhantom(native->phantoms.back());
    }
    while (!native->bodies.empty()) {
        RemoveBody(native->bodies.back());
    }
    SetCollisionFilter(nullptr);
    native->world.reset();
    delete native;
}

RbVec3 RbWorld::GetGravity() const { return RbFromBt(native->world->getGravity()); }

void RbWorld::GetBounds(RbVec3& min, RbVec3& max) const {
    min = native->desc.boundsMin;
    max = native->desc.boundsMax;
}

void RbWorld::Step(float seconds) {
    if (!(seconds > 0.0f) || !std::isfinite(seconds)) {
        RB_ERROR("RbWorld::Step: %g seconds", seconds);
        return;
    }
    RbCurrentPair().world = native;
    native->world->stepSimulation(seconds, 0);
    RbReportBrokenConstraints(*native);
    // Broken constraints that ask for it leave the world.
    std::vector<RbConstraint*> broken;
    for (RbConstraint* c : native->constraints) {
        if (c->IsBroken() && (c->native->desc.flags & kRbConstraintRemoveWhenBroken)) {
            broken.push_back(c);
        }
    }
    for (RbConstraint* c : broken) {
        RemoveConstraint(c);
    }
    if (!native->contactListener) {
        return;
    }
    const int manifolds = native->dispatcher->getNumManifolds();
    for (int i = 0; i < manifolds; ++i) {
        btPersistentManifold* m = native->dispatcher->getManifoldByIndexInternal(i);
        RbWorldObject* a = RbOwnerOf(m->getBody0());
        RbWorldObject* b = RbOwnerOf(m->getBody1());
        if (!a || !b) {
            continue;
        }
        for (int p = 0; p < m->getNumContacts(); ++p) {
            const btManifoldPoint& cp = m->getContactPoint(p);
            RbContactPoint point;
            const btVector3 pos = cp.getPositionWorldOnB();
            point.position[0] = pos.x();
            point.position[1] = pos.y();
            point.position[2] = pos.z();
            point.normal[0] = cp.m_normalWorldOnB.x();
            point.normal[1] = cp.m_normalWorldOnB.y();
            point.normal[2] = cp.m_normalWorldOnB.z();
            point.normal[3] = cp.getDistance();
            native->contactListener->OnContact(*a, *b, point);
        }
    }
}

bool RbWorld::AddBody(RbBody* body, bool activate) {
    if (!body || body->world) {
        RB_ERROR("RbWorld::AddBody: %s", body ? "the body is already in a world" : "no body");
        return false;
    }
    body->AddReference();
    body->world = this;
    native->bodies.push_back(body);
    const RbShape* shape = body->GetShape();
    if (shape->GetKind() == kRbShapeHeightField && shape->GetHeightField()->HasTriangles()) {
        native->rayFields.push_back(body);
    }
    JoinWorld(*native, *body);
    // Added, a fixed body has its bounds already: it has nothing to wake.
    if (activate && !body->native->body->isStaticObject()) {
        body->Activate();
    }
    return true;
}

bool RbWorld::RemoveBody(RbBody* body) {
    if (!body || body->world != this || !Erase(native->bodies, body)) {
        return false;
    }
    Erase(native->rayFields, body);
    RbForgetTrackedPoints(*native, body);
    LeaveWorld(*native, *body);
    body->world = nullptr;
    body->RemoveReference();
    return true;
}

bool RbWorld::AddPhantom(RbPhantom* phantom) {
    if (!phantom || phantom->world) {
        RB_ERROR("RbWorld::AddPhantom: %s", phantom ? "the phantom is already in a world" : "no phantom");
        return false;
    }
    phantom->AddReference();
    phantom->world = this;
    native->phantoms.push_back(phantom);
    // A phantom moves only when told (SetAabb, SetTransform, a shift): it sleeps, so that a step does
    // not refresh its bounds and the broadphase keeps it with the fixed objects, which cost a step
    // nothing until something comes near them. As a fixed object it takes no part in the islands of a
    // step either.
    btCollisionObject& ghost = *phantom->native->ghost;
    ghost.setCollisionFlags(ghost.getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
    ghost.setActivationState(ISLAND_SLEEPING);
    JoinBroadphase(*phantom);
    return true;
}

// A phantom that looks for moving bodies only joins the broadphase's tree of fixed phantoms alone: the
// loops of a step over the world's collision objects (bounds, islands, kinematic states) and the
// broadphase's own trees (rays, upkeep, pair searches) never visit it, so that thousands of them cost
// a step nothing. Any other joins the world's objects.
void RbWorld::JoinBroadphase(RbPhantom& phantom) {
    btCollisionObject* ghost = phantom.native->ghost.get();
    phantom.native->bare = phantom.IsMovingBodiesOnly();
    if (!phantom.native->bare) {
        native->world->addCollisionObject(ghost, btBroadphaseProxy::SensorTrigger, btBroadphaseProxy::AllFilter);
        return;
    }
    btVector3 lo, hi;
    ghost->getCollisionShape()->getAabb(ghost->getWorldTransform(), lo, hi);
    ghost->setBroadphaseHandle(native->broadphase->CreateFixedPhantomProxy(lo, hi, ghost, native->dispatcher.get()));
}

void RbWorld::LeaveBroadphase(RbPhantom& phantom) {
    btCollisionObject* ghost = phantom.native->ghost.get();
    if (!phantom.native->bare) {
        native->world->removeCollisionObject(ghost);
        return;
    }
    if (btBroadphaseProxy* proxy = ghost->getBroadphaseHandle()) {
        native->broadphase->getOverlappingPairCache()->cleanProxyFromPairs(proxy, native->dispatcher.get());
        native->broadphase->destroyProxy(proxy, native->dispatcher.get());
        ghost->setBroadphaseHandle(nullptr);
    }
    phantom.native->bare = false;
}

bool RbWorld::RemovePhantom(RbPhantom* phantom) {
    if (!phantom || phantom->world != this || !Erase(native->phantoms, phantom)) {
        return false;
    }
    LeaveBroadphase(*phantom);
    phantom->world = nullptr;
    phantom->RemoveReference();
    return true;
}

bool RbWorld::AddConstraint(RbConstraint* constraint) {
    if (!constraint || constraint->world) {
        RB_ERROR("RbWorld::AddConstraint: %s", constraint ? "the constraint is already in a world" : "no constraint");
        return false;
    }
    constraint->AddReference();
    constraint->world = this;
    native->constraints.push_back(constraint);
    native->world->addConstraint(constraint->native->constraint.get(), true);
    return true;
}

bool RbWorld::RemoveConstraint(RbConstraint* constraint) {
    if (!constraint || constraint->world != this || !Erase(native->constraints, constraint)) {
        return false;
    }
    native->world->removeConstraint(constraint->native->constraint.get());
    constraint->world = nullptr;
    constraint->RemoveReference();
    return true;
}

int32_t RbWorld::GetBodyCount() const { return static_cast<int32_t>(native->bodies.size()); }

void RbWorld::SetCollisionFilter(RbCollisionFilter* filter) {
    if (filter) {
        filter->AddReference();
    }
    if (native->filter) {
        native->filter->RemoveReference();
    }
    native->filter = filter;
}

RbCollisionFilter* RbWorld::GetCollisionFilter() const { return native->filter; }

void RbWorld::UpdateFilter(RbWorldObject* object) {
    if (!object || object->world != this) {
        return;
    }
    if (object->IsBody()) {
        auto* body = static_cast<RbBody*>(object);
        LeaveWorld(*native, *body);
        JoinWorld(*native, *body);
    } else {
        auto* phantom = static_cast<RbPhantom*>(object);
        LeaveBroadphase(*phantom);
        JoinBroadphase(*phantom);
    }
}

void RbWorld::Shift(const RbVec3& shift) {
    const btVector3 delta = -RbToBt(shift);
    btCollisionObjectArray& objects = native->world->getCollisionObjectArray();
    for (int i = 0; i < objects.size(); ++i) {
        MoveBy(objects[i], delta);
    }
    for (RbBody* body : native->bodies) {
        if (body->native->bare) {
            // Not among the objects above: moved here.
            MoveBy(body->native->body.get(), delta);
            native->world->updateSingleAabb(body->native->body.get());
        }
    }
    for (RbPhantom* p : native->phantoms) {
        if (p->native->bare) {
            // Not among the objects above: moved here.
            btCollisionObject* o = p->native->ghost.get();
            MoveBy(o, delta);
            native->world->updateSingleAabb(o);
        }
        if (!p->IsShapePhantom()) {
            p->native->min = RbFromBt(RbToBt(p->native->min) + delta);
            p->native->max = RbFromBt(RbToBt(p->native->max) + delta);
        }
    }
    // Every object moved, the sleeping ones too.
    for (int i = 0; i < objects.size(); ++i) {
        native->world->updateSingleAabb(objects[i]);
    }
}

void RbWorld::SetContactListener(RbContactListener* listener) { native->contactListener = listener; }
void RbWorld::SetContactFilter(RbContactFilter* filter) { native->contactFilter = filter; }
