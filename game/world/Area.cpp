/*
 * Streams the world's areas around a position. AreaRing keeps the current area and the three
 * neighbours nearest to the occupied quarter, and Update decides when slots are reused or another
 * slot becomes current. Each Area loads its bank asynchronously into its own arena, is then
 * installed as heightmap and content, and its state tells the ring how far it has come. The
 * physics thread reads the current area, so changing that pointer and marking an area empty before
 * teardown happen under the physics lock.
 */
#include "world/Area.h"

#include <cstdio>

#include "data/GSFile.h"
#include "frame/GApplication.h"
#include "frame/GGameLibrary.h"
#include "physics/GServicePhysics.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRenderScene.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysMutex.h"
#include "world/CWorldPosTracker.h"
#include "world/Sector.h"
#include "world/WorldLevel.h"
#include "world/WorldRenderScene.h"

namespace {

// Rows are indexed by quarter minus 4. A row names the three areas that touch that quarter's
// corner, which are the ones worth keeping loaded.
constexpr int32_t kQuarterNeighbours[4][3] = {
    {kAreaNorth, kAreaEast, kAreaNorthEast},
    {kAreaNorth, kAreaWest, kAreaNorthWest},
    {kAreaSouth, kAreaEast, kAreaSouthEast},
    {kAreaSouth, kAreaWest, kAreaSouthWest},
};
// The other five directions of the same row in kQuarterNeighbours; Replan looks among them for
// slots it can reuse, so the two tables must stay complementary.
constexpr int32_t kQuarterUnneeded[4][5] = {
    {kAreaSouth, kAreaWest, kAreaSouthWest, kAreaSouthEast, kAreaNorthWest},
    {kAreaSouth, kAreaEast, kAreaSouthWest, kAreaSouthEast, kAreaNorthEast},
    {kAreaNorth, kAreaWest, kAreaNorthWest, kAreaNorthEast, kAreaSouthWest},
    {kAreaNorth, kAreaEast, kAreaNorthWest, kAreaNorthEast, kAreaSouthEast},
};

// The quarter after moving into a neighbouring area; 0 when it is computed again.
int32_t QuarterAfterMove(int32_t quarter, int32_t direction) {
    // Quarter and direction are packed into one number. The new quarter is the one whose
    // neighbours are already loaded: quarter 4 holds north, east and north-east, and after a move
    // east these and the old area are the north-west, current, north and west areas of quarter 5.
    switch (quarter * 16 + direction) {
    case 4 * 16 + kAreaEast: return 5;
    case 4 * 16 + kAreaNorth: return 6;
    case 4 * 16 + kAreaNorthEast: return 7;
    case 5 * 16 + kAreaWest: return 4;
    case 5 * 16 + kAreaNorth: return 7;
    case 5 * 16 + kAreaNorthWest: return 6;
    case 6 * 16 + kAreaEast: return 7;
    case 6 * 16 + kAreaSouth: return 4;
    case 6 * 16 + kAreaSouthEast: return 5;
    case 7 * 16 + kAreaWest: return 6;
    case 7 * 16 + kAreaSouth: return 5;
    case 7 * 16 + kAreaSouthWest: return 4;
    default: return 0;
    }
}

bool IsHidden(uint8_t level) { return level == 255 || level == 254; }

// A block at sector column x and row y covers the tiles (2x + y mod 2) and the next one of the rows 2y
// and 2y + 1; past the area's last column, the first tiles of the east neighbour (none without one).
bool BlockDrawable(const WorldTileGrid& grid, const WorldTileGrid& eastGrid, int32_t x, int32_t y) {
    // Odd rows are shifted by one tile: with 16 columns, x = 7 and y = 1 cover columns 15 and 16,
    // and column 16 is column 0 of the east neighbour.
    const int32_t first = 2 * x + (y % 2);
    for (int32_t row = 2 * y; row <= 2 * y + 1 && row < grid.rows; ++row) {
        for (int32_t column = first; column <= first + 1; ++column) {
            if (column < grid.columns) {
                if (!IsHidden(*grid.At(column, row))) {
                    return true;
                }
            } else if (eastGrid.bytes != nullptr && !IsHidden(*eastGrid.At(column - grid.columns, row))) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

// Columns 0-3 are the west half and rows 0-3 the north half. Sector (2, 5) gives 5 + 2 = 7,
// south-west; sector (6, 1) gives 4, north-east.
int32_t AreaQuarterOf(const WorldCell& sector) { return (sector.x < 4 ? 5 : 4) + (sector.z > 3 ? 2 : 0); }

// On failure the output is the empty cell, not left untouched; Start and Replan ignore the result
// and rely on that.
bool AreaNeighbourCell(const WorldAreaGrid& grid, const WorldCell& area, int32_t direction, WorldCell* out) {
    static constexpr int32_t kDx[8] = {1, -1, 0, 0, 1, -1, 1, -1};
    static constexpr int32_t kDz[8] = {0, 0, 1, -1, -1, -1, 1, 1};
    if (direction < 0 || direction > 7) {
        *out = WorldCell{};
        return false;
    }
    const WorldCell c{area.x + kDx[direction], area.z + kDz[direction]};
    if (c.x < 0 || c.x >= grid.areaColumns || c.z < 0 || c.z >= grid.areaRows) {
        *out = WorldCell{};
        return false;
    }
    *out = c;
    return true;
}

// The arena is allocated once and reused by each later Load. Without it the object still exists,
// but Load requests nothing and leaves the area empty.
Area::Area() {
    arena = static_cast<uint8_t*>(qvMemGetGlobalHeap().Alloc(kAreaArenaSize, 16));
    if (arena == nullptr) {
        QV_LOG_ERR(g_gameLibrary, "Area::Area: no memory for the kAreaArenaSize=%u arena", kAreaArenaSize);
    }
    heightmap = MakeWorldHeightmap(kWorldHeightmapArea);
}

// Unload comes first because it waits for a pending load, which may still be writing into the
// arena.
Area::~Area() {
    Unload();
    if (arena != nullptr) {
        qvMemFree(arena);
    }
}

void Area::Load(int32_t column, int32_t row, float originRowOffset, float cell_, WorldLevel* worldLevel) {
    char bankName[64];
    snprintf(bankName, sizeof bankName, "Area-%d\\Area-%d-%d\\Area-%d-%d", column, column, row, column, row);
    cell = WorldCell{column, row};
    cellSize = cell_;
    level = worldLevel;
    // An area is 8 sectors wide, so column 2 starts at 16 sectors. The row offset comes ready-made
    // from LoadSlot, by the same rule.
    origin = qvMathVec{static_cast<float>(column) * 8.0f * kSectorSize, 0.0f, originRowOffset, 1.0f};
    char path[kFileRequestPathSize];
    bool requested = IsOpen();
    if (!requested && arena != nullptr && FormatLevelPath(path, sizeof path, bankName)) {
        GSBankFile::Unload();
        // The bank reads into the arena and is marked as not owning it, since the destructor frees
        // that memory.
        data = arena;
        notOwned = 1;
        allocator = &qvMemGetGlobalHeap();
        // The area itself travels as the request's user data; OnBankLoaded turns it back into a
        // pointer, so the area must outlive the request.
        requested = GetFileService().LoadFileAsync(allocator, path, &data, &size, &Area::OnBankLoaded,
                                                   reinterpret_cast<uintptr_t>(this),
                                                   kAreaArenaSize, "Area");
        if (!requested) {
            data = nullptr;
        }
    }
    if (!requested) {
        state = kAreaEmpty;
        return;
    }
    if (heightmap) {
        heightmap->SetSource(bankName, origin.x, origin.z, origin.x, origin.z, cellSize, 0);
    }
    state = kAreaLoading;
}

// Queues the install as an application job, or runs it on the spot when there is no application.
void Area::RequestInstall() {
    GApplication* app = GetApplication();
    if (app == nullptr) {
        InstallStep();
        return;
    }
    if (!app->PostJob(this)) {
        QV_LOG_ERR(g_gameLibrary, "Area::RequestInstall(%d %d): the install was not queued", cell.x, cell.z);
    }
}

// The state is set last, so IsInstalled does not report an area whose heightmap or content is
// still being built. Terrain is required, while content is added only once the renderer is
// initialised, so an installed area can have no blocks.
void Area::InstallStep() {
    // The origin is read once and used for both terrain and content, which keeps the two aligned.
    const qvMathVec current = CWorldPosTracker::GetOrigin();
    const bool terrain = heightmap && heightmap->Install(*this, current, origin.x, origin.z, cellSize);
    if (terrain && qvRenderGetLibrary().initialised) {
        InstallContent(current);
    }
    state = terrain ? kAreaInstalled : kAreaEmpty;
}

void Area::InstallContent(const qvMathVec& worldOrigin) {
    // Positions are relative to the moving world origin: an area at x = 4096 with the origin at
    // 4000 is placed at 96.
    contentPosition = qvMathVec{origin.x - worldOrigin.x, 0.0f, origin.z - worldOrigin.z, 1.0f};
    content.Install(*this, contentPosition.x, contentPosition.z);
    // Each sector's node: the one made from the template named after the sector.
    const uint8_t* templates[kAreaSectorBlocks];
    for (int32_t row = 0; row < kAreaSectorsPerSide; ++row) {
        for (int32_t column = 0; column < kAreaSectorsPerSide; ++column) {
            char name[48];
            snprintf(name, sizeof name, "Sector-%d-%d-%d-%d", cell.x, cell.z, column, row);
            templates[row * kAreaSectorsPerSide + column] = content.FindTemplate(qvRenderHashName(name));
        }
    }
    for (int32_t r = 0; r < kStreamedRoots; ++r) {
        qvRenderInstanceNode* root = content.roots[r];
        qvRenderInstanceNode* node = root;
        // The bound is inclusive because the walk starts at the root itself and then follows its
        // descendants.
        for (int32_t i = 0; node != nullptr && i <= root->descendants; ++i, node = node->next) {
            for (int32_t b = 0; node->instance != nullptr && b < kAreaSectorBlocks; ++b) {
                // The first node made from a sector's template is kept. This needs the entries to
                // be null beforehand, which UninstallContent sees to.
                if (templates[b] != nullptr && node->instance->templ == templates[b] && blocks[r][b] == nullptr) {
                    blocks[r][b] = node;
                    break;
                }
            }
        }
    }
}

// The block pointers refer to nodes of the content, so they are cleared before it is uninstalled.
void Area::UninstallContent() {
    for (auto& list : blocks) {
        for (qvRenderInstanceNode*& block : list) {
            block = nullptr;
        }
    }
    content.Uninstall();
}

qvRenderInstanceNode* Area::Block(int32_t root, int32_t column, int32_t row) const {
    if (root < 0 || root >= kStreamedRoots || column < 0 || column >= kAreaSectorsPerSide || row < 0 ||
        row >= kAreaSectorsPerSide) {
        return nullptr;
    }
    return blocks[root][row * kAreaSectorsPerSide + column];
}

// Steps run in a fixed order: wait for the load and its jobs, mark the area empty, take down
// content and heightmap, and only then unload the bank they were installed from. The arena stays
// for the next Load.
void Area::Unload() {
    if (state.load() == kAreaLoading) {
        GetFileService().WaitPendingLoads();
        if (GetApplication() != nullptr) {
            GetApplication()->WaitJobs(false);
        }
    }
    {
        // The vehicles' ground test reads the current area on the physics thread, under the physics lock:
        // once it is marked empty there, it no longer looks at what is torn down.
        qvSysMutexLock hold(GetPhysicsService().lock);
        state = kAreaEmpty;
    }
    UninstallContent();
    if (heightmap) {
        heightmap->Uninstall();
    }
    GSBankFile::Unload();
    size = 0;
    state = kAreaEmpty;
}

void Area::Update() {
    if (IsInstalled() && heightmap) {
        heightmap->Update(GetWorldRenderCamera());
    }
}

bool Area::Draw() {
    qvRenderScene* scene = GetWorldRenderScene();
    return IsInstalled() && heightmap && scene != nullptr && heightmap->Submit(*scene);
}

// The heightmap is given the new origin itself, whereas the content moves by the difference. An
// area placed at 96 goes to -4 when the origin moves by 100.
void Area::OnOriginShift(qvMathVec* shift, qvMathVec*, qvMathVec* newOrigin) {
    if (heightmap) {
        heightmap->Rebase(*newOrigin);
    }
    contentPosition.x -= shift->x;
    contentPosition.z -= shift->z;
    content.Offset(-shift->x, -shift->z);
}

void AreaRing::Init(World* w, WorldLevel* l) {
    world = w;
    level = l;
    for (std::unique_ptr<Area>& slot : slots) {
        slot = std::make_unique<Area>();
    }
}

// The slot is emptied before the grid check, so asking for an area off the grid is the way to
// clear a slot; it then holds the empty cell.
void AreaRing::LoadSlot(Area& slot, const WorldCell& area) {
    slot.Unload();
    if (world == nullptr || world->grid == nullptr || area.x < 0 || area.x >= world->grid->areaColumns || area.z < 0 ||
        area.z >= world->grid->areaRows) {
        slot.cell = WorldCell{};
        return;
    }
    slot.Load(area.x, area.z, 8.0f * static_cast<float>(area.z) * kSectorSize, kAreaCellSize, level);
}

// Does nothing before Init has made the slots or when already started. It uses the world's grid
// unchecked, so a caller must have located the position in the world first, as Update does.
void AreaRing::Start(const WorldCell& area, const WorldCell& sector) {
    if (started || slots[0] == nullptr) {
        return;
    }
    quarter = AreaQuarterOf(sector);
    LoadSlot(*slots[kAreaCurrentSlot], area);
    for (int32_t i = 0; i < 3; ++i) {
        WorldCell n;
        AreaNeighbourCell(*world->grid, area, kQuarterNeighbours[quarter - 4][i], &n);
        LoadSlot(*slots[i], n);
    }
    SetCurrent(slots[kAreaCurrentSlot].get());
    started = 1;
}

bool AreaRing::AnyLoading() const {
    for (const std::unique_ptr<Area>& slot : slots) {
        if (slot && slot->state.load() == kAreaLoading) {
            return true;
        }
    }
    return false;
}

Area* AreaRing::FindSlot(const WorldCell& area) {
    for (std::unique_ptr<Area>& slot : slots) {
        // The test on x keeps the empty cell from matching slots that hold no area.
        if (slot && slot->cell == area && area.x >= 0) {
            return slot.get();
        }
    }
    return nullptr;
}

Area* AreaRing::FindNeighbourSlot(int32_t direction) {
    WorldCell n;
    if (current == nullptr || world == nullptr || !AreaNeighbourCell(*world->grid, current->cell, direction, &n)) {
        return nullptr;
    }
    return FindSlot(n);
}

Area* AreaRing::FindSlotContaining(const qvMathVec& position) {
    WorldCell area;
    WorldCell sector;
    if (world == nullptr || !world->GetSectorCoords(position, &area, &sector)) {
        return nullptr;
    }
    if (current != nullptr && current->cell == area) {
        return current;
    }
    return FindSlot(area);
}

// True means the switch must wait. While an interior scene is loaded, the first kAreaSwitchDelay
// calls are held back and the next one passes; with testPending this applies only while pending is
// set.
bool AreaRing::SwitchDelayed(bool testPending) {
    const bool sceneLoaded = World::interiorSceneLoaded != nullptr && World::interiorSceneLoaded();
    if ((!testPending || pending) && sceneLoaded) {
        ++switchCounter;
        if (switchCounter <= kAreaSwitchDelay) {
            return true;
        }
    }
    // Parked past the limit, so later calls pass at once until Update resets the counter to 0.
    switchCounter = kAreaSwitchDelay + 1;
    return false;
}

// Reuses the slots that hold areas the new quarter does not need. From quarter 4 to 5, the slot
// with the east area takes the west one, the slot with the north-east area takes the north-west
// one, and the north area stays as it is.
void AreaRing::Replan(int32_t newQuarter) {
    if (current == nullptr || !current->IsInstalled() || current->cell.x < 0 || newQuarter == quarter || newQuarter < 4 ||
        newQuarter > 7) {
        return;
    }
    // A neighbour past the grid is the empty cell, which the slots left empty hold.
    bool reassigned[kAreaSlots] = {};
    // Runs on across the outer loop, so each wanted direction is tried once and no two slots are
    // given the same area.
    int32_t next = 0;
    for (int32_t k = 0; k < 5; ++k) {
        WorldCell unneeded;
        AreaNeighbourCell(*world->grid, current->cell, kQuarterUnneeded[newQuarter - 4][k], &unneeded);
        int32_t holder = -1;
        for (int32_t i = 0; i < kAreaSlots && holder < 0; ++i) {
            // Several slots can hold the empty cell; skipping those already reassigned lets each
            // off-grid neighbour match a different one.
            if (slots[i].get() != current && !reassigned[i] && slots[i]->cell == unneeded) {
                holder = i;
            }
        }
        if (holder < 0) {
            continue;
        }
        WorldCell wanted;
        bool found = false;
        while (next < 3 && !found) {
            const int32_t direction = kQuarterNeighbours[newQuarter - 4][next++];
            found = AreaNeighbourCell(*world->grid, current->cell, direction, &wanted) && FindSlot(wanted) == nullptr;
        }
        LoadSlot(*slots[holder], found ? wanted : unneeded);
        reassigned[holder] = true;
    }
    quarter = newQuarter;
}

// Advances the ring by at most one decision per call. The result is true while an area is loading,
// after a replan and after the path that starts over; it is false when nothing has to change, when
// the switch is delayed or when streaming is off.
bool AreaRing::Update(const qvMathVec& position) {
    if (!streamAreas) {
        return false;
    }
    // No slot is reassigned while a load is under way, so a plan is finished before the next one
    // begins.
    if (AnyLoading()) {
        return true;
    }
    WorldCell area;
    WorldCell sector;
    const bool inside = world != nullptr && world->GetSectorCoords(position, &area, &sector);
    if (started && current != nullptr && inside && current->cell == area) {
        const int32_t q = AreaQuarterOf(sector);
        if (q == quarter) {
            switchCounter = 0;
            return false;
        }
        if (SwitchDelayed(true)) {
            return false;
        }
        // From now on a further quarter change is subject to the delay, until a move into a
        // neighbouring area clears the flag.
        pending = 1;
        GetFileService().WaitPendingLoads();
        Replan(q);
        return true;
    }
    if (started) {
        if (SwitchDelayed(false)) {
            return false;
        }
        GetFileService().WaitPendingLoads();
        Area* slot = inside ? FindSlot(area) : nullptr;
        // The area entered is already in a slot, so it becomes current without any loading.
        if (slot != nullptr && slot->state.load() != kAreaEmpty) {
            int32_t direction = kAreaNone;
            // The direction is measured from the old current area, so this has to come before
            // SetCurrent.
            for (int32_t d = 0; d < 8; ++d) {
                WorldCell n;
                if (AreaNeighbourCell(*world->grid, current->cell, d, &n) && n == area) {
                    direction = d;
                }
            }
            SetCurrent(slot);
            const int32_t q = QuarterAfterMove(quarter, direction);
            // The quarter from the table describes what the slots hold, not where the position is;
            // if they differ, a later call replans.
            quarter = q != 0 ? q : AreaQuarterOf(sector);
            if (q != 0) {
                pending = 0;
            }
            return false;
        }
        // The position has left the loaded areas altogether, so all slots are dropped and Start
        // builds a new set around it if it is on the grid.
        UnloadAll();
    }
    if (inside) {
        Start(area, sector);
    }
    return true;
}

// The vehicles' ground test reads the current area under this lock, so the pointer must not change
// without it.
void AreaRing::SetCurrent(Area* area) {
    qvSysMutexLock hold(GetPhysicsService().lock);
    current = area;
}

// Slots are emptied but not destroyed, so the current pointer stays valid until it is cleared, and
// Start can fill the same slots again.
void AreaRing::UnloadAll() {
    if (!started) {
        return;
    }
    if (AnyLoading()) {
        GetFileService().WaitPendingLoads();
    }
    for (std::unique_ptr<Area>& slot : slots) {
        if (slot) {
            slot->Unload();
            slot->cell = WorldCell{};
        }
    }
    SetCurrent(nullptr);
    started = 0;
}

int32_t AreaRing::Draw() {
    int32_t drawn = 0;
    if (draw) {
        for (std::unique_ptr<Area>& slot : slots) {
            if (slot && slot->Draw()) {
                ++drawn;
            }
        }
        CollectBlocks();
    }
    // The request takes effect after drawing, so the frame in which it is made is still drawn.
    if (drawOffRequest) {
        draw = 0;
        drawOffRequest = 0;
    }
    return drawn;
}

void AreaRing::UpdateFrame() {
    for (std::unique_ptr<Area>& slot : slots) {
        if (slot && slot->IsInstalled()) {
            slot->Update();
        }
    }
}

// Gathers the instances of sectors with at least one visible tile and adds them to the scene in
// one call. The result counts drawable sectors, not instances: a sector can supply one instance
// per streamed root, or none.
int32_t AreaRing::CollectBlocks() {
    blocksCollected = 0;
    blockInstanceCount = 0;
    for (std::unique_ptr<Area>& slot : slots) {
        if (!slot || !slot->IsInstalled() || !slot->heightmap) {
            continue;
        }
        const WorldTileGrid grid = slot->heightmap->TileLevels();
        if (grid.bytes == nullptr) {
            continue;
        }
        Area* east = nullptr;
        WorldCell eastCell;
        if (AreaNeighbourCell(*world->grid, slot->cell, kAreaEast, &eastCell)) {
            east = FindSlot(eastCell);
        }
        // Odd sector rows reach one tile into the east neighbour; without an installed one, an
        // empty grid makes BlockDrawable ignore those tiles.
        const WorldTileGrid eastGrid =
            east != nullptr && east->IsInstalled() && east->heightmap ? east->heightmap->TileLevels() : WorldTileGrid{};
        for (int32_t y = 0; y < kAreaSectorsPerSide; ++y) {
            for (int32_t x = 0; x < kAreaSectorsPerSide; ++x) {
                if (!BlockDrawable(grid, eastGrid, x, y) || blocksCollected >= kAreaBlocks) {
                    continue;
                }
                ++blocksCollected;
                for (int32_t r = 0; r < kStreamedRoots; ++r) {
                    const qvRenderInstanceNode* block = slot->Block(r, x, y);
                    // Checked separately from the sector count, because several roots per sector
                    // can fill the array sooner.
                    if (block != nullptr && block->instance != nullptr && blockInstanceCount < kAreaBlocks) {
                        blockInstances[blockInstanceCount++] = block->instance;
                    }
                }
            }
        }
    }
    qvRenderScene* scene = GetWorldRenderScene();
    if (blockInstanceCount > 0 && scene != nullptr) {
        scene->AddInstanceArray(blockInstances, static_cast<uint32_t>(blockInstanceCount));
    }
    return blocksCollected;
}

void Area::OnBankLoaded(GSFileRequest* request, const GSFileStatus* status, int32_t flag) {
    GSFile& files = GetFileService();
    auto* area = reinterpret_cast<Area*>(files.GetRequestUserData(request));
    if (area != nullptr && status != nullptr && status->words[0] == kFileStatusCompleted && flag == 1) {
        const int code = area->Open();
        if (code != QV_BANK_OK) {
            QV_LOG_ERR(g_gameLibrary, "Area::OnBankLoaded(%d %d): the bank does not open (code %d)", area->cell.x,
                       area->cell.z, code);
            area->GSBankFile::Unload();
            // A bank that does not open must not stay in the loading state, or AnyLoading would
            // keep Update from ever planning again.
            area->state = kAreaEmpty;
        }
    }
    // Released on every path, and last, because the area pointer is read from the request.
    files.ReleaseRequest(request);
}
