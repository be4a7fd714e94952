#pragma once
// Mechanisms: named sets of rigid bodies joined by constraints. A definition is decoded from a
// physics package (its init records stay in the image and are read through views); an instance is
// a copy made by CloneMechanism, with lists and bodies of its own.

#include <cstdint>

#include "qvMath/qvMathTypes.h"
#include "rigidbody/RigidBody.h"

class qvPhysPackage;
class qvRenderInstanceNode;

constexpr uint8_t kPhysMechanismHasConstraints = 0x1;
constexpr uint8_t kPhysDataHasConstraintInit = 0x1;
constexpr uint32_t kPhysMarkCountedLink = 0x1;

// Stored sizes of the records and list items.
constexpr uint32_t kPhysMechanismRecordSize = 48;
constexpr uint32_t kPhysListHeaderSize = 16;
constexpr uint32_t kPhysNamedItemSize = 16;
constexpr uint32_t kPhysAliasSize = 16;
constexpr uint32_t kPhysDataRecordSize = 16;
constexpr uint32_t kPhysBodyInitSize = 128;
constexpr uint32_t kPhysConstraintInitSize = 16;

struct qvPhysNamedItem {
    uint64_t name = 0;
    RbObject* object = nullptr;  // the bound body or constraint, null until bound
    uint32_t marks = 0;
};

struct qvPhysAlias {
    uint64_t name = 0;
    uint32_t itemIndex = 0;
};

struct qvPhysNamedList {
    uint32_t count = 0;
    uint32_t aliasCount = 0;
    qvPhysNamedItem* items = nullptr;
    qvPhysAlias* aliases = nullptr;

    RbBody* Body(uint32_t i) const { return i < count ? static_cast<RbBody*>(items[i].object) : nullptr; }
    RbConstraint* Constraint(uint32_t i) const {
        return i < count ? static_cast<RbConstraint*>(items[i].object) : nullptr;
    }
};

struct qvPhysBodyInit {
    qvMathMatrix initialMatrix;
    float inertia[3][4] = {};
    float mass = 0.0f;
    int32_t motionType = 0;
};

// A view on `count` stored items of `itemSize` bytes in a package image.
struct qvPhysDataList {
    uint32_t count = 0;
    const uint8_t* items = nullptr;
};

struct qvPhysMechanismData {
    uint32_t entryIndex = 0;
    uint8_t flags = 0;
    qvPhysDataList bodyInit;
    qvPhysDataList constraintInit;  // empty without the flag

    bool GetBodyInit(uint32_t index, qvPhysBodyInit& out) const;  // false beyond the list
    float GetBreakThreshold(uint32_t index) const;                 // 0 beyond the list
};

struct qvPhysMechanism {
    uint32_t entryIndex = 0;
    uint8_t flags = 0;
    int32_t selectCursor = -1;
    qvPhysPackage* package = nullptr;
    qvPhysNamedList* bodies = nullptr;
    qvPhysNamedList* constraints = nullptr;  // null without kPhysMechanismHasConstraints
    uint64_t dataKey = 0;
    const qvPhysMechanismData* data = nullptr;
};

// The 8-character name of a text: its summed-form hashcode, which for at most 8 characters is the
// text upper-cased and zero-padded (the form the package writer stores).
uint64_t qvPhysNameKey(const char* text);
// The name as a terminated text of at most 8 characters.
void qvPhysNameText(uint64_t name, char out[9]);

RbBody* FindBodyByName(const qvPhysMechanism* mechanism, uint64_t name);
const qvPhysAlias* FindBodyAlias(qvPhysMechanism* mechanism, int32_t startIndex, const RbBody* body);
uint32_t FindConstraintMarks(const qvPhysMechanism* mechanism, const RbConstraint* constraint);
int32_t FindBodyIndex(const qvPhysMechanism* mechanism, const RbBody* body);  // -1 when absent
bool FindBodyInitRecord(const qvPhysMechanism* mechanism, const RbBody* body, qvPhysBodyInit& out);
int32_t CountFixedLinks(const qvPhysMechanism* mechanism, const RbBody* body);
int32_t CountBrokenLinks(const qvPhysMechanism* mechanism, const RbBody* body, int32_t& total);
// A fixed part that has broken free (no fixed link left, one of its breakable links broken) takes
// the motion type, mass and inertia of its init record, awake; parts at rest as fixed or keyframed
// stay. Returns how many parts were let go.
int32_t FreeBrokenParts(qvPhysMechanism* mechanism);
bool IsAnyBodyActive(const qvPhysMechanism* mechanism, int32_t& index);
qvPhysMechanism* GetOwnerMechanism(const RbBody* body);

// The value is written into each body when it is greater than 0.
void SetMaxVelocities(qvPhysMechanism* mechanism, float linear, float angular);
void SetDamping(qvPhysMechanism* mechanism, float linear, float angular);
void SetFrictionRestitution(qvPhysMechanism* mechanism, float friction, float restitution);
void SetPropertyOnBodies(qvPhysMechanism* mechanism, uint32_t key, uint64_t value);
void SetPropertyIfPresent(qvPhysMechanism* mechanism, uint32_t key, uint64_t value);

void AddMechanismToWorld(qvPhysMechanism* mechanism, RbWorld* world);
void RemoveMechanismFromWorld(qvPhysMechanism* mechanism, RbWorld* world);
// Back to rest: init placements, motion types, masses and inertias; broken links re-armed.
void ResetMechanism(qvPhysMechanism* mechanism, RbWorld* world);
void PlaceMechanismAs(qvPhysMechanism* target, const qvPhysMechanism* source, const qvMathMatrix& matrix);

// Makes target an independent instance of source: copied lists, copied (or scaled) bodies placed
// by offsetMatrix, instance number added to the bodies' filter words, constraints rebuilt.
// False (logged, target left empty) when a body or constraint cannot be copied.
bool CloneMechanism(const qvPhysMechanism* source, qvPhysMechanism* target, RbWorld* world,
                    const qvMathMatrix& offsetMatrix, int32_t instanceNumber, const qvMathVec* scale);
// Releases the bodies and constraints of an instance made by CloneMechanism and frees its lists.
void FreeMechanismLists(qvPhysMechanism* mechanism);
