// Contact events of bodies with collision listeners: points added in the narrow phase, the pass
// over the touching pairs before the solver, points removed since the last step, and breaks of
// breakable constraints: the solver's, found after the step, and those of links between bodies it
// does not move, which break before the solver when a moving body strikes one of theirs hard enough.

#include <algorithm>
#include <cstring>

#include "rigidbody/RigidBodyLocal.h"

namespace {

// A point's persistent data holds its properties word, its id and a rejected mark; the marker bit
// keeps it non-null so that a point with it is known to have been seen.
constexpr uint64_t kPointSeen = 1ull << 63;
// Sits beside the marker, above the id, so neither the id nor the properties can reach it.
constexpr uint64_t kPointRejected = 1ull << 62;
constexpr int kPointIdShift = 32;
constexpr uint64_t kPointIdMask = 0xFFFF;

uint64_t DataOf(const btManifoldPoint& p) { return reinterpret_cast<uintptr_t>(p.m_userPersistentData); }
// The word is kept in a pointer field and is never followed as a pointer. It takes 64-bit pointers
// to hold the two top bits.
void SetData(btManifoldPoint& p, uint64_t data) { p.m_userPersistentData = reinterpret_cast<void*>(data); }
// The low 32 bits are the properties, the next 16 the low part of the id. Id 5 with properties 3
// packs to 0x8000000500000003, or 0xC000000500000003 if rejected. IdOf and PropertiesOf take it
// apart again, giving 5 and 3.
uint64_t PackPoint(uint32_t id, uint32_t properties, bool rejected) {
    return kPointSeen | (rejected ? kPointRejected : 0) | ((id & kPointIdMask) << kPointIdShift) | properties;
}
uint32_t IdOf(uint64_t data) { return static_cast<uint32_t>((data >> kPointIdShift) & kPointIdMask); }
uint32_t PropertiesOf(uint64_t data) { return static_cast<uint32_t>(data); }

// Gives null for no object, for a phantom and for a body without listeners, so callers need one
// test for the three.
RbBody* ListeningBody(RbWorldObject* object) {
    if (!object || !object->IsBody()) {
        return nullptr;
    }
    auto* body = static_cast<RbBody*>(object);
    return body->native->listeners.empty() ? nullptr : body;
}

bool AsksForFilter(RbWorldObject* object) {
    return object && object->IsBody() && static_cast<RbBody*>(object)->native->filtered;
}

// The layer's shape that touches: the innermost wrapper whose shape is one of ours (a mesh's
// triangle is reported as its mesh).
const RbShape* LeafShape(const btCollisionObjectWrapper* wrap) {
    for (; wrap; wrap = wrap->m_parent) {
        if (const RbShape* shape = RbShapeOf(wrap->getCollisionShape())) {
            return shape;
        }
    }
    return nullptr;
}

// The point is in world space. An object that is not a rigid body, such as a phantom's ghost,
// counts as standing still.
btVector3 VelocityAt(const btCollisionObject* object, const btVector3& point) {
    const btRigidBody* rb = btRigidBody::upcast(object);
    return rb ? rb->getVelocityInLocalPoint(point - rb->getCenterOfMassPosition()) : btVector3(0, 0, 0);
}

void FillPoint(RbContactPoint& out, const btManifoldPoint& p) {
    const btVector3 pos = p.getPositionWorldOnB();
    out.position[0] = pos.x();
    out.position[1] = pos.y();
    out.position[2] = pos.z();
    out.position[3] = 1.0f;
    out.normal[0] = p.m_normalWorldOnB.x();
    out.normal[1] = p.m_normalWorldOnB.y();
    out.normal[2] = p.m_normalWorldOnB.z();
    // The fourth number of the normal carries the distance, negative where the shapes overlap.
    out.normal[3] = p.getDistance();
}

// Copies the listeners first: a listener may remove itself.
template <typename Event, typename F>
void ForEachListener(RbWorldObject* object, Event& event, F f) {
    RbBody* body = ListeningBody(object);
    if (!body) {
        return;
    }
    // Set for each side anew, so that a listener on both bodies knows for which one it is called.
    event.listenerBody = body;
    const std::vector<RbCollisionListener*>& list = body->native->listeners;
    if (list.size() == 1) {
        f(*list[0]);  // the usual case; a listener that removes itself ends the loop anyway
        return;
    }
    constexpr size_t kCopied = 8;  // more listeners than this on one body are not heard
    RbCollisionListener* listeners[kCopied];
    const size_t count = std::min(list.size(), kCopied);
    std::copy(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(count), listeners);
    // Runs over the copy, so a listener taken off by an earlier one is still called in this round
    // and has to stay alive until it ends.
    for (size_t i = 0; i < count; ++i) {
        f(*listeners[i]);
    }
}

// Offers the point to the world's filter and, if that reports a change, writes position and normal
// back. A false answer leaves the point as it was, though material and weight in the edit still
// reach TellAdded.
bool ApplyContactFilter(btManifoldPoint& point, const btCollisionObjectWrapper* wrapA, int indexA,
                        const btCollisionObjectWrapper* wrapB, int indexB, RbWorld* world, RbContactEdit& edit) {
    edit.objectA = RbOwnerOf(wrapA->getCollisionObject());
    edit.objectB = RbOwnerOf(wrapB->getCollisionObject());
    edit.childA = indexA;
    edit.childB = indexB;
    edit.position = RbFromBt(point.m_positionWorldOnB);
    edit.normal = RbFromBt(point.m_normalWorldOnB);
    if (!world->native->contactFilter->FilterContact(edit)) {
        return false;
    }
    const btVector3 onB = RbToBt(edit.position);
    // Brought back to length 1, since the distance is measured along it; the filter must not leave
    // a zero normal.
    const btVector3 normal = RbToBt(edit.normal).normalized();
    point.m_normalWorldOnB = normal;
    point.m_positionWorldOnB = onB;
    // Keeps the two positions in line with the distance: with B at the origin, normal (0, 1, 0)
    // and distance -0.02, A comes to (0, -0.02, 0).
    point.m_positionWorldOnA = onB + normal * point.m_distance1;
    // Bullet recomputes the world positions of lasting points from these local ones, so an edit of
    // the world positions alone would be lost at the next refresh.
    point.m_localPointA = wrapA->getCollisionObject()->getWorldTransform().invXform(point.m_positionWorldOnA);
    point.m_localPointB = wrapB->getCollisionObject()->getWorldTransform().invXform(onB);
    return true;
}

// Tells the listeners of both bodies about a new point and then marks it as seen. Both sides get
// the same event, so the second finds what the first has set in it.
void TellAdded(btManifoldPoint& point, const btCollisionObjectWrapper* wrapA, int indexA,
               const btCollisionObjectWrapper* wrapB, int indexB, RbWorldNative& world, const RbContactEdit& edit) {
    RbContactEvent event;
    event.material = edit.material;
    event.weight = edit.weight;
    event.objectA = RbOwnerOf(wrapA->getCollisionObject());
    event.objectB = RbOwnerOf(wrapB->getCollisionObject());
    event.shapeA = LeafShape(wrapA);
    event.shapeB = LeafShape(wrapB);
    event.childA = indexA;
    event.childB = indexB;
    event.pointId = world.nextPointId++;
    const btVector3 onB = point.getPositionWorldOnB();
    // The normal points from B towards A, so the speed is positive when they approach. If A falls
    // at (0, -3, 0) onto a resting B with normal (0, 1, 0), the difference is (0, 3, 0) and the
    // speed 3.
    const btVector3 closing = VelocityAt(wrapB->getCollisionObject(), onB) - VelocityAt(wrapA->getCollisionObject(), onB);
    event.approachSpeed = closing.dot(point.m_normalWorldOnB);
    FillPoint(event.point, point);
    for (RbWorldObject* side : {event.objectA, event.objectB}) {
        ForEachListener(side, event, [&](RbCollisionListener& l) { l.ContactAdded(event); });
    }
    // Written after the calls, because the listeners may set the properties or reject the point. A
    // rejected point stays in the manifold until RbProcessContacts takes it out.
    SetData(point, PackPoint(event.pointId, event.properties, event.rejected));
}

}  // namespace

// Orders by the two objects and then the id, leaving the properties out, so a point is the same
// one even if they change. std::less is used because a bare < between unrelated pointers has no
// guaranteed order.
bool RbWorldNative::TrackedPoint::operator<(const TrackedPoint& o) const {
    if (a != o.a) {
        return std::less<RbWorldObject*>()(a, o.a);
    }
    if (b != o.b) {
        return std::less<RbWorldObject*>()(b, o.b);
    }
    return id < o.id;
}

bool RbContactAddedCallback(btManifoldPoint& point, const btCollisionObjectWrapper* wrapA, int, int indexA,
                            const btCollisionObjectWrapper* wrapB, int, int indexB) {
    RbWorldObject* a = RbOwnerOf(wrapA->getCollisionObject());
    RbWorldObject* b = RbOwnerOf(wrapB->getCollisionObject());
    // One of the two objects being in a world is enough to find it.
    RbWorld* world = a && a->world ? a->world : (b ? b->world : nullptr);
    if (!a || !b || !world) {
        return false;
    }
    bool changed = false;
    RbContactEdit edit;
    // A listener turns the callback on too: only the points of bodies that asked are filtered.
    if (world->native->contactFilter && (AsksForFilter(a) || AsksForFilter(b))) {
        // Runs for lasting points as well as new ones: the narrow phase writes fresh geometry into
        // them, which replaces what was edited before. It comes before TellAdded so that listeners
        // see the edited point.
        changed = ApplyContactFilter(point, wrapA, indexA, wrapB, indexB, world, edit);
    }
    // The narrow phase refreshes lasting points through here too: only unseen points are new.
    if (DataOf(point) == 0 && (ListeningBody(a) || ListeningBody(b))) {
        TellAdded(point, wrapA, indexA, wrapB, indexB, *world->native, edit);
    }
    return changed;
}

// Runs between the narrow phase and the solver. It drops rejected points, lets the listeners
// change or disable the others and writes their changes back. It also collects the points still
// there and reports those that have gone since the last call as removed.
void RbProcessContacts(RbWorldNative& world) {
    std::vector<RbWorldNative::TrackedPoint>& current = world.scratchPoints;
    current.clear();
    btDispatcher& dispatcher = *world.dispatcher;
    for (int i = 0; i < dispatcher.getNumManifolds(); ++i) {
        btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        RbWorldObject* a = RbOwnerOf(m->getBody0());
        RbWorldObject* b = RbOwnerOf(m->getBody1());
        if (!ListeningBody(a) && !ListeningBody(b)) {
            continue;
        }
        // Rejected points leave before the solver; the narrow phase offers them again next step.
        for (int p = m->getNumContacts() - 1; p >= 0; --p) {
            // Bullet fills the freed place with the last point; counting down means that one has
            // been looked at already. Rejected points are not tracked, so no removal is reported
            // for them.
            if (DataOf(m->getContactPoint(p)) & kPointRejected) {
                m->removeContactPoint(p);
            }
        }
        const int count = m->getNumContacts();
        if (count == 0) {
            continue;
        }
        RbProcessPoint points[MANIFOLD_CACHE_SIZE];
        for (int p = 0; p < count; ++p) {
            btManifoldPoint& cp = m->getContactPoint(p);
            if (DataOf(cp) == 0) {  // a point of a pair that had no listener when it was added
                // The point gets an id so that it can be tracked, but no ContactAdded is sent for
                // it.
                SetData(cp, PackPoint(world.nextPointId++, 0, false));
            }
            RbProcessPoint& out = points[p];
            FillPoint(out.point, cp);
            out.pointId = IdOf(DataOf(cp));
            out.properties = PropertiesOf(DataOf(cp));
            out.childA = cp.m_index0;
            out.childB = cp.m_index1;
            // Listeners see friction and restitution divided by their units; changed values are
            // multiplied back below.
            out.friction = cp.m_combinedFriction / kRbPointFrictionUnit;
            out.restitution = cp.m_combinedRestitution / kRbPointRestitutionUnit;
        }
        // A copy to compare with after the calls. Values that no listener touched are not written
        // back, which spares them the rounding of a division and a multiplication.
        RbProcessPoint before[MANIFOLD_CACHE_SIZE];
        std::copy(points, points + count, before);
        // The event refers to the array itself, so the listeners' changes land in points, and the
        // second body's listeners see those of the first.
        RbProcessEvent event{nullptr, a, b, points, count};
        for (RbWorldObject* side : {a, b}) {
            ForEachListener(side, event, [&](RbCollisionListener& l) { l.ContactProcess(event); });
        }
        // Counts down again: removing a point moves the last one into its place, and the entries
        // below must still match points by index.
        for (int p = count - 1; p >= 0; --p) {
            btManifoldPoint& cp = m->getContactPoint(p);
            // A disabled point is not added to the current list. If it was tracked in the last
            // step, it is therefore reported as removed below.
            if (points[p].disabled) {
                m->removeContactPoint(p);
                continue;
            }
            const RbProcessPoint& now = points[p];
            if (now.friction != before[p].friction) {
                cp.m_combinedFriction = now.friction * kRbPointFrictionUnit;
            }
            if (now.restitution != before[p].restitution) {
                cp.m_combinedRestitution = now.restitution * kRbPointRestitutionUnit;
            }
            // Compares the three direction numbers and leaves out the fourth, the distance.
            if (std::memcmp(now.point.normal, before[p].point.normal, 3 * sizeof(float)) != 0) {
                const btVector3 normal(now.point.normal[0], now.point.normal[1], now.point.normal[2]);
                // A zero normal has no direction, so the point keeps its old one.
                if (normal.length2() > 0.0f) {
                    cp.m_normalWorldOnB = normal.normalized();
                }
            }
            current.push_back({a, b, points[p].pointId, points[p].properties});
        }
    }
    // set_difference needs both lists in the same order; trackedPoints is the list sorted in the
    // last call.
    std::sort(current.begin(), current.end());
    std::vector<RbWorldNative::TrackedPoint>& removed = world.removedPoints;
    removed.clear();
    // Finds what was there last time and is not now: with ids 1, 2, 3 before and 2, 3, 4 now, 1 is
    // removed. Point 4 needs nothing here, as ContactAdded is sent from the narrow phase.
    std::set_difference(world.trackedPoints.begin(), world.trackedPoints.end(), current.begin(), current.end(),
                        std::back_inserter(removed));
    // The old list becomes the scratch buffer, so its memory is used again in the next step.
    world.trackedPoints.swap(current);
    for (const RbWorldNative::TrackedPoint& t : removed) {
        RbContactEvent event;
        event.objectA = t.a;
        event.objectB = t.b;
        event.pointId = t.id;
        event.properties = t.properties;
        event.point.position[3] = 1.0f;
        for (RbWorldObject* side : {t.a, t.b}) {
            ForEachListener(side, event, [&](RbCollisionListener& l) { l.ContactRemoved(event); });
        }
    }
}

// Drops an object's points without telling the listeners. The list holds bare pointers, so this
// has to happen before the object is destroyed. remove_if keeps the order of the rest, on which
// the next comparison relies.
void RbForgetTrackedPoints(RbWorldNative& world, const RbWorldObject* object) {
    auto& points = world.trackedPoints;
    points.erase(std::remove_if(points.begin(), points.end(),
                                [object](const RbWorldNative::TrackedPoint& t) { return t.a == object || t.b == object; }),
                 points.end());
}

namespace {

// Picks breakable links still whole between two bodies that the solver does not move. It puts no
// load on such links, so its own breaking test does not catch a blow to them.
bool IsCandidate(const RbConstraint* c) {
    const btTypedConstraint& link = *c->native->constraint;
    return c->IsBreakable() && link.isEnabled() && link.getRigidBodyA().isStaticOrKinematicObject() &&
           link.getRigidBodyB().isStaticOrKinematicObject();
}

// The impulse that would stop the moving side at its fastest closing point of the manifold.
float StoppingImpulse(const btPersistentManifold& m, const btRigidBody& moving, const btRigidBody& struck) {
    const bool movingIsA = m.getBody0() == &moving;
    // The largest value over the points is kept, not their sum, so a box landing on four corners
    // does not count four times.
    float most = 0.0f;
    for (int p = 0; p < m.getNumContacts(); ++p) {
        const btManifoldPoint& cp = m.getContactPoint(p);
        const btVector3& n = cp.m_normalWorldOnB;  // from B towards A
        const btVector3& at = movingIsA ? cp.getPositionWorldOnA() : cp.getPositionWorldOnB();
        const btVector3 r = at - moving.getCenterOfMassPosition();
        const btVector3 v = moving.getVelocityInLocalPoint(r) -
                            struck.getVelocityInLocalPoint(at - struck.getCenterOfMassPosition());
        // The normal points from B to A, so A approaches against it and B along it. An A moving at
        // 4 against the normal gives v.dot(n) = -4 and a closing speed of 4.
        const btScalar closing = movingIsA ? -v.dot(n) : v.dot(n);
        const btVector3 rn = r.cross(n);
        // How much speed along the normal a unit of impulse gives at this point. A body of mass 2
        // hit in line with its centre has k = 0.5, so stopping a closing speed of 4 takes 4 / 0.5
        // = 8. Away from the centre the turning term raises k and lowers the impulse.
        const btScalar k = moving.getInvMass() + rn.dot(moving.getInvInertiaTensorWorld() * rn);
        // Parting points need no impulse, and a k of 0 must not be divided by.
        if (closing > 0.0f && k > 0.0f) {
            most = std::max(most, static_cast<float>(closing / k));
        }
    }
    return most;
}

// The pointer leads into the vector, so it holds until the next push_back.
RbWorldNative::StruckBody* FindStruck(std::vector<RbWorldNative::StruckBody>& struck, const btCollisionObject* body) {
    auto at = std::find_if(struck.begin(), struck.end(), [body](const auto& s) { return s.body == body; });
    return at == struck.end() ? nullptr : &*at;
}

// The bodies of the links that may break this way, each with the impulse that would stop the moving
// bodies striking it.
void GatherStruckBodies(RbWorldNative& world, std::vector<RbWorldNative::StruckBody>& out) {
    out.clear();
    for (const RbConstraint* c : world.constraints) {
        if (!IsCandidate(c)) {
            continue;
        }
        const btTypedConstraint& link = *c->native->constraint;
        for (const btRigidBody* body : {&link.getRigidBodyA(), &link.getRigidBodyB()}) {
            // A body shared by several links is entered once, so that the blows on it gather in
            // one entry.
            if (!FindStruck(out, body)) {
                out.push_back({body, 0.0f, false});
            }
        }
    }
    const int manifolds = world.dispatcher->getNumManifolds();
    // Without a candidate link the list is empty and the manifolds are not visited.
    for (int i = 0; i < manifolds && !out.empty(); ++i) {
        const btPersistentManifold* m = world.dispatcher->getInternalManifoldPointer()[i];
        const btRigidBody* a = btRigidBody::upcast(m->getBody0());
        const btRigidBody* b = btRigidBody::upcast(m->getBody1());
        // Just one of the two bodies must be movable by the solver; pairs with an object that is
        // not a rigid body are left out as well.
        if (!a || !b || a->isStaticOrKinematicObject() == b->isStaticOrKinematicObject()) {
            continue;
        }
        const btRigidBody* struck = a->isStaticOrKinematicObject() ? a : b;
        if (RbWorldNative::StruckBody* s = FindStruck(out, struck)) {
            // Blows from several strikers add up: impulses of 5 and 3 make 8 on the struck body.
            s->impulse += StoppingImpulse(*m, struck == a ? *b : *a, *struck);
        }
    }
}

// A body whose link broke under a blow gives way for the step: the solver passes over its points with
// the moving bodies (they stay for the step's contact reports), so that the striker keeps its speed.
void LetGiveWay(RbWorldNative& world, const std::vector<RbWorldNative::StruckBody>& struck) {
    const int manifolds = world.dispatcher->getNumManifolds();
    for (int i = 0; i < manifolds; ++i) {
        btPersistentManifold* m = world.dispatcher->getInternalManifoldPointer()[i];
        for (const RbWorldNative::StruckBody& s : struck) {
            if (s.givesWay && (m->getBody0() == s.body || m->getBody1() == s.body)) {
                // The old threshold is kept for RbRestorePassedOver.
                world.passedOver.push_back({m, m->getContactProcessingThreshold()});
                // The solver takes points whose distance is at most this threshold, and no real
                // distance is that low.
                m->setContactProcessingThreshold(-BT_LARGE_FLOAT);
                // One entry per manifold: if both its bodies give way, a second entry would save
                // the lowered threshold as the old one, and restoring would then leave it lowered.
                break;
            }
        }
    }
}

}  // namespace

// Has to run after the contacts are found and before the solver, and RbRestorePassedOver must
// follow the step. The impulses are gathered for all candidates before the first link breaks, so
// the order of the constraints does not change them.
void RbBreakStruckLinks(RbWorldNative& world) {
    std::vector<RbWorldNative::StruckBody>& struck = world.struckBodies;
    GatherStruckBodies(world, struck);
    bool broke = false;
    for (RbConstraint* c : world.constraints) {
        if (!IsCandidate(c)) {
            continue;
        }
        btTypedConstraint& link = *c->native->constraint;
        // For a link with a threshold of 0 or less this is the largest float, set in
        // SetBreakThreshold, so an ordinary blow leaves it whole.
        const float threshold = link.getBreakingImpulseThreshold();
        for (const btCollisionObject* side : {static_cast<const btCollisionObject*>(&link.getRigidBodyA()),
                                              static_cast<const btCollisionObject*>(&link.getRigidBodyB())}) {
            RbWorldNative::StruckBody* s = FindStruck(struck, side);
            // With a threshold of 10, an impulse of 8 holds and one of 10 breaks. The loop goes on
            // to the second side after a break, so both bodies can be marked. A marked body gives
            // way even if other links of its own still hold.
            if (s && s->impulse >= threshold) {
                link.setEnabled(false);  // told to its listener after the step, with the solver's breaks
                s->givesWay = broke = true;
            }
        }
    }
    if (broke) {
        LetGiveWay(world, struck);
    }
}

// Undoes LetGiveWay once the solver is done. The manifolds are held by bare pointer, so this must
// run before the dispatcher releases them.
void RbRestorePassedOver(RbWorldNative& world) {
    for (const RbWorldNative::PassedOver& p : world.passedOver) {
        p.manifold->setContactProcessingThreshold(p.threshold);
    }
    world.passedOver.clear();
}

void RbReportBrokenConstraints(RbWorldNative& world) {
    // A copy, so that a listener may change the world's list during the calls.
    const std::vector<RbConstraint*> constraints = world.constraints;
    for (RbConstraint* c : constraints) {
        RbConstraintNative& n = *c->native;
        const bool broken = c->IsBreakable() && c->IsBroken();
        // Without a listener the break stays unreported, so a listener set later is still told of
        // it.
        if (broken && !n.reportedBroken && n.breakListener) {
            // Set before the call: if the listener re-arms the constraint with SetBroken(false),
            // that must not be overwritten afterwards.
            n.reportedBroken = true;
            n.breakListener->ConstraintBroken(*c);
        } else if (!broken) {
            n.reportedBroken = false;
        }
    }
}

// Bullet calls RbContactAddedCallback for objects that carry this flag. It stays on while the body
// is filtered or has a listener, so each change of either must end here.
void RbUpdateContactFlag(RbBody* body) {
    btRigidBody& rb = *body->native->body;
    const int flag = btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
    const bool on = body->native->filtered || !body->native->listeners.empty();
    rb.setCollisionFlags(on ? (rb.getCollisionFlags() | flag) : (rb.getCollisionFlags() & ~flag));
}

void RbBody::SetContactsFiltered(bool on) {
    native->filtered = on;
    RbUpdateContactFlag(this);
}

void RbBody::AddCollisionListener(RbCollisionListener* listener) {
    // Null and a listener already in the list are ignored, so one removal is enough. The body
    // keeps a bare pointer and does not own the listener, which must be removed before it goes
    // away.
    if (listener && !HasCollisionListener(listener)) {
        native->listeners.push_back(listener);
        RbUpdateContactFlag(this);
    }
}

void RbBody::RemoveCollisionListener(RbCollisionListener* listener) {
    auto& list = native->listeners;
    list.erase(std::remove(list.begin(), list.end(), listener), list.end());
    // The flag may stay on, for another listener or for the filter.
    RbUpdateContactFlag(this);
}

bool RbBody::HasCollisionListener(const RbCollisionListener* listener) const {
    const auto& list = native->listeners;
    return std::find(list.begin(), list.end(), listener) != list.end();
}

int32_t RbBody::GetCollisionListenerCount() const { return static_cast<int32_t>(native->listeners.size()); }

RbCollisionListener* RbBody::GetCollisionListener(int32_t index) const {
    // An index out of range gives null.
    return index >= 0 && index < GetCollisionListenerCount() ? native->listeners[static_cast<size_t>(index)] : nullptr;
}

// There is one listener per constraint: a new one replaces the old, and null turns the reports
// off.
void RbConstraint::SetBreakListener(RbConstraintListener* listener) { native->breakListener = listener; }
RbConstraintListener* RbConstraint::GetBreakListener() const { return native->breakListener; }
