// A sector's actors: the placed instances of its actor entry (a ".PMI" block naming scenaric templates
// by hashcode, one group per cell), the spot meshes that mark spots, and the manager that owns both.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "../support/TestLog.h"
#include "frame/GGameLibrary.h"
#include "qvSys/qvSysBytes.h"
#include "scenaric/Entity.h"
#include "scenaric/SCBank.h"
#include "scenaric/SCBankList.h"
#include "scenaric/SCObjectFactory.h"
#include "scenaric/SCPlacedInstances.h"
#include "scenaric/SCSpotMesh.h"
#include "scenaric/SCTypeCode.h"
#include "scenaric/SectorActors.h"
#include "scenaricbankwriter/ScenaricBankWriter.h"
#include "scenaricbankwriter/ScenaricRecords.h"
#include "worldbankwriter/WorldBankWriter.h"

namespace {

constexpr uint64_t kLampKey = 0x1A3B000000000001ull;
constexpr uint64_t kMarkerKey = 0x1A3B000000000002ull;
constexpr uint64_t kConeKey = 0x1A3B000000000003ull;
constexpr uint64_t kUnknownKey = 0x1A3B0000000000FFull;

class SectorActorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetSCBankList().Clear();
        ScenaricBankWriter writer;
        ScenaricObjectSpec lamp;
        lamp.name = "Lamp";
        lamp.typeCode = kSCTypeEntity;
        lamp.key = kLampKey;
        lamp.record = EncodeEntityFields(writer.version);
        writer.Add(lamp);
        ScenaricObjectSpec marker;
        marker.name = "SpotMesh_Shop";
        marker.typeCode = kSCTypeSpotMesh;
        marker.key = kMarkerKey;
        marker.record = EncodeSpotMesh(1, 3, writer.version);
        writer.Add(marker);
        ScenaricObjectSpec cone;  // an actor: put back where it was placed when its cell comes in
        cone.name = "Cone";
        cone.typeCode = kSCTypeActor;
        cone.key = kConeKey;
        cone.record = EncodeEntityFields(writer.version);
        AppendU32(cone.record, 0);                     // play mode
        cone.record.resize(cone.record.size() + 16, 0);  // no animation
        AppendU32(cone.record, 0);                     // no skeleton
        writer.Add(cone);
        ASSERT_TRUE(writer.Build(image));
        ASSERT_TRUE(bank.LoadFromMemory(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr));
        ASSERT_GE(GetSCBankList().Add(&bank), 0);
    }
    void TearDown() override { GetSCBankList().Clear(); }

    static PlacementInstanceSpec At(float x, float y, float z, uint16_t group, float angleY = 0.0f) {
        PlacementInstanceSpec i;
        i.x = x;
        i.y = y;
        i.z = z;
        i.cell = group;
        i.angleY = angleY;
        return i;
    }
    static PlacementGroupSpec Entry(uint64_t key, std::vector<PlacementInstanceSpec> instances) {
        PlacementGroupSpec g;
        g.key = key;
        g.instances = std::move(instances);
        return g;
    }

    ByteBuffer image;
    SCBank bank;
};

TEST_F(SectorActorsTest, PlacedInstancesAreMadeFromTheirTemplatesIntoTheirGroupsAtTheSectorOrigin) {
    const ByteBuffer block = BuildPlacementImage(
        {Entry(kLampKey, {At(10.0f, 5.0f, 20.0f, 7, 1.5707964f), At(896.0f, 0.0f, -128.0f, 7), At(0.0f, 10.0f, 0.0f, 408)}),
         Entry(kUnknownKey, {At(1.0f, 1.0f, 1.0f, 3)})},
        0.0f, 10.0f);
    SectorActors actors;
    const qvMathVec origin{1000.0f, 0.0f, 2000.0f, 1.0f};
    ASSERT_EQ(actors.InstallActors(block.data(), static_cast<uint32_t>(block.size()), origin), 3);
    const SCPlacedGroups& placed = actors.GetPlaced();
    EXPECT_EQ(placed.total, 4) << "the groups' runs follow the block's counts";
    EXPECT_EQ(placed.groups[3].count, 0) << "a template not found skips its instances";
    ASSERT_EQ(placed.groups[7].count, 2);
    ASSERT_EQ(placed.groups[408].count, 1);
    const Entity* first = placed.objects[placed.groups[7].first];
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->templ, bank.FindItem(kLampKey));
    EXPECT_NEAR(first->matrix[3].x, 1010.0f, 0.02f);
    EXPECT_NEAR(first->matrix[3].y, 5.0f, 0.001f);
    EXPECT_NEAR(first->matrix[3].z, 2020.0f, 0.02f);
    // A quarter turn about the vertical axis at unit scale: the first row turns onto -z or +z.
    EXPECT_NEAR(std::fabs(first->matrix[0].z), 1.0f, 0.001f);
    EXPECT_NEAR(first->matrix[0].x, 0.0f, 0.001f);
    const Entity* far = placed.objects[placed.groups[7].first + 1];
    ASSERT_NE(far, nullptr);
    EXPECT_NEAR(far->matrix[3].x, 1896.0f, 0.02f) << "65535 on x is 896";
    EXPECT_NEAR(far->matrix[3].z, 1872.0f, 0.02f) << "0 on z is -128";
    EXPECT_EQ(actors.GetCount(), 0) << "placed instances belong to no manager's table";
    actors.Exit();
    EXPECT_EQ(actors.GetPlaced().total, 0);
}

TEST_F(SectorActorsTest, BadBlocksInstallNothing) {
    const ByteBuffer good = BuildPlacementImage({Entry(kLampKey, {At(1.0f, 1.0f, 1.0f, 2)})}, 0.0f, 10.0f);
    struct Case {
        const char* what;
        void (*spoil)(ByteBuffer& b);
    };
    const Case cases[] = {
        {"wrong major version", [](ByteBuffer& b) { b[0] = 1; }},
        {"wrong version", [](ByteBuffer& b) { b[2] = 5; }},
        {"wrong magic", [](ByteBuffer& b) { b[13] = 'X'; }},
        {"truncated instances", [](ByteBuffer& b) { b.resize(b.size() - 1); }},
        {"truncated header", [](ByteBuffer& b) { b.resize(400); }},
        {"an entry count past the block", [](ByteBuffer& b) { b[32] = 2; }},
        {"an instance count past the block", [](ByteBuffer& b) { b[464 + 24] = 9; }},
        {"group counts above 1000", [](ByteBuffer& b) { std::memset(&b[48], 3, 409); }},
    };
    for (const Case& c : cases) {
        ByteBuffer block = good;
        c.spoil(block);
        SectorActors actors;
        EXPECT_EQ(actors.InstallActors(block.data(), static_cast<uint32_t>(block.size()), qvMathVec{}), -1) << c.what;
        EXPECT_EQ(actors.GetPlaced().total, 0) << c.what;
    }
    SectorActors actors;
    EXPECT_EQ(actors.InstallActors(nullptr, 0, qvMathVec{}), -1);
}

// An instance naming a group past the 409 is skipped (logged); the others of its entry are made.
TEST_F(SectorActorsTest, AnInstanceOfAGroupPastTheLastIsSkipped) {
    for (const uint16_t bad : {uint16_t{409}, uint16_t{0xFFFF}}) {
        ByteBuffer block = BuildPlacementImage({Entry(kLampKey, {At(1.0f, 1.0f, 1.0f, 2), At(2.0f, 1.0f, 1.0f, 3)})},
                                               0.0f, 10.0f);
        block[464 + 32 + 18] = static_cast<uint8_t>(bad & 0xFF);
        block[464 + 32 + 19] = static_cast<uint8_t>(bad >> 8);
        ScopedLogCapture log(g_gameLibrary);
        SectorActors actors;
        EXPECT_EQ(actors.InstallActors(block.data(), static_cast<uint32_t>(block.size()), qvMathVec{}), 1) << bad;
        EXPECT_TRUE(log.channel.Contains("kSCPlacedGroups")) << bad;
        EXPECT_EQ(actors.GetPlaced().groups[2].count, 0) << bad;
        EXPECT_EQ(actors.GetPlaced().groups[3].count, 1) << bad;
    }
}

TEST_F(SectorActorsTest, AGroupTakesNoMoreThanItsCountAndTheNeedIsBounded) {
    ByteBuffer block = BuildPlacementImage({Entry(kLampKey, {At(1.0f, 1.0f, 1.0f, 2), At(2.0f, 1.0f, 1.0f, 2)})}, 0.0f, 10.0f);
    block[48 + 2] = 1;  // the block counts one instance for group 2: the second is dropped
    SectorActors actors;
    EXPECT_EQ(actors.InstallActors(block.data(), static_cast<uint32_t>(block.size()), qvMathVec{}), 1);
    EXPECT_EQ(actors.GetPlaced().groups[2].count, 1);
    EXPECT_EQ(actors.GetPlaced().total, 1);

    // 1264 + 2 x (entity + 32) + 102400, rounded up to 16; no entries need nothing.
    const size_t expected = (1264 + 2 * (SCObjectSize(kSCTypeEntity) + 32) + 102400 + 15) & ~size_t{15};
    EXPECT_EQ(ComputePlacedInstancesSize(block.data(), static_cast<uint32_t>(block.size())), expected);
    const ByteBuffer empty = BuildPlacementImage({}, 0.0f, 1.0f);
    EXPECT_EQ(ComputePlacedInstancesSize(empty.data(), static_cast<uint32_t>(empty.size())), 0u);
    EXPECT_GE(GetPlacedInstancesMaxNeed(), expected);

    // A need above 819200 bytes installs nothing (the groups' counts kept small).
    const size_t n = kSCPlacedMaxNeed / (SCObjectSize(kSCTypeSpotMesh) + 32) + 1;
    std::vector<PlacementInstanceSpec> many;
    for (size_t i = 0; i < n; ++i) {
        many.push_back(At(1.0f, 1.0f, 1.0f, static_cast<uint16_t>(i % 409)));
    }
    ByteBuffer big = BuildPlacementImage({Entry(kMarkerKey, many)}, 0.0f, 1.0f);
    std::memset(&big[48], 1, 409);
    ASSERT_GT(ComputePlacedInstancesSize(big.data(), static_cast<uint32_t>(big.size())), kSCPlacedMaxNeed);
    EXPECT_EQ(actors.InstallActors(big.data(), static_cast<uint32_t>(big.size()), qvMathVec{}), 0);
    EXPECT_EQ(actors.GetCount(), 0);
}

TEST_F(SectorActorsTest, ASpotMeshKnowsTheSpotKindItMarksAndItsInstancesShareIt) {
    auto* templ = dynamic_cast<SCSpotMesh*>(bank.FindItem(kMarkerKey));
    ASSERT_NE(templ, nullptr);
    EXPECT_STREQ(templ->GetTypeName(), "SpotMesh");
    EXPECT_EQ(templ->GetSpotType(), 1);
    EXPECT_EQ(templ->GetSpotSubType(), 3);
    SectorActors actors;
    auto* marker = dynamic_cast<SCSpotMesh*>(actors.CreateObject(templ, nullptr));
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->spotRef, templ->spotRef);
    EXPECT_EQ(marker->spotRecord, nullptr);
    EXPECT_EQ(actors.GetCount(), 1);
    int32_t listed = 0;
    SectorActors::ForEach([](SectorActors& a, void* user) { *static_cast<int32_t*>(user) += a.GetCount(); }, &listed);
    EXPECT_EQ(listed, 1) << "every sector manager is listed";
}

// A bank about to go takes with it every instance made from its templates, in every sector.
TEST_F(SectorActorsTest, TheInstancesOfABanksTemplatesGoBeforeTheBank) {
    const ByteBuffer block = BuildPlacementImage({Entry(kLampKey, {At(1.0f, 1.0f, 1.0f, 4), At(2.0f, 1.0f, 1.0f, 4)})}, 0.0f, 1.0f);
    SectorActors first;
    SectorActors second;
    ASSERT_EQ(first.InstallActors(block.data(), static_cast<uint32_t>(block.size()), qvMathVec{}), 2);
    ASSERT_NE(second.CreateObject(bank.FindItem(kMarkerKey), nullptr), nullptr);
    Entity* own = SCObjectCreate(kSCTypeEntity, nullptr);  // made from no template: stays
    ASSERT_TRUE(second.AddInstance(own));
    SectorActors::DestroyInstancesOf(bank);
    EXPECT_EQ(first.GetPlaced().objects[0], nullptr);
    EXPECT_EQ(first.GetPlaced().objects[1], nullptr);
    ASSERT_EQ(second.GetCount(), 1);
    EXPECT_EQ(second.GetInstance(0), own);
    second.RemoveObject(own);  // the manager destroys only what it made from templates
    SCObjectDestroy(own);
}

// The sector's tile grid: 48-unit cells, 18 to a row from the sector origin, the first tile's cell 19;
// both coordinates truncated toward zero (a little before the origin still counts as the first
// column and row); only a placed instance (its group slot set) is ever in a cell.
TEST(SCWorldGridTest, AnInstanceIsInTheCellItsPositionFallsIn) {
    const SCWorldGrid grid{kSCPlacedCellSize, kSCPlacedColumns, 1000.0f, 2000.0f};
    Entity* slot = nullptr;
    Entity e;
    struct Case {
        float x, z;
        int32_t cell;
    };
    const Case cases[] = {
        {1000.0f, 2000.0f, 19},         {1047.9f, 2047.9f, 19},           {1048.0f, 2000.0f, 20},
        {1000.0f, 2048.0f, 37},         {1000.0f + 15 * 48.0f + 1.0f, 2000.0f + 15 * 48.0f + 1.0f, 304},
        {999.0f, 1999.0f, 19},          {1000.0f - 48.0f - 1.0f, 2000.0f, 18},
    };
    for (const Case& c : cases) {
        e.matrix[3] = qvMathVec{c.x, 3.0f, c.z, 1.0f};
        e.groupSlot = nullptr;
        EXPECT_FALSE(e.IsInGridCell(grid, c.cell)) << "not a placed instance";
        e.groupSlot = &slot;
        EXPECT_TRUE(e.IsInGridCell(grid, c.cell)) << c.x << " " << c.z;
        EXPECT_FALSE(e.IsInGridCell(grid, c.cell + 1)) << c.x << " " << c.z;
    }
    EXPECT_FALSE(e.IsInGridCell(SCWorldGrid{}, 19)) << "no grid";
}

// Cells come and go with the cars: a cell coming in puts its actors of the fixed kinds back at their
// placed matrices (other kinds stay where they went) and one going releases its actors; the placement
// entries of a wanted cell bring an actor of their object's template, gone with their cell.
TEST_F(SectorActorsTest, CellsComingInPlaceTheirActorsAndCellsGoingTakeTheirEntriesActors) {
    const int32_t cell = 19 + 18 * 2 + 3;  // tile (3, 2)
    const float x = 3 * 48.0f + 10.0f;
    const float z = 2 * 48.0f + 10.0f;
    const ByteBuffer block = BuildPlacementImage(
        {Entry(kConeKey, {At(x, 1.0f, z, static_cast<uint16_t>(cell))}), Entry(kLampKey, {At(x, 1.0f, z, static_cast<uint16_t>(cell))})},
        0.0f, 10.0f);
    SectorActors actors;
    ASSERT_EQ(actors.InstallActors(block.data(), static_cast<uint32_t>(block.size()), qvMathVec{}), 2);
    const SCPlacedGroups& placed = actors.GetPlaced();
    Entity* cone = placed.objects[placed.groups[cell].first];
    Entity* lamp = placed.objects[placed.groups[cell].first + 1];
    ASSERT_NE(cone, nullptr);
    ASSERT_NE(lamp, nullptr);
    EXPECT_EQ(cone->GetTypeCode(), kSCTypeActor);
    EXPECT_EQ(cone->groupIndex, cell);
    EXPECT_EQ(*cone->groupSlot, cone);
    // Both nudged within their cell; the cell comes in.
    for (Entity* e : {cone, lamp}) {
        qvMathMatrix m = e->matrix;
        m[3].x += 5.0f;
        e->SetMatrix(m, true);
    }
    actors.ActivateCell(cell);
    EXPECT_TRUE(actors.IsCellWanted(cell));
    EXPECT_NEAR(cone->matrix[3].x, x, 0.02f) << "an actor goes back where it was placed";
    EXPECT_NEAR(lamp->matrix[3].x, x + 5.0f, 0.02f) << "an entity stays where it went";

    EXPECT_TRUE(actors.CreateEntryActor(cell, kLampKey, qvMathVec{7.0f, 8.0f, 9.0f, 1.0f}));
    EXPECT_TRUE(actors.CreateEntryActor(cell + 1, kLampKey, qvMathVec{}));
    EXPECT_FALSE(actors.CreateEntryActor(cell, kUnknownKey, qvMathVec{})) << "no template has the key";
    EXPECT_FALSE(actors.CreateEntryActor(kSCPlacedGroups, kLampKey, qvMathVec{}));
    ASSERT_EQ(placed.entryCount, 2);
    EXPECT_EQ(placed.entryActors[0]->templ, bank.FindItem(kLampKey));
    EXPECT_FLOAT_EQ(placed.entryActors[0]->matrix[3].x, 7.0f);
    EXPECT_FLOAT_EQ(placed.entryActors[0]->matrix[3].z, 9.0f);
    EXPECT_EQ(actors.GetCount(), 0) << "the entries' actors belong to the sector, not the table";

    actors.ReleaseCell(cell);
    EXPECT_FALSE(actors.IsCellWanted(cell));
    ASSERT_EQ(placed.entryCount, 1) << "only the released cell's entries' actors go";
    EXPECT_EQ(placed.entryCells[0], cell + 1);
    EXPECT_EQ(placed.objects[placed.groups[cell].first], cone) << "the placed actors stay the sector's";
    actors.Exit();
    EXPECT_EQ(placed.entryCount, 0);
    EXPECT_FALSE(actors.IsCellWanted(cell + 1));
}

// An instance that roams out of its cell leaves its slot for the free list; back in its cell it takes
// its slot again (released on the way when its cell is not wanted). The coarser cells hold no position.
TEST_F(SectorActorsTest, AnInstanceOutOfItsCellIsFreeUntilItIsBack) {
    const int32_t cell = 19 + 18 * 5 + 6;  // tile (6, 5)
    const float x = 6 * 48.0f + 24.0f;
    const float z = 5 * 48.0f + 24.0f;
    const qvMathVec origin{100.0f, 0.0f, 200.0f, 1.0f};
    const ByteBuffer block = BuildPlacementImage(
        {Entry(kConeKey, {At(x, 1.0f, z, static_cast<uint16_t>(cell)), At(x + 300.0f, 1.0f, z, 400)})}, 0.0f, 10.0f);
    SectorActors actors;
    ASSERT_EQ(actors.InstallActors(block.data(), static_cast<uint32_t>(block.size()), origin), 2);
    const SCPlacedGroups& placed = actors.GetPlaced();
    const int32_t slot = placed.groups[cell].first;
    Entity* cone = placed.objects[slot];
    ASSERT_NE(cone, nullptr);
    actors.Update(0.1f, 1.0f);
    EXPECT_EQ(placed.freeCount, 0) << "in their cells (the coarse cell's never leaves)";

    const auto moveBy = [cone](float dx) {
        qvMathMatrix m = cone->matrix;
        m[3].x += dx;
        cone->SetMatrix(m, true);
    };
    moveBy(48.0f);
    actors.Update(0.1f, 1.1f);
    ASSERT_EQ(placed.freeCount, 1);
    EXPECT_EQ(placed.free[0], cone);
    EXPECT_EQ(placed.objects[slot], nullptr) << "its slot is cleared";
    actors.Update(0.1f, 1.2f);
    EXPECT_EQ(placed.freeCount, 1) << "still out";

    for (const bool wanted : {false, true}) {
        if (wanted) {
            actors.ActivateCell(cell);
            moveBy(48.0f);
            actors.Update(0.1f, 1.3f);
            ASSERT_EQ(placed.freeCount, 1);
        }
        moveBy(-48.0f);
        actors.Update(0.1f, 1.4f);
        EXPECT_EQ(placed.freeCount, 0) << wanted;
        EXPECT_EQ(placed.objects[slot], cone) << "back in its slot " << wanted;
    }
    // A free instance goes with the sector too.
    moveBy(500.0f);
    actors.Update(0.1f, 1.5f);
    ASSERT_EQ(placed.freeCount, 1);
    actors.Exit();
    EXPECT_EQ(placed.freeCount, 0);
    EXPECT_EQ(placed.total, 0);
}

// Instances placed on tile edges (as the island's signposts are) are filed in the cell their stored,
// quantised position falls in: none of them is ever taken for one that left its cell, whatever the
// sector's origin.
TEST_F(SectorActorsTest, InstancesOnTileEdgesAreFiledInTheCellTheirStoredPositionFallsIn) {
    std::vector<PlacementInstanceSpec> posts;
    for (int32_t k = 0; k <= 16; ++k) {
        const float edge = 48.0f * static_cast<float>(k);
        for (const float at : {edge, edge - 0.001f, edge + 0.001f}) {
            posts.push_back(At(at, 1.0f, 767.0f - at, PlacementTileCell(at, 767.0f - at)));
        }
    }
    const ByteBuffer block = BuildPlacementImage({Entry(kConeKey, posts)}, 0.0f, 10.0f);
    for (const qvMathVec origin : {qvMathVec{}, qvMathVec{5376.0f, 0.0f, -2304.0f, 1.0f},
                                   qvMathVec{-768.0f * 7.0f, 0.0f, 768.0f * 11.0f, 1.0f}}) {
        SectorActors actors;
        ASSERT_EQ(actors.InstallActors(block.data(), static_cast<uint32_t>(block.size()), origin),
                  static_cast<int32_t>(posts.size()));
        actors.Update(0.1f, 1.0f);
        const SCPlacedGroups& placed = actors.GetPlaced();
        EXPECT_EQ(placed.freeCount, 0) << origin.x << " " << origin.z;
        for (int32_t i = 0; i < placed.freeCount; ++i) {
            ADD_FAILURE() << "out of its cell: " << placed.free[i]->matrix[3].x - origin.x << " "
                          << placed.free[i]->matrix[3].z - origin.z << " cell " << placed.free[i]->groupIndex;
        }
        actors.Exit();
    }
    EXPECT_EQ(PlacementTileCell(0.0f, 0.0f), 19);
    EXPECT_EQ(PlacementTileCell(50.0f, 100.0f), 19 + 2 * 18 + 1);
    EXPECT_EQ(PlacementTileCell(-30.0f, -30.0f), 19) << "truncated toward zero, as the game does";
    EXPECT_EQ(PlacementTileCell(-60.0f, 800.0f), 18 * 17) << "the border cells";
}

// A bank about to go also takes the free instances and the entries' actors made from it.
TEST_F(SectorActorsTest, TheFreeAndEntryActorsOfABankGoBeforeTheBank) {
    const ByteBuffer block = BuildPlacementImage({Entry(kConeKey, {At(10.0f, 1.0f, 10.0f, 19)})}, 0.0f, 10.0f);
    SectorActors actors;
    ASSERT_EQ(actors.InstallActors(block.data(), static_cast<uint32_t>(block.size()), qvMathVec{}), 1);
    Entity* cone = actors.GetPlaced().objects[0];
    qvMathMatrix m = cone->matrix;
    m[3].z += 200.0f;
    cone->SetMatrix(m, true);
    actors.Update(0.1f, 0.1f);
    ASSERT_EQ(actors.GetPlaced().freeCount, 1);
    ASSERT_TRUE(actors.CreateEntryActor(19, kLampKey, qvMathVec{}));
    SectorActors::DestroyInstancesOf(bank);
    EXPECT_EQ(actors.GetPlaced().freeCount, 0);
    EXPECT_EQ(actors.GetPlaced().entryCount, 0);
}

}  // namespace
