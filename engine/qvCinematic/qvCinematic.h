#pragma once
// The cut-scene library: a cinematic file ("CIN!") cuts between scenes; each scene file ("SCE!") holds
// cameras and animated objects with keyed properties. The library parses both kinds in place, keeps its
// bookkeeping in work memory that the caller provides, evaluates the keys at a time and hands every
// result to the virtual operations below, which the game implements. It owns no resource, draws nothing
// and plays nothing.
//
// Work memory, in 8-byte slots (8-byte aligned): the cinematic's reference table (reference count x
// {entry, handle}), the scene table (scene count x block pointer), then per scene file a block of six
// slots of scene bookkeeping, the scene's object handles (object count) and its reference table
// (scene reference count x {entry, handle}). CinematicInfo sizes it from the counts the cinematic
// states; Load computes what the loaded files really need and fails when the memory is short.

#include <cstddef>
#include <cstdint>

#include "qvCinematic/CinChunk.h"
#include "qvCinematic/CinResCollection.h"
#include "qvCinematic/CinTrack.h"
#include "qvMath/qvMathTypes.h"

using qvCinHandle = uintptr_t;

constexpr uint32_t kCinCinematicVersion = 150;
constexpr uint32_t kCinSceneVersion = 251;
constexpr qvCinHandle kCinNoHandle = 0x66666666;
constexpr float kCinEndEpsilon = 0.000001f;
constexpr int32_t kCinStateArraySize = 16;  // room of the message and effect arrays; 15 are filled
constexpr uint32_t kCinWorkSlot = 8;
constexpr uint32_t kCinSceneBlockSlots = 6;  // the bookkeeping that heads a scene's block

// Cinematic DATA.
constexpr uint32_t kCinDataHeaderSize = 60;
constexpr uint32_t kCinSceneEntrySize = 8;
constexpr uint32_t kCinSceneKindFile = 1;
constexpr uint32_t kCinCutKeySize = 60;
constexpr uint32_t kCinMessageKeySize = 8;
constexpr uint16_t kCinCutSubtype = 1;

// Scene DATA.
constexpr uint32_t kCinSceneHeaderSize = 104;
constexpr uint32_t kCinRecordHeaderSize = 60;
constexpr uint32_t kCinNameSize = 32;
constexpr uint32_t kCinClassCamera = 0x2A043536;
constexpr uint32_t kCinClassObject = 0xD039FA46;

// Property ids and key sizes.
constexpr uint32_t kCinPropPosition = 0xD7E2D8C4;
constexpr uint32_t kCinPropHeading = 0x64C8D3B1;
constexpr uint32_t kCinPropUp = 0x00007055;
constexpr uint32_t kCinPropFov = 0x00766F46;
constexpr uint32_t kCinPropScale = 0x6C6163B8;
constexpr uint32_t kCinPropVisibility = 0xD2DF4B2C;
constexpr uint32_t kCinPropAnimation = 0xDCD2E210;
constexpr uint32_t kCinPropMessages = 0x73D8CCAE;
constexpr uint32_t kCinPropEffects = 0x00007846;
constexpr uint32_t kCinAnimationKeySize = 40;
constexpr uint32_t kCinEffectKeySize = 84;

struct qvCinCamState {
    enum : int32_t { NONE = 0, POSITION_HEADING = 1, RELATIVE_POSITION_TARGET_UP = 2 };
    const char* name = nullptr;
    uint32_t id = 0;
    qvCinHandle handle = kCinNoHandle;
    float time = 0.0f;
    float fov = 0.0f;  // degrees
    int32_t TransformType = NONE;
    qvMathVec position;
    qvMathQuat heading;
    qvMathVec relativePosition;
    const char* relativeRefName = nullptr;
    qvCinHandle relativeRefHandle = kCinNoHandle;
    qvMathVec target;
    const char* targetRefName = nullptr;
    qvCinHandle targetRefHandle = kCinNoHandle;
    qvMathVec up;
};

// A running message: of the cinematic (OnMessage) or of an object (in its state).
struct qvCinMessage {
    qvCinHandle handle = 0;
    int32_t key = 0;  // index of its key in the track
    const char* text = nullptr;
    uint32_t textLength = 0;
    float keyLength = 0.0f;
    float timeSinceKey = 0.0f;
};

struct qvCinEffect {
    qvCinHandle handle = 0;
    uint64_t hashcode = 0;
    int32_t key = 0;
    float timeSinceKey = 0.0f;
    uint32_t words[4] = {};  // the key's words 1, 2, length and 4, unchanged
    qvMathMatrix matrix;
};

struct qvCinObjState {
    const char* name = nullptr;
    uint32_t id = 0;
    uint64_t hashcode = 0;
    qvCinHandle handle = 0;
    float time = 0.0f;
    qvMathVec position;
    bool hasPosition = false;
    qvMathQuat heading;
    bool hasHeading = false;
    qvMathVec scale{1.0f, 1.0f, 1.0f, 0.0f};
    bool visible = true;  // an object without a visibility track shows
    int32_t animRef = -1;
    qvCinHandle animHandle = 0;
    float animTime = 0.0f;
    float blendRatio = 0.0f;
    int32_t anim2Ref = -1;
    qvCinHandle anim2Handle = 0;
    float anim2Time = 0.0f;
    int32_t MsgCount = 0;
    qvCinMessage messages[kCinStateArraySize];
    int32_t FxCount = 0;
    qvCinEffect effects[kCinStateArraySize];
};

// What creating and releasing a camera or an object is told.
struct qvCinObjDesc {
    const char* name = nullptr;
    uint32_t id = 0;
    uint64_t hashcode = 0;
    qvCinHandle handle = 0;
};

struct qvCinCutEvent {
    int32_t key = 0;
    float timeSinceKey = 0.0f;
    float length = 0.0f;
    float fadeIn = 0.0f;
    float fadeInColour[3] = {};
    float fadeOut = 0.0f;
    float fadeOutColour[3] = {};
    float sceneTime = 0.0f;
    float sceneStart = 0.0f;  // S0
    float sceneEnd = 0.0f;    // S1
};

// The size query: scans the chunks of a cinematic file and keeps nothing. Answers false when the file
// is no version-150 cinematic with its DATA.
bool CinematicInfo(const uint8_t* buffer, uint32_t size, uint32_t* version, uint32_t* second, uint32_t* workBytes);

class qvCinematic {
public:
    virtual ~qvCinematic() = default;

    // Parses the cinematic and loads its scenes into the work memory (kept, with the buffers, for the
    // cinematic's life). A failed load may have created objects: Release gives them back.
    virtual bool Load(const uint8_t* buffer, uint32_t size, void* workMemory, uint32_t workBytes);
    virtual void AfterLoad();
    // Evaluates the cinematic at t; false once t has reached the end.
    virtual bool Update(float t);
    virtual void BeforeRelease();
    virtual void Release();

    // The game's operations.
    virtual qvCinHandle CreateRef(uint8_t type, const char* name, const uint64_t* hashcode, uint32_t reserved) = 0;
    virtual const uint8_t* LoadScene(const char* name, const uint64_t* hashcode, uint32_t* size) = 0;
    virtual void ReleaseScene(const uint8_t* buffer) = 0;
    virtual void BeginScene(const qvMathMatrix& placement) = 0;
    virtual qvCinHandle CreateCamera(const qvCinObjDesc& camera) = 0;
    virtual void ReleaseCamera(const qvCinObjDesc& camera) = 0;
    virtual void UpdateCamera(const qvCinCamState& state) = 0;
    virtual qvCinHandle CreateObject(const qvCinObjDesc& object) = 0;
    virtual void ReleaseObject(const qvCinObjDesc& object) = 0;
    virtual void UpdateObject(const qvCinObjState& state) = 0;
    virtual void OnCut(const qvCinCutEvent& cut) = 0;
    virtual void OnMessage(const qvCinMessage& message) = 0;

    bool IsLoaded() const { return data.data != nullptr; }
    float Duration() const;

protected:
    struct RefSlot {
        const uint8_t* entry;
        qvCinHandle handle;
    };
    struct SceneBlock {
        const uint8_t* buffer;
        CinSpan data;
        CinSpan refs;
        uint32_t objectCount;
        uint32_t refCount;
        qvCinHandle* Handles() { return reinterpret_cast<qvCinHandle*>(this + 1); }
        RefSlot* Refs() { return reinterpret_cast<RefSlot*>(Handles() + objectCount); }
    };
    static_assert(sizeof(SceneBlock) == kCinSceneBlockSlots * kCinWorkSlot && sizeof(RefSlot) == 2 * kCinWorkSlot);

    uint32_t SceneCount() const;
    // The scene of a scene-table index, or null (out of range, not a scene file, not loaded).
    SceneBlock* SceneAt(uint32_t index) const;

private:
    bool LoadSceneEntry(uint32_t index, uint8_t*& cursor, uint8_t* end);
    bool LoadSceneFile(const uint8_t* buffer, uint32_t size, SceneBlock* block, uint8_t*& cursor, uint8_t* end);
    void CreateSceneObjects(SceneBlock& block);
    template <typename Visit>
    static void ForEachRecord(SceneBlock& block, Visit&& visit);
    void ReleaseSceneObjects(SceneBlock& block);
    void UpdateCut(const CinTrack& track, float t);
    void UpdateMessage(const CinTrack& track, float t);
    void UpdateScene(SceneBlock& block, float sceneTime, uint32_t cameraId);
    void EvaluateCamera(SceneBlock& block, CinSpan record, qvCinHandle handle, float t);
    void EvaluateObject(SceneBlock& block, CinSpan record, qvCinHandle handle, float t);
    static bool SceneRef(SceneBlock& block, int32_t index, RefSlot*& slot, CinRes& res);
    void EvaluateAnimation(SceneBlock& block, const CinTrack& track, float t, qvCinObjState& state);
    void EvaluateMessages(SceneBlock& block, const CinTrack& track, float t, qvCinObjState& state);
    void EvaluateEffects(SceneBlock& block, const CinTrack& track, float t, qvCinObjState& state);

    CinSpan data;
    CinResCollection refs;
    RefSlot* refTable = nullptr;
    SceneBlock** sceneTable = nullptr;
    uint32_t refCount = 0;
    uint32_t sceneCount = 0;
};
