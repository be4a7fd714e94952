/*
 * Brings the streamed world up in stages, keeps it around a moving position and takes it down
 * again. Refresh is the staged entry: one call loads the level's banks, the next starts the rings
 * and spots, and later ones follow the position. Update does the frame's streaming and stepping,
 * and Draw submits the sectors, the areas and the level. Two flags, banksLoaded and started, hold
 * the stage: Stop clears the second and keeps the banks, while Unload releases the level and
 * clears the first.
 */
#include "world/World.h"

#include "data/GSFile.h"
#include "world/Area.h"
#include "world/Sector.h"
#include "world/Spot.h"
#include "world/TileDebugLines.h"
#include "world/WorldLevel.h"
#include "world/WorldRenderScene.h"

namespace {
// The hook and the factory are shared by all worlds in the program, and both may stay unset;
// without a factory MakeWorldHeightmap answers null.
World::StartHook g_startHook = nullptr;
WorldHeightmapFactory g_heightmapFactory = nullptr;
}

void SetWorldHeightmapFactory(WorldHeightmapFactory factory) { g_heightmapFactory = factory; }
std::unique_ptr<WorldHeightmap> MakeWorldHeightmap(uint32_t kind) {
    return g_heightmapFactory != nullptr ? g_heightmapFactory(kind) : nullptr;
}

World::World() = default;

World::World(int32_t rows, int32_t columns, int32_t sectorsZ, int32_t sectorsX) {
    // The grid record keeps a pointer to this member array and SetGrid gets a pointer to the
    // member record, so both live as long as the world.
    ownSectorsPerArea[0] = sectorsZ;
    ownSectorsPerArea[1] = sectorsX;
    ownGrid = WorldAreaGrid{rows, columns, ownSectorsPerArea};
    SetGrid(&ownGrid);
    level = std::make_unique<WorldLevel>();
    areaRing = std::make_unique<AreaRing>();
    areaRing->rows = rows;
    areaRing->columns = columns;
    areaRing->Init(this, level.get());
    spots = std::make_unique<WorldSpotBlock>();
    for (int32_t i = 0; i < kSectorSlots; ++i) {
        // units owns the sectors; the slots only borrow them, which is why the destructor clears
        // the slots' pointers.
        units[i] = std::make_unique<Sector>();
        units[i]->slotIndex = i;
        slots[i].unit = units[i].get();
    }
}

World::~World() {
    // The rings are emptied here, while the level and the sectors still exist, and not left to
    // member destruction.
    if (areaRing) {
        areaRing->UnloadAll();
    }
    ResetRing();
    for (WorldSectorSlot& slot : slots) {
        slot.unit = nullptr;
    }
}

void World::LoadBanks() {
    if (level) {
        level->LoadBanks();
        // The grid must be set by now. A default-constructed world has no level, so it does not
        // get here.
        level->BindSectorValues(*grid);
    }
}

// A position that GetSectorCoords refuses answers false and changes no member. Otherwise each call
// does one stage, so from a fresh world the third call is the first to move the rings.
bool World::Refresh(const qvMathVec& at) {
    WorldCell a;
    WorldCell s;
    if (!GetSectorCoords(at, &a, &s)) {
        return false;
    }
    cellArea = a;
    cellSector = s;
    position = at;
    if (!banksLoaded) {
        LoadBanks();
        started = 0;
        banksLoaded = 1;
        GetFileService().WaitPendingLoads();
    } else if (!started) {
        Start();
        GetFileService().WaitPendingLoads();
    } else {
        // The results are stored separately so that both rings are updated; a direct || would skip
        // the sector ring whenever the areas changed.
        const bool areas = areaRing && areaRing->Update(at);
        const bool sectors = UpdateRing(at);
        if (areas || sectors) {
            GetFileService().WaitPendingLoads();
        }
    }
    return true;
}

void World::Update(const qvMathVec& at, float dt, float t) {
    if (frozen) {
        return;
    }
    BeginTileDebugFrame();
    position = at;
    // A one-shot request: it holds back the rings and the spots' streaming for a single update,
    // while physics, slots and seams still run.
    if (holdRings) {
        holdRings = 0;
    } else if (started) {
        // The sector ring waits while a spot is loading; the area ring and the spots carry on.
        if (!spots || !spots->IsAnySpotLoading()) {
            UpdateRing(at);
        }
        if (areaRing) {
            areaRing->Update(at);
        }
        if (spots) {
            spots->Update(at);
        }
    }
    if (spots) {
        spots->UpdatePhysics();
    }
    UpdateSlots(dt, t);
    if (areaRing) {
        areaRing->UpdateFrame();
    }
    if (level) {
        level->Update();
    }
    RunSeams();
}

void World::Draw() {
    if (spots) {
        spots->Step();
    }
    if (drawHeld) {
        sectorsDrawn = 0;
        return;
    }
    sectorsDrawn = DrawSlots(ViewPosition());
    if (areaRing) {
        areaRing->Draw();
    }
    if (drawWorldLevel && level) {
        level->Draw();
    }
}

qvMathVec World::ViewPosition() const {
    qvMathVec camera;
    return GetWorldCameraPosition(&camera) ? camera : position;
}

void World::SetStartHook(StartHook hook) { g_startHook = hook; }

void World::Start() {
    if (g_startHook != nullptr) {
        g_startHook();
    }
    // Both rings are built around the stored cells, which Refresh sets before it calls this.
    if (areaRing) {
        areaRing->Start(cellArea, cellSector);
    }
    BuildRing(cellArea, cellSector, loadParameter);
    if (spots) {
        spots->Init();
    }
    started = 1;
}

void World::Stop() {
    if (areaRing) {
        areaRing->UnloadAll();
    }
    ResetRing();
    if (spots) {
        spots->UnloadAll();
    }
    started = 0;
}

// The sectors and spots read the level's banks (spot data, shared resources), on the worker too: they
// go before the level releases them.
void World::Unload() {
    ResetRing();
    if (areaRing) {
        areaRing->UnloadAll();
    }
    if (spots) {
        spots->UnloadAll();
    }
    if (level) {
        level->Unload();
    }
    // Makes the next Refresh begin again with the banks.
    banksLoaded = 0;
}

void World::SortSectorSlotsByDistance(const qvMathVec& at, int32_t out[kSectorSlots]) {
    double value[kSectorSlots];
    for (int32_t i = 0; i < kSectorSlots; ++i) {
        const Sector* unit = slots[i].unit;
        if (unit == nullptr || !unit->IsInstalled() || !unit->heightmap) {
            value[i] = 1.0e10;
            out[i] = -1;
            continue;
        }
        double sum = 0.0;
        for (int32_t c = 0; c < 4; ++c) {
            const qvMathVec corner = unit->heightmap->GetCorner(c);
            const double dx = (corner.x - at.x) / 1000.0;
            const double dz = (corner.z - at.z) / 1000.0;
            sum += dx * dx + dz * dz;
        }
        value[i] = sum;
        out[i] = i;
    }
    // The sorted list needs its own array, since out is still being read while the order is found.
    int32_t order[kSectorSlots];
    bool used[kSectorSlots] = {};
    for (int32_t k = 0; k < kSectorSlots; ++k) {
        int32_t best = -1;
        for (int32_t i = 0; i < kSectorSlots; ++i) {
            // The strict comparison leaves equal sums in slot order.
            if (!used[i] && (best < 0 || value[i] < value[best])) {
                best = i;
            }
        }
        used[best] = true;
        order[k] = out[best];
    }
    for (int32_t k = 0; k < kSectorSlots; ++k) {
        out[k] = order[k];
    }
}
