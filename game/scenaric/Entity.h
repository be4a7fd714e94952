#pragma once
// The scenaric entity: the base of every object that scenario data places in the world (characters,
// checkpoints, zones, paths, flags...). A template is made by its bank from a bank element and keeps
// pointers into the bank image (its name and its type descriptor, `header`); an instance is a copy of
// a template made by an actor manager and shares the template's name, header and data.
// Lifecycle: create (SCObjectFactory), Load (templates), ResolveReferences then LoadPhysics, CopyTo +
// Register + LoadPhysics (instances), Start, Update/Draw each frame, Unregister, ReleasePhysics, destroy.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

class MngActor;
class SCBank;
class SCBankReader;
class SCPhysicsHolder;
class SCSoundDesc;
class qvMemHeap;
class qvRenderScene;

// The type descriptor an entity reads from its bank header: type code, initial orientation and position.
constexpr uint32_t kSCHeaderQuatOffset = 4;
constexpr uint32_t kSCHeaderPositionOffset = 20;
constexpr uint32_t kSCHeaderMinSize = 32;  // what the entity itself reads of the header
constexpr uint32_t kSCPhysicsDescSize = 28;
constexpr uint32_t kSCReferenceKeySize = 8;

// Bank versions that changed the entity's element.
constexpr uint32_t kSCVersionPhysicsWord = 2;
constexpr uint32_t kSCVersionSoundRef = 18;

// Property requests of QueryProperty.
constexpr int32_t kSCPropertySet = 0;
constexpr int32_t kSCPropertyGet = 1;
constexpr int32_t kSCPropertySize = 2;
constexpr int32_t kSCPropertyObject = 13;
constexpr int32_t kSCPropertyValueType = 14;
constexpr int32_t kSCPropertyCount = 9;
constexpr int32_t kSCPropertyKind = 12;  // 0 for the matrix
constexpr int32_t kSCPropertyMatrixValueType = 100002;
constexpr uint32_t kSCMatrixPropertySize = 64;

// The grid placed instances are filed by: square cells of `cellSize`, `columns` to a row, from the
// grid origin (x, z) on.
struct SCWorldGrid {
    float cellSize = 0.0f;
    int32_t columns = 0;
    float originX = 0.0f;
    float originZ = 0.0f;
};

// The state a cut-scene gives an object at a frame: its visibility, rotation and position.
struct SCAnimationKey {
    qvMathQuat rotation;
    qvMathVec position{0.0f, 0.0f, 0.0f, 1.0f};
    uint8_t visible = 1;
};

// Where the playing cut-scene stands: when `relative` is set its keys are relative to `matrix`,
// otherwise they are world positions.
struct SCKeyFrame {
    qvMathMatrix matrix;
    uint8_t relative = 0;
};

// A published view of a 4x4 matrix, exchanged in big-endian byte order.
class SCMatrixProperty {
public:
    virtual ~SCMatrixProperty() = default;
    virtual bool Get(uint8_t* out) const;  // 64 big-endian bytes
    virtual bool Set(const uint8_t* in);
    virtual uint32_t GetSize() const { return kSCMatrixPropertySize; }
    qvMathMatrix* matrix = nullptr;
};

// The root of the scenaric objects: its seven operations are the first ones of every entity.
class SCObject {
public:
    virtual ~SCObject() = default;
    virtual uint32_t CanActivate() = 0;
    virtual void Activate() {}
    virtual bool HandleCommand(const char* text, void* argument) { return false; }
    virtual void Start(void* state, void* player) {}
    virtual bool IsEnabled() { return true; }
};

// flags
constexpr uint32_t kSCEntityVisible = 1u << 0;
constexpr uint32_t kSCEntityEnabled = 1u << 1;
constexpr uint32_t kSCEntityDrawable = 1u << 2;
constexpr uint32_t kSCEntityStarted = 1u << 3;

class Entity : public SCObject {
public:
    Entity();
    ~Entity() override;
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;

    uint32_t CanActivate() override { return 1; }
    void Activate() override;
    // "pton:<effect>" starts an emitter of the effect on the entity (letting the current one go), "ptof"
    // lets the current one die out; both answer true. Codes are the first four characters, as written.
    bool HandleCommand(const char* text, void* argument) override;
    // Once: Started, Activate, then the entity is offered to the current game mode's list of started
    // scenario entities (unless it is an avatar or not `listed`).
    void Start(void* state, void* player) override;

    // Placed by a cut-scene's key: `Visible` follows the key, the matrix is the key's (times the frame
    // when relative, else less the world origin) given with its physics under "PhysicsLock".
    virtual void UpdateWorldMatrix(const SCAnimationKey& key, const SCKeyFrame& frame);
    virtual const char* GetTypeName() { return "Entity"; }
    virtual void LoadPhysics();  // the initial matrix from the header
    virtual void ResolveReferences(SCBank* bank);
    virtual void Register(MngActor* manager, Entity* templ);
    virtual void Unregister(MngActor* manager);
    virtual bool ReturnsFalse() { return false; }
    // Takes the physics holder's body out of the world and frees its physics objects.
    virtual void ReleasePhysics();
    // The attached emitter follows the entity (absolute world coordinates).
    virtual void Update(void* context, float dt, float t);
    virtual bool Draw(qvRenderScene* scene) { return false; }
    // Reads the entity's part of a bank element (the reader stands after the header); false when the
    // element is truncated.
    virtual bool Load(SCBankReader& reader);
    virtual void ReadPlacedExtra(const uint8_t* bytes) {}
    virtual void SetMatrix(const qvMathMatrix& m, bool world);
    virtual void SetPosition(const qvMathVec& position, bool world);
    // SetMatrix or SetPosition, then the physics holder takes the matrix in absolute world coordinates.
    virtual void SetMatrixAndPhysics(const qvMathMatrix& m, bool world);
    virtual void SetPositionAndPhysics(const qvMathVec& position, bool world);
    // Makes `instance` (an object of the same type code) a copy of this template.
    virtual void CopyTo(MngActor* manager, Entity* instance);
    virtual int32_t QueryProperty(int32_t index, int32_t request, void* data);
    // The index of the property whose object (request 13) is `property`, by request 12 of each index;
    // -1 when none answers it.
    int32_t FindProperty(const void* property);
    virtual void OnOriginShift() {}
    virtual void* GetActorRecord() { return nullptr; }
    // A placed instance (`groupSlot` set) whose position lies in the grid's cell.
    // Never while the physics holder's body is in the physics world.
    virtual bool IsInGridCell(const SCWorldGrid& grid, int32_t cell) const;
    // The physics holder puts the entity back at its placement.
    virtual void ResetPhysics();
    // Takes the physics holder's body out of the physics world.
    virtual void DeactivatePhysics(MngActor* manager);

    // The type code of the header, `_ENT` without one.
    uint32_t GetTypeCode() const;
    // A rotation from the header quaternion with the header position, in world coordinates.
    void PlaceFromHeader();
    qvMathVec GetPosition() const { return matrix.row[3]; }
    // Moves by the leader's move: its position goes from the leader's current one to `leaderPosition`.
    void FollowMove(const Entity& leader, const qvMathVec& leaderPosition, bool world);
    // Keeps `child` glued to this entity when this one takes `next`: the child takes
    // (its matrix) x inverse(this matrix) x next.
    void MoveChild(Entity& child, const qvMathMatrix& next, bool world) const;
    // The matrix in absolute world coordinates.
    qvMathMatrix GetWorldMatrix() const;
    // The entity names a sound description (a key that is not 0).
    bool HasSoundSample() const;

    void* particleEmitter = nullptr;  // the particles service's emitter started by "pton"
    uint8_t active = 1;
    uint8_t listed = 1;
    uint32_t flags = kSCEntityVisible | kSCEntityEnabled | kSCEntityDrawable;
    const char* name = nullptr;
    const uint8_t* header = nullptr;  // at least kSCHeaderMinSize bytes in the bank image
    qvMathMatrix matrix;
    Entity* templ = nullptr;  // the template of an instance
    SCMatrixProperty matrixProperty;
    qvMemHeap* allocator = nullptr;
    uint8_t matrixIsLocal = 0;
    // The physics description of the bank element and the holder made from it; null when the element
    // has none.
    const uint8_t* physicsDesc = nullptr;
    SCPhysicsHolder* physics = nullptr;
    const uint8_t* soundRef = nullptr;  // the 8-byte key of a sound description in the bank image
    SCSoundDesc* soundDesc = nullptr;   // what soundRef resolved to among the loaded banks; null for none
    // A world sector's placed instance: the slot of its group (cell) table it belongs in, and that cell.
    Entity** groupSlot = nullptr;
    int32_t groupIndex = 0;
    // The spot whose content made the actor (null for the others).
    const void* spot = nullptr;
};

bool SCIsAvatarType(const Entity* entity);
