/*
 * Keeps a centre sector and its neighbours loaded around a moving position. UpdateRing drives
 * this: it waits while a slot is busy, does nothing inside the centre, calls ShiftRing when the
 * position enters a neighbour, and otherwise drops the ring with ResetRing and starts again with
 * BuildRing. Building and shifting both go through AssignSectorSlot, which unloads the old sector,
 * requests the new one and then publishes its cell under the physics lock. StitchRing matches the
 * tile levels along the edges of loaded slots.
 */
#include <cstdio>

#include "data/GSFile.h"
#include "physics/GServicePhysics.h"
#include "qvSys/qvSysMutex.h"
#include "world/Area.h"
#include "world/CWorldPosTracker.h"
#include "world/Sector.h"
#include "world/World.h"
#include "world/WorldLevel.h"

namespace {

// far[k] is a direction seen from the old centre, near[k] one seen from the new centre; the slot
// found at far[k] is reloaded for the cell at near[k].
struct ShiftRow {
    int32_t far[3];
    int32_t near[3];
};

// Which old neighbours are recycled into which new ones when the centre moves one sector.
ShiftRow ShiftRowOf(int32_t direction) {
    switch (direction) {
    // Moving along +x, the old neighbours 5, 1 and 7 no longer touch the centre and are reused for
    // 0, 4 and 6. The old 4 and 6 stay loaded as the new 5 and 7, and the old centre becomes 1.
    case 0: return {{5, 1, 7}, {0, 4, 6}};
    case 1: return {{4, 0, 6}, {1, 5, 7}};
    case 4: return {{1, 7, 6}, {4, 5, 0}};
    case 5: return {{0, 6, 7}, {5, 4, 1}};
    case 6: return {{4, 5, 1}, {6, 7, 0}};
    case 7: return {{4, 5, 0}, {7, 6, 1}};
    // The -1 ends the loop in ShiftRing before its first pass, so an unknown direction recycles
    // nothing.
    default: return {{-1, -1, -1}, {-1, -1, -1}};
    }
}

}  // namespace

bool (*World::interiorSceneLoaded)() = nullptr;

// A unit's own state wins over the slot's field, so writing slot.state alone does not change the
// answer for a slot that has a unit.
int32_t WorldSectorSlot::State() const { return unit != nullptr ? unit->state.load() : state; }

void World::SetStreamingEnabled(bool flag) {
    // Switching off leaves the loaded slots as they are; UpdateRing and StitchRing then return
    // early.
    streamSectors = flag ? 1 : 0;
    if (flag) {
        GetWorldPosTracker().Update();
    }
}

void World::AssignSectorSlot(WorldSectorSlot& slot, const WorldCell& area, const WorldCell& sector) {
    if (slot.unit != nullptr) {
        slot.unit->Unload();
    }
    const bool inside = grid != nullptr && area.x >= 0 && area.x < grid->areaColumns && area.z >= 0 &&
                        area.z < grid->areaRows && sector.x >= 0 && sector.x < sectorColumnsPerArea &&
                        sector.z >= 0 && sector.z < sectorRowsPerArea;
    // A cell off the grid is a valid request: it empties the slot. With a unit present its state
    // has to change too, since State() reads that one.
    if (!inside) {
        {
            qvSysMutexLock hold(GetPhysicsService().lock);  // the vehicles' ground test reads the cells
            slot.area = WorldCell{};
            slot.sector = WorldCell{};
            slot.state = kSlotNoSector;
        }
        if (slot.unit != nullptr) {
            slot.unit->state = kSectorNoBank;
        }
        return;
    }
    char path[96];
    char name[kSectorNameSize];
    // Area x = 3, z = 2 with sector x = 1, z = 5 gives "Area-3\Area-3-2\Sector-3-2-1-5".
    snprintf(path, sizeof path, "Area-%d\\Area-%d-%d\\Sector-%d-%d-%d-%d", area.x, area.x, area.z, area.x, area.z,
             sector.x, sector.z);
    snprintf(name, sizeof name, "Sector-%d-%d-%d-%d", area.x, area.z, sector.x, sector.z);
    const qvMathVec origin = GetSectorOrigin(area, sector);
    if (slot.unit != nullptr) {
        slot.unit->Load(name, path, static_cast<float>(sectorColumnsPerArea * area.x) * kSectorSize,
                        static_cast<float>(sectorRowsPerArea * area.z) * kSectorSize, origin.x, origin.z,
                        kSectorCellSize, loadParameter, level.get());
        slot.unit->spotSet = level ? level->GetSpotEntry(area.x, area.z, sector.x, sector.z, &slot.unit->spotSetSize)
                                   : nullptr;
    } else {
        slot.state = kSlotBusy;
    }
    ++loadsRequested;
    slot.value = level ? level->GetSectorValue(area, sector) : 0;
    // The cell is published last and under the lock, so a reader holding it sees area and sector
    // change together. Until here the slot still shows its former cell.
    qvSysMutexLock hold(GetPhysicsService().lock);
    slot.area = area;
    slot.sector = sector;
}

bool World::AnySlotBusy() const {
    for (const WorldSectorSlot& slot : slots) {
        if (slot.State() == kSlotBusy) {
            return true;
        }
    }
    return false;
}

void World::WaitBusySlots() {
    if (AnySlotBusy()) {
        GetFileService().WaitPendingLoads();
    }
}

bool World::BuildRing(const WorldCell& area, const WorldCell& sector, int32_t parameter) {
    // A standing ring is left untouched; ResetRing has to clear it before another can be built.
    if (ringValid) {
        return false;
    }
    loadParameter = parameter;
    centre = &slots[kSectorSlots - 1];
    AssignSectorSlot(*centre, area, sector);
    // The centre's load is waited out before any neighbour is requested, so the sector under the
    // position comes first.
    GetFileService().WaitPendingLoads();
    int32_t next = 0;
    for (int32_t direction = 0; direction < 8 && next < kSectorSlots - 1; ++direction) {
        if (direction == 2 || direction == 3) {
            continue;
        }
        WorldCell a;
        WorldCell s;
        if (GetNeighbourCell(area, sector, direction, &a, &s)) {
            AssignSectorSlot(slots[next], a, s);
        } else {
            // A neighbour off the grid still takes up a slot, which is emptied here so that it
            // does not keep a former cell.
            AssignSectorSlot(slots[next], WorldCell{}, WorldCell{});
        }
        ++next;
    }
    ringValid = 1;
    drawSectors = 1;
    drawOffRequest = 0;
    return true;
}

void World::ShiftRing(int32_t direction, const WorldCell& area, const WorldCell& sector) {
    if (centre == nullptr) {
        return;
    }
    const ShiftRow row = ShiftRowOf(direction);
    const WorldCell oldArea = centre->area;
    const WorldCell oldSector = centre->sector;
    for (int32_t k = 0; k < 3 && row.far[k] >= 0; ++k) {
        WorldCell fa;
        WorldCell fs;
        if (!GetNeighbourCell(oldArea, oldSector, row.far[k], &fa, &fs)) {
            continue;
        }
        WorldSectorSlot* old = FindSlotByCell(fa, fs);
        if (old == nullptr) {
            continue;
        }
        WorldCell na;
        WorldCell ns;
        if (GetNeighbourCell(area, sector, row.near[k], &na, &ns)) {
            AssignSectorSlot(*old, na, ns);
        } else {
            AssignSectorSlot(*old, WorldCell{}, WorldCell{});
        }
    }
    // The new centre was a neighbour of the old one and is not among the recycled slots, so only
    // the pointer moves and nothing is loaded for it. If no slot holds the cell, the old centre
    // stays.
    WorldSectorSlot* now = FindSlotByCell(area, sector);
    if (now != nullptr) {
        centre = now;
    }
}

void World::ResetRing() {
    if (!ringValid) {
        return;
    }
    // Pending loads are waited out first, so that no unit is unloaded in the middle of its load.
    WaitBusySlots();
    for (WorldSectorSlot& slot : slots) {
        if (slot.unit != nullptr) {
            slot.unit->Unload();
        }
    }
    qvSysMutexLock hold(GetPhysicsService().lock);  // the vehicles' ground test reads the cells
    for (WorldSectorSlot& slot : slots) {
        slot.state = kSlotEmpty;
        slot.area = WorldCell{};
        slot.sector = WorldCell{};
    }
    // centre still points at its slot afterwards; it is this flag that makes UpdateRing build a
    // new ring instead of shifting.
    ringValid = 0;
}

// False means that streaming is off, the centre still fits or the move is held back. True means
// that loads are running or that this call went on to move or rebuild the ring.
bool World::UpdateRing(const qvMathVec& at) {
    if (!streamSectors) {
        return false;
    }
    if (AnySlotBusy()) {
        return true;
    }
    if (ringValid && centre != nullptr) {
        if (IsInSector(*centre, at)) {
            shiftDelay = 0;
            return false;
        }
        // While an interior scene is loaded, the first kRingShiftDelay calls outside the centre
        // are ignored and the next one moves the ring. Without such a scene the counter jumps past
        // the limit at once. Only a position back inside the centre sets it to 0 again.
        if (interiorSceneLoaded != nullptr && interiorSceneLoaded()) {
            ++shiftDelay;
            if (shiftDelay <= kRingShiftDelay) {
                return false;
            }
        } else {
            shiftDelay = kRingShiftDelay + 1;
        }
        WaitBusySlots();
        for (WorldSectorSlot& slot : slots) {
            if (&slot == centre || slot.area.x < 0 || !IsInSector(slot, at)) {
                continue;
            }
            const int32_t direction = GetSlotDirection(slot);
            WorldCell a;
            WorldCell s;
            if (direction >= 0 && GetNeighbourCell(centre->area, centre->sector, direction, &a, &s)) {
                ShiftRing(direction, a, s);
            }
            return true;
        }
        // No slot contains the position, as after a long jump, so nothing can be reused. If the
        // position is also off the grid, the ring stays empty and later calls try again.
        ResetRing();
    }
    WorldCell a;
    WorldCell s;
    if (GetSectorCoords(at, &a, &s)) {
        BuildRing(a, s, loadParameter);
    }
    return true;
}

int32_t World::DrawSlots(const qvMathVec& camera) {
    int32_t drawn = 0;
    if (drawSectors && centre != nullptr) {
        for (WorldSectorSlot& slot : slots) {
            if (slot.unit != nullptr) {
                drawn += slot.unit->Draw(camera);
            }
        }
    }
    // The request is honoured after drawing, so the sectors still appear in the call that finds
    // it.
    if (drawOffRequest) {
        drawSectors = 0;
        drawOffRequest = 0;
    }
    return drawn;
}

void World::LeaveSlots() {
    for (WorldSectorSlot& slot : slots) {
        if (slot.unit != nullptr) {
            slot.unit->content.LeaveActors();
            slot.unit->content.LeaveActors();
        }
    }
}

void World::UpdateSlots(float dt, float t) {
    if (centre == nullptr) {
        return;
    }
    const qvMathVec view = ViewPosition();
    for (WorldSectorSlot& slot : slots) {
        if (slot.unit == nullptr) {
            continue;
        }
        slot.unit->Update(dt, t, view);
        // The link is made once, when both the sector and its area are installed; until then each
        // update tests again.
        if (slot.unit->IsInstalled() && !slot.unit->areaLinked && areaRing) {
            Area* area = areaRing->FindSlot(slot.area);
            if (area != nullptr && area->IsInstalled()) {
                slot.unit->areaLinked = 1;
            }
        }
    }
}

// relation is the direction in which b lies from a. Slots without a loaded sector and grids of
// different size are skipped.
void World::StitchSectorEdges(int32_t relation, WorldSectorSlot& a, WorldSectorSlot& b) {
    if (a.area.x < 0 || b.area.x < 0 || a.State() != kSlotLoaded || b.State() != kSlotLoaded || a.unit == nullptr ||
        b.unit == nullptr || !a.unit->heightmap || !b.unit->heightmap) {
        return;
    }
    const WorldTileGrid ga = a.unit->heightmap->TileLevels();
    const WorldTileGrid gb = b.unit->heightmap->TileLevels();
    if (ga.bytes == nullptr || gb.bytes == nullptr || ga.columns != gb.columns || ga.rows != gb.rows) {
        return;
    }
    auto agree = [](uint8_t* p, uint8_t* q) {
        // Levels above 4 count as 4. So 5 and 4 agree and stay as they are, while 2 and 3 differ
        // and both become 4.
        const uint8_t x = *p > 4 ? 4 : *p;
        const uint8_t y = *q > 4 ? 4 : *q;
        if (x != y) {
            *p = 4;
            *q = 4;
        }
    };
    const int32_t half = ga.columns >> 1;
    switch (relation) {
    case 0:
    case 1:
        for (int32_t row = 0; row < ga.rows; ++row) {
            if (relation == 0) {
                agree(ga.At(ga.columns, row), gb.At(-1, row));
            } else {
                agree(ga.At(-1, row), gb.At(gb.columns, row));
            }
        }
        break;
    case 4:
    case 5:
    case 6:
    case 7: {
        // Rows are offset by half a sector, so only half of each edge touches. For relation 4 with
        // 8 columns, a's columns 4 to 7 at row -1 meet b's columns 0 to 3 at row gb.rows.
        const bool below = relation == 4 || relation == 5;
        const int32_t rowA = below ? -1 : ga.rows;
        const int32_t rowB = below ? gb.rows : -1;
        const bool aFromMiddle = relation == 4 || relation == 6;
        for (int32_t i = 0; i < half; ++i) {
            agree(ga.At((aFromMiddle ? half : 0) + i, rowA), gb.At((aFromMiddle ? 0 : half) + i, rowB));
        }
        break;
    }
    default:
        break;
    }
}

void World::StitchRing() {
    if (!streamSectors || centre == nullptr) {
        return;
    }
    WorldSectorSlot* byDirection[8] = {};
    for (WorldSectorSlot& slot : slots) {
        if (&slot == centre) {
            continue;
        }
        const int32_t direction = GetSlotDirection(slot);
        if (direction >= 0) {
            byDirection[direction] = &slot;
            StitchSectorEdges(direction, *centre, slot);
        }
    }
    // Each row is first neighbour, second neighbour, and the direction of the second from the
    // first. Together they go once round the centre, covering the edges the neighbours share with
    // each other.
    static constexpr int32_t kPairs[6][3] = {{5, 4, 0}, {4, 0, 6}, {0, 6, 7}, {6, 7, 1}, {7, 1, 5}, {1, 5, 4}};
    for (const auto& pair : kPairs) {
        if (byDirection[pair[0]] != nullptr && byDirection[pair[1]] != nullptr) {
            StitchSectorEdges(pair[2], *byDirection[pair[0]], *byDirection[pair[1]]);
        }
    }
}

void World::MoveStreaming(int32_t direction) {
    if (centre == nullptr) {
        return;
    }
    WorldCell area;
    WorldCell sector;
    if (!GetNeighbourCell(centre->area, centre->sector, direction, &area, &sector)) {
        return;
    }
    // The middle of the cell: its origin corner lies on the edge of the centre sector too, where the ring
    // would see no reason to move.
    const qvMathVec origin = GetSectorOrigin(area, sector);
    const qvMathVec middle{origin.x + kSectorHalf, origin.y, origin.z + kSectorHalf, 1.0f};
    // Areas move before sectors. UpdateRing may still hold the sectors back, when a slot is busy
    // or its delay is running.
    if (areaRing) {
        areaRing->Update(middle);
    }
    UpdateRing(middle);
}
