#pragma once
// A world sector's placed scenaric instances: the ".PMI" block of a sector bank (kind 5 type 14) names
// templates by hashcode and places instances of them, each in one of the sector's 409 cell groups.
// The instances belong to the sector, not to an actor manager's table.

#include <cstdint>

#include "qvMath/qvMathTypes.h"

class Entity;
class qvMemHeap;

constexpr int32_t kSCPlacedGroups = 409;          // the sector's cells
constexpr int32_t kSCPlacedCapacity = 1000;       // instances of one sector
constexpr uint32_t kSCPlacedHeaderSize = 464;
constexpr uint32_t kSCPlacedEntryHeaderSize = 32;
constexpr uint32_t kSCPlacedInstanceSize = 32;
constexpr uint32_t kSCPlacedCountsOffset = 48;
constexpr uint16_t kSCPlacedVersion = 6;
constexpr uint32_t kSCPlacedMaxNeed = 819200;     // bytes the instances may need at most
constexpr uint32_t kSCPlacedBaseNeed = 1264;
constexpr uint32_t kSCPlacedSlack = 102400;
constexpr uint32_t kSCPlacedInstanceNeed = 32;    // beside the object itself
constexpr uint32_t kSCPlacedPhysicsNeed = 368;    // beside an object with a physics holder
constexpr float kSCPlacedCoordinateStep = 0.0156252384f;
constexpr float kSCPlacedCoordinateBias = 128.0f;
constexpr float kSCPlacedScaleStep = 6.103609e-05f;
constexpr float kSCPlacedAngleStep = 9.5875264e-05f;
// The groups are the cells of the sector's tile grid: 18 to a row (16 tiles and a border) of 48 units
// from the sector origin, 324 of them, then the coarser cells above them.
constexpr float kSCPlacedCellSize = 48.0f;
constexpr int32_t kSCPlacedColumns = 18;
constexpr int32_t kSCPlacedGridCells = 324;
constexpr int32_t kSCFreeActors = 1024;           // actors out of their cell at most
constexpr int32_t kSCEntryActors = 1000;          // actors made for the placement entries at most

// The sector's group table: each cell's instances, in a run of the object table.
struct SCPlacedGroups {
    struct Group {
        int32_t first = 0;  // index of the group's run in `objects`
        uint8_t room = 0;   // the block's count for the group
        uint8_t count = 0;  // instances appended (created or not)
    };
    Group groups[kSCPlacedGroups];
    Entity* objects[kSCPlacedCapacity] = {};
    qvMathMatrix placedMatrix[kSCPlacedCapacity];  // where each instance was placed
    int32_t total = 0;  // the runs' length
    // Instances that left their cell (their slot cleared; `groupSlot` says where they belong).
    Entity* free[kSCFreeActors] = {};
    int32_t freeCount = 0;
    // Actors made for the placement entries of the wanted cells, with their cell.
    Entity* entryActors[kSCEntryActors] = {};
    int16_t entryCells[kSCEntryActors] = {};
    int32_t entryCount = 0;

    // Every instance destroyed (they belong to no manager), the free ones and the entries' too; the
    // tables are empty again.
    void DestroyAll();
    // Destroys the entries' actors of the cell (every cell: -1).
    void DestroyEntryActors(int32_t cell);
};

// The block is a valid ".PMI" image whose entries and instances lie inside `size` and whose group
// counts sum to at most 1000; false (logged) otherwise. An instance naming a group of 409 or above, or
// one past its group's count, is skipped at install (logged).
bool CheckPlacedInstances(const uint8_t* block, uint32_t size);
// The memory the block's instances need: 0 without entries; else the base, each found template's
// instances and the slack, rounded up to 16. The block must have passed the check.
uint32_t ComputePlacedInstancesSize(const uint8_t* block, uint32_t size);
// Creates the block's instances at the sector origin into the groups (emptied first) from the
// allocator (null: the global heap). Returns the number of instances created, -1 when the block is
// refused (logged); nothing is installed when the need is above 819200 bytes.
int32_t InstallPlacedInstances(const uint8_t* block, uint32_t size, const qvMathVec& origin, SCPlacedGroups& groups,
                               qvMemHeap* allocator);
// The largest need seen so far (for the scenaric debug display).
uint32_t GetPlacedInstancesMaxNeed();
