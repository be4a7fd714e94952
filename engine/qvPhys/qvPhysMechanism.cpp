/*
 * Handles groups of rigid bodies joined by constraints: looking up members, copying a group,
 * moving it in and out of a world, resetting it and freeing broken parts. Body items pair with
 * body init records by index, and constraint items with break thresholds, so list order must not
 * change. Aliases map names to body items. CloneMechanism gives its target lists of its own,
 * AddMechanismToWorld puts them to work, and FreeMechanismLists drops their references. No
 * function here takes a lock.
 */
#include "qvPhys/qvPhysMechanism.h"

#include <cstring>

#include "qvMath/qvMathMatrix.h"
#include "qvPhys/qvPhysCollisionFilter.h"
#include "qvPhys/qvPhysFactory.h"
#include "qvPhys/qvPhysLibrary.h"
#include "qvRender/qvRenderHash.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr float kScaledBoxRadius = 0.05f;
constexpr uint32_t kGroupBitsMask = kPhysPartMask;  // the level-0 group id kept in the word

// Puts the bytes together lowest first, so the result does not depend on the host's byte order or
// on p being aligned: 01 02 00 00 gives 0x0201, or 513.
uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

float ReadF32(const uint8_t* p) {
    // Copying the bits through memcpy avoids reading an integer through a float pointer; bytes 00
    // 00 80 3F give 1.0.
    const uint32_t bits = ReadU32(p);
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

// A null constraint joins nothing, so the counting functions can pass in empty list slots
// unchecked.
bool Joins(const RbConstraint* c, const RbBody* body) { return c && (c->GetBodyA() == body || c->GetBodyB() == body); }

RbShape* ScaledShape(const RbShape* shape, const qvMathVec& s) {
    switch (shape->GetKind()) {
        case kRbShapeSphere:
            return RbShape::CreateSphere(shape->GetRadius() * s.x);
        case kRbShapeBox: {
            const RbVec3 h = shape->GetHalfExtents();
            return RbShape::CreateBox(RbVec3{h.x * s.x, h.y * s.y, h.z * s.z}, kScaledBoxRadius);
        }
        case kRbShapeCapsule: {
            RbVec3 a, b;
            shape->GetCapsulePoints(a, b);
            return RbShape::CreateCapsule(RbVec3{a.x * s.x, a.y * s.y, a.z * s.z}, RbVec3{b.x * s.x, b.y * s.y, b.z * s.z},
                                          shape->GetRadius() * s.x);
        }
        default:
            return nullptr;
    }
}

// With a scale, the copy is built from the source's descriptor with only the shape replaced, so
// the descriptor's mass and inertia go in unscaled, and the properties are then copied one by one.
// Without a scale, or for a shape kind ScaledShape does not handle, the body is cloned at its
// original size. A refused scaled body returns null and does not fall back to the clone.
RbBody* CopyBodyForInstance(const RbBody* source, const qvMathVec* scale) {
    if (scale) {
        RbShape* shape = ScaledShape(source->GetShape(), *scale);
        if (shape) {
            RbBodyDesc desc = source->GetDesc();
            desc.shape = shape;
            RbBody* body = RbBody::Create(desc);
            shape->RemoveReference();
            if (body) {
                for (int32_t i = 0; i < source->GetPropertyCount(); ++i) {
                    uint32_t key;
                    uint64_t value;
                    source->GetPropertyAt(i, key, value);
                    body->SetProperty(key, value);
                }
            }
            return body;
        }
    }
    return source->Clone();
}

// The same link between the instance's bodies; a breakable one leaves its world when it breaks.
RbConstraint* CopyConstraint(const RbConstraint* from, RbBody* bodyA, RbBody* bodyB) {
    RbConstraintDesc desc = from->GetDesc();
    // The descriptor still names the source's bodies; without this the copy would be tied to the
    // original mechanism.
    desc.bodyA = bodyA;
    desc.bodyB = bodyB;
    if (from->IsBreakable()) {
        desc.flags |= kRbConstraintRemoveWhenBroken;
    }
    RbConstraint* copy = RbConstraint::Create(desc);
    if (copy) {
        for (int32_t i = 0; i < from->GetPropertyCount(); ++i) {
            uint32_t key;
            uint64_t value;
            from->GetPropertyAt(i, key, value);
            copy->SetProperty(key, value);
        }
    }
    return copy;
}

// Copies names, marks and aliases but not the object pointers: those references belong to the
// source, and FreeList would release them a second time. CloneMechanism fills in each object as
// its copy is made. A null source gives a null list.
qvPhysNamedList* CopyList(const qvPhysNamedList* source) {
    if (!source) {
        return nullptr;
    }
    auto* list = new qvPhysNamedList();
    list->count = source->count;
    list->aliasCount = source->aliasCount;
    list->items = new qvPhysNamedItem[source->count];
    list->aliases = new qvPhysAlias[source->aliasCount];
    for (uint32_t i = 0; i < source->count; ++i) {
        list->items[i].name = source->items[i].name;
        list->items[i].marks = source->items[i].marks;
    }
    for (uint32_t i = 0; i < source->aliasCount; ++i) {
        list->aliases[i] = source->aliases[i];
    }
    return list;
}

// Releases one reference for each filled slot, then the arrays and the list. The pointer is taken
// by reference and cleared, so a second call does nothing.
void FreeList(qvPhysNamedList*& list) {
    if (!list) {
        return;
    }
    for (uint32_t i = 0; i < list->count; ++i) {
        if (list->items[i].object) {
            list->items[i].object->RemoveReference();
        }
    }
    delete[] list->items;
    delete[] list->aliases;
    delete list;
    list = nullptr;
}

}  // namespace

// Fails without touching out when the index is past the table or there is no table. Each record
// holds sixteen matrix floats at byte 0, twelve inertia floats at 64, the mass at 112 and the
// motion type at 116; inertia[1][1], for example, is read from 64 + 16 + 4 = 84.
bool qvPhysMechanismData::GetBodyInit(uint32_t index, qvPhysBodyInit& out) const {
    if (index >= bodyInit.count || !bodyInit.items) {
        return false;
    }
    const uint8_t* p = bodyInit.items + static_cast<size_t>(index) * kPhysBodyInitSize;
    for (int r = 0; r < 4; ++r) {
        out.initialMatrix.row[r] = qvMathVec(ReadF32(p + 16 * r), ReadF32(p + 16 * r + 4), ReadF32(p + 16 * r + 8),
                                             ReadF32(p + 16 * r + 12));
    }
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            out.inertia[r][c] = ReadF32(p + 64 + 16 * r + 4 * c);
        }
    }
    out.mass = ReadF32(p + 112);
    out.motionType = static_cast<int32_t>(ReadU32(p + 116));
    return true;
}

// The threshold is the first float of the record. A missing record also reads as 0, so a caller
// that must tell the two apart checks the count first, as ResetMechanism does.
float qvPhysMechanismData::GetBreakThreshold(uint32_t index) const {
    if (index >= constraintInit.count || !constraintInit.items) {
        return 0.0f;
    }
    return ReadF32(constraintInit.items + static_cast<size_t>(index) * kPhysConstraintInitSize);
}

// Hashes the characters without the terminator; null gives key 0.
uint64_t qvPhysNameKey(const char* text) {
    if (!text) {
        return 0;
    }
    return qvRenderHashSum(text, static_cast<int32_t>(strlen(text)));
}

// Unpacks the lowest byte first, so 0x4241 gives "AB". A zero byte ends the text early, and the
// ninth character closes a name that fills all eight.
void qvPhysNameText(uint64_t name, char out[9]) {
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<char>((name >> (8 * i)) & 0xFF);
    }
    out[8] = '\0';
}

// Searches the aliases rather than the items, so one body can be found under several names; the
// first alias that matches wins.
RbBody* FindBodyByName(const qvPhysMechanism* mechanism, uint64_t name) {
    if (!mechanism || !mechanism->bodies) {
        return nullptr;
    }
    const qvPhysNamedList& list = *mechanism->bodies;
    for (uint32_t i = 0; i < list.aliasCount; ++i) {
        if (list.aliases[i].name == name) {
            return list.Body(list.aliases[i].itemIndex);
        }
    }
    return nullptr;
}

// Finds the next alias of a body from startIndex on and records its index in selectCursor. Passing
// selectCursor + 1 continues the search, and since a miss stores -1, the same sum then starts
// again at 0. The returned pointer points into the list and is invalid once the list is freed.
const qvPhysAlias* FindBodyAlias(qvPhysMechanism* mechanism, int32_t startIndex, const RbBody* body) {
    if (!mechanism || !mechanism->bodies) {
        return nullptr;
    }
    const qvPhysNamedList& list = *mechanism->bodies;
    for (uint32_t i = startIndex < 0 ? 0 : static_cast<uint32_t>(startIndex); i < list.aliasCount; ++i) {
        if (list.Body(list.aliases[i].itemIndex) == body) {
            mechanism->selectCursor = static_cast<int32_t>(i);
            return &list.aliases[i];
        }
    }
    mechanism->selectCursor = -1;
    return nullptr;
}

// A result of 0 can mean either an unlisted constraint or one without marks.
uint32_t FindConstraintMarks(const qvPhysMechanism* mechanism, const RbConstraint* constraint) {
    if (!mechanism || !mechanism->constraints) {
        return 0;
    }
    for (uint32_t i = 0; i < mechanism->constraints->count; ++i) {
        if (mechanism->constraints->items[i].object == constraint) {
            return mechanism->constraints->items[i].marks;
        }
    }
    return 0;
}

// Null is refused up front because it would otherwise match an empty slot. The index also serves
// for the init records and for the same body in a clone.
int32_t FindBodyIndex(const qvPhysMechanism* mechanism, const RbBody* body) {
    if (!mechanism || !mechanism->bodies || !body) {
        return -1;
    }
    for (uint32_t i = 0; i < mechanism->bodies->count; ++i) {
        if (mechanism->bodies->items[i].object == body) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// Depends on body items and init records having the same order. Returns false for a body outside
// the mechanism, missing data or a missing record.
bool FindBodyInitRecord(const qvPhysMechanism* mechanism, const RbBody* body, qvPhysBodyInit& out) {
    const int32_t index = FindBodyIndex(mechanism, body);
    return index >= 0 && mechanism->data && mechanism->data->GetBodyInit(static_cast<uint32_t>(index), out);
}

// Counts the listed constraints on the body that cannot break, whether or not they are in a world
// at present.
int32_t CountFixedLinks(const qvPhysMechanism* mechanism, const RbBody* body) {
    int32_t count = 0;
    if (mechanism && mechanism->constraints) {
        for (uint32_t i = 0; i < mechanism->constraints->count; ++i) {
            const RbConstraint* c = mechanism->constraints->Constraint(i);
            count += (Joins(c, body) && !c->IsBreakable()) ? 1 : 0;
        }
    }
    return count;
}

// Leaves unbreakable links out of both numbers: a body with three breakable links, one of them
// broken, returns 1 with total 3. Since total is cleared first, it is valid even for a null
// mechanism.
int32_t CountBrokenLinks(const qvPhysMechanism* mechanism, const RbBody* body, int32_t& total) {
    int32_t broken = 0;
    total = 0;
    if (mechanism && mechanism->constraints) {
        for (uint32_t i = 0; i < mechanism->constraints->count; ++i) {
            const RbConstraint* c = mechanism->constraints->Constraint(i);
            if (Joins(c, body) && c->IsBreakable()) {
                ++total;
                broken += c->IsBroken() ? 1 : 0;
            }
        }
    }
    return broken;
}

int32_t FreeBrokenParts(qvPhysMechanism* mechanism) {
    if (!mechanism || !mechanism->bodies || !mechanism->data) {
        return 0;
    }
    int32_t freed = 0;
    for (uint32_t i = 0; i < mechanism->bodies->count; ++i) {
        RbBody* body = mechanism->bodies->Body(i);
        qvPhysBodyInit init;
        // Candidates are bodies that are fixed now although their init record gives another motion
        // type. Bodies recorded as fixed or keyframed, and those without a record, stay as they
        // are.
        if (!body || body->GetMotionType() != kRbMotionFixed || !mechanism->data->GetBodyInit(i, init) ||
            init.motionType == kRbMotionFixed || init.motionType == kRbMotionKeyframed) {
            continue;
        }
        int32_t total = 0;
        if (CountFixedLinks(mechanism, body) != 0 || CountBrokenLinks(mechanism, body, total) == 0) {
            continue;  // still held
        }
        // Turns the fixed body back into the moving one of its record, with the recorded mass and
        // inertia, and wakes it.
        body->SetMotionType(init.motionType, false);
        body->SetMass(init.mass);
        body->SetInertia(init.inertia);
        body->Activate();
        ++freed;
    }
    return freed;
}

// Stops at the first active body, so index is the lowest one, or -1 when there is none. Bodies
// outside a world do not count.
bool IsAnyBodyActive(const qvPhysMechanism* mechanism, int32_t& index) {
    index = -1;
    if (!mechanism || !mechanism->bodies) {
        return false;
    }
    for (uint32_t i = 0; i < mechanism->bodies->count; ++i) {
        const RbBody* body = mechanism->bodies->Body(i);
        if (body && body->GetWorld() && body->IsActive()) {
            index = static_cast<int32_t>(i);
            return true;
        }
    }
    return false;
}

// The property holds the mechanism's address as an integer, so the mechanism must stay at that
// address for as long as its bodies carry it.
qvPhysMechanism* GetOwnerMechanism(const RbBody* body) {
    if (!body) {
        return nullptr;
    }
    return reinterpret_cast<qvPhysMechanism*>(static_cast<uintptr_t>(body->GetProperty(kPhysPropertyMechanism)));
}

namespace {

// Skips empty slots, so the callbacks get a non-null body, and does nothing for a null mechanism
// or one without bodies.
template <typename F>
void ForEachBody(qvPhysMechanism* mechanism, F f) {
    if (!mechanism || !mechanism->bodies) {
        return;
    }
    for (uint32_t i = 0; i < mechanism->bodies->count; ++i) {
        if (RbBody* body = mechanism->bodies->Body(i)) {
            f(body);
        }
    }
}

}  // namespace

// A limit of 0 or less keeps the body's present value, so (50, 0) changes the linear limit alone.
void SetMaxVelocities(qvPhysMechanism* mechanism, float linear, float angular) {
    ForEachBody(mechanism, [&](RbBody* b) {
        float l, a;
        b->GetMaxSpeeds(l, a);
        b->SetMaxSpeeds(linear > 0.0f ? linear : l, angular > 0.0f ? angular : a);
    });
}

// Zero means "leave as it is" here too, so this cannot switch damping off.
void SetDamping(qvPhysMechanism* mechanism, float linear, float angular) {
    ForEachBody(mechanism, [&](RbBody* b) {
        float l, a;
        b->GetDamping(l, a);
        b->SetDamping(linear > 0.0f ? linear : l, angular > 0.0f ? angular : a);
    });
}

// Values of 0 or less are ignored, each on its own, so neither can be set to zero through this
// call.
void SetFrictionRestitution(qvPhysMechanism* mechanism, float friction, float restitution) {
    ForEachBody(mechanism, [&](RbBody* b) {
        if (friction > 0.0f) {
            b->SetFriction(friction);
        }
        if (restitution > 0.0f) {
            b->SetRestitution(restitution);
        }
    });
}

void SetPropertyOnBodies(qvPhysMechanism* mechanism, uint32_t key, uint64_t value) {
    ForEachBody(mechanism, [&](RbBody* b) { b->SetProperty(key, value); });
}

// Unlike SetPropertyOnBodies, this updates the bodies that already carry the key and never
// introduces it on others.
void SetPropertyIfPresent(qvPhysMechanism* mechanism, uint32_t key, uint64_t value) {
    ForEachBody(mechanism, [&](RbBody* b) {
        if (b->HasProperty(key)) {
            b->SetProperty(key, value);
        }
    });
}

// Bodies go in before the constraints that join them; RemoveMechanismFromWorld takes them out in
// the opposite order.
void AddMechanismToWorld(qvPhysMechanism* mechanism, RbWorld* world) {
    if (!mechanism || !world) {
        return;
    }
    ForEachBody(mechanism, [&](RbBody* b) { world->AddBody(b, true); });
    if (mechanism->constraints) {
        for (uint32_t i = 0; i < mechanism->constraints->count; ++i) {
            if (RbConstraint* c = mechanism->constraints->Constraint(i)) {
                world->AddConstraint(c);
            }
        }
    }
}

// The world argument only has to be non-null: each object is removed from the world it reports
// being in, and those already outside are skipped. That check matters for links that left their
// world when they broke.
void RemoveMechanismFromWorld(qvPhysMechanism* mechanism, RbWorld* world) {
    if (!mechanism || !world) {
        return;
    }
    if (mechanism->constraints) {
        for (uint32_t i = 0; i < mechanism->constraints->count; ++i) {
            RbConstraint* c = mechanism->constraints->Constraint(i);
            if (c && c->GetWorld()) {
                c->GetWorld()->RemoveConstraint(c);
            }
        }
    }
    ForEachBody(mechanism, [&](RbBody* b) {
        if (b->GetWorld()) {
            b->GetWorld()->RemoveBody(b);
        }
    });
}

// Brings bodies and links back to their recorded start. A body without an init record keeps its
// transform, motion type and mass, but is still woken, stopped and cleared of its group bits.
void ResetMechanism(qvPhysMechanism* mechanism, RbWorld* world) {
    if (!mechanism || !mechanism->bodies) {
        return;
    }
    const qvPhysMechanismData* data = mechanism->data;
    for (uint32_t i = 0; i < mechanism->bodies->count; ++i) {
        RbBody* body = mechanism->bodies->Body(i);
        if (!body) {
            continue;
        }
        if (world && !body->GetWorld()) {
            world->AddBody(body, true);
        }
        qvPhysBodyInit init;
        if (data && data->GetBodyInit(i, init)) {
            // The record's matrix has no part of an offset or scale given to CloneMechanism, so a
            // clone that is reset has to be placed again, for instance with PlaceMechanismAs.
            body->SetTransform(qvPhysToRbMatrix(init.initialMatrix));
            body->SetMotionType(init.motionType, false);
            // Mass and inertia are restored only for bodies that move under forces.
            if (init.motionType != kRbMotionKeyframed && init.motionType != kRbMotionFixed) {
                body->SetMass(init.mass);
                body->SetInertia(init.inertia);
            }
        }
        body->Activate();
        body->SetLinearVelocity(RbVec3{});
        body->SetAngularVelocity(RbVec3{});
        body->SetFilterWord(body->GetFilterWord() & ~kGroupBitsMask);
    }
    if (!mechanism->constraints) {
        return;
    }
    for (uint32_t j = 0; j < mechanism->constraints->count; ++j) {
        RbConstraint* c = mechanism->constraints->Constraint(j);
        if (!c) {
            continue;
        }
        if (c->IsBreakable()) {
            if (c->IsBroken()) {
                c->SetBroken(false);
                // A link that was removed from its world on breaking has to be added again;
                // clearing the broken flag alone would not bring it back.
                if (world && !c->GetWorld()) {
                    world->AddConstraint(c);
                }
            }
            // The range check keeps the 0 that GetBreakThreshold returns for a missing record from
            // being set as a real threshold.
            if (data && j < data->constraintInit.count) {
                c->SetBreakThreshold(data->GetBreakThreshold(j));
            }
        }
        if (mechanism->constraints->items[j].marks & kPhysMarkCountedLink) {
            for (RbBody* b : {c->GetBodyA(), c->GetBodyB()}) {
                const uint64_t counters = b->GetProperty(kPhysPropertyLinkCounters);
                // The upper 16 bits hold the starting count and the lower 16 the running one, so
                // 0x00030001 becomes 0x00030003. A body on several counted links is rewritten more
                // than once with the same result.
                const uint64_t initial = (counters >> 16) & 0xFFFF;
                b->SetProperty(kPhysPropertyLinkCounters, initial << 16 | initial);
            }
        }
    }
}

// Pairs bodies by index up to the shorter list and gives each target body its partner's transform
// combined with the matrix. Velocities are not touched, and pairs with an empty slot are skipped.
void PlaceMechanismAs(qvPhysMechanism* target, const qvPhysMechanism* source, const qvMathMatrix& matrix) {
    if (!target || !source || !target->bodies || !source->bodies) {
        return;
    }
    const uint32_t count = target->bodies->count < source->bodies->count ? target->bodies->count : source->bodies->count;
    for (uint32_t i = 0; i < count; ++i) {
        RbBody* t = target->bodies->Body(i);
        const RbBody* s = source->bodies->Body(i);
        if (!t || !s) {
            continue;
        }
        qvMathMatrix current = qvPhysFromRbMatrix(s->GetTransform());
        qvMathMatrix placed;
        qvMathMatrixMultiply(placed, current, matrix);
        t->SetTransform(qvPhysToRbMatrix(placed));
    }
}

// Fills target with copies of the source's bodies and constraints; adding them to a world is left
// to AddMechanismToWorld. Lists the target held before are overwritten without being released, so
// pass one that owns none. On failure the partly built lists are freed.
bool CloneMechanism(const qvPhysMechanism* source, qvPhysMechanism* target, RbWorld* world,
                    const qvMathMatrix& offsetMatrix, int32_t instanceNumber, const qvMathVec* scale) {
    QV_GUARD_RET(g_qvPhys, source && target && source->bodies, false, "CloneMechanism: no source or target");
    *target = *source;
    // The struct assignment above left both pointers on the source's lists. Both are replaced
    // before anything can fail, otherwise FreeMechanismLists on an error path would free the
    // source's own lists.
    target->bodies = CopyList(source->bodies);
    target->constraints = CopyList(source->constraints);
    for (uint32_t i = 0; i < source->bodies->count; ++i) {
        const RbBody* from = source->bodies->Body(i);
        if (!from) {
            continue;
        }
        RbBody* body = CopyBodyForInstance(from, scale);
        if (!body) {
            QV_LOG_ERR(g_qvPhys, "CloneMechanism: body %u could not be copied", i);
            FreeMechanismLists(target);
            return false;
        }
        // Moves the copy to another instance number in its filter word while keeping the other
        // bits: field 3 with instance number 2 becomes 5, wrapping at the modulo. Zero or a
        // negative number keeps the source's field.
        if (instanceNumber > 0) {
            const uint32_t word = body->GetFilterWord();
            const uint32_t field = (word & kPhysInstanceMask) >> kPhysInstanceShift;
            const uint32_t instance = (field + static_cast<uint32_t>(instanceNumber)) % kPhysInstanceModulo;
            body->SetFilterWord((word & ~kPhysInstanceMask) | instance << kPhysInstanceShift);
        }
        qvMathMatrix current = qvPhysFromRbMatrix(body->GetTransform());
        // Scaling the position before the offset is applied spreads the bodies apart in proportion
        // to their size while leaving the offset itself unscaled.
        if (scale) {
            current.row[3].x *= scale->x;
            current.row[3].y *= scale->y;
            current.row[3].z *= scale->z;
        }
        qvMathMatrix placed;
        qvMathMatrixMultiply(placed, current, offsetMatrix);
        body->SetTransform(qvPhysToRbMatrix(placed));
        // Without this, GetOwnerMechanism on a copied body would lead back to the source. The raw
        // address is stored, so target must not be moved afterwards.
        if (body->HasProperty(kPhysPropertyMechanism)) {
            body->SetProperty(kPhysPropertyMechanism, reinterpret_cast<uintptr_t>(target));
        }
        target->bodies->items[i].object = body;
    }
    if (source->constraints) {
        for (uint32_t j = 0; j < source->constraints->count; ++j) {
            const RbConstraint* from = source->constraints->Constraint(j);
            if (!from) {
                continue;
            }
            // Finds each end's index in the source and takes the body at the same index in the
            // target, which is why the bodies are copied first. An end that is null or unlisted
            // gives -1 and fails the whole clone.
            const int32_t a = FindBodyIndex(source, from->GetBodyA());
            const int32_t b = FindBodyIndex(source, from->GetBodyB());
            RbBody* bodyA = a >= 0 ? target->bodies->Body(static_cast<uint32_t>(a)) : nullptr;
            RbBody* bodyB = b >= 0 ? target->bodies->Body(static_cast<uint32_t>(b)) : nullptr;
            RbConstraint* copy = (bodyA && bodyB) ? CopyConstraint(from, bodyA, bodyB) : nullptr;
            if (!copy) {
                QV_LOG_ERR(g_qvPhys, "CloneMechanism: constraint %u joins bodies outside the mechanism", j);
                FreeMechanismLists(target);
                return false;
            }
            target->constraints->items[j].object = copy;
        }
    }
    (void)world;
    return true;
}

// Constraints are released before the bodies they join. Other data copied from the source by
// CloneMechanism, such as the init records, is left alone, and a repeated call does nothing.
void FreeMechanismLists(qvPhysMechanism* mechanism) {
    if (!mechanism) {
        return;
    }
    FreeList(mechanism->constraints);
    FreeList(mechanism->bodies);
}
