/*
 * Passes the game's requests on to the one rigid body or the mechanism an object is attached to.
 * CreateFromBody or CreateFromMechanism picks the main body, tags the bodies with a pointer back
 * to the object and notes the main body's motion type; Detach clears the tags and lets go.
 * Velocities and positions go to the main body alone, while layer, filter and wake calls run over
 * a whole mechanism through ForEachBody. SetTransformMode places parts from their init records,
 * and Reset ends with it. The free functions clone, release and place attached objects and carry
 * body transforms to render nodes.
 */
#include "qvPhys/qvPhysObject.h"

#include "qvMath/qvMathMatrix.h"
#include "qvPhys/qvPhysCollisionFilter.h"
#include "qvPhys/qvPhysFactory.h"
#include "qvPhys/qvPhysLibrary.h"
#include "qvRender/qvRenderInstance.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr uint32_t kNoGroup = 0xFF;

RbVec3 ToRb(const qvMathVec& v) { return RbVec3{v.x, v.y, v.z}; }
// w comes back as 0, for positions as well as velocities, and ToRb drops it on the way in.
qvMathVec FromRb(const RbVec3& v) { return qvMathVec(v.x, v.y, v.z, 0.0f); }

// The body's group id at a level (0 to 3), or kNoGroup.
uint32_t GroupAt(const RbBody* body, int32_t level) {
    if (!body->HasProperty(kPhysPropertyGroups)) {
        return kNoGroup;
    }
    // One byte per level, lowest first: 0xFF0201 gives group 1 at level 0, group 2 at level 1 and
    // kNoGroup at level 2.
    return static_cast<uint32_t>(body->GetProperty(kPhysPropertyGroups) >> (8 * level)) & 0xFF;
}

// Each value stands alone: {0.5, 0} sets linear damping to 0.5 and writes the present angular
// damping back. Zero therefore means keep, not undamped.
void ApplyDamping(RbBody* body, const float* damping) {
    float linear, angular;
    body->GetDamping(linear, angular);
    body->SetDamping(damping[0] > 0.0f ? damping[0] : linear, damping[1] > 0.0f ? damping[1] : angular);
}

}  // namespace

// ---- observers ----

bool qvPhysObjectBase::AddObserver(qvPhysObserver* observer) {
    for (qvPhysObserver*& slot : observers) {
        if (!slot) {
            slot = observer;
            ++observerCount;
            return true;
        }
    }
    return false;
}

// Empties the first slot that holds the observer and leaves the others in place; AddObserver can
// fill the hole later. An observer added twice has to be removed twice.
void qvPhysObjectBase::RemoveObserver(qvPhysObserver* observer) {
    for (qvPhysObserver*& slot : observers) {
        if (slot && slot == observer) {
            slot = nullptr;
            --observerCount;
            return;
        }
    }
}

// ---- attaching ----

template <typename F>
void qvPhysObject::ForEachBody(F f) const {
    if (mechanism && mechanism->bodies) {
        for (uint32_t i = 0; i < mechanism->bodies->count; ++i) {
            if (RbBody* b = mechanism->bodies->Body(i)) {
                f(b);
            }
        }
    } else if (body) {
        f(body);
    }
}

// No reference is added here, yet Destroy drops one, so the caller's reference passes to the
// object.
bool qvPhysObject::CreateFromBody(RbBody* newBody, const float* damping) {
    if (body || !newBody) {
        return false;
    }
    body = originalBody = newBody;
    mechanism = nullptr;
    // The tag is this object's address, so the object must stay where it is while attached.
    body->SetProperty(kPhysPropertyOwnerObject, reinterpret_cast<uintptr_t>(this));
    if (damping) {
        ApplyDamping(body, damping);
    }
    reserved2 = 0;
    savedMotionType = body->GetMotionType();
    return true;
}

// Takes the body called name as main body, or list item 0 when name is 0 or unknown. All tests
// come before the first write, so a refusal changes neither the object nor the bodies.
bool qvPhysObject::CreateFromMechanism(qvPhysMechanism* newMechanism, uint64_t name, const float* damping) {
    if (body || !newMechanism || !newMechanism->bodies || newMechanism->bodies->count == 0) {
        return false;
    }
    RbBody* main = name ? FindBodyByName(newMechanism, name) : nullptr;
    if (!main) {
        main = newMechanism->bodies->Body(0);
    }
    if (!main) {
        return false;
    }
    mechanism = newMechanism;
    body = originalBody = main;
    SetPropertyOnBodies(mechanism, kPhysPropertyOwnerObject, reinterpret_cast<uintptr_t>(this));
    if (damping) {
        SetDamping(mechanism, damping[0], damping[1]);
    }
    reserved2 = 0;
    savedMotionType = body->GetMotionType();
    return true;
}

void qvPhysObject::Detach() {
    if (!body) {
        return;
    }
    // Has to run while body and mechanism are still set, since it finds the tagged bodies through
    // them.
    SetOwnerProperty(*this, false);
    body->SetMotionType(savedMotionType, true);
    body = nullptr;
    mechanism = nullptr;
}

void qvPhysObject::SelectMainBody(uint64_t name) {
    if (!mechanism) {
        return;
    }
    // originalBody is not touched, so Reset can go back to it; an unknown name keeps the present
    // main body.
    if (RbBody* found = FindBodyByName(mechanism, name)) {
        body = found;
    }
}

// ---- world and state ----

void qvPhysObject::AddToWorld(RbWorld* world) {
    if (!world) {
        return;
    }
    if (mechanism) {
        AddMechanismToWorld(mechanism, world);
    } else if (body && !body->GetWorld()) {
        world->AddBody(body, true);
    }
}

void qvPhysObject::RemoveFromWorld(RbWorld* world) {
    if (mechanism) {
        RemoveMechanismFromWorld(mechanism, world);
    } else if (body && body->GetWorld()) {
        // A single body leaves the world it is in; the world argument counts only for a mechanism.
        body->GetWorld()->RemoveBody(body);
    }
}

bool qvPhysObject::IsInWorld(const RbWorld* world) const { return body && body->GetWorld() == world; }

void qvPhysObject::SetLinearVelocity(const qvMathVec& v) {
    QV_GUARD_VOID(g_qvPhys, body != nullptr, "qvPhysObject::SetLinearVelocity: no body");
    body->Activate();
    body->SetLinearVelocity(ToRb(v));
}

qvMathVec qvPhysObject::GetLinearVelocity() const {
    QV_GUARD_RET(g_qvPhys, body != nullptr, qvMathVecZero, "qvPhysObject::GetLinearVelocity: no body");
    return FromRb(body->GetLinearVelocity());
}

void qvPhysObject::SetAngularVelocity(const qvMathVec& v) {
    QV_GUARD_VOID(g_qvPhys, body != nullptr, "qvPhysObject::SetAngularVelocity: no body");
    body->Activate();
    body->SetAngularVelocity(ToRb(v));
}

qvMathVec qvPhysObject::GetAngularVelocity() const {
    QV_GUARD_RET(g_qvPhys, body != nullptr, qvMathVecZero, "qvPhysObject::GetAngularVelocity: no body");
    return FromRb(body->GetAngularVelocity());
}

void qvPhysObject::SetPosition(const qvMathVec& position) {
    QV_GUARD_VOID(g_qvPhys, body != nullptr, "qvPhysObject::SetPosition: no body");
    // Moves the main body alone; a mechanism's other parts are placed along with it by
    // SetTransformMode.
    body->SetPosition(ToRb(position));
}

qvMathVec qvPhysObject::GetPosition() const {
    QV_GUARD_RET(g_qvPhys, body != nullptr, qvMathVecZero, "qvPhysObject::GetPosition: no body");
    return FromRb(body->GetPosition());
}

void qvPhysObject::GetTransform(qvMathMatrix& out) const {
    QV_GUARD_VOID(g_qvPhys, body != nullptr, "qvPhysObject::GetTransform: no body");
    out = qvPhysFromRbMatrix(body->GetTransform());
}

void qvPhysObject::GetMatrix(qvMathMatrix& out) const {
    QV_GUARD_VOID(g_qvPhys, body != nullptr, "qvPhysObject::GetMatrix: no body");
    qvPhysTransformToMatrix(body, out);
}

void qvPhysObject::SetLayer(int32_t layer) {
    ForEachBody([&](RbBody* b) { qvPhysSetLayer(b, layer); });
}

int32_t qvPhysObject::GetLayer() const { return body ? qvPhysGetLayer(body) : -1; }

void qvPhysObject::UpdateFilter() {
    ForEachBody([](RbBody* b) {
        if (b->GetWorld()) {
            b->GetWorld()->UpdateFilter(b);
        }
    });
}

void qvPhysObject::Activate() {
    ForEachBody([](RbBody* b) {
        if (b->GetWorld()) {
            b->Activate();
        }
    });
}

// ---- placement ----

void qvPhysObject::Reset(const qvMathMatrix& matrix) {
    // Restored first, because the placement at the end takes the main body as its reference.
    SetMainBody(originalBody);
    SetHoldState(0);
    if (mechanism && mechanism->data) {
        for (uint32_t i = 0; mechanism->bodies && i < mechanism->bodies->count; ++i) {
            qvPhysBodyInit init;
            RbBody* b = mechanism->bodies->Body(i);
            if (b && mechanism->data->GetBodyInit(i, init)) {
                b->SetMotionType(init.motionType, true);
            }
        }
    } else if (body) {
        body->SetMotionType(savedMotionType, true);
    }
    reserved2 = 0;
    if (mechanism) {
        ResetMechanism(mechanism, body ? body->GetWorld() : nullptr);
    }
    // Sets both rebuild bits again (12 is 0x4 plus 0x8), so a placement by group rebuilds its
    // level before using it.
    flags = kPhysObjectInitialFlags;
    // Comes last: ResetMechanism puts the parts at their init placements, and mode 1 then carries
    // that whole arrangement to matrix.
    SetTransformMode(matrix, nullptr, 1);
}

// Modes 1 to 3 work from the init records, not from where the bodies are now, so parts that have
// drifted snap back to their rest layout around the reference. A null reference means the main
// body.
void qvPhysObject::SetTransformMode(const qvMathMatrix& matrix, RbBody* reference, int32_t mode) {
    if (!body) {
        return;
    }
    if (mode == 0 || !mechanism) {
        body->SetTransform(qvPhysToRbMatrix(matrix));
        return;
    }
    RbBody* ref = reference ? reference : body;
    qvPhysBodyInit refInit;
    // Without init records the reference alone is placed, as mode 0 would.
    if (!FindBodyInitRecord(mechanism, ref, refInit)) {
        ref->SetTransform(qvPhysToRbMatrix(matrix));
        return;
    }
    int32_t level = -1;
    // Mode 2 is group level 0 and mode 3 is level 1. In mode 1 level stays -1, which switches off
    // the group test in the loop below.
    if (mode == 2 || mode == 3) {
        level = mode - 2;
        const uint32_t rebuild = level == 0 ? kPhysFlagRebuildLevel0 : kPhysFlagRebuildLevel1;
        // Groups are rebuilt only when a placement needs them, and before GroupAt reads them.
        if (flags & rebuild) {
            RebuildGroups(level);
            flags &= ~rebuild;
        }
        if (GroupAt(ref, level) == kNoGroup) {
            ref->SetTransform(qvPhysToRbMatrix(matrix));
            return;
        }
    }
    qvMathMatrix inverse;
    qvMathMatrixInverseOrthonormal(refInit.initialMatrix, inverse);
    qvMathMatrix rest;
    // rest undoes the reference's init placement and then applies matrix. With translations only:
    // reference at x = 10, another part at 12, matrix at 100. rest is then +90, so the reference
    // lands at 100 and the part at 102.
    qvMathMatrixMultiply(rest, inverse, matrix);
    const uint32_t refGroup = level >= 0 ? GroupAt(ref, level) : 0;
    for (uint32_t i = 0; i < mechanism->bodies->count; ++i) {
        RbBody* b = mechanism->bodies->Body(i);
        qvPhysBodyInit init;
        if (!b || !mechanism->data->GetBodyInit(i, init)) {
            continue;
        }
        if (level >= 0 && GroupAt(b, level) != refGroup) {
            continue;
        }
        qvMathMatrix placed;
        qvMathMatrixMultiply(placed, init.initialMatrix, rest);
        b->SetTransform(qvPhysToRbMatrix(placed));
    }
}

// ---- free operations ----

RbBody* CopyBody(const RbBody* body) { return body ? body->Clone() : nullptr; }

void SetBodyMatrix(RbBody* body, const qvMathMatrix& matrix) {
    if (body) {
        body->SetTransform(qvPhysToRbMatrix(matrix));
    }
}

void SetOwnerProperty(qvPhysObject& object, bool on) {
    const uint64_t value = on ? reinterpret_cast<uintptr_t>(&object) : 0;
    if (object.mechanism) {
        SetPropertyIfPresent(object.mechanism, kPhysPropertyOwnerObject, value);
    } else if (object.body && object.body->HasProperty(kPhysPropertyOwnerObject)) {
        object.body->SetProperty(kPhysPropertyOwnerObject, value);
    }
}

bool CloneObject(const qvPhysObject& source, qvPhysMechanism* instance, qvPhysObject& target, const float* damping,
                 RbWorld* world, const qvMathMatrix& offsetMatrix, int32_t instanceNumber) {
    if (target.body || !source.body) {
        return false;
    }
    if (source.mechanism) {
        QV_GUARD_NULL(g_qvPhys, instance, false);
        if (!CloneMechanism(source.mechanism, instance, world, offsetMatrix, instanceNumber, nullptr)) {
            return false;
        }
        // The main body keeps the name of its first alias.
        qvPhysMechanism* sourceMechanism = source.mechanism;
        // The alias search moves the source's selectCursor, so the value is saved here and put
        // back afterwards; cloning leaves the source as it was.
        const int32_t cursor = sourceMechanism->selectCursor;
        const qvPhysAlias* alias = FindBodyAlias(sourceMechanism, 0, source.body);
        // The clone has bodies of its own, so the main body is found again by name. Without an
        // alias the 0 makes CreateFromMechanism take list item 0.
        const uint64_t name = alias ? alias->name : 0;
        sourceMechanism->selectCursor = cursor;
        return target.CreateFromMechanism(instance, name, damping);
    }
    RbBody* copy = CopyBody(source.body);
    if (!copy) {
        return false;
    }
    return target.CreateFromBody(copy, damping);
}

// FreeMechanismLists is meant for instances made by CloneMechanism. An object attached to a
// package's own mechanism is let go with Detach, which releases no body.
void Destroy(qvPhysObject& object) {
    if (object.mechanism) {
        FreeMechanismLists(object.mechanism);
    } else if (object.body) {
        object.body->RemoveReference();
    }
    object.body = nullptr;
    object.mechanism = nullptr;
}

void CopyPlacement(const qvPhysObject& source, qvPhysObject& target, const qvMathMatrix& matrix) {
    if (target.mechanism && source.mechanism) {
        PlaceMechanismAs(target.mechanism, source.mechanism, matrix);
        return;
    }
    if (!source.body || !target.body) {
        return;
    }
    qvMathMatrix current = qvPhysFromRbMatrix(source.body->GetTransform());
    qvMathMatrix placed;
    qvMathMatrixMultiply(placed, current, matrix);
    target.body->SetTransform(qvPhysToRbMatrix(placed));
}

namespace {

// The node of a body: its aliases are tried in order until the node list has one of that name.
qvRenderInstanceNode* NodeOf(qvPhysMechanism* mechanism, const RbBody* body, void* nodes, qvPhysNodeFinder find) {
    const qvPhysAlias* alias = FindBodyAlias(mechanism, 0, body);
    while (alias) {
        if (qvRenderInstanceNode* node = find(nodes, alias->name)) {
            return node;
        }
        // Goes on one past the alias just tried, relying on FindBodyAlias to leave its hit in
        // selectCursor. Starting from 0 again would find the same alias forever.
        alias = FindBodyAlias(mechanism, mechanism->selectCursor + 1, body);
    }
    return nullptr;
}

void SetNode(qvRenderInstanceNode* node, const qvMathMatrix& matrix) {
    node->local = matrix;
    node->flags |= kPhysNodeOverridden;
}

}  // namespace

// Puts the main body's node at matrix and then decides for each other part whether its node is
// written. Parts without a node are skipped, and if the main body has none nothing is written at
// all.
void SyncRenderNodes(qvPhysObject& object, RbBody* body, const qvMathMatrix& matrix, void* nodes,
                     qvPhysNodeFinder find) {
    qvPhysMechanism* mechanism = object.mechanism;
    if (!mechanism || !mechanism->bodies || !body || !find) {
        return;
    }
    qvRenderInstanceNode* main = NodeOf(mechanism, body, nodes, find);
    if (!main) {
        return;
    }
    qvMathMatrix inverse;
    qvMathMatrixInverseOrthonormal(qvPhysFromRbMatrix(body->GetTransform()), inverse);
    SetNode(main, matrix);
    for (uint32_t i = 0; i < mechanism->bodies->count; ++i) {
        RbBody* b = mechanism->bodies->Body(i);
        if (!b || b == body) {
            continue;
        }
        qvRenderInstanceNode* node = NodeOf(mechanism, b, nodes, find);
        if (!node) {
            continue;
        }
        const int32_t fixed = CountFixedLinks(mechanism, b);
        int32_t total = 0;
        const int32_t broken = CountBrokenLinks(mechanism, b, total);
        const qvMathMatrix own = qvPhysFromRbMatrix(b->GetTransform());
        // A part that has broken free, or has no links in total, is drawn where its body is. One
        // with links but none broken keeps its node as it stands.
        if ((fixed == 0 && broken > 0) || total == 0) {
            SetNode(node, own);
        } else if (broken > 0 && fixed > 0) {
            qvMathMatrix relative, placed;
            // A part with some links broken but still held keeps its offset from the main body:
            // main at x = 10, part at 13 and matrix at 50 give an offset of 3 and a node at 53.
            qvMathMatrixMultiply(relative, own, inverse);
            qvMathMatrixMultiply(placed, relative, matrix);
            SetNode(node, placed);
        }
    }
}
