#pragma once
// The streamed world. The grid of the island: areas, each a grid of 768-unit sectors whose odd rows
// start 384 further along x; the ring of seven sector slots kept around the streaming position, the
// ring of four areas and the world-level unit; the seams where their terrains meet. Told each frame
// where to stream by the world service; the units load in the background and install on the worker.

#include <cstdint>
#include <memory>

#include "qvMath/qvMathTypes.h"

class Sector;
class Area;
class AreaRing;
class WorldLevel;
class Entity;
class WorldSpotBlock;

constexpr float kSectorSize = 768.0f;
constexpr float kSectorHalf = 384.0f;
constexpr int kSectorSlots = 7;

// Area rows (z), area columns (x), and the sectors of an area: along z (Nz) first, along x (Nx).
struct WorldAreaGrid {
    int32_t areaRows = 0;
    int32_t areaColumns = 0;
    const int32_t* sectorsPerArea = nullptr;  // [Nz, Nx]
};

struct WorldCell {
    int32_t x = -1;  // area: ax; sector: sx
    int32_t z = -1;  // area: az; sector: sz
    bool operator==(const WorldCell&) const = default;
};

enum WorldSlotState : int32_t { kSlotEmpty = 0, kSlotLoaded = 1, kSlotBusy = 2, kSlotNoSector = 3 };

struct WorldSectorSlot {
    int32_t state = kSlotEmpty;  // read through State(): the slot's sector keeps its own
    WorldCell area;
    WorldCell sector;
    Sector* unit = nullptr;  // null in a world built without units
    int32_t value = 0;       // the sector value of its cell
    uint8_t flag = 0;
    int32_t State() const;
};

constexpr int32_t kRingShiftDelay = 30;  // frames a shift waits while an interior scene is loaded

class World {
public:
    World();
    // The streamed world: the grid of rows x columns areas of sectorsZ x sectorsX sectors, its seven
    // sectors, four areas and the world-level unit.
    World(int32_t rows, int32_t columns, int32_t sectorsZ, int32_t sectorsX);
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Rows and columns of sectors per area come from the grid record.
    void SetGrid(const WorldAreaGrid* record);

    bool GetAreaCoords(const qvMathVec& position, WorldCell* area) const;
    bool GetSectorCoords(const qvMathVec& position, WorldCell* area, WorldCell* sector) const;
    qvMathVec GetSectorOrigin(const WorldCell& area, const WorldCell& sector) const;
    bool IsInSector(const WorldSectorSlot& slot, const qvMathVec& position) const;
    // Directions 0, 1 (same row), 4, 5 (row below), 6, 7 (row above); others name no neighbour.
    bool GetNeighbourCell(const WorldCell& area, const WorldCell& sector, int direction, WorldCell* outArea,
                          WorldCell* outSector) const;
    int GetSlotDirection(const WorldSectorSlot& slot) const;
    WorldSectorSlot* FindSlotByCell(const WorldCell& area, const WorldCell& sector);
    // The first slot, in slot order, whose square holds the position.
    WorldSectorSlot* FindSectorSlot(const qvMathVec& position);
    bool IsPositionInRing(const qvMathVec& position) const;  // the centre first, then the others
    bool IsSlotLoaded(const WorldSectorSlot& slot) const;    // inside the per-area bounds and loaded

    // The sector ring.
    void SetStreamingEnabled(bool flag);
    void AssignSectorSlot(WorldSectorSlot& slot, const WorldCell& area, const WorldCell& sector);
    bool BuildRing(const WorldCell& area, const WorldCell& sector, int32_t parameter);
    void ShiftRing(int32_t direction, const WorldCell& area, const WorldCell& sector);
    void ResetRing();
    bool UpdateRing(const qvMathVec& position);
    int32_t DrawSlots(const qvMathVec& camera);
    void UpdateSlots(float dt, float t);
    // A world mode ends: the Leave of every slot's actor manager, twice.
    void LeaveSlots();
    // A driving mode starts or ends on the streamed world: nothing in the sector slots depends on the
    // mode, so the ring is left as it is (the modes call these where a mode-bound sector state would go).
    void OnEnterWorld() {}
    void OnLeaveWorld() {}
    void WaitBusySlots();
    bool AnySlotBusy() const;
    void StitchRing();
    void StitchSectorEdges(int32_t relation, WorldSectorSlot& a, WorldSectorSlot& b);

    // The world.
    bool Refresh(const qvMathVec& position);
    void Update(const qvMathVec& position, float dt, float t);
    void Draw();
    // Runs the start hook, then starts the area ring, the sector ring and the spots.
    void Start();
    void Stop();
    void Unload();
    void LoadBanks();
    // What the game does when the streaming starts, before any sector loads (the scenaric service's
    // world packs, whose templates the sectors' actors are made from); none without it.
    using StartHook = void (*)();
    static void SetStartHook(StartHook hook);
    // Debug: the streaming position jumps to the neighbour of the centre sector in a direction (those
    // of GetNeighbourCell); the area ring and the sector ring follow at once. Nothing without one.
    void MoveStreaming(int32_t direction);
    // Where the sectors' levels of detail are measured from: the world camera, else the streaming position.
    qvMathVec ViewPosition() const;
    void SortSectorSlotsByDistance(const qvMathVec& position, int32_t out[kSectorSlots]);
    // Terrain seams between the levels of detail, in their order.
    void MarkMissingNeighbour(int32_t direction);
    void MarkAreaSide(Area* area, int32_t direction);
    void CoverSectors();
    void CoverWorldLevel();
    void MarkSectorBorders();
    void StitchAreaBorders();
    void MarkOuterEdges();
    void RunSeams();

    int32_t sectorRowsPerArea = 0;
    int32_t sectorColumnsPerArea = 0;
    uint8_t drawSectors = 0;
    uint8_t drawOffRequest = 0;
    uint8_t streamSectors = 0;
    uint8_t ringValid = 0;
    WorldSectorSlot slots[kSectorSlots];
    WorldSectorSlot* centre = nullptr;
    int32_t loadParameter = 0;
    int32_t shiftDelay = kRingShiftDelay;
    const WorldAreaGrid* grid = nullptr;

    WorldCell cellArea;
    WorldCell cellSector;
    qvMathVec position{};
    std::unique_ptr<AreaRing> areaRing;
    std::unique_ptr<WorldLevel> level;
    std::unique_ptr<WorldSpotBlock> spots;  // the spot streaming; null in a world built without units
    uint8_t banksLoaded = 0;
    uint8_t started = 0;
    uint8_t drawWorldLevel = 1;
    // Set by a game mode while it waits for the ground around its start: the spots step, nothing is drawn.
    uint8_t drawHeld = 0;
    uint8_t holdRings = 0;
    uint8_t frozen = 0;
    int32_t sectorsDrawn = 0;     // entries the sectors put into their draw lists at the last draw
    int32_t loadsRequested = 0;  // sector loads the ring has started, for the streaming checks

    // While it answers true an interior scene holds its bank: ring changes wait.
    static bool (*interiorSceneLoaded)();
    // The passenger mission the free ride runs (its mission object; null: none).
    Entity* currentMission = nullptr;

private:
    WorldAreaGrid ownGrid;
    int32_t ownSectorsPerArea[2] = {};
    std::unique_ptr<Sector> units[kSectorSlots];
};

// The district names of the island, by sector.
struct MngDistrictTable {
    int32_t areaColumns = 0;
    int32_t sectorsPerRow = 0;
    const int32_t* const* areaLists = nullptr;  // [az * areaColumns + ax] -> [sz * sectorsPerRow + sx]
    int32_t areaListCount = 0;
    int32_t sectorsPerList = 0;
    int32_t nameCount = 0;
    const char* const* names = nullptr;

    // The district name under a world position: null without a position or table, "Zuze" for a sector
    // with no valid district index.
    static const char* GetName(const World& world, const MngDistrictTable* table, const qvMathVec* position);
};
