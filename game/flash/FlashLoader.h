#pragma once
// The movie loader: turns a movie slot into a running player. It loads the movie's bank, creates the
// player in memory of the slot's heap, gives it a render batch "FlashRes", binds the image's bitmaps
// and sounds to the bank's resources, and unloads all of it again. The shared banks (the common bank
// and the language font bank) are held by FlashBankHolder.

#include <cstdint>
#include <memory>

#include "data/GSBankFile.h"
#include "flash/FlashMovieBatch.h"
#include "qvFile/qvBank.h"
#include "qvFlash/qvFlash.h"
#include "qvRender/qvRenderBatch.h"
#include "qvRender/qvRenderResource.h"
#include "qvRender/qvRenderResourceSet.h"

class qvMemHeap;

enum FlashLoadState : int32_t {
    kFlashLoadNone = 0,
    kFlashLoadRunning = 1,    // set by the service when it starts the movie
    kFlashLoadBank = 2,       // the bank is loading
    kFlashLoadDone = 3,
    kFlashLoadNoFile = 5,
    kFlashLoadNoMovie = 6,    // no image in the bank, the player could not be made, or a resource is missing
    kFlashLoadFailed = 7,     // reading failed, or memory ran out
};

constexpr int32_t kFlashPlayerExtraBytes = 3064;
constexpr int32_t kFlashDefaultBatchCapacity1 = 10;   // sub-batches of a movie's batch
constexpr int32_t kFlashDefaultBatchCapacity2 = 100;  // its vertices
// A batch that a frame overflows grows, doubling, up to these: 16-bit indices name 65536 vertices.
constexpr int32_t kFlashMaxBatchCapacity1 = 8192;
constexpr int32_t kFlashMaxBatchCapacity2 = 65536;
constexpr int32_t kFlashDefaultPlayerParam = 10;      // variable records of a player
constexpr int32_t kFlashButtonStates = 128;
constexpr uint16_t kFlashBankKind = 3;
enum : int32_t { kFlashEntryImage = 0, kFlashEntryResources = 1, kFlashEntryTexture = 2, kFlashEntrySound = 3 };
constexpr int32_t kFlashKeyedEntrySize = 44;

// The id an entry name gives: the number between its last "_" and its last "."; positive when the
// third character before the "_" is "F" or "f", negative otherwise. `missing` when there is no "_"
// or ".".
int32_t FlashResourceId(const char* name, int32_t missing = -1);

// The Flash resource list: the textures and resource images of the shared banks and of the pictures
// drawn into movies. A movie's own textures and resource image go into a set of the movie's, so that two
// movies whose textures bear the same entry name ("F00_<id>.2DB" for the same page id) each draw their own.
qvRenderResourceSet& FlashResourceList();
// A texture entry of a bank into the set with a texture handle; false when the image is refused.
bool FlashAttachTexture(qvRenderTexture& texture, const qvBankEntry& e, uint32_t& handle);
bool FlashAttachTexture(qvRenderTexture& texture, const qvBankEntry& e, uint32_t& handle, qvRenderResourceSet& set);
void FlashDetachTexture(qvRenderTexture& texture, uint32_t& handle);
void FlashDetachTexture(qvRenderTexture& texture, uint32_t& handle, qvRenderResourceSet& set);
void FlashDetachResource(qvRenderMaterialBank& resource);
void FlashDetachResource(qvRenderMaterialBank& resource, qvRenderResourceSet& set);
// Marks a resource entry taken: its first word becomes 42.
void FlashMarkResourceEntry(uint8_t* data);

struct FlashKeyedTexture {
    uint8_t key[32] = {};
    uint8_t* data = nullptr;                   // the resource's first entry (its first word set to 42)
    qvRenderMaterialBank* resource = nullptr;
    uint32_t texture = 0;                      // the texture handle named by the same key
};

struct FlashTextureEntry {
    int32_t id = 0;
    uint8_t* data = nullptr;
    uint32_t texture = 0;
};

class FlashBankHolder {
public:
    FlashBankHolder() = default;
    ~FlashBankHolder();
    FlashBankHolder(const FlashBankHolder&) = delete;
    FlashBankHolder& operator=(const FlashBankHolder&) = delete;

    qvMemHeap* allocator = nullptr;
    const char* folder = nullptr;
    const char* fileName = nullptr;
    uint8_t* file = nullptr;
    uint32_t size = 0;
    qvBank bank;
    std::unique_ptr<qvRenderTexture[]> textures;
    std::unique_ptr<uint32_t[]> textureHandles;
    int32_t textureCount = 0;
    std::unique_ptr<FlashKeyedTexture[]> keyed;
    std::unique_ptr<qvRenderMaterialBank[]> resources;
    int32_t keyedCount = 0;
    bool loaded = false;
};

// 1 loaded (or already loaded), 3 for an asynchronous request (not served), 4 no file, 5 not a bank,
// 6 the file exists but could not be read.
int32_t FlashLoadSharedBank(FlashBankHolder& holder, bool async = false);
void FlashUnloadSharedBank(FlashBankHolder& holder);
const FlashKeyedTexture* FlashGetKeyedTexture(const FlashBankHolder& holder, int32_t i);
int32_t FlashGetTextureCount(const FlashBankHolder& holder);  // keyed textures
// The shared bank's entries; false (record reset) outside the bank or when it is not loaded.
bool FlashGetEntry(const FlashBankHolder& holder, int32_t i, qvBankEntry& record);
int32_t FlashGetEntryCount(const FlashBankHolder& holder);

class FlashLoader {
public:
    FlashLoader() = default;
    ~FlashLoader() { Unload(); }
    FlashLoader(const FlashLoader&) = delete;
    FlashLoader& operator=(const FlashLoader&) = delete;

    // Each is ignored while the movie runs (state 1).
    void SetFiles(const char* folder, const char* name);
    void SetCommonBank(FlashBankHolder* holder);
    void SetBatchCapacities(int32_t c1, int32_t c2);
    void SetPlayerParam(int32_t n);
    void SetHeap(qvMemHeap* heap);
    void SetFsCommandCallback(qvFlashCommandCallback callback);

    int32_t Load(bool async);
    int32_t StartBankLoad(bool async);
    int32_t Poll();
    int32_t CreateMovie();
    void Unload();

    qvFlashHandle GetPlayer() const { return playerHandle; }
    qvRenderBatch* GetBatch() { return batchMemory ? &batch : nullptr; }
    FlashMovieBatch& GetMovieBatch() { return movieBatch; }
    int32_t BatchCapacity1() const { return batchCapacity1; }
    int32_t BatchCapacity2() const { return batchCapacity2; }
    // Remakes the batch with room for `subBatches` and `vertices` more than it holds now (the capacities
    // doubled until they fit, within the maximums); its content is lost. False (logged, the batch kept)
    // at the maximums or without memory.
    bool GrowBatch(int32_t subBatches, int32_t vertices);
    int32_t GetState() const { return state; }
    // Bytes the slot holds: the bank file, the player's block and the batch's.
    size_t MemoryHeld() const {
        return (bankFile.data ? bankFile.size : 0) + (playerMemory ? playerMemorySize : 0) + (batchMemory ? batchMemorySize : 0);
    }
    void SetState(int32_t s) { state = s; }
    // The three parts of MemoryHeld, for the debug report.
    size_t BankBytes() const { return bankFile.data ? bankFile.size : 0; }
    size_t PlayerBytes() const { return playerMemory ? playerMemorySize : 0; }
    size_t BatchBytes() const { return batchMemory ? batchMemorySize : 0; }

    qvMemHeap* heap = nullptr;
    char folder[260] = {};
    char name[64] = {};
    FlashBankHolder* commonBank = nullptr;

private:
    bool ReadResources();
    bool BindResources();
    void ReleaseResources();

    qvFlashHandle playerHandle = nullptr;
    uint8_t* playerMemory = nullptr;
    size_t playerMemorySize = 0;
    uint8_t* imageData = nullptr;
    uint32_t imageSize = 0;
    GSBankFile bankFile;
    std::unique_ptr<qvRenderResourceSet> resourceSet;  // the movie's own: its resource image and textures
    std::unique_ptr<qvRenderMaterialBank> resourceImage;
    std::unique_ptr<qvRenderTexture[]> textures;
    std::unique_ptr<uint32_t[]> textureHandles;
    std::unique_ptr<int32_t[]> textureIds;
    int32_t textureCount = 0;
    std::unique_ptr<FlashTextureEntry[]> entries;
    int32_t entryCount = 0;
    std::unique_ptr<uint32_t[]> soundTable;  // (id, resource) pairs
    int32_t soundCount = 0;
    int32_t batchCapacity1 = kFlashDefaultBatchCapacity1;
    int32_t batchCapacity2 = kFlashDefaultBatchCapacity2;
    int32_t playerParam = kFlashDefaultPlayerParam;
    uint8_t* batchMemory = nullptr;
    uint32_t batchMemorySize = 0;
    qvRenderBatch batch;
    FlashMovieBatch movieBatch;
    qvFlashCommandCallback fsCommandCallback = nullptr;
    int32_t state = kFlashLoadNone;
};
