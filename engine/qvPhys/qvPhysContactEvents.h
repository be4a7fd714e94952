#pragma once
// Contact events of physics objects: the listeners put on their bodies and breakable constraints,
// the process-wide material table that marks every added point, the two ready-made point tests of
// the sound's observer, and the builder of body groups.
//
// A body's group bytes live in its property 0x0FFFFFED: byte 0 the level-0 group, byte 1 the
// level-1 group, byte 2 the role (3 main body, 2 hangs by a counted link, 1 by another link,
// 0 other); 0xFF is no group. The level-0 group is also bits 22-29 of the body's filter word.

#include <cstdint>

#include "qvPhys/qvPhysObject.h"

constexpr int32_t kPhysMaterialCount = 48;
// The group builder's room: a mechanism of more bodies than this is left ungrouped.
constexpr int32_t kPhysGroupCapacity = 256;
constexpr uint32_t kPhysNoGroup = 0xFF;
constexpr int32_t kPhysRoleMain = 3;
constexpr int32_t kPhysRoleCounted = 2;
constexpr int32_t kPhysRoleLinked = 1;
// The square root of the largest float, computed in double and stored as a float: a break
// threshold no impulse reaches.
constexpr uint32_t kPhysUnbreakableBits = 0x5F7FFFFF;
float qvPhysUnbreakableThreshold();

// Friction and restitution by surface material (nothing sets them), and the marking of the two
// materials of an added point into bytes 0 and 1 of its properties word.
class qvPhysMaterialTable {
public:
    virtual ~qvPhysMaterialTable() = default;
    virtual float GetFriction(int32_t material) const;
    virtual float GetRestitution(int32_t material) const;
    virtual int32_t GetIndex(uint32_t material) const { return static_cast<int32_t>(material); }
    virtual int32_t Unused() const { return 0; }
    // A side's material: the touched triangle's material of a mesh, 0 for other shapes.
    virtual void MarkContactMaterials(const RbShape* shapeA, int32_t childA, const RbShape* shapeB, int32_t childB,
                                      uint32_t& properties) const;
    virtual bool WantsProcessedPoints(const RbShape*, const RbShape*) const { return false; }

    struct Entry {
        float friction = 0.0f;
        float restitution = 0.0f;
    };
    Entry entries[kPhysMaterialCount];
};

// The table world creation installs for the listeners; null before that (points stay unmarked).
void qvPhysInstallMaterialTable(qvPhysMaterialTable* table);
qvPhysMaterialTable* qvPhysGetMaterialTable();
qvPhysMaterialTable& qvPhysDefaultMaterialTable();

// The three listeners, one each for the whole process.
RbCollisionListener& qvPhysPlainListener();
RbCollisionListener& qvPhysCountingListener();
RbConstraintListener& qvPhysBreakListener();

// On: the plain listener on every body of the object, the break listener on every breakable
// constraint of its mechanism. Off: both taken away.
void qvPhysAttachListeners(qvPhysObject& object, bool on);

// The two answers for WantsPointFirst and WantsPointSecond of an observer that keeps the
// thresholds t1..t4: the sliding speed at the point, then the sliding of the two bodies.
bool qvPhysPointTestFirst(qvPhysContact& contact, const float thresholds[4]);
bool qvPhysPointTestSecond(qvPhysContact& contact, const float thresholds[4]);

// The builder of groups, one for the process; used on the thread that holds the physics lock.
class qvPhysGroupBuilder {
public:
    static constexpr int32_t kIdle = 2;
    void Reset(int32_t level);
    int32_t NewGroup();
    bool AddMember(RbBody* body, int32_t group);
    void MergeGroups(int32_t into, int32_t from);
    int32_t GroupOf(const RbBody* body) const;  // -1 without the property
    void ClearGroup(RbBody* body) const;
    void SetRole(RbBody* body, int32_t role, bool onlyRaise) const;
    int32_t GetLevel() const { return level; }
    int32_t GetLiveGroups() const { return groupLive; }

private:
    void WriteByte(RbBody* body, int32_t byte, uint32_t value) const;
    struct Member {
        RbBody* body;
        int32_t previous;
        int32_t next;
    };
    struct Group {
        int32_t head;
        int32_t tail;
    };
    int32_t level = kIdle;
    Member members[kPhysGroupCapacity] = {};
    int32_t memberCount = 0;
    Group groups[kPhysGroupCapacity] = {};
    uint8_t inUse[kPhysGroupCapacity] = {};
    int32_t groupHighWater = 0;
    int32_t groupLive = 0;
    int32_t lastMerged = -1;
};
qvPhysGroupBuilder& qvPhysGetGroupBuilder();

// Byte `byte` of a body's group property; kPhysNoGroup without it.
uint32_t qvPhysGroupByte(const RbBody* body, int32_t byte);
