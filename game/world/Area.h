#pragma once
// The middle level of detail: one cell of the area grid (8 by 8 sectors) with a coarser terrain,
// loaded into its own arena and installed in one worker step; and the ring of four areas kept around
// the streaming position: the current area and its three neighbours towards the quarter it lies in.

#include <atomic>
#include <cstdint>
#include <memory>

#include "data/GSBankFile.h"
#include "frame/CWorldOriginListener.h"
#include "frame/GJob.h"
#include "world/StreamedImages.h"
#include "world/World.h"
#include "world/WorldHeightmap.h"

class WorldLevel;

constexpr uint32_t kAreaArenaSize = 1572864;  // 1.5 MiB
constexpr int32_t kAreaSlots = 4;
constexpr int32_t kAreaCurrentSlot = 3;
constexpr int32_t kAreaBlocks = 256;         // blocks collected for drawing at most
constexpr int32_t kAreaSwitchDelay = 30;     // frames a change waits while an interior scene is loaded
constexpr int32_t kAreaTextures = 16;
constexpr int32_t kAreaAnimations = 4;
constexpr int32_t kAreaSectorsPerSide = 8;
constexpr int32_t kAreaSectorBlocks = kAreaSectorsPerSide * kAreaSectorsPerSide;

enum AreaState : int32_t { kAreaEmpty = 0, kAreaInstalled = 1, kAreaLoading = 2 };
enum AreaDirection : int32_t {
    kAreaEast = 0, kAreaWest = 1, kAreaSouth = 2, kAreaNorth = 3,
    kAreaNorthEast = 4, kAreaNorthWest = 5, kAreaSouthEast = 6, kAreaSouthWest = 7, kAreaNone = 8,
};

class Area : public GSBankFile, public CWorldOriginListener, public GJob {
public:
    Area();
    ~Area() override;
    void Load(int32_t column, int32_t row, float originRowOffset, float cell, WorldLevel* level);
    void RequestInstall();
    void InstallStep();
    void Unload();
    void Update();
    bool Draw();  // its terrain into the world scene; false when nothing was put
    bool IsInstalled() const { return state.load() == kAreaInstalled; }

    void OnOpen() override { RequestInstall(); }
    // The read's completion: a bank that does not open empties the slot instead of leaving it loading.
    static void OnBankLoaded(GSFileRequest* request, const GSFileStatus* status, int32_t flag);
    void Execute() override { InstallStep(); }
    void OnOriginShift(qvMathVec* shift, qvMathVec* previousOrigin, qvMathVec* newOrigin) override;
    // Worker thread, while the render library runs: the render images of the bank at the area's place
    // under the world origin, and each sector's node of both scene trees, found by the sector's name.
    void InstallContent(const qvMathVec& worldOrigin);
    void UninstallContent();
    // The node of a scene tree standing for the sector at (column, row) of the area; null when none.
    qvRenderInstanceNode* Block(int32_t root, int32_t column, int32_t row) const;

    std::atomic<int32_t> state{kAreaEmpty};
    WorldCell cell;
    uint8_t* arena = nullptr;
    std::unique_ptr<WorldHeightmap> heightmap;
    qvMathVec origin{};  // world units
    float cellSize = kAreaCellSize;
    WorldLevel* level = nullptr;
    // Road network and block geometry of the area's sectors, its textures, animations and model.
    StreamedImages content{kAreaTextures, kAreaAnimations};
    qvMathVec contentPosition{};  // the area origin in physics space
    qvRenderInstanceNode* blocks[kStreamedRoots][kAreaSectorBlocks] = {};
};

// Quarter of an area from the sector cell: 4 north-east, 5 north-west, 6 south-east, 7 south-west.
int32_t AreaQuarterOf(const WorldCell& sector);
// The area cell one step in a direction (rows grow southwards); false past the grid.
bool AreaNeighbourCell(const WorldAreaGrid& grid, const WorldCell& area, int32_t direction, WorldCell* out);

class AreaRing {
public:
    void Init(World* world, WorldLevel* level);
    void Start(const WorldCell& area, const WorldCell& sector);
    bool Update(const qvMathVec& position);
    void Replan(int32_t quarter);
    void UnloadAll();
    // The vehicles' ground test reads the current area on the physics thread, under the physics lock.
    void SetCurrent(Area* area);
    // The blocks whose area tiles are not all hidden, at most kAreaBlocks; the instances of those blocks
    // in the installed areas' scene trees go into blockInstances, pushed as one array into the world
    // scene when there is one.
    int32_t CollectBlocks();
    // While drawing is on: every installed area's terrain, then the blocks. The areas drawn.
    int32_t Draw();
    void UpdateFrame();
    Area* FindSlot(const WorldCell& area);
    Area* FindNeighbourSlot(int32_t direction);
    Area* FindSlotContaining(const qvMathVec& position);
    bool AnyLoading() const;

    int32_t rows = 9;
    int32_t columns = 11;
    uint8_t draw = 1;
    uint8_t drawOffRequest = 0;
    uint8_t streamAreas = 1;
    uint8_t started = 0;
    std::unique_ptr<Area> slots[kAreaSlots];
    Area* current = nullptr;
    int32_t quarter = 0;
    int32_t switchCounter = 0;
    uint8_t pending = 0;
    World* world = nullptr;
    WorldLevel* level = nullptr;
    int32_t blocksCollected = 0;
    qvRenderInstance* blockInstances[kAreaBlocks] = {};
    int32_t blockInstanceCount = 0;

private:
    bool SwitchDelayed(bool testPending);
    void LoadSlot(Area& slot, const WorldCell& area);
};
