/*
 * Streams the world around one position and answers questions about the ground there. Init builds
 * the World and places the start position, Update passes the position on each frame, Draw draws
 * only after such an update, and Term takes it all down. The position is held as a pointer, either
 * to the service's own copy or to a caller's vector, and a change of it also reaches the physics
 * origin and the position tracker. Vehicles ask whether their ground is loaded through two
 * function pointers that live from Init to Term.
 */
#include "world/GServiceWorld.h"

#include <new>

#include "data/GSFile.h"
#include "frame/GGameLibrary.h"
#include "physics/GServicePhysics.h"
#include "qvMath/qvMathMatrix.h"
#include "qvSys/qvSysLog.h"
#include "world/Area.h"
#include "world/CWorldPosTracker.h"
#include "world/Sector.h"
#include "world/Spot.h"
#include "world/StreamingDebugMenu.h"
#include "world/TileDebugPage.h"
#include "world/World.h"
#include "world/WorldLevel.h"

// When set, Init behaves as if there were no memory for the world, without trying to allocate it.
bool GServiceWorld::failWorldAllocation = false;

GServiceWorld& GetWorldService() {
    static GServiceWorld service;
    return service;
}

namespace {
void DefaultStart() { GetWorldService().EnsureStreamingStarted(); }

// The vehicles' ground test: the sector and the current area loaded at the position.
bool VehicleAreaLoaded(const qvMathVec& position) { return GetWorldService().IsAreaLoaded(position, true, false); }
// A vehicle's own sector loaded at the position, whichever area is current.
bool VehicleSectorLoaded(const qvMathVec& position) { return GetWorldService().IsAreaLoaded(position, false, false); }

// A streamed sector counts as loaded when no bank exists for its cell, or when it is installed with
// its physics pieces ready.
bool SectorLoaded(const WorldSectorSlot& slot) {
    const int32_t state = slot.State();
    // A cell without a bank has nothing to wait for. If it did not count as loaded, a test there
    // would stay false for good.
    if (state == kSlotNoSector) {
        return true;
    }
    return slot.unit != nullptr && state == kSlotLoaded && slot.unit->IsOpen() && slot.unit->IsPhysicsReady();
}
}  // namespace

GServiceWorld::GServiceWorld() { qvMathMat44Identity(referenceFrame); }
GServiceWorld::~GServiceWorld() = default;

bool GServiceWorld::Init(GApplication* app) {
    sectorStreaming = {};
    tileStreaming = {};
    spotStreaming = {};
    streaming = false;
    // The hook is installed before the base Init, so it is already in place when that runs.
    GService::SetDefaultStartHook(&DefaultStart);
    GService::Init(app);
    qvPhysVehicle::areaLoadedSource = &VehicleAreaLoaded;
    qvPhysVehicle::sectorLoadedSource = &VehicleSectorLoaded;
    StreamingDebugRegister();
    TileDebugRegister();
    world.reset(failWorldAllocation ? nullptr
                                    : new (std::nothrow) World(kWorldServiceAreaRows, kWorldServiceAreaColumns,
                                                               kWorldServiceSectorsPerArea,
                                                               kWorldServiceSectorsPerArea));
    // Without a world Init fails, but the queries still answer: each tests world first and returns
    // false or 0.
    if (!world) {
        QV_LOG_ERR(g_gameLibrary, "GServiceWorld::Init: no memory for the world");
        return false;
    }
    SetReferenceFrame(qvMathVec{defaultStartPosition.x, 0.0f, defaultStartPosition.z, 1.0f});
    CWorldPosTracker& tracker = GetWorldPosTracker();
    // The tracker gets its origin before SetStreamingPosition hands it a position. Both origins
    // are equal, so no movement shows between them.
    if (tracker.enabled) {
        tracker.origin = qvMathVec{defaultStartPosition.x, 0.0f, defaultStartPosition.z, 0.0f};
        tracker.previousOrigin = tracker.origin;
    }
    SetStreamingPosition(restPoint);
    world->SetStreamingEnabled(true);
    tracker.Update();
    // SetStreamingPosition does nothing while acceptPositions is off, so there may be no position
    // yet.
    if (streamingPosition != nullptr) {
        world->Refresh(*streamingPosition);
    }
    return true;
}

void GServiceWorld::EnsureStreamingStarted() {
    // The world starts only when its banks are loaded and it is not running, so this can be called
    // again and again; a call that comes too early leaves the start to a later one.
    if (world && world->banksLoaded && !world->started) {
        world->Start();
    }
    sectorStreaming.started = true;
    tileStreaming.started = true;
    // The flags are cleared only on the first start, so later calls keep what
    // SetSpotStreamingFlags has set.
    if (!spotStreaming.started) {
        spotStreaming.started = true;
        spotStreaming.flags[0] = false;
        spotStreaming.flags[1] = false;
    }
    streaming = true;
}

void GServiceWorld::SetSpotStreamingFlags() {
    spotStreaming.flags[0] = true;
    spotStreaming.flags[1] = true;
    if (world && world->spots) {
        world->spots->first = 1;
        world->spots->enabled = 1;
    }
}

void GServiceWorld::Update(float dt, float t) {
    if (!streamingOn || fixedStartArea || !world || streamingPosition == nullptr) {
        return;
    }
    world->Update(*streamingPosition, dt, t);
    // A request for one update: it waits until the pending loads are done and then clears itself.
    if (flushAfterUpdate) {
        GetFileService().WaitPendingLoads();
        flushAfterUpdate = 0;
    }
    updated = 1;
}

void GServiceWorld::Draw() {
    if (!streamingOn) {
        return;
    }
    if (!fixedStartArea && world && streamingPosition != nullptr && updated) {
        world->Draw();
    }
    // Each Draw uses up the mark set by Update, so a frame whose Update returned early does not
    // draw the world.
    updated = 0;
}

void GServiceWorld::Stop() {
    if (world) {
        world->Stop();
    }
    sectorStreaming.started = false;
    tileStreaming.started = false;
    spotStreaming.started = false;
}

void GServiceWorld::Term() {
    GService::SetDefaultStartHook(nullptr);
    {
        // The physics step asks the world whether the ground is loaded, under its lock, until now.
        qvSysMutexLock hold(GetPhysicsService().lock);
        // The lock keeps a physics step from being inside either function while the pointers are
        // cleared. This must be done before the world is destroyed, because both functions read
        // it.
        qvPhysVehicle::areaLoadedSource = nullptr;
        qvPhysVehicle::sectorLoadedSource = nullptr;
    }
    if (world) {
        world->Unload();
        world.reset();
    }
    // The pointer may lead to a caller's vector, so it is dropped and not kept for a later Init.
    streamingPosition = nullptr;
    GService::Term();
}

void GServiceWorld::SetStreamingPosition(const qvMathVec& position) {
    if (!acceptPositions) {
        return;
    }
    // The position is copied, so the caller's vector may go away after the call. This also ends
    // the following of any vector given earlier.
    ownStreamingPosition = position;
    streamingPosition = &ownStreamingPosition;
    GetPhysicsService().ShiftWorldOrigin(ownStreamingPosition);
    GetWorldPosTracker().SetPosition(ownStreamingPosition);
}

void GServiceWorld::FollowStreamingPosition(const qvMathVec* position) {
    if (!acceptPositions) {
        return;
    }
    // Only the pointer is kept: the vector must outlive its use here, and later changes to it are
    // seen by Update without another call. Null stops the updates and the drawing until a new
    // position is given.
    streamingPosition = position;
    if (position != nullptr) {
        GetPhysicsService().ShiftWorldOrigin(*position);
    }
    GetWorldPosTracker().Follow(position);
}

void GServiceWorld::SetReferenceFrame(const qvMathVec& position) {
    // The first and third rows exchange x and z with the sign turned, and y stays. This part
    // undoes itself when applied twice, and its determinant is -1, so it mirrors as well as turns.
    referenceFrame.row[0] = qvMathVec{0.0f, 0.0f, -1.0f, 0.0f};
    referenceFrame.row[1] = qvMathVec{0.0f, 1.0f, 0.0f, 0.0f};
    referenceFrame.row[2] = qvMathVec{-1.0f, 0.0f, 0.0f, 0.0f};
    referenceFrame.row[3] = qvMathVec{position.x, position.y, position.z, 1.0f};
}

// The sector under the position must be loaded in every case. areaTest also asks for the current
// area to be installed and open, and allSectorsTest for the other slots to be loaded.
bool GServiceWorld::IsAreaLoaded(const qvMathVec& position, bool areaTest, bool allSectorsTest) const {
    if (!world) {
        return false;
    }
    const WorldSectorSlot* here = world->FindSectorSlot(position);
    if (here == nullptr || !SectorLoaded(*here)) {
        return false;
    }
    if (areaTest) {
        const Area* area = world->areaRing ? world->areaRing->current : nullptr;
        if (area == nullptr || !area->IsInstalled() || !area->IsOpen()) {
            return false;
        }
    }
    if (allSectorsTest) {
        for (const WorldSectorSlot& slot : world->slots) {
            if (&slot != here && !SectorLoaded(slot)) {
                return false;
            }
        }
    }
    return true;
}

namespace {
// Returns null for a position outside the grid, a sector that is not installed, or one without a
// heightmap, so callers can sample the heightmap without further tests.
const Sector* InstalledSectorAt(const World& world, const qvMathVec& position) {
    WorldCell area;
    WorldCell sector;
    if (!world.GetSectorCoords(position, &area, &sector)) {
        return nullptr;
    }
    // FindSlotByCell is called on a World that is not const, hence the cast; the slot found is
    // only read here.
    World& mutableWorld = const_cast<World&>(world);
    const WorldSectorSlot* slot = mutableWorld.FindSlotByCell(area, sector);
    if (slot == nullptr || slot->unit == nullptr || !slot->unit->IsInstalled() || !slot->unit->heightmap) {
        return nullptr;
    }
    return slot->unit;
}
}  // namespace

// The height is written as 0 when no sector is there, which could also be a real height, so only
// the return value tells the two apart. GetGroundColour leaves its output untouched instead.
bool GServiceWorld::GetGroundHeight(const qvMathVec& position, float* height) const {
    const Sector* sector = world ? InstalledSectorAt(*world, position) : nullptr;
    *height = sector != nullptr ? sector->GetHeight(position) : 0.0f;
    return sector != nullptr;
}

bool GServiceWorld::GetGroundColour(const qvMathVec& position, qvMathVec* colour) const {
    const Sector* sector = world ? InstalledSectorAt(*world, position) : nullptr;
    if (sector == nullptr) {
        return false;
    }
    *colour = sector->heightmap->SampleColour(1 | 2, position);
    return true;
}

bool GServiceWorld::GetGroundColourRGBA(const qvMathVec& position, uint32_t* packed) const {
    qvMathVec colour;
    if (!GetGroundColour(position, &colour)) {
        return false;
    }
    // The fraction is cut off, not rounded, and channels are expected within 0 to 1. Red goes into
    // the lowest byte and alpha is always 255: (1, 0.5, 0) gives 255, 127 and 0, packed as
    // 0xFF007FFF.
    auto byte = [](float v) { return static_cast<uint32_t>(static_cast<uint8_t>(v * 255.0f)); };
    *packed = byte(colour.x) | byte(colour.y) << 8 | byte(colour.z) << 16 | 255u << 24;
    return true;
}

int32_t GServiceWorld::QuerySectorObjects(const qvMathVec& position, int32_t radius, RenderEntry** out,
                                          int32_t capacity, uint32_t type) const {
    int32_t total = 0;
    if (!world || !managerPresent) {
        return 0;
    }
    for (const WorldSectorSlot& slot : world->slots) {
        if (slot.unit != nullptr && slot.unit->IsInstalled() && total < capacity) {
            // Each sector writes behind the results of the ones before it and is offered only the
            // room left. With a capacity of 10 and 4 objects from the first sector, the next
            // starts at out + 4 with room for 6.
            total += slot.unit->content.QueryObjects(position, radius, type, out + total, capacity - total);
        }
    }
    return total;
}

void GServiceWorld::ActivateSectorCells(const qvMathVec& position, float value) {
    // A value of -1 turns the call off, just as a missing world or manager does.
    if (!world || !managerPresent || value == -1.0f) {
        return;
    }
    for (WorldSectorSlot& slot : world->slots) {
        if (slot.unit != nullptr && slot.unit->IsInstalled()) {
            slot.unit->content.ActivateCells(position);
        }
    }
}

void GServiceWorld::UpdateSectorCollisions(const qvMathVec* positions, const int32_t* radii, int32_t count) {
    if (!world || !managerPresent) {
        return;
    }
    // The same positions and radii go to every installed sector, so each decides for itself which
    // of its cells they concern.
    for (WorldSectorSlot& slot : world->slots) {
        if (slot.unit != nullptr && slot.unit->IsInstalled()) {
            slot.unit->content.UpdateCellCollisions(positions, radii, count);
        }
    }
}
