/*
 * Gives scene objects their common life: loading from a bank, copying a template into an instance,
 * placement, physics, sound, particles and property access. Load makes the physics holder,
 * ResolveReferences fills it from the bank, CopyTo gives an instance its own copy, and LoadPhysics
 * places the entity from its header before starting the holder. The matrix is either in world
 * coordinates or relative to the moving world origin, as matrixIsLocal tells. Code that needs
 * world coordinates goes through GetWorldMatrix, and the setters that end in AndPhysics keep the
 * bodies in step with the matrix.
 */
#include "scenaric/Entity.h"

#include <cmath>
#include <cstring>

#include "frame/GGameLibrary.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMath/qvMathQuat.h"
#include "qvSys/qvSysBytes.h"
#include "scenaric/MngActor.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCPhysicsHolder.h"
#include "physics/GServicePhysics.h"
#include "qvRender/qvRenderHash.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCBankReader.h"
#include "scenaric/SCHooks.h"
#include "scenaric/SCSoundDesc.h"
#include "scenaric/SCTypeCode.h"
#include "scenaric/SCVolume.h"
#include "scenaric/SCZone.h"
#include "scenaric/ZoneManager.h"
#include "world/CWorldPosTracker.h"

namespace {

uint32_t ReadBE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

void WriteBE32(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        // The shift runs 24, 16, 8, 0, so the highest byte comes first: the bits of 1.0f,
        // 0x3F800000, are written as 3F 80 00 00.
        p[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
}
}  // namespace

bool SCMatrixProperty::Get(uint8_t* out) const {
    // Walks the four rows as 16 consecutive floats, so the buffer needs 64 bytes. Float 12, the x
    // of the translation row, lands at byte 48.
    const float* values = &matrix->row[0].x;
    for (int i = 0; i < 16; ++i) {
        uint32_t bits;
        memcpy(&bits, values + i, 4);
        WriteBE32(out + 4 * i, bits);
    }
    return true;
}

bool SCMatrixProperty::Set(const uint8_t* in) {
    float* values = &matrix->row[0].x;
    for (int i = 0; i < 16; ++i) {
        const uint32_t bits = ReadBE32(in + 4 * i);
        // Copying the bits keeps each float exact, with no numeric conversion on the way.
        memcpy(values + i, &bits, 4);
    }
    return true;
}

Entity::Entity() {
    qvMathMat44Identity(matrix);
    // The property object points into this very entity, so a Set through it writes the live
    // matrix.
    matrixProperty.matrix = &matrix;
}

// The holder is owned by the entity; the sound description is only pointed to.
Entity::~Entity() { delete physics; }

void Entity::ReleasePhysics() {
    if (physics) {
        // The holder itself stays allocated; it is deleted by the destructor or replaced by Load
        // or CopyTo.
        physics->Release();
    }
    if (soundDesc) {
        soundDesc->ReleaseSource();
    }
}

void Entity::ResetPhysics() {
    if (physics) {
        physics->Reset();
    }
}

void Entity::DeactivatePhysics(MngActor* manager) {
    (void)manager;
    if (physics && physics->inWorld) {
        physics->RemoveFromWorld();
    }
}

void Entity::SetMatrixAndPhysics(const qvMathMatrix& m, bool world) {
    SetMatrix(m, world);
    if (physics) {
        // The bodies work in world coordinates while m may be origin-relative. SetMatrix has to
        // come first, because GetWorldMatrix reads both the matrix and the matrixIsLocal flag it
        // sets.
        physics->SetMatrix(GetWorldMatrix());
    }
}

void Entity::SetPositionAndPhysics(const qvMathVec& position, bool world) {
    SetPosition(position, world);
    if (physics) {
        physics->SetMatrix(GetWorldMatrix());
    }
}

bool Entity::IsInGridCell(const SCWorldGrid& grid, int32_t cell) const {
    // An entity with no group slot, or one whose physics is in the world, belongs to no cell. The
    // negated comparison turns away a NaN cell size as well as zero and negative ones.
    if (groupSlot == nullptr || !(grid.cellSize > 0.0f) || (physics && physics->inWorld)) {
        return false;
    }
    // Rows count down the grid's z axis from row 1, columns along x from 1; both truncated toward zero.
    const float inverse = -1.0f / grid.cellSize;
    const float row = std::trunc((matrix.row[3].z - grid.originZ) * inverse);
    const float column = std::trunc((matrix.row[3].x - grid.originX) * inverse);
    // With cell size 100, origin 0, 10 columns and a position of x 350, z 250, row is trunc(-2.5)
    // = -2 and column is trunc(-3.5) = -3, so the cell is 1 + 3 x 10 + 3 = 34.
    const float at = 1.0f + (1.0f - row) * static_cast<float>(grid.columns) - column;
    return at == static_cast<float>(cell);
}

// The code is the first word of the header; an entity without one counts as a plain entity.
uint32_t Entity::GetTypeCode() const { return header ? qvSysReadLE32(header) : kSCTypeEntity; }

// Register keeps these types out of the actor manager's list, and Start does not offer them to the
// mode.
bool SCIsAvatarType(const Entity* entity) {
    switch (entity->GetTypeCode()) {
        case SCTypeCode("AVPL"):
        case SCTypeCode("AVAT"):
        case SCTypeCode("AVSG"):
        case SCTypeCode("AVHI"):
        case SCTypeCode("AVTR"):
        case SCTypeCode("AVCO"):
            return true;
        default:
            return false;
    }
}

// A key of 0 in the bank means no sample, just like a missing reference.
bool Entity::HasSoundSample() const { return soundRef && qvSysReadLE64(soundRef) != 0; }

void Entity::Activate() {
    if (CanActivate() == 1) {
        // This can also clear the state: an invisible entity that may activate ends up inactive.
        active = (flags & kSCEntityVisible) != 0;
    }
}

bool Entity::HandleCommand(const char* text, void* argument) {
    (void)argument;
    if (text == nullptr) {
        return false;
    }
    const SCEffectHooks& effects = SCGetHooks().effects;
    // Only the first four characters are compared, so text after them is ignored. The command
    // counts as handled even without an emitter.
    if (strncmp(text, "ptof", 4) == 0) {
        if (particleEmitter != nullptr && effects.stopEmitter != nullptr) {
            effects.stopEmitter(particleEmitter, kSCEmitterFinishing);
        }
        return true;
    }
    // The effect's name starts after the colon: "pton:smoke" hashes "smoke". Without a colon or a
    // name the command is not handled. The checks run left to right, so text[5] is read only once
    // text[4] is known to be the colon.
    if (strncmp(text, "pton", 4) == 0 && text[4] == ':' && text[5] != '\0') {
        const uint64_t effect = qvRenderHashName(text + 5);
        if (particleEmitter != nullptr && effects.stopEmitter != nullptr) {
            // The old emitter is let go before the new one is asked for, and in a different mode
            // from the one "ptof" uses.
            effects.stopEmitter(particleEmitter, kSCEmitterFree);
        }
        // An effect the service does not know leaves the pointer as it was.
        void* emitter = effects.startEmitterByHash != nullptr ? effects.startEmitterByHash(effect) : nullptr;
        if (emitter != nullptr) {
            particleEmitter = emitter;
        }
        return true;
    }
    return false;
}

void Entity::Start(void* state, void* player) {
    (void)state;
    (void)player;
    if (flags & kSCEntityStarted) {
        return;
    }
    // The flag makes later calls return at once, so activation and the offer to the mode happen
    // once for as long as it stays set.
    flags |= kSCEntityStarted;
    Activate();
    const SCModeHooks& modes = SCGetHooks().modes;
    if (listed != 0 && !SCIsAvatarType(this) && modes.offerStartedEntity != nullptr) {
        modes.offerStartedEntity(this);  // a full list or no mode: not listed
    }
}

qvMathMatrix Entity::GetWorldMatrix() const {
    qvMathMatrix world = matrix;
    // A local matrix lacks the origin: with the origin at x 1000, a local x of 5 becomes 1005.
    // Rotation is unaffected, and the entity's own matrix is left as it is.
    if (matrixIsLocal != 0) {
        const qvMathVec origin = CWorldPosTracker::GetOrigin();
        world.row[3].x += origin.x;
        world.row[3].y += origin.y;
        world.row[3].z += origin.z;
    }
    return world;
}

void Entity::Update(void* context, float dt, float t) {
    (void)context;
    (void)dt;
    (void)t;
    const SCEffectHooks& effects = SCGetHooks().effects;
    if (particleEmitter != nullptr && effects.placeEmitter != nullptr) {
        // Placed again at each update, so the emitter follows the entity and also picks up a
        // shifted origin.
        effects.placeEmitter(particleEmitter, GetWorldMatrix());
    }
    if (physics) {
        SCPhysicsCar car;
        const SCCarHooks& cars = SCGetHooks().cars;
        // Without the hook the car is marked not ready, yet the holder is still updated.
        car.ready = cars.playerCar != nullptr && cars.playerCar(car.position);
        physics->Update(car);
    }
}

void Entity::FollowMove(const Entity& leader, const qvMathVec& leaderPosition, bool world) {
    const qvMathVec& own = matrix.row[3];
    const qvMathVec& from = leader.matrix.row[3];
    // Keeps the offset from the leader: own x 12, leader x 10 and a new leader x of 15 give 17.
    // Own and leader positions must share one coordinate frame; the result is in the frame of
    // leaderPosition, which `world` names. The call must come before the leader itself moves.
    SetPositionAndPhysics(qvMathVec(own.x + leaderPosition.x - from.x, own.y + leaderPosition.y - from.y,
                                    own.z + leaderPosition.z - from.z, own.w),
                          world);
}

void Entity::MoveChild(Entity& child, const qvMathMatrix& next, bool world) const {
    qvMathMatrix inverse;
    if (!qvMathMatrixInverseCofactor(matrix, inverse)) {
        return;  // a degenerate matrix carries no child
    }
    qvMathMatrix relative;
    // Translations sit in row 3, so transforms apply from left to right: child times the inverse
    // of the old parent gives the child in the parent's space, and that times `next` puts it under
    // the new placement. This object's matrix must still be the old one.
    qvMathMatrixMultiply(relative, child.matrix, inverse);
    qvMathMatrix placed;
    qvMathMatrixMultiply(placed, relative, next);
    child.SetMatrixAndPhysics(placed, world);
}

void Entity::PlaceFromHeader() {
    if (!header) {
        return;
    }
    // The rotation is stored as four consecutive floats, 4 bytes apart, read in the order the
    // quaternion's constructor takes them.
    const qvMathQuat q(qvSysReadLEFloat(header, kSCHeaderQuatOffset), qvSysReadLEFloat(header, kSCHeaderQuatOffset + 4),
                       qvSysReadLEFloat(header, kSCHeaderQuatOffset + 8),
                       qvSysReadLEFloat(header, kSCHeaderQuatOffset + 12));
    qvMathMatrix m;
    qvMathQuatToMatrix(q, m);
    m.row[3] = qvMathVec(qvSysReadLEFloat(header, kSCHeaderPositionOffset),
                         qvSysReadLEFloat(header, kSCHeaderPositionOffset + 4),
                         qvSysReadLEFloat(header, kSCHeaderPositionOffset + 8), 1.0f);
    // Header placements are world coordinates. Only the matrix is set here, not the bodies.
    SetMatrix(m, true);
}

void Entity::LoadPhysics() {
    // Placement comes first so that the holder is initialised from an entity that already stands
    // in its place.
    PlaceFromHeader();
    if (physics) {
        physics->Init(this);
    }
}

void Entity::UpdateWorldMatrix(const SCAnimationKey& key, const SCKeyFrame& frame) {
    if (key.visible != 0) {
        flags |= kSCEntityVisible;
    } else {
        flags &= ~kSCEntityVisible;
    }
    qvMathMatrix m;
    qvMathQuatToMatrix(key.rotation, m);
    m.row[3] = qvMathVec(key.position.x, key.position.y, key.position.z, 1.0f);
    // A relative key is carried by the frame's matrix. Otherwise the key is in world coordinates
    // and loses the origin: x 1005 with the origin at 1000 gives 5. Both results are then stored
    // as origin-relative.
    if (frame.relative != 0) {
        qvMathMatrixMultiply(m, m, frame.matrix);
    } else {
        const qvMathVec origin = CWorldPosTracker::GetOrigin();
        m.row[3].x -= origin.x;
        m.row[3].y -= origin.y;
        m.row[3].z -= origin.z;
    }
    // The physics thread reads the bodies this moves.
    GServicePhysics& physics = GetPhysicsService();
    physics.Lock();
    // A virtual call, so an override that moves child entities, as CheckPT does, moves them under
    // the same lock.
    SetMatrixAndPhysics(m, false);
    physics.Unlock();
}

void Entity::ResolveReferences(SCBank* bank) {
    if (physics && bank) {
        // Needs the holder that Load or CopyTo made; with a null bank only this step is skipped,
        // and the sound is still looked up.
        physics->CreatePhysicsObject(bank->physicsData, bank->physicsDataSize);
    }
    soundDesc = soundRef ? GetSCBankList().FindSoundDesc(qvSysReadLE64(soundRef)) : nullptr;
}

// Zones and volumes belong to the zone manager's lists (when there is one), never to an actor manager.
void Entity::Register(MngActor* manager, Entity* templ_) {
    (void)templ_;
    if (physics) {
        physics->CreateBasicObject();
    }
    const uint32_t code = GetTypeCode();
    // The type code decides here, not the C++ class. The return below applies even when there is
    // no zone manager, so such an entity is then listed nowhere.
    if (code == kSCTypeZone || code == kSCTypeVolume) {
        ZoneManager* zones = GetZoneManager();
        if (zones != nullptr && code == kSCTypeZone) {
            zones->AddZone(dynamic_cast<SCZone*>(this));
        } else if (zones != nullptr) {
            zones->AddVolume(dynamic_cast<SCVolume*>(this));
        }
        return;
    }
    if (manager && !SCIsAvatarType(this)) {
        manager->AddObject(this);
    }
}

void Entity::Unregister(MngActor* manager) { (void)manager; }

bool Entity::Load(SCBankReader& reader) {
    const uint32_t version = SCGetCurrentBankVersion();
    if (version >= kSCVersionPhysicsWord) {
        uint32_t noPhysics = 0;
        if (!reader.ReadU32(noPhysics)) {
            return false;
        }
        // The word is inverted: 0 means that a physics description follows, and any other value
        // means that none does.
        if (noPhysics == 0) {
            physicsDesc = reader.Take(kSCPhysicsDescSize);
            if (!physicsDesc) {
                return false;
            }
            // A second load would otherwise leak the holder of the first.
            delete physics;
            physics = new SCPhysicsHolder();
            physics->kind = kSCPhysicsFromBank;
            physics->description = physicsDesc;
        }
    }
    if (version >= kSCVersionSoundRef) {
        soundRef = reader.Take(kSCReferenceKeySize);
        if (!soundRef) {
            return false;
        }
    }
    return true;
}

void Entity::SetMatrix(const qvMathMatrix& m, bool world) {
    // The flag must change together with the matrix, or GetWorldMatrix would add the origin
    // wrongly.
    matrixIsLocal = world ? 0 : 1;
    matrix = m;
}

void Entity::SetPosition(const qvMathVec& position, bool world) {
    matrixIsLocal = world ? 0 : 1;
    // Replaces the whole row, w included, which is why FollowMove passes its own w along. The
    // rotation rows stay.
    matrix.row[3] = position;
}

void Entity::CopyTo(MngActor* manager, Entity* instance) {
    (void)manager;
    instance->name = name;
    instance->header = header;
    // Name, header, descriptions and keys are shared by pointer, so they must outlive the
    // instance. The matrix is not copied; LoadPhysics sets it from the shared header.
    instance->templ = this;
    instance->physicsDesc = physicsDesc;
    instance->soundRef = soundRef;
    instance->soundDesc = soundDesc;
    if (physics) {
        delete instance->physics;
        // Each instance gets a holder of its own, since the destructor deletes it; sharing the
        // template's would delete it twice.
        instance->physics = new SCPhysicsHolder();
        instance->physics->CopyFrom(*physics);
    }
}

int32_t Entity::QueryProperty(int32_t index, int32_t request, void* data) {
    // The count is answered before the index is looked at, so a caller may pass any index with it.
    if (request == kSCPropertyCount) {
        return 1;
    }
    if (index != 0) {
        return 0;
    }
    switch (request) {
        case kSCPropertySet:
            return matrixProperty.Set(static_cast<const uint8_t*>(data)) ? 1 : 0;
        case kSCPropertyGet:
            return matrixProperty.Get(static_cast<uint8_t*>(data)) ? 1 : 0;
        case kSCPropertySize:
            return static_cast<int32_t>(matrixProperty.GetSize());
        case 4:
        case 5:
        case 6:
            *static_cast<int32_t*>(data) = 0;
            return 1;
        case kSCPropertyObject:
            *static_cast<SCMatrixProperty**>(data) = &matrixProperty;
            return 1;
        case kSCPropertyValueType:
            return kSCPropertyMatrixValueType;
        default:
            return 0;
    }
}

// The matrix property answers 0 to request 12, so only a null object is found there.
int32_t Entity::FindProperty(const void* property) {
    // A virtual call, so a derived class's extra properties are searched as well.
    const int32_t count = QueryProperty(0, kSCPropertyCount, nullptr);
    for (int32_t i = 0; i < count; ++i) {
        // The answer is compared as a number with the pointer's value. On a plain entity a null
        // argument gives index 0 and any other gives -1.
        if (static_cast<intptr_t>(QueryProperty(i, kSCPropertyKind, nullptr)) == reinterpret_cast<intptr_t>(property)) {
            return i;
        }
    }
    return -1;
}
