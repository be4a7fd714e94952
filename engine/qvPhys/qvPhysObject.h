#pragma once
// The game-side handle of one rigid body or of a mechanism: what the game does to a body goes
// through it (world membership, velocities, placement, layer, reset, observers).

#include <cstdint>

#include "qvMath/qvMathTypes.h"
#include "qvPhys/qvPhysMechanism.h"

class qvRenderInstanceNode;

constexpr int32_t kPhysObserverSlots = 4;
constexpr uint32_t kPhysObjectInitialFlags = 12;  // rebuild the level-0 and level-1 groups
constexpr uint32_t kPhysFlagStateChanged = 0x1;
constexpr uint32_t kPhysFlagRecomputeGroups = 0x2;
constexpr uint32_t kPhysFlagRebuildLevel0 = 0x4;
constexpr uint32_t kPhysFlagRebuildLevel1 = 0x8;
constexpr uint32_t kPhysNodeOverridden = 0x1;

constexpr uint32_t kPhysFlagMoveListeners = 0x10;
constexpr uint32_t kPhysFlagContactEnded = 0x20;
constexpr uint32_t kPhysFlagContactBegan = 0x40;

// A contact as an object's observers see it. A removed point has no position (0, 0, 0, 1), no
// normal, and no speed or distance.
struct qvPhysContact {
    RbWorldObject* objectA = nullptr;
    RbWorldObject* objectB = nullptr;
    uint32_t pointId = 0;
    float speed = 0.0f;  // an added point's approach speed; a processed point's, once a point test ran
    float distance = 0.0f;
    qvMathVec position;
    qvMathVec normal;
    int32_t materials = -1;  // the point's properties word: bytes 0 and 1 the two sides' materials
    uint32_t* properties = nullptr;
};

// Receives the contact events of an object, in this slot order. Points of a processed pair go to
// OnPointFirst when WantsPointFirst answers true, else to OnPointSecond when WantsPointSecond does,
// else to OnPointDefault.
class qvPhysObserver {
public:
    virtual ~qvPhysObserver() = default;
    virtual void OnConstraintBroken(RbConstraint&, uint32_t /*marks*/) {}
    virtual void Unused() {}
    virtual bool OnContactAdded(qvPhysContact&, RbContactEvent&) { return true; }  // false rejects
    virtual void OnContactRemoved(qvPhysContact&, const RbContactEvent&) {}
    virtual void OnPointDefault(qvPhysContact&, RbProcessEvent&, int32_t /*point*/) {}
    virtual void OnPointFirst(qvPhysContact&, RbProcessEvent&, int32_t /*point*/) {}
    virtual void OnPointSecond(qvPhysContact&, RbProcessEvent&, int32_t /*point*/) {}
    virtual bool WantsPointFirst(qvPhysContact&) { return false; }
    virtual bool WantsPointSecond(qvPhysContact&) { return false; }
};

class qvPhysObjectBase {
public:
    qvPhysObjectBase() = default;
    virtual ~qvPhysObjectBase() = default;
    virtual bool Init() { return true; }
    virtual void Term() {}
    virtual void Detach() = 0;
    virtual void Reset(const qvMathMatrix& matrix) = 0;
    virtual void PostStep(int32_t phase) = 0;
    virtual void AddToWorld(RbWorld* world) = 0;
    virtual void RemoveFromWorld(RbWorld* world) = 0;
    virtual bool IsInWorld(const RbWorld* world) const = 0;
    virtual void SetLinearVelocity(const qvMathVec& velocity) = 0;
    virtual qvMathVec GetLinearVelocity() const = 0;
    virtual void SetAngularVelocity(const qvMathVec& velocity) = 0;
    virtual qvMathVec GetAngularVelocity() const = 0;
    virtual void SetPosition(const qvMathVec& position) = 0;
    virtual qvMathVec GetPosition() const = 0;
    virtual void SetTransform(const qvMathMatrix& matrix) = 0;
    virtual void GetTransform(qvMathMatrix& out) const = 0;
    virtual int32_t GetType() const = 0;
    virtual bool IsOfType(int32_t type) const { return GetType() == type; }
    virtual float GetUnused() const { return 0.0f; }
    virtual bool AddObserver(qvPhysObserver* observer);
    virtual void RemoveObserver(qvPhysObserver* observer);
    virtual void SetLayer(int32_t layer) = 0;
    virtual int32_t GetLayer() const = 0;
    virtual void UpdateFilter() = 0;
    virtual void Activate() = 0;

    uint32_t reserved0 = 0;
    uint32_t reserved1 = 0;
    qvPhysObserver* observers[kPhysObserverSlots] = {};
    int32_t observerCount = 0;
    qvMathVec spare;
};

class qvPhysObject : public qvPhysObjectBase {
public:
    qvPhysObject() = default;
    ~qvPhysObject() override = default;  // leaves the bodies alone

    void Detach() override;
    void Reset(const qvMathMatrix& matrix) override;
    void PostStep(int32_t phase) override;
    void AddToWorld(RbWorld* world) override;
    void RemoveFromWorld(RbWorld* world) override;
    bool IsInWorld(const RbWorld* world) const override;
    void SetLinearVelocity(const qvMathVec& velocity) override;
    qvMathVec GetLinearVelocity() const override;
    void SetAngularVelocity(const qvMathVec& velocity) override;
    qvMathVec GetAngularVelocity() const override;
    void SetPosition(const qvMathVec& position) override;
    qvMathVec GetPosition() const override;
    void SetTransform(const qvMathMatrix& matrix) override { SetTransformMode(matrix, nullptr, 0); }
    void GetTransform(qvMathMatrix& out) const override;
    int32_t GetType() const override { return 0; }
    void SetLayer(int32_t layer) override;
    int32_t GetLayer() const override;
    void UpdateFilter() override;
    void Activate() override;
    // damping: linear and angular, each applied when greater than 0; null leaves them.
    virtual bool CreateFromMechanism(qvPhysMechanism* mechanism, uint64_t name, const float* damping);
    virtual bool CreateFromBody(RbBody* body, const float* damping);
    virtual void SetMainBody(RbBody* newBody) { body = newBody; }
    virtual void SelectMainBody(uint64_t name);
    // Mode 0 places the main body; 1 the whole mechanism as at rest with the reference at matrix;
    // 2 and 3 only the bodies of the reference's level-0 or level-1 group.
    virtual void SetTransformMode(const qvMathMatrix& matrix, RbBody* reference, int32_t mode);

    // The current transform of the main body as four rows; takes no lock.
    void GetMatrix(qvMathMatrix& out) const;
    // Mechanisms only (qvPhysContactEvents.cpp): 0 thresholds as built, 1 nothing breaks, 2 the
    // main group counts its contacts and holds together.
    void SetHoldState(int32_t state);
    // Level 0: parts that hang together through unbroken constraints; level 1: parts held by
    // counted links. False (logged, nothing grouped) for a mechanism larger than the builder.
    bool RebuildGroups(int32_t level);

    RbBody* body = nullptr;
    qvPhysMechanism* mechanism = nullptr;
    RbBody* originalBody = nullptr;
    int32_t savedMotionType = 0;
    int32_t holdState = 0;
    int32_t reserved2 = 0;
    uint32_t flags = kPhysObjectInitialFlags;
    int32_t contactCount = 0;

private:
    template <typename F>
    void ForEachBody(F f) const;
};

// The physics service's mechanism table entry.
class PhysMecha : public qvPhysObject {
public:
    ~PhysMecha() override = default;

    qvPhysMechanism instance;
    uint32_t reserved3 = 0;
    uintptr_t ownerKey = 0;  // the placement record that made it; 0 = free
    uint32_t key1 = 0;
    uint32_t key2 = 0;
};

// Makes the unattached target a copy of source: a cloned mechanism instance (the record comes from
// `instance`) or a copied body.
bool CloneObject(const qvPhysObject& source, qvPhysMechanism* instance, qvPhysObject& target, const float* damping,
                 RbWorld* world, const qvMathMatrix& offsetMatrix, int32_t instanceNumber);
RbBody* CopyBody(const RbBody* body);
void SetBodyMatrix(RbBody* body, const qvMathMatrix& matrix);
void SetOwnerProperty(qvPhysObject& object, bool on);
// Releases the bodies the object owns: its body, or its cloned instance's lists.
void Destroy(qvPhysObject& object);
void CopyPlacement(const qvPhysObject& source, qvPhysObject& target, const qvMathMatrix& matrix);

// The render nodes of a model, looked up by an 8-character name.
using qvPhysNodeFinder = qvRenderInstanceNode* (*)(void* nodes, uint64_t name);
void SyncRenderNodes(qvPhysObject& object, RbBody* body, const qvMathMatrix& matrix, void* nodes,
                     qvPhysNodeFinder find);
