#pragma once
// One loaded spot bank ("<data root>Level\<level>\Spots\<name>.bnk"): the scenery and scripted content
// of a place near the player. The world keeps three, for the three nearest spots that are not
// challenges; each reads its bank into its own fixed block, installs it on the worker, places its
// scenaric bank at the spot and puts up the bank's logos.

#include <atomic>
#include <cstdint>
#include <memory>

#include "data/GSBankFile.h"
#include "frame/CWorldOriginListener.h"
#include "frame/GJob.h"
#include "world/Sector.h"
#include "qvRender/qvRender.h"

class Sector;
class qvRenderScene;
struct CSpot;
struct GSFileRequest;
struct GSFileStatus;

constexpr uint32_t kSpotBlockSize = 0x380000;  // 3,670,016 bytes: the largest spot bank
constexpr int32_t kSpotSlots = 3;
constexpr int32_t kSpotLogos = 12;
constexpr int32_t kSpotModelKind = 5;  // the bank's object banks, searched for logos
constexpr int32_t kSpotModelType = 0;

enum SpotState : int32_t { kSpotEmpty = 0, kSpotReady = 1, kSpotLoading = 2 };

// What the scenaric service does with a spot bank's content; without it the spots install without
// scenaric content.
struct SpotScenaricHooks {
    void* (*createBank)(GSBankFile& bank) = nullptr;  // null: the bank has no scenaric content
    void (*unloadBank)(void* bank) = nullptr;
    void (*placeBank)(void* bank, const qvMathMatrix& placement) = nullptr;
    // The content goes into the owner sector's actor manager; its actors are given the spot.
    void (*installContent)(void* bank, Sector* owner, const uint8_t* record, class Spot* spot) = nullptr;
    void (*startContent)(void* bank) = nullptr;
    // The installed (and, for a house, started) content joins its owner's actors.
    void (*attachContent)(void* bank) = nullptr;
    void (*shiftBank)(void* bank, const qvMathVec& shift) = nullptr;
    // The bank's own drawn models (its model instances) into the scene, each frame; the count put.
    int32_t (*drawBank)(void* bank, qvRenderScene* scene) = nullptr;
    bool (*isBankLoaded)(void* bank) = nullptr;  // the bank's loaded state
    void* (*findCinematic)(void* bank, const char* name) = nullptr;
    // The world matrix of the bank's object of that type code and exact name; false when it has none.
    bool (*findObjectMatrix)(void* bank, uint32_t code, const char* name, qvMathMatrix* out) = nullptr;
};
void SetSpotScenaricHooks(const SpotScenaricHooks& hooks);
const SpotScenaricHooks& GetSpotScenaricHooks();

class Spot : public GSBankFile, public CWorldOriginListener, public GJob {
public:
    explicit Spot(uint8_t* block);
    ~Spot() override;

    // Queues the bank's read into the block; a request that cannot be made leaves the slot empty.
    void Load(const char* name);
    void OnOpen() override;
    void Execute() override { Install(); }
    void Install();  // worker thread
    void Unload();
    bool ApplyShift(const qvMathVec& shift);
    void OnOriginShift(qvMathVec* shift, qvMathVec* previousOrigin, qvMathVec* newOrigin) override;
    static void OnBankLoaded(GSFileRequest* request, const GSFileStatus* status, int32_t flag);

    std::atomic<int32_t> state{kSpotEmpty};
    uint8_t* buffer = nullptr;
    void* scenaricBank = nullptr;
    const uint8_t* spot = nullptr;  // the 240-byte spot data record; also the slot's key
    Sector* owner = nullptr;
    const uint8_t* key = nullptr;
    int32_t logoCount = 0;
    qvRenderInstance* logos[kSpotLogos] = {};
    int32_t physicsMode = 0;  // 1 removes the spot's physics group, 2 adds it

    // Tells the world's spot block when the owner sector unloads.
    struct OwnerLink : SectorDependant {
        class WorldSpotBlock* block = nullptr;
        void OnSectorUnloading() override;
    };
    OwnerLink ownerLink;

private:
    void CreateLogos();
    void FreeLogos();
    qvRenderObjectBank models[kSpotLogos];
    int32_t modelCount = 0;
    qvRenderInstanceSet instances;
};

// The world's spot streaming: three slots, each with its own block of one pool the block owns.
class WorldSpotBlock {
public:
    WorldSpotBlock();
    ~WorldSpotBlock();
    WorldSpotBlock(const WorldSpotBlock&) = delete;
    WorldSpotBlock& operator=(const WorldSpotBlock&) = delete;

    void Init();
    // Each frame: the installed spots' logos into the world scene (answers the logos put), and the
    // debug slot counter moved on while the physics step refreshed.
    int32_t Step();
    // Loads the banks of the three spots nearest to the position that are not challenges.
    void Update(const qvMathVec& position);
    void UpdatePhysics();
    void UnloadSpotsOf(const Sector* owner);
    void UnloadAll();
    Spot* FindFreeSpot();
    Spot* FindSpot(const uint8_t* key);
    void* GetSpotBank(const uint8_t* key);
    bool IsAnySpotLoading() const;
    bool IsSpotLoading(const uint8_t* key) const;
    void WaitLoads();

    uint8_t first = 1;
    uint8_t enabled = 1;
    uint8_t active = 0;
    uint8_t refresh = 0;
    std::unique_ptr<Spot> slots[kSpotSlots];
    int32_t loadsRequested = 0;  // spot loads started, for the streaming checks
    int32_t debugSlot = 0;       // the slot the spot debug view prints

private:
    uint8_t* pool = nullptr;
    void Assign(Spot& slot, const uint8_t* record, Sector* owner, const char* bankName);
    void Release(Spot& slot);
};
