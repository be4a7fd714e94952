// Contact events of physics objects and the body groups of their mechanisms.

#include "qvPhys/qvPhysContactEvents.h"

#include <cmath>
#include <cstring>

#include "qvPhys/qvPhysCollisionFilter.h"
#include "qvPhys/qvPhysFactory.h"
#include "qvPhys/qvPhysLibrary.h"
#include "qvSys/qvSysLog.h"

namespace {

// ConstraintBroken only raises these bits. PostStep does the regrouping and listener moves they
// ask for, so no group is rebuilt inside the break callback itself.
constexpr uint32_t kFlagsOnBreak = kPhysFlagRecomputeGroups | kPhysFlagRebuildLevel0 | kPhysFlagRebuildLevel1 |
                                   kPhysFlagMoveListeners;
constexpr uint32_t kCounterMask = 0xFFFF;  // counted-link counter: low half of the link property

qvMathVec FromRb(const RbVec3& v) { return qvMathVec(v.x, v.y, v.z, 0.0f); }
float Dot3(const qvMathVec& a, const qvMathVec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length3(const qvMathVec& v) { return std::sqrt(Dot3(v, v)); }
qvMathVec Sub3(const qvMathVec& a, const qvMathVec& b) { return qvMathVec(a.x - b.x, a.y - b.y, a.z - b.z, 0.0f); }
qvMathVec Scale3(const qvMathVec& a, float s) { return qvMathVec(a.x * s, a.y * s, a.z * s, 0.0f); }

// The owner is stored in the body property as an integer holding the pointer, so a value of zero
// comes back as null and callers test for it.
qvPhysObject* OwnerOf(const RbWorldObject* body) {
    if (!body) {
        return nullptr;
    }
    return reinterpret_cast<qvPhysObject*>(static_cast<uintptr_t>(body->GetProperty(kPhysPropertyOwnerObject)));
}

bool HasObservers(const qvPhysObject* owner) { return owner && owner->observerCount > 0; }

// Keeps the low 16 bits of the id (0x12345 becomes 0x2345) and takes the distance from the fourth
// component of the normal. The contact keeps the props pointer itself, so what an observer writes
// through it lands in the caller's word.
qvPhysContact FromPoint(RbWorldObject* a, RbWorldObject* b, const RbContactPoint& point, uint32_t id, uint32_t* props) {
    qvPhysContact c;
    c.objectA = a;
    c.objectB = b;
    c.pointId = id & 0xFFFF;
    c.distance = point.normal[3];
    c.position = qvMathVec(point.position[0], point.position[1], point.position[2], 1.0f);
    c.normal = qvMathVec(point.normal[0], point.normal[1], point.normal[2], 0.0f);
    c.materials = props ? static_cast<int32_t>(*props) : -1;
    c.properties = props;
    return c;
}

template <typename F>
void ForEachObserver(qvPhysObject& owner, F f) {
    for (qvPhysObserver* observer : owner.observers) {
        if (observer) {
            f(*observer);
        }
    }
}

template <typename F>
void ForEachMechanismBody(const qvPhysObject& object, F f) {
    const qvPhysNamedList* list = object.mechanism ? object.mechanism->bodies : nullptr;
    for (uint32_t i = 0; list && i < list->count; ++i) {
        if (RbBody* b = list->Body(i)) {
            f(b);
        }
    }
}

// The index handed to f is the position in the list, not a count of constraints visited. Null
// entries are skipped without renumbering, because DataThreshold looks up the stored threshold by
// that position.
template <typename F>
void ForEachConstraint(const qvPhysObject& object, F f) {
    const qvPhysNamedList* list = object.mechanism ? object.mechanism->constraints : nullptr;
    for (uint32_t i = 0; list && i < list->count; ++i) {
        if (RbConstraint* c = list->Constraint(i)) {
            f(c, i, list->items[i].marks);
        }
    }
}

// A body without the `from` listener is left alone, so it never gains one here. That also makes a
// second visit harmless when a body is reached through several constraints.
void SwapListener(RbBody* body, RbCollisionListener& from, RbCollisionListener& to) {
    if (body->HasCollisionListener(&from)) {
        body->RemoveCollisionListener(&from);
        body->AddCollisionListener(&to);
    }
}

// Needs a mechanism, which calls from inside ForEachConstraint guarantee. A constraint beyond the
// stored thresholds gets its current value back and so stays as it is.
float DataThreshold(const qvPhysObject& object, uint32_t index, const RbConstraint* c) {
    const qvPhysMechanismData* data = object.mechanism->data;
    return data && index < data->constraintInit.count ? data->GetBreakThreshold(index) : c->GetBreakThreshold();
}

// One matching side is enough, so a constraint between the group and a body outside it counts too.
bool TouchesGroup(const RbConstraint* c, uint32_t group) {
    return qvPhysGroupByte(c->GetBodyA(), 0) == group || qvPhysGroupByte(c->GetBodyB(), 0) == group;
}

// The plain and the counting instance differ only in `counting`. Swapping one for the other on a
// body turns contactCount on or off while the observers go on receiving the same events.
class ContactListener : public RbCollisionListener {
public:
    explicit ContactListener(bool counts) : counting(counts) {}

    void ContactAdded(RbContactEvent& e) override {
        qvPhysObject* owner = OwnerOf(e.listenerBody);
        // Marking comes before the observers so that the contact built below already carries the
        // materials. It also happens for bodies without an owner.
        if (const qvPhysMaterialTable* table = qvPhysGetMaterialTable()) {
            table->MarkContactMaterials(e.shapeA, e.childA, e.shapeB, e.childB, e.properties);
        }
        if (HasObservers(owner)) {
            qvPhysContact c = FromPoint(e.objectA, e.objectB, e.point, e.pointId, &e.properties);
            c.speed = e.approachSpeed;
            // A single false rejects the point, and the remaining observers are still called. None
            // of them can withdraw the rejection through its return value.
            ForEachObserver(*owner, [&](qvPhysObserver& o) {
                if (!o.OnContactAdded(c, e)) {
                    e.rejected = true;
                }
            });
        }
        // The increment stands last in the condition, so only type 0 owners are counted. The flag
        // rises on the step from 0 to 1 only: two added points take the count 0, 1, 2 and raise it
        // once.
        if (counting && owner && owner->IsOfType(0) && owner->contactCount++ == 0) {
            owner->flags |= kPhysFlagContactBegan;
        }
    }

    void ContactRemoved(const RbContactEvent& e) override {
        qvPhysObject* owner = OwnerOf(e.listenerBody);
        if (HasObservers(owner)) {
            // The event is const here, so observers get a pointer to this local copy and their
            // changes to it end with the call.
            uint32_t properties = e.properties;
            qvPhysContact c = FromPoint(e.objectA, e.objectB, e.point, e.pointId, &properties);
            c.normal = qvMathVec(0.0f, 0.0f, 0.0f, 0.0f);
            ForEachObserver(*owner, [&](qvPhysObserver& o) { o.OnContactRemoved(c, e); });
        }
        // The test above zero matters because the count is reset while contacts may still exist.
        // Removing a point that was never counted must neither go negative nor report an end.
        if (counting && owner && owner->IsOfType(0) && owner->contactCount > 0 && --owner->contactCount == 0) {
            owner->flags |= kPhysFlagContactEnded;
        }
    }

    void ContactProcess(RbProcessEvent& e) override {
        qvPhysObject* owner = OwnerOf(e.listenerBody);
        if (!HasObservers(owner)) {
            return;
        }
        const qvPhysMaterialTable* table = qvPhysGetMaterialTable();
        // Asked once per event, not per point. The base table answers false, so points then keep
        // the marks they received when added.
        const bool mark = table && table->WantsProcessedPoints(nullptr, nullptr);
        for (int32_t i = 0; i < e.pointCount; ++i) {
            RbProcessPoint& p = e.points[i];
            if (mark) {
                table->MarkContactMaterials(nullptr, p.childA, nullptr, p.childB, p.properties);
            }
            ForEachObserver(*owner, [&](qvPhysObserver& o) {
                // Built anew for each observer because the point tests may overwrite the speed,
                // which must not reach the next observer. The properties word is shared, so
                // changes to that do carry over.
                qvPhysContact c = FromPoint(e.objectA, e.objectB, p.point, p.pointId, &p.properties);
                // Exactly one of the three callbacks runs per observer and point. The order
                // matters: the second test sees the contact as the first left it, and
                // qvPhysPointTestSecond compares the speed that qvPhysPointTestFirst stored.
                if (o.WantsPointFirst(c)) {
                    o.OnPointFirst(c, e, i);
                } else if (o.WantsPointSecond(c)) {
                    o.OnPointSecond(c, e, i);
                } else {
                    o.OnPointDefault(c, e, i);
                }
            });
        }
    }

private:
    bool counting;
};

class BreakListener : public RbConstraintListener {
public:
    void ConstraintBroken(RbConstraint& c) override {
        qvPhysObject* owner = nullptr;
        // The first side with a non-zero owner property decides, so a constraint to a body without
        // an owner still finds its object.
        for (RbBody* b : {c.GetBodyA(), c.GetBodyB()}) {
            if (!owner && b && b->GetProperty(kPhysPropertyOwnerObject)) {
                owner = OwnerOf(b);
            }
        }
        if (!owner || !owner->IsOfType(0)) {
            return;
        }
        owner->flags |= kFlagsOnBreak;
        const uint32_t marks = FindConstraintMarks(owner->mechanism, &c);
        if (marks & kPhysMarkCountedLink) {
            for (RbBody* b : {c.GetBodyA(), c.GetBodyB()}) {
                const uint64_t counters = b->GetProperty(kPhysPropertyLinkCounters);
                // Only the low half is the counter. Without this test a word of 0x30000, whose
                // counter is 0, would become 0x2FFFF and damage the upper bits.
                if ((counters & kCounterMask) > 0) {
                    b->SetProperty(kPhysPropertyLinkCounters, counters - 1);
                }
            }
        }
        // Observers are told last, when the owner's flags and the link counters already reflect
        // the break.
        ForEachObserver(*owner, [&](qvPhysObserver& o) { o.OnConstraintBroken(c, marks); });
    }
};

// Bodies are given the addresses of these objects, so asking a body which of the two it has tells
// whether its contacts are being counted.
ContactListener g_plain(false);
ContactListener g_counting(true);
BreakListener g_break;
qvPhysMaterialTable* g_materialTable = nullptr;
qvPhysGroupBuilder g_groupBuilder;

uint32_t SideMaterial(const RbShape* shape, int32_t child) {
    if (shape && shape->GetKind() == kRbShapeMesh && child >= 0 && child < shape->GetTriangleCount()) {
        return shape->GetTriangleMaterial(child);
    }
    return 0;
}

// Velocity of the body's material at a world point: linear velocity plus w x r, with r measured
// from the body's position. With w = (0, 0, 2) and r = (1, 0, 0) the spin adds (0, 2, 0). Null and
// objects that are not bodies count as standing still.
qvMathVec VelocityAt(const RbWorldObject* object, const qvMathVec& point) {
    if (!object || !object->IsBody()) {
        return qvMathVec(0.0f, 0.0f, 0.0f, 0.0f);
    }
    const auto* body = static_cast<const RbBody*>(object);
    const qvMathVec w = FromRb(body->GetAngularVelocity());
    const qvMathVec r = Sub3(point, FromRb(body->GetPosition()));
    const qvMathVec cross(w.y * r.z - w.z * r.y, w.z * r.x - w.x * r.z, w.x * r.y - w.y * r.x, 0.0f);
    const qvMathVec v = FromRb(body->GetLinearVelocity());
    return qvMathVec(v.x + cross.x, v.y + cross.y, v.z + cross.z, 0.0f);
}

qvMathVec LinearVelocity(const RbWorldObject* object) {
    return object && object->IsBody() ? FromRb(static_cast<const RbBody*>(object)->GetLinearVelocity())
                                      : qvMathVec(0.0f, 0.0f, 0.0f, 0.0f);
}

bool IsBox(const RbWorldObject* object) {
    return object && object->IsBody() && static_cast<const RbBody*>(object)->GetShape()->GetKind() == kRbShapeBox;
}

}  // namespace

float qvPhysUnbreakableThreshold() {
    float value;
    // Copies the bit pattern instead of converting the integer, which would give a value of about
    // 1.6e9 rather than one just below 2^64.
    std::memcpy(&value, &kPhysUnbreakableBits, sizeof value);
    return value;
}

// ---- material table ----

float qvPhysMaterialTable::GetFriction(int32_t material) const {
    return material >= 0 && material < kPhysMaterialCount ? entries[material].friction : 0.0f;
}

float qvPhysMaterialTable::GetRestitution(int32_t material) const {
    return material >= 0 && material < kPhysMaterialCount ? entries[material].restitution : 0.0f;
}

void qvPhysMaterialTable::MarkContactMaterials(const RbShape* shapeA, int32_t childA, const RbShape* shapeB,
                                               int32_t childB, uint32_t& properties) const {
    // Each index is cut to one byte, so an index of -1 is stored as 0xFF. Indices 5 and 12 turn
    // 0xABCD0000 into 0xABCD0C05; the upper half is preserved.
    const uint32_t a = static_cast<uint32_t>(GetIndex(SideMaterial(shapeA, childA))) & 0xFF;
    const uint32_t b = static_cast<uint32_t>(GetIndex(SideMaterial(shapeB, childB))) & 0xFF;
    properties = (properties & 0xFFFF0000u) | a | (b << 8);
}

// Only the pointer is kept, so the table must live as long as it is installed. Installing null
// stops the marking of added points.
void qvPhysInstallMaterialTable(qvPhysMaterialTable* table) { g_materialTable = table; }
qvPhysMaterialTable* qvPhysGetMaterialTable() { return g_materialTable; }
qvPhysMaterialTable& qvPhysDefaultMaterialTable() {
    static qvPhysMaterialTable table;
    return table;
}

RbCollisionListener& qvPhysPlainListener() { return g_plain; }
RbCollisionListener& qvPhysCountingListener() { return g_counting; }
RbConstraintListener& qvPhysBreakListener() { return g_break; }

// Switching off removes the plain listener only. Hold state 2 replaces it by the counting one on
// some bodies, so the object has to leave that state before it is detached.
void qvPhysAttachListeners(qvPhysObject& object, bool on) {
    auto attach = [on](RbBody* b) {
        if (on) {
            b->AddCollisionListener(&g_plain);
        } else {
            b->RemoveCollisionListener(&g_plain);
        }
    };
    if (object.mechanism) {
        ForEachMechanismBody(object, attach);
    } else if (object.body) {
        attach(object.body);
    }
    ForEachConstraint(object, [on](RbConstraint* c, uint32_t, uint32_t) {
        if (c->IsBreakable()) {
            c->SetBreakListener(on ? &g_break : nullptr);
        }
    });
}

// ---- point tests ----

bool qvPhysPointTestFirst(qvPhysContact& c, const float t[4]) {
    // Relative velocity at the contact point, spin included. Its length goes into the contact even
    // when the test fails, since the second test reads it.
    const qvMathVec v = Sub3(VelocityAt(c.objectA, c.position), VelocityAt(c.objectB, c.position));
    c.speed = Length3(v);
    const float n = Dot3(v, c.normal);
    // n is the signed speed along the normal; what remains after removing it is the sliding. For v
    // = (3, 0, -1) and normal (0, 0, 1), n is -1 and the sliding 3, which passes with t[0] = 0.5
    // and t[1] = 2.
    return t[0] > n && Length3(Sub3(v, Scale3(c.normal, n))) > t[1];
}

bool qvPhysPointTestSecond(qvPhysContact& c, const float t[4]) {
    // c.speed must still hold the point speed from the first test. Written as a negated
    // comparison, this also turns away a speed that is not a number. Two boxes never pass.
    if (!(t[2] > c.speed) || (IsBox(c.objectA) && IsBox(c.objectB))) {
        return false;
    }
    // Uses linear velocities alone, so a body spinning in place does not count as sliding. The
    // stored speed is replaced by this one.
    const qvMathVec v = Sub3(LinearVelocity(c.objectA), LinearVelocity(c.objectB));
    c.speed = Length3(v);
    return Length3(Sub3(v, Scale3(c.normal, Dot3(v, c.normal)))) > t[3];
}

// ---- group builder ----

uint32_t qvPhysGroupByte(const RbBody* body, int32_t byte) {
    // A property of 0x00020105 gives group 5 for byte 0, group 1 for byte 1 and role 2 for byte 2.
    // Without the property even the role reads as 0xFF, which SetRole relies on.
    if (!body || !body->HasProperty(kPhysPropertyGroups)) {
        return kPhysNoGroup;
    }
    return static_cast<uint32_t>(body->GetProperty(kPhysPropertyGroups) >> (8 * byte)) & 0xFF;
}

qvPhysGroupBuilder& qvPhysGetGroupBuilder() { return g_groupBuilder; }

// The level chooses which property byte later calls write, so this must come before any grouping.
// Bodies are not touched; only the builder's own tables are emptied.
void qvPhysGroupBuilder::Reset(int32_t newLevel) {
    level = newLevel;
    memberCount = 0;
    for (Group& g : groups) {
        g = Group{-1, -1};
    }
    std::memset(inUse, 0, sizeof inUse);
    groupHighWater = 0;
    groupLive = 0;
    lastMerged = -1;
}

int32_t qvPhysGroupBuilder::NewGroup() {
    // Takes the lowest free number before extending the range: with 0 and 2 in use and 1 merged
    // away, the next group is 1. When the room is used up the result is -1, which AddMember
    // refuses.
    int32_t group = 0;
    while (group < groupHighWater && inUse[group]) {
        ++group;
    }
    if (group == groupHighWater) {
        if (groupHighWater >= kPhysGroupCapacity) {
            return -1;
        }
        ++groupHighWater;
    }
    inUse[group] = 1;
    groups[group] = Group{-1, -1};
    ++groupLive;
    return group;
}

void qvPhysGroupBuilder::WriteByte(RbBody* body, int32_t byte, uint32_t value) const {
    // Starting from this word, writing level-0 group 5 gives 0xFF00FF05, so the level-1 byte still
    // says no group.
    constexpr uint64_t kFresh = 0xFF00FFFFu;  // no groups, role 0
    const uint64_t word = body->HasProperty(kPhysPropertyGroups) ? body->GetProperty(kPhysPropertyGroups) : kFresh;
    const int shift = 8 * byte;
    body->SetProperty(kPhysPropertyGroups, (word & ~(0xFFull << shift)) | (static_cast<uint64_t>(value & 0xFF) << shift));
}

bool qvPhysGroupBuilder::AddMember(RbBody* body, int32_t group) {
    if (!body || group < 0 || group >= groupHighWater || !inUse[group] || memberCount >= kPhysGroupCapacity) {
        return false;
    }
    const int32_t index = memberCount++;
    // Members are chained by array index, with -1 as the end, and appended at the tail. A body
    // added twice would be linked twice, so level 1 asks GroupOf before adding.
    members[index] = Member{body, groups[group].tail, -1};
    if (groups[group].tail >= 0) {
        members[groups[group].tail].next = index;
    } else {
        groups[group].head = index;
    }
    groups[group].tail = index;
    WriteByte(body, level, static_cast<uint32_t>(group));
    return true;
}

void qvPhysGroupBuilder::MergeGroups(int32_t into, int32_t from) {
    if (into == from || into < 0 || from < 0 || into >= groupHighWater || from >= groupHighWater || !inUse[from] ||
        !inUse[into]) {
        return;
    }
    // The bodies need their new number, because GroupOf reads it from the property and not from
    // these lists. This has to run before the group's head is cleared below.
    for (int32_t m = groups[from].head; m >= 0; m = members[m].next) {
        WriteByte(members[m].body, level, static_cast<uint32_t>(into));
    }
    // The whole chain is hooked onto the other tail without moving members: 0-1 and 2-3 become
    // 0-1-2-3 with tail 3.
    if (groups[from].head >= 0) {
        if (groups[into].tail >= 0) {
            members[groups[into].tail].next = groups[from].head;
            members[groups[from].head].previous = groups[into].tail;
        } else {
            groups[into].head = groups[from].head;
        }
        groups[into].tail = groups[from].tail;
    }
    // The emptied number becomes available to NewGroup again.
    groups[from] = Group{-1, -1};
    inUse[from] = 0;
    --groupLive;
    lastMerged = from;
}

int32_t qvPhysGroupBuilder::GroupOf(const RbBody* body) const {
    if (!body || !body->HasProperty(kPhysPropertyGroups)) {
        return -1;
    }
    // A cleared byte comes back as 255 and not as -1, so callers have to reject both values.
    return static_cast<int32_t>(qvPhysGroupByte(body, level));
}

void qvPhysGroupBuilder::ClearGroup(RbBody* body) const {
    // Only the current level's byte is cleared. The other level's group survives, so a level-1
    // rebuild leaves the groups behind the filter words intact.
    WriteByte(body, level, kPhysNoGroup);
    WriteByte(body, 2, 0);
}

void qvPhysGroupBuilder::SetRole(RbBody* body, int32_t role, bool onlyRaise) const {
    // With onlyRaise, a null body or one without the property reads as 0xFF, which is above the
    // roles in use, so nothing is written to it. Otherwise a main body's 3 is not lowered to 1.
    if (!onlyRaise || static_cast<int32_t>(qvPhysGroupByte(body, 2)) < role) {
        WriteByte(body, 2, static_cast<uint32_t>(role));
    }
}

// ---- the object's side ----

bool qvPhysObject::RebuildGroups(int32_t level) {
    if (!mechanism || !mechanism->bodies || (level != 0 && level != 1)) {
        return false;
    }
    // Refused before the first write, so the bodies keep whatever group bytes they had.
    if (mechanism->bodies->count > static_cast<uint32_t>(kPhysGroupCapacity)) {
        QV_LOG_WARN(g_qvPhys, "qvPhysObject::RebuildGroups: %u bodies, above kPhysGroupCapacity (%d); left ungrouped",
                    mechanism->bodies->count, kPhysGroupCapacity);
        return false;
    }
    qvPhysGroupBuilder& b = g_groupBuilder;
    b.Reset(level);
    auto isGroup = [](int32_t g) { return g >= 0 && g != static_cast<int32_t>(kPhysNoGroup); };
    if (level == 0) {
        // Level 0 starts with each body in its own group and then merges along constraints that
        // hold. For A-B intact and B-C broken, the groups 0, 1, 2 end as A and B in 0 and C in 2.
        ForEachMechanismBody(*this, [&](RbBody* body) {
            b.AddMember(body, b.NewGroup());
            b.SetRole(body, body == this->body ? kPhysRoleMain : 0, false);
        });
        ForEachConstraint(*this, [&](RbConstraint* c, uint32_t, uint32_t) {
            if (c->IsBreakable() && c->IsBroken()) {
                return;
            }
            const int32_t ga = b.GroupOf(c->GetBodyA());
            const int32_t gb = b.GroupOf(c->GetBodyB());
            if (isGroup(ga) && isGroup(gb) && ga != gb) {
                b.MergeGroups(ga, gb);
            }
        });
    } else {
        // Level 1 works the other way: bodies start without a group, and only unbroken counted
        // links create one. A body with no such link keeps kPhysNoGroup.
        ForEachMechanismBody(*this, [&](RbBody* body) {
            b.ClearGroup(body);
            if ((body->GetProperty(kPhysPropertyLinkCounters) & kCounterMask) > 0) {
                b.SetRole(body, body == this->body ? kPhysRoleMain : 0, false);
            }
        });
        ForEachConstraint(*this, [&](RbConstraint* c, uint32_t, uint32_t marks) {
            RbBody* sides[2] = {c->GetBodyA(), c->GetBodyB()};
            // Other links form no level-1 group; they only raise the role of their two bodies.
            if (!(marks & kPhysMarkCountedLink)) {
                for (RbBody* s : sides) {
                    b.SetRole(s, kPhysRoleLinked, true);
                }
                return;
            }
            if (c->IsBroken()) {
                return;
            }
            const int32_t ga = b.GroupOf(sides[0]);
            const int32_t gb = b.GroupOf(sides[1]);
            // Links A-B, C-D, B-C in that order create group 0, then group 1, then merge 1 into 0.
            // A side that already has a group draws the other one in.
            if (!isGroup(ga) && !isGroup(gb)) {
                const int32_t g = b.NewGroup();
                b.AddMember(sides[0], g);
                b.AddMember(sides[1], g);
            } else if (!isGroup(ga)) {
                b.AddMember(sides[0], gb);
            } else if (!isGroup(gb)) {
                b.AddMember(sides[1], ga);
            } else if (ga != gb) {
                b.MergeGroups(ga, gb);
            }
        });
    }
    // Back to idle, so no group or member count is carried into the next rebuild.
    b.Reset(qvPhysGroupBuilder::kIdle);
    return true;
}

void qvPhysObject::SetHoldState(int32_t state) {
    if (!mechanism || state == holdState) {
        return;
    }
    // Leaving state 2 returns its bodies to the plain listener. The whole mechanism is walked,
    // whatever group a body is in by now.
    if (holdState == 2) {
        ForEachMechanismBody(*this, [](RbBody* b) { SwapListener(b, g_counting, g_plain); });
    }
    holdState = state;
    const uint32_t mainGroup = qvPhysGroupByte(body, 0);
    // State 0 puts back the stored thresholds, state 1 makes the breakable constraints
    // unbreakable, and state 2 does so only for those touching the main body's group, whose bodies
    // also begin counting contacts.
    ForEachConstraint(*this, [&](RbConstraint* c, uint32_t index, uint32_t) {
        if (state == 0 && c->IsBreakable()) {
            c->SetBreakThreshold(DataThreshold(*this, index, c));
        } else if (state == 1 && c->IsBreakable()) {
            c->SetBreakThreshold(qvPhysUnbreakableThreshold());
        } else if (state == 2) {
            for (RbBody* s : {c->GetBodyA(), c->GetBodyB()}) {
                if (qvPhysGroupByte(s, 0) == mainGroup) {
                    SwapListener(s, g_plain, g_counting);
                }
            }
            if (c->IsBreakable() && TouchesGroup(c, mainGroup)) {
                c->SetBreakThreshold(qvPhysUnbreakableThreshold());
            }
        }
    });
    // Counting starts from zero, since contacts made under the plain listener were never counted.
    if (state == 2) {
        UpdateFilter();
        contactCount = 0;
    }
}

void qvPhysObject::PostStep(int32_t phase) {
    if (phase != 1 || !mechanism) {
        return;
    }
    if (flags & kPhysFlagRecomputeGroups) {
        // The rebuild has to come before the filter words, which copy its result. The level-0 bit
        // is looked at only under the recompute bit, so a request must raise both.
        if (flags & kPhysFlagRebuildLevel0) {
            RebuildGroups(0);
            flags &= ~kPhysFlagRebuildLevel0;
        }
        ForEachMechanismBody(*this, [](RbBody* b) {
            // Group 5 becomes 5 << 22 = 0x01400000. The mask below leaves layer, instance, group
            // field and the two top bits alone.
            const uint32_t part = qvPhysGroupByte(b, 0) << kPhysPartShift;
            b->SetFilterWord((b->GetFilterWord() & ~kPhysPartMask) | part);
            RbShape* shape = b->GetShape();
            if (shape->GetKind() == kRbShapeList) {
                for (int32_t i = 0; i < shape->GetChildCount(); ++i) {
                    const uint32_t word = shape->GetChildWord(i);
                    // A child with this bit filters with the body's word, so it needs no part
                    // number of its own.
                    if (!(word & kPhysUseParent)) {
                        shape->SetChildWord(i, (word & ~kPhysPartMask) | part);
                    }
                }
            }
        });
        flags = (flags & ~kPhysFlagRecomputeGroups) | kPhysFlagStateChanged;
    }
    if (holdState == 2) {
        // Read after the rebuild, because the main body's group number may have changed in it.
        const uint32_t mainGroup = qvPhysGroupByte(body, 0);
        if (flags & kPhysFlagMoveListeners) {
            // Bodies that broke away from the main group stop counting, so their contacts no
            // longer affect the thresholds of the held part.
            ForEachMechanismBody(*this, [&](RbBody* b) {
                if (qvPhysGroupByte(b, 0) != mainGroup) {
                    SwapListener(b, g_counting, g_plain);
                }
            });
            flags = (flags & ~kPhysFlagMoveListeners) | kPhysFlagStateChanged;
        }
        if (flags & (kPhysFlagContactEnded | kPhysFlagContactBegan)) {
            // The first contact restores the stored thresholds, so links of the held group can
            // break while it touches something; the end of contact makes them unbreakable again.
            // With both bits set, the end decides.
            const bool ended = (flags & kPhysFlagContactEnded) != 0;
            ForEachConstraint(*this, [&](RbConstraint* c, uint32_t index, uint32_t) {
                if (c->IsBreakable() && TouchesGroup(c, mainGroup)) {
                    c->SetBreakThreshold(ended ? qvPhysUnbreakableThreshold() : DataThreshold(*this, index, c));
                }
            });
            flags &= ~(kPhysFlagContactEnded | kPhysFlagContactBegan);
        }
    }
    // Done last and once for both causes, when filter words and listeners are final. The count
    // restarts, and the guard in ContactRemoved absorbs later removals of points from before.
    if (flags & kPhysFlagStateChanged) {
        UpdateFilter();
        contactCount = 0;
        flags &= ~kPhysFlagStateChanged;
    }
}
