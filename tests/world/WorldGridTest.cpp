/*
 * Checks the arithmetic that turns positions on the x/z plane into area and sector cells and back,
 * plus the slot and district lookups built on it. A test makes a World without streamed units,
 * hands it the shared grid and queries it directly; slots are filled by hand where a lookup needs
 * them. Sectors are 768 units square and odd sector rows start 384 units further along x, so
 * expected cells depend on the row as well as on x.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "world/World.h"

namespace {

// Three area columns by two area rows, each area 4 sectors along z by 5 along x.
const int32_t kSectorsPerArea[2] = {4, 5};
// Counts come z first here and in kSectorsPerArea, while WorldCell is written {x, z}. An area is
// therefore 5 * 768 = 3840 units along x and 4 * 768 = 3072 along z.
const WorldAreaGrid kGrid{2, 3, kSectorsPerArea};


TEST(WorldGridTest, SectorCoordinatesWithStaggeredRows) {
    World world;  // the grid alone: no streamed units
    world.SetGrid(&kGrid);
    struct Case {
        float x, z;
        bool inside;
        WorldCell area, sector;
    };
    const float areaW = 5 * 768.0f;
    // In row 1, x = 3940 becomes 3940 - 384 = 3556, and 3556 / 768 gives column 4, so the position
    // still belongs to area column 0. In row 0 the same x is already in area column 1.
    const Case cases[] = {
        {10.0f, 10.0f, true, {0, 0}, {0, 0}},
        {767.0f, 10.0f, true, {0, 0}, {0, 0}},
        {768.0f, 10.0f, true, {0, 0}, {1, 0}},
        {400.0f, 800.0f, true, {0, 0}, {0, 1}},          // odd row starts at 384
        {383.0f, 800.0f, false, {-1, 0}, {0, 1}},        // odd row, area column 0: nothing to the west
        {areaW + 100.0f, 800.0f, true, {0, 0}, {4, 1}},  // odd row spills into the next area column
        {areaW + 100.0f, 10.0f, true, {1, 0}, {0, 0}},
        {areaW - 1.0f, 10.0f, true, {0, 0}, {4, 0}},     // far edge of an even row
        {-1.0f, 10.0f, false, {-1, 0}, {}},              // west of the grid is outside
        {10.0f, -0.5f, false, {0, -1}, {}},              // south of the grid too
        {3 * areaW + 1.0f, 10.0f, false, {3, 0}, {}},
        {10.0f, 4 * 768.0f + 5.0f, true, {0, 1}, {0, 0}},
    };
    for (const Case& c : cases) {
        WorldCell area;
        WorldCell sector;
        const bool inside = world.GetSectorCoords(qvMathVec{c.x, 0.0f, c.z, 1.0f}, &area, &sector);
        EXPECT_EQ(inside, c.inside) << c.x << "," << c.z;
        EXPECT_EQ(area.x, c.area.x) << c.x << "," << c.z;
        EXPECT_EQ(area.z, c.area.z) << c.x << "," << c.z;
        // Outside the grid only the area cell is compared, so the sector values in those rows are
        // not checked. Inside, the cell found must also contain the position when asked the other
        // way round through IsInSector.
        if (c.inside) {
            EXPECT_EQ(sector, c.sector) << c.x << "," << c.z;
            WorldSectorSlot slot{kSlotLoaded, area, sector};
            EXPECT_TRUE(world.IsInSector(slot, qvMathVec{c.x, 0.0f, c.z, 1.0f}));
        }
    }
}

TEST(WorldGridTest, SectorOriginAndInclusiveBox) {
    World world;  // the grid alone: no streamed units
    world.SetGrid(&kGrid);
    const qvMathVec even = world.GetSectorOrigin(WorldCell{1, 1}, WorldCell{2, 2});
    EXPECT_FLOAT_EQ(even.x, (5 + 2) * 768.0f);
    EXPECT_FLOAT_EQ(even.z, (4 + 2) * 768.0f);
    EXPECT_FLOAT_EQ(even.w, 1.0f);
    const qvMathVec odd = world.GetSectorOrigin(WorldCell{0, 0}, WorldCell{1, 3});
    EXPECT_FLOAT_EQ(odd.x, 768.0f + 384.0f);
    // Row 3 is odd, so this box runs from x 1152 to 1920 and z 2304 to 3072. Its far corner still
    // counts as inside, while x = 1151.9 falls just short of the near edge.
    const WorldSectorSlot slot{kSlotLoaded, WorldCell{0, 0}, WorldCell{1, 3}};
    EXPECT_TRUE(world.IsInSector(slot, qvMathVec{768.0f + 384.0f + 768.0f, 0.0f, 4 * 768.0f, 1.0f}));
    EXPECT_FALSE(world.IsInSector(slot, qvMathVec{768.0f + 383.9f, 0.0f, 3 * 768.0f, 1.0f}));
}

TEST(WorldGridTest, NeighboursAcrossAreasAndEdges) {
    World world;  // the grid alone: no streamed units
    world.SetGrid(&kGrid);
    struct Case {
        WorldCell area, sector;
        int direction;
        bool exists;
        WorldCell outArea, outSector;
    };
    // Directions 0 and 1 step along x; 4 and 5 lead to the row below in z, 6 and 7 to the row
    // above. The stagger decides the column: from even row 2, direction 5 lowers x and 4 keeps it;
    // from odd row 1, direction 6 raises x and 7 keeps it.
    const Case cases[] = {
        {{0, 0}, {1, 2}, 0, true, {0, 0}, {2, 2}},
        {{0, 0}, {1, 2}, 4, true, {0, 0}, {1, 1}},
        {{0, 0}, {1, 2}, 5, true, {0, 0}, {0, 1}},
        {{0, 0}, {1, 1}, 6, true, {0, 0}, {2, 2}},
        {{0, 0}, {1, 1}, 7, true, {0, 0}, {1, 2}},
        {{0, 0}, {4, 1}, 0, true, {1, 0}, {0, 1}},
        {{1, 0}, {0, 2}, 1, true, {0, 0}, {4, 2}},
        {{0, 0}, {2, 3}, 6, true, {0, 1}, {3, 0}},
        {{0, 0}, {0, 0}, 1, false, {-1, -1}, {-1, -1}},
        {{0, 0}, {2, 0}, 4, false, {-1, -1}, {-1, -1}},
    };
    for (const Case& c : cases) {
        // The 7s reveal whether the outputs were written: a neighbour off the grid sets both cells
        // to -1, whereas direction 2 leaves them alone.
        WorldCell area{7, 7};
        WorldCell sector{7, 7};
        EXPECT_EQ(world.GetNeighbourCell(c.area, c.sector, c.direction, &area, &sector), c.exists) << c.direction;
        EXPECT_EQ(area, c.outArea) << c.direction;
        EXPECT_EQ(sector, c.outSector) << c.direction;
    }
    WorldCell area{7, 7};
    WorldCell sector{7, 7};
    EXPECT_FALSE(world.GetNeighbourCell(WorldCell{0, 0}, WorldCell{1, 1}, 2, &area, &sector));
    EXPECT_EQ(area, (WorldCell{7, 7}));  // untouched
}

TEST(WorldGridTest, SlotDirectionAndFindByCell) {
    World world;  // the grid alone: no streamed units
    world.SetGrid(&kGrid);
    world.slots[6] = WorldSectorSlot{kSlotLoaded, WorldCell{0, 0}, WorldCell{2, 1}};
    world.centre = &world.slots[6];
    world.slots[0] = WorldSectorSlot{kSlotLoaded, WorldCell{0, 0}, WorldCell{3, 2}};
    // Same sector numbers as slot 0 but in the next area row, so a lookup that ignored the area
    // would confuse the two.
    world.slots[1] = WorldSectorSlot{kSlotLoaded, WorldCell{0, 1}, WorldCell{3, 2}};
    EXPECT_EQ(world.GetSlotDirection(world.slots[0]), 6);
    EXPECT_EQ(world.GetSlotDirection(world.slots[1]), -1);
    EXPECT_EQ(world.FindSlotByCell(WorldCell{0, 1}, WorldCell{3, 2}), &world.slots[1]);
    EXPECT_EQ(world.FindSlotByCell(WorldCell{2, 1}, WorldCell{3, 2}), nullptr);

    // Sector (3, 2) of area (0, 0) spans x 2304..3072, z 1536..2304; slot 0 comes first.
    world.slots[2] = world.slots[0];
    EXPECT_EQ(world.FindSectorSlot(qvMathVec{2304.0f, 0.0f, 2304.0f, 1.0f}), &world.slots[0]);
    EXPECT_TRUE(world.IsPositionInRing(qvMathVec{3072.0f, 0.0f, 1536.0f, 1.0f}));
    EXPECT_FALSE(world.IsPositionInRing(qvMathVec{3073.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_TRUE(world.IsSlotLoaded(world.slots[0]));
    world.slots[0].state = kSlotBusy;
    EXPECT_FALSE(world.IsSlotLoaded(world.slots[0]));
    // The state is still kSlotLoaded, but column 5 lies past the last valid column, 4, and that
    // alone makes the slot count as not loaded.
    world.slots[1].sector = WorldCell{5, 2};
    EXPECT_FALSE(world.IsSlotLoaded(world.slots[1]));
}

TEST(WorldGridTest, DistrictNames) {
    World world;  // the grid alone: no streamed units
    world.SetGrid(&kGrid);
    const char* names[] = {"Harbour", "Hills"};
    const int32_t area0[20] = {0, 1, 5, -1};  // sectors per row 5
    const int32_t* lists[6] = {area0, nullptr, nullptr, nullptr, nullptr, nullptr};
    // The 6 matches the entries in lists, the 20 the length of area0 and the 2 the names. Columns
    // 2 and 3 hold 5 and -1, both outside the two names, so p2 and p3 get the fallback text; a
    // null position gives a null name instead.
    const MngDistrictTable table{3, 5, lists, 6, 20, 2, names};
    const qvMathVec p0{10.0f, 0.0f, 10.0f, 1.0f};
    const qvMathVec p1{800.0f, 0.0f, 10.0f, 1.0f};
    const qvMathVec p2{1600.0f, 0.0f, 10.0f, 1.0f};
    const qvMathVec p3{2400.0f, 0.0f, 10.0f, 1.0f};
    const qvMathVec p4{4000.0f, 0.0f, 10.0f, 1.0f};
    EXPECT_EQ(MngDistrictTable::GetName(world, &table, nullptr), nullptr);
    EXPECT_STREQ(MngDistrictTable::GetName(world, &table, &p0), "Harbour");
    EXPECT_STREQ(MngDistrictTable::GetName(world, &table, &p1), "Hills");
    EXPECT_STREQ(MngDistrictTable::GetName(world, &table, &p2), "Zuze");
    EXPECT_STREQ(MngDistrictTable::GetName(world, &table, &p3), "Zuze");
    EXPECT_STREQ(MngDistrictTable::GetName(world, &table, &p4), "Zuze");  // area without a list
}

}  // namespace
