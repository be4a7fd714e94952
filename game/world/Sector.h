#pragma once
// The most detailed streamed piece of the island: a 768-unit square whose bank (terrain, scenery,
// physics pieces) is read into the sector's own arena in the background and installed in three
// worker steps (the same job posted three times), kept in step with the world origin, and unloaded.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "data/GSBankFile.h"
#include "frame/CWorldOriginListener.h"
#include "frame/GJob.h"
#include "world/SectorContent.h"
#include "world/WorldHeightmap.h"

class Area;
class WorldLevel;

constexpr uint32_t kSectorArenaSize = 4718592;  // 4.5 MiB: the largest sector bank plus the load slack
constexpr int32_t kSectorNameSize = 24;
constexpr int32_t kSectorInstallSteps = 3;
constexpr int32_t kSectorAmbianceKind = 10;  // the bank entry of the sector's ambiance zones
constexpr int32_t kSectorAmbianceType = 0;

enum SectorState : int32_t { kSectorEmpty = 0, kSectorInstalled = 1, kSectorLoading = 2, kSectorNoBank = 3 };

// An object told when its sector installs or unloads; linked at the head of the sector's list.
class SectorDependant {
public:
    virtual ~SectorDependant() = default;
    virtual void OnSectorInstalled() {}
    virtual void OnSectorUnloading() {}
    class Sector* sector = nullptr;
    SectorDependant* next = nullptr;
    SectorDependant* previous = nullptr;
};

class Sector : public GSBankFile, public CWorldOriginListener, public GJob {
public:
    Sector();
    ~Sector() override;

    // name: "Sector-ax-az-sx-sz"; relativePath: its bank under the level folder (without ".bnk").
    void Load(const char* sectorName, const char* relativePath, float areaOriginX, float areaOriginZ,
              float originX, float originZ, float cell, int32_t loadParameter, WorldLevel* level);
    void RequestInstall();
    void InstallStep();
    void Update(float dt, float t, const qvMathVec& camera);
    int32_t Draw(const qvMathVec& camera);
    void Unload();
    // Every piece the sector handed the physics service (heightfield, world objects, road meshes, road
    // sector) has been taken by the physics step.
    bool IsPhysicsReady() const;
    float GetHeight(const qvMathVec& position) const;
    bool IsInstalled() const { return state.load() == kSectorInstalled; }

    void AddDependant(SectorDependant* dependant);
    void RemoveDependant(SectorDependant* dependant);

    void OnOpen() override { RequestInstall(); }
    // The read's completion: a bank that does not open empties the slot instead of leaving it loading.
    static void OnBankLoaded(GSFileRequest* request, const GSFileStatus* status, int32_t flag);
    void Execute() override { InstallStep(); }
    void OnOriginShift(qvMathVec* shift, qvMathVec* previousOrigin, qvMathVec* newOrigin) override;

    std::atomic<int32_t> state{kSectorEmpty};
    std::atomic<int32_t> jobStep{0};
    Area* parentArea = nullptr;
    uint8_t areaLinked = 0;
    uint8_t* arena = nullptr;
    std::unique_ptr<WorldHeightmap> heightmap;
    SectorContent content;
    SectorDependant* dependants = nullptr;
    // The frame adds and removes dependants while the worker's install walks them.
    std::mutex dependantsMutex;
    char name[kSectorNameSize] = {};
    qvMathVec sectorOrigin{};  // world units
    float cellSize = kSectorCellSize;
    WorldLevel* level = nullptr;
    int32_t installsPosted = 0;   // postings of the install job, for the streaming checks
    int32_t slotIndex = -1;       // the world's sector slot holding this sector (-1: none)
    uint8_t groundRegistered = 0; // its height map is the physics service's ground of that slot
    uintptr_t groundKey = 0;      // the heightfield it asked the physics service for (under its lock)
    const uint8_t* spotSet = nullptr;  // the spot data of its cell in the level's spot bank
    uint32_t spotSetSize = 0;

private:
    void RegisterGround();
    void AddAmbianceZones();
    void WithdrawGround();
};

// "<data root>Level\<level>\<relativePath>.bnk" into out; false when it does not fit.
bool FormatLevelPath(char* out, size_t size, const char* relativePath);
