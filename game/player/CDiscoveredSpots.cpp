/*
 * Keeps one discovered flag per spot as a bit in enciphered 64-bit cells and answers questions
 * built on those flags. Flag access goes through CellOf, which maps a spot's pair to a cell or
 * reports that it has none. Marking a spot for the first time tells the listeners and then the
 * achievements. The nearest-spot searches walk the groups with one shared best distance and take
 * only visited spots on roads open to the owner. Saving and loading move the cells still
 * enciphered.
 */
#include "player/CDiscoveredSpots.h"

#include <cstring>

#include "player/CPlayerData.h"
#include "player/GServicePlayerData.h"
#include "world/RoadNetwork.h"

namespace {

constexpr int32_t kSpotBitsPerCell = 64;
constexpr uint32_t kNearestSpotWord = 1;

float SquaredDistance(const qvMathVec& a, const qvMathVec& b) {
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

// First cell 10 and index 130 give cell 12, and the callers then use bit 130 % 64 = 2. A negative
// number, or a cell of 2600 or more, gives -1.
int32_t CDiscoveredSpots::CellOf(int32_t index, int32_t firstCell) {
    if (firstCell < 0 || index < 0) {
        return -1;
    }
    const int32_t cell = firstCell + index / kSpotBitsPerCell;
    return cell < kDiscoveredSpotCells ? cell : -1;
}

bool CDiscoveredSpots::HasFlag(const CDiscoverySpot& spot) { return CellOf(spot.index, spot.firstCell) >= 0; }

bool CDiscoveredSpots::IsFlagClear(int32_t index, int32_t firstCell) const {
    const int32_t cell = CellOf(index, firstCell);
    return cell >= 0 && (cells[cell].Get64() >> (index % kSpotBitsPerCell) & 1u) == 0;
}

void CDiscoveredSpots::SetFlag(int32_t index, int32_t firstCell) {
    const int32_t cell = CellOf(index, firstCell);
    if (cell >= 0) {
        cells[cell].Set64(cells[cell].Get64() | uint64_t{1} << (index % kSpotBitsPerCell));
    }
}

// IsFlagClear is also false for a pair without a flag, so HasFlag is asked first; otherwise such a
// spot would count as visited.
bool CDiscoveredSpots::IsSpotVisited(const CDiscoverySpot& spot) const {
    return HasFlag(spot) && !IsFlagClear(spot.index, spot.firstCell);
}

void CDiscoveredSpots::MarkSpotVisited(const CDiscoverySpot& spot) {
    if (!HasFlag(spot)) {
        return;
    }
    // Read before SetFlag, which would hide whether this is the first visit; marking a spot again
    // reports nothing.
    const bool wasClear = IsFlagClear(spot.index, spot.firstCell);
    SetFlag(spot.index, spot.firstCell);
    if (wasClear) {
        Notify(0);
        if (owner) {
            // The mask is 7: progress, roads and garage, but not the level bit 8.
            owner->achievements.Update(kAchvEventsAll);
        }
    }
}

void CDiscoveredSpots::ClearAll() {
    for (CCipherCell& cell : cells) {
        cell.Set64(0);
    }
}

bool CDiscoveredSpots::revealAllAfterLoad = false;

void CDiscoveredSpots::SetAll() {
    for (CCipherCell& cell : cells) {
        cell.Set64(~uint64_t{0});
    }
}

void CDiscoveredSpots::Reset() {
    for (CCipherCell& cell : cells) {
        memset(cell.bytes, 0, sizeof cell.bytes);
    }
    ClearAll();
}

void CDiscoveredSpots::RevealAll() {
    ClearAll();
    SetAll();
}

// A spot without a flag does not hold the result back, and a world without groups counts as fully
// discovered.
bool CDiscoveredSpots::AllDiscovered(const CDiscoveryWorld& world) const {
    for (int32_t g = 0; g < world.count; ++g) {
        const CDiscoveryGroup& group = world.groups[g];
        for (int32_t s = 0; s < group.count; ++s) {
            if (IsFlagClear(group.spots[s].index, group.spots[s].firstCell)) {
                return false;
            }
        }
    }
    return true;
}

float CDiscoveredSpots::SumSpotValues(const CDiscoveryWorld& world, bool all) const {
    float sum = 0.0f;
    for (int32_t g = 0; g < world.count; ++g) {
        const CDiscoveryGroup& group = world.groups[g];
        for (int32_t s = 0; s < group.count; ++s) {
            if (all || IsSpotVisited(group.spots[s])) {
                sum += static_cast<float>(group.spots[s].weight);
            }
        }
    }
    return sum;
}

bool CDiscoveredSpots::IsRoadUnlocked(int32_t roadNumber) const {
    CRoadGraph* graph = CRoadGraph::GetGlobal();
    if (!graph || roadNumber < 1 || roadNumber > graph->GetRoadCount()) {
        return false;
    }
    const CRoad* road = graph->GetRoadByIndex(roadNumber - 1);
    // Road numbers start at 1 and the graph's index at 0; the id check refuses a road that sits
    // under another number.
    if (!road || road->GetId() != roadNumber) {
        return false;
    }
    const int32_t kind = road->GetLockGroup();
    return kind == 0 || ((kind == 1 || kind == 2) && GServicePlayerData::IsRoadUnlocked(owner, kind));
}

// The best value is a squared distance and carries over from group to group. The comparison is
// strict, so of two spots equally far away the first one stays.
void CDiscoveredSpots::NearestInGroup(const CDiscoveryGroup& group, const qvMathVec& position, float& best,
                                      CNearestSpot& out) const {
    for (int32_t s = 0; s < group.count; ++s) {
        const CDiscoverySpot& spot = group.spots[s];
        const float d = SquaredDistance(spot.lanePoint, position);
        // The distance first: only a spot nearer than the best so far has its flag deciphered.
        if (d < best && IsSpotVisited(spot) && IsRoadUnlocked(spot.road)) {
            best = d;
            out.group = &group;
            out.spot = s;
        }
    }
}

bool CDiscoveredSpots::Found(CNearestSpot& out) {
    if (!out.group) {
        return false;
    }
    out.words[0] = 0;
    out.words[1] = kNearestSpotWord;
    out.words[2] = 0;
    return true;
}

bool CDiscoveredSpots::FindNearestDiscoveredSpot(const CDiscoveryWorld& world, const qvMathVec& position,
                                                 CNearestSpot& out) const {
    // The limit is squared as well: 1e10 stands for 100000 units, and a spot at or beyond that is
    // not found.
    float best = kNearestSpotLimit;
    out = CNearestSpot{};
    for (int32_t g = 0; g < world.count; ++g) {
        NearestInGroup(world.groups[g], position, best, out);
    }
    return Found(out);
}

bool CDiscoveredSpots::FindNearestDiscoveredSpotIn(const CDiscoveryGroup* const* groups, int32_t count,
                                                   const qvMathVec& position, CNearestSpot& out) const {
    float best = kNearestSpotLimit;
    out = CNearestSpot{};
    for (int32_t g = 0; g < count; ++g) {
        const CDiscoveryGroup* group = groups ? groups[g] : nullptr;
        // The box is compared with fixed world limits and not with the position: one spanning x
        // 100001 to 100500 is skipped, one spanning 99000 to 101000 is searched.
        if (!group || group->boundsMin.x > kGroupSearchReach || group->boundsMax.x < -kGroupSearchReach ||
            group->boundsMin.z > kGroupSearchReach || group->boundsMax.z < -kGroupSearchReach) {
            continue;
        }
        NearestInGroup(*group, position, best, out);
    }
    return Found(out);
}

void CDiscoveredSpots::Write(qvStore& store) const {
    for (const CCipherCell& cell : cells) {
        store.push_uint(cell.StoredWord(0));
        store.push_uint(cell.StoredWord(1));
    }
}

// Replaces the cells one after another. On a short store it stops with the earlier cells already
// new and the rest as they were, so false does not mean unchanged.
bool CDiscoveredSpots::Read(qvStore& store) {
    for (CCipherCell& cell : cells) {
        const uint32_t first = store.pop_uint();
        const uint32_t second = store.pop_uint();
        if (store.has_error()) {
            return false;
        }
        cell.SetStoredWord(0, first);
        cell.SetStoredWord(1, second);
    }
    return true;
}
