#pragma once
// One scenaric bank: a bank archive whose entries describe scenaric objects. Loading parses the header
// block (the format version, the bank's key, its string table), the key tables (the object banks its
// actors draw with), the object table and the two extra object tables into objects made by the factory
// and the model-instance table,
// installs the object banks, then resolves every object's references and initial placement. Objects
// and model instances point into the image, which the caller keeps alive until Unload.

#include <cstdint>
#include <memory>
#include <vector>

#include "qvFile/qvBank.h"
#include "qvMath/qvMathTypes.h"
#include "scenaric/SCBankKeyValues.h"
#include "scenaric/SCBankModels.h"
#include "scenaric/SCModelInstance.h"
#include "scenaric/SCBankPath.h"
#include "scenaric/SCSoundDesc.h"

class CheckPT;
class Entity;
class MngActor;
class SCBankReader;
class SCCinematic;
struct StaticObjectSlot;
class qvMemHeap;

constexpr uint32_t kSCBankHeaderMagic = 0xB16B00B5u;
constexpr int32_t kSCBankEntryKind = 8;
constexpr int32_t kSCBankEntryHeader = 1;
constexpr int32_t kSCBankEntryObjects = 2;
constexpr int32_t kSCBankEntryExtraObjects = 5;  // two object tables: the extra objects A, then B
constexpr int32_t kSCBankEntryModelInstances = 7;
constexpr int32_t kSCBankEntryPaths = 8;
constexpr int32_t kSCBankEntrySoundDescs = 9;
constexpr int32_t kSCBankEntryDataKind = 0;
constexpr int32_t kSCBankEntryStaticPhysics = 11;  // a static physics object (a physics package)
constexpr int32_t kSCBankEntryPhysicsData = 12;  // the physics data set (qvPhysData) of the bank's props
constexpr uint32_t kSCBankStringTableMagic = 0xDE5CDE5Cu;
constexpr uint32_t kSCBankVersionLongHeader = 5;  // object headers grow from 52 to 56 bytes
constexpr uint32_t kSCObjectHeaderSizeOld = 52;
constexpr uint32_t kSCObjectHeaderSize = 56;

constexpr size_t kSCBankNameSize = 512;  // with its zero

// Load states: empty, load requested, image in memory, parsed, loaded, releasing, file not read.
enum SCBankState : int32_t {
    kSCBankEmpty = -1,
    kSCBankRequested = 0,
    kSCBankRead = 1,
    kSCBankParsed = 2,
    kSCBankLoaded = 4,
    kSCBankReleasing = 6,
    kSCBankNotRead = 7,
};

class SCBank {
public:
    SCBank() = default;
    ~SCBank() { Unload(); }
    SCBank(const SCBank&) = delete;
    SCBank& operator=(const SCBank&) = delete;

    // Requests the bank file `name` (read whole by the file service into the bank's own image, freed
    // at Unload); Step or Finish carries the load out. A loaded bank is unloaded first. A name of 512
    // characters or more is refused (logged): the name is emptied and the state stays.
    // With an owner, the resolved objects are instantiated into it: copies of the objects (from the
    // bank's allocator) and of the extra objects (from the global heap), or, `objectsInPlace`, the
    // bank's own objects registered there. Unload takes them out again.
    // `userKey` is kept as given; `id` takes the low half of `key`.
    void Load(const char* name, uint64_t key, qvMemHeap* allocator, uint64_t userKey = 0, MngActor* owner = nullptr,
              bool objectsInPlace = false);
    // Parses and resolves a bank image that stays the caller's, even at Unload. False (logged, bank left
    // empty) for an image that is not a bank or whose tables run past their entry. The owner as Load's.
    bool LoadFromMemory(const uint8_t* image, uint32_t size, uint64_t key, qvMemHeap* allocator, uint64_t userKey = 0,
                        MngActor* owner = nullptr, bool objectsInPlace = false);
    // Until the next Unload, the instances made from the objects take their matrix times `placement`
    // as they are instantiated, and the model instances stand at it. Set on an empty bank, before its load.
    void SetPlacement(const qvMathMatrix& placement);
    MngActor* GetOwner() const { return owner; }
    bool AreObjectsInPlace() const { return objectsInPlace; }
    // The object is one of the bank's own (objects or extra objects).
    bool HoldsObject(const Entity* object) const;
    // One step of the load: reads the file (state 0), parses the image (1), resolves it (2). A file that
    // cannot be read, or an image that is refused, leaves the bank empty. Nothing in other states.
    void Step();
    // Steps until the bank is loaded or empty.
    void Finish();
    // Releases and destroys the objects and frees the bank's own image; the bank is empty again.
    void Unload();

    Entity* FindItem(uint64_t key) const;  // the object of a key, null when absent
    // The resolved value of a key in one of the data key tables (SCBankKeyValues); null when absent.
    const uint8_t* FindItem(int32_t table, uint64_t key) const { return keyValues.Find(models, table, key); }
    // The bytes of the animation FindItem gives for the key (its "DATA" chunk); 0 when absent.
    uint32_t GetAnimationSize(uint64_t key) const { return keyValues.FindAnimationSize(models, key); }
    // The render handle a resource key table (textures, models, geometries, object banks, texture
    // animations) resolved `key` to; null when absent or not installed.
    const void* FindResource(int32_t table, uint64_t key) const { return models.FindResource(table, key); }
    // What a relocated field of a data block refers to (null for none).
    const uint8_t* ReadReference(const uint8_t* field) const { return keyValues.ReadReference(field); }
    Entity* FindFirstOfType(uint32_t code) const;
    Entity* FindObject(uint32_t code, const char* name) const;  // name without letter case
    // Among the checkpoints whose group key is `key`, the first whose taken state is `taken`, else the
    // last with the key; null when none has it. For gate templates: (kind, wide).
    CheckPT* FindCheckpoint(int32_t key, bool taken) const;
    int32_t GetObjectCount() const { return static_cast<int32_t>(objects.size()); }
    // The extra object tables (0: A, 1: B), resolved before the objects and released after them.
    enum ExtraTable : int32_t { kExtraA = 0, kExtraB = 1 };
    int32_t GetExtraObjectCount(ExtraTable table) const { return static_cast<int32_t>(extraObjects[table].size()); }
    Entity* GetExtraObject(ExtraTable table, int32_t index) const;
    Entity* FindExtraItem(ExtraTable table, uint64_t key) const;  // null when absent
    // Spot markers: the objects whose name begins with "SPOT"; a marker counts for the category 'a' (any)
    // or the one of its name's eighth character. FindSpotMarker gives the (n + 1)-th counted marker's
    // matrix and answers its category character, 0 when there is none.
    char FindSpotMarker(qvMathMatrix& matrix, int32_t n, char category) const;
    int32_t CountSpotMarkers(char category) const;
    Entity* GetObject(int32_t index) const;
    // The bank's cut-scenes by name, without letter case: its objects of type 'CINE', then those code
    // registered (kept by the caller until Unload); null when absent.
    SCCinematic* FindCinematic(const char* name) const;
    void RegisterCinematic(SCCinematic* cinematic);
    // The cut-scene files the bank carries (entries of its archive): the entry whose data is `data`, or
    // the one named `fileName` (its folder and extension left out, letter case ignored). False when none.
    bool FindCinematicFile(const uint8_t* data, qvBankEntry& out) const;
    bool FindCinematicFile(const char* fileName, qvBankEntry& out) const;
    // Where the bank is placed (SetPlacement); false for a bank without placement.
    bool GetPlacement(qvMathMatrix& out) const {
        out = placement;
        return placed;
    }
    // The id of the world spot the bank was loaded for (the spot streaming sets it after the load).
    void SetPlacementKey(uint64_t spotId);
    bool HasPlacementKey() const { return hasPlacementKey; }
    // Plays the door cut-scene of the bank's spot: "C_OPEN" when the player owns the spot, else
    // "C_CLOSE", found among the bank's cut-scenes and not already playing; played once from its start.
    // Needs the spot's id, the spot in the world's spot table and the cut-scene manager; false when
    // nothing was played.
    bool PlaySpotCinematic();
    // The registered cut-scenes in order; null past the last.
    SCCinematic* GetCinematic(int32_t index) const;
    int32_t GetCinematicCount() const { return static_cast<int32_t>(cinematics.size()); }
    // The model instances in table order (null slots for records that could not be read), and the last
    // one read.
    int32_t GetModelInstanceCount() const { return static_cast<int32_t>(modelInstances.size()); }
    SCModelInstance* GetModelInstance(int32_t index) const;
    // The paths and the sound descriptions in table order (null slots for elements that were refused),
    // and by key (null when absent).
    int32_t GetPathCount() const { return static_cast<int32_t>(paths.size()); }
    SCBankPath* GetPath(int32_t index) const;
    SCBankPath* FindPath(uint64_t key) const;
    int32_t GetSoundDescCount() const { return static_cast<int32_t>(soundDescs.size()); }
    SCSoundDesc* GetSoundDesc(int32_t index) const;
    SCSoundDesc* FindSoundDesc(uint64_t key) const;
    SCModelInstance* lastInstance = nullptr;
    // The header's values, kept as read: nothing here gives them a meaning.
    uint32_t headerInteger = 0;
    float headerFloat = 0.0f;
    const char* headerString = nullptr;        // string 0 of the header's string table, null without one
    const uint8_t* headerStringEnd = nullptr;  // the first 4-byte boundary after it
    // The models its actors draw with (the object banks of its key tables).
    SCBankModels& GetModels() { return models; }
    // The bank's physics data set, read in place (null and 0 without one): its props' holders find
    // their shapes in it.
    const uint8_t* physicsData = nullptr;
    uint32_t physicsDataSize = 0;
    // The physics service's records of the bank's physics data set and of its static physics object
    // (an entry of kind 0, type 11, placed at the bank's placement when it has one): null when the bank
    // has none, or when the physics world is not ready or has no record free.
    StaticObjectSlot* physicsRecord = nullptr;
    StaticObjectSlot* staticPhysics = nullptr;

    uint32_t version = 0;
    uint64_t key = 0;
    uint64_t userKey = 0;  // the caller's second key, kept as given
    int32_t id = -1;       // the low half of the caller's key
    char name[kSCBankNameSize] = {};
    int32_t state = kSCBankEmpty;
    qvMemHeap* allocator = nullptr;

private:
    void ReadFile();
    bool Parse();
    bool ParseHeader(SCBankReader& reader, uint32_t entrySize);
    bool ParseStringTable(SCBankReader& reader);
    bool ParseObjectTable(SCBankReader& reader);
    bool ParseExtraObjectTables(SCBankReader& reader);
    bool ParseModelInstanceTable(SCBankReader& reader);
    bool ParsePathTable(SCBankReader& reader);
    bool ParseSoundDescTable(SCBankReader& reader);
    Entity* ReadObject(SCBankReader& reader);
    void Resolve();
    void CreateModelInstances();
    void Instantiate();
    Entity* InstantiateObject(Entity* templ, qvMemHeap* heap);
    void ReleaseObjects();

    void ReleasePhysicsRecords();

    const uint8_t* image = nullptr;
    uint32_t imageSize = 0;
    const uint8_t* staticPhysicsData = nullptr;
    bool imageBorrowed = false;  // the caller's: never freed here
    MngActor* owner = nullptr;   // where the objects are instantiated (null: they stay templates)
    bool objectsInPlace = false;  // the objects themselves are registered in the owner, not copies
    bool placed = false;
    qvMathMatrix placement;
    bool hasPlacementKey = false;
    uint64_t placementKey = 0;
    qvBank archive;              // over the image, CRC checked
    std::vector<Entity*> objects;  // null slots for objects the factory does not know
    std::vector<uint64_t> objectKeys;
    std::vector<Entity*> extraObjects[2];  // null slots as in `objects`
    std::vector<uint64_t> extraObjectKeys[2];
    std::vector<std::unique_ptr<SCModelInstance>> modelInstances;
    std::vector<uint64_t> modelInstanceKeys;
    std::vector<std::unique_ptr<SCBankPath>> paths;
    std::vector<uint64_t> pathKeys;
    std::vector<std::unique_ptr<SCSoundDesc>> soundDescs;
    std::vector<uint64_t> soundDescKeys;
    std::vector<SCCinematic*> cinematics;
    SCBankModels models;
    SCBankKeyValues keyValues;
};
