// Terrain heightmaps installed from banks written by our heightmap bank writer: placement by name,
// heights with the world origin, holes and their switch, tile culling, the terrain the physics service
// stands on, and banks that lack an entry.

#include <gtest/gtest.h>

#include <optional>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "nullrender/NullRenderLibrary.h"
#include "../support/TestLog.h"
#include "frame/CWorldOriginListener.h"
#include "frame/GGameLibrary.h"
#include "frame/TerrainTileModels.h"
#include "gfx/GfxDeviceNull.h"
#include "heightmapbank/HeightmapBankWriter.h"
#include "physics/GServicePhysics.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderMaterial.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvSys/qvSysBytes.h"
#include "world/CWorldPosTracker.h"
#include "world/Heightmap.h"
#include "world/TileDebugLines.h"

namespace {

// A bank image held where a loader would put it, opened in place.
struct MemoryBank {
    // Copies the image into 16-byte aligned memory and opens the bank there. notOwned is set
    // because this struct frees the memory itself; data must therefore stay in place as long as a
    // heightmap installed from the bank uses it.
    explicit MemoryBank(const ByteBuffer& image) {
        data = static_cast<uint8_t*>(qvMemAllocAligned(image.size(), 16));
        std::memcpy(data, image.data(), image.size());
        bank.data = data;
        bank.size = static_cast<uint32_t>(image.size());
        bank.notOwned = 1;
        opened = bank.Open() == 0;
    }
    ~MemoryBank() {
        // The bank is unloaded first, while the memory it was opened on still exists.
        bank.Unload();
        qvMemFree(data);
    }
    uint8_t* data = nullptr;
    GSBankFile bank;
    bool opened = false;
};

// Heightmaps share process-wide state: the world origin, the hole switch, the terrain table, the
// debug lines and the physics service's terrain. The fixture resets these around a test and owns
// the banks and maps that Installed makes, so that a test can hold plain pointers until TearDown.
class HeightmapTest : public testing::Test {
protected:
    void SetUp() override {
        render.emplace();
        ASSERT_TRUE(render->ready);
        // Saved before the lines below overwrite it; TearDown puts back trackerActive and origin,
        // the two fields the tests change.
        savedTable = GetWorldOriginListeners();
        GetWorldOriginListeners().trackerActive = false;
        GetWorldOriginListeners().origin = qvMathVec{};
        GetWorldPosTracker().enabled = 0;
        GetWorldPosTracker().origin = qvMathVec{};
        HeightmapHolesVisible() = 0;
        GetHeightmapTerrain().Clear();
    }
    void TearDown() override {
        // The maps go before the banks because their ground and material data lie in the bank
        // memory. The render library goes last, after the maps and the debug lines that use it.
        maps.clear();
        banks.clear();
        GetHeightmapTerrain().Clear();
        // SetSectorMap makes the physics service point at the heightmap terrain, so the pointer is
        // cleared here to keep later tests from standing on it.
        GetPhysicsService().terrainWorld = nullptr;
        GetWorldPosTracker().enabled = 0;
        GetWorldPosTracker().origin = qvMathVec{};
        GetWorldOriginListeners().trackerActive = savedTable.trackerActive;
        GetWorldOriginListeners().origin = savedTable.origin;
        HeightmapHolesVisible() = 0;
        GetTileDebugLines().Release();
        GetTileDebugState() = TileDebugState{};
        render.reset();
    }

    // A sector bank (16 x 16 tiles of 16 cells of 3) rising 0.1 a unit along x from 10.
    static HeightmapBankDesc Sector() {
        // The sector is 16 * 16 * 3 = 768 units wide, so the ground rises from 10 at the west edge
        // to 10 + 76.8 = 86.8 at the east edge and is level along z.
        HeightmapBankDesc desc;
        desc.samples = HeightmapSlope(desc, 10.0f, 0.1f);
        return desc;
    }
    // Builds a bank from the description, opens it and installs a new map with its south-west
    // corner at (x, z). The map is returned even when the install is refused, so that tests can
    // inspect what is left; the result goes to ok when that is given.
    Heightmap* Installed(const HeightmapBankDesc& desc, float x, float z, bool* ok = nullptr) {
        ByteBuffer image;
        std::string error;
        EXPECT_TRUE(HeightmapBankBuild(desc, image, &error)) << error;
        // Held through unique_ptr so that a growing vector does not move a bank that an earlier
        // map still refers to.
        banks.push_back(std::make_unique<MemoryBank>(image));
        EXPECT_TRUE(banks.back()->opened);
        maps.push_back(std::make_unique<Heightmap>());
        const bool installed = maps.back()->Install(banks.back()->bank, qvMathVec{}, x, z, 3.0f);
        if (ok) {
            *ok = installed;
        }
        return maps.back().get();
    }
    // The tracker and the listener table each keep their own origin and active flag; both are
    // written so that code reading either one sees the same origin.
    static void SetOrigin(const qvMathVec& origin) {
        GetWorldPosTracker().enabled = 1;
        GetWorldPosTracker().origin = origin;
        GetWorldOriginListeners().trackerActive = true;
        GetWorldOriginListeners().origin = origin;
    }

    std::optional<NullRenderLibrary> render;
    CWorldOriginListenerTable savedTable;
    std::vector<std::unique_ptr<MemoryBank>> banks;
    std::vector<std::unique_ptr<Heightmap>> maps;
};

TEST_F(HeightmapTest, PlacementNameGivesTheKind) {
    struct Case {
        const char* placement;
        uint32_t kind;
        bool third;
    };
    const Case cases[] = {
        {"SECTOR HEIGHTMAP", kHeightmapSector, true},
        {"AREA HEIGHTMAP", kHeightmapArea, true},
        {"WORLD HEIGHTMAP", kHeightmapWorld, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.placement);
        HeightmapBankDesc desc = Sector();
        desc.placement = c.placement;
        bool ok = false;
        Heightmap* map = Installed(desc, 768.0f, 1536.0f, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(map->kind, c.kind);
        EXPECT_NE(map->main, nullptr);
        EXPECT_EQ(map->third != nullptr, c.third);
        EXPECT_FLOAT_EQ(map->side, 768.0f);
        EXPECT_FLOAT_EQ(map->tileSize, 48.0f);
        // Corner 3 is the far one: 768 + 768 = 1536 in x and 1536 + 768 = 2304 in z.
        EXPECT_FLOAT_EQ(map->corners[3].x, 1536.0f);
        EXPECT_FLOAT_EQ(map->corners[3].z, 2304.0f);
        EXPECT_EQ(map->TileGrid(0)[0], kTileHidden) << "hidden until the first culling";
        // The grid is 18 x 18, the 16 x 16 tiles with a border of one around them, so 17 * 18 + 17
        // = 323 is its last entry.
        EXPECT_EQ(map->TileGrid(0)[17 * 18 + 17], kTileHidden);
    }
    HeightmapBankDesc broken = Sector();
    // One bad sample is enough to refuse the whole map. The flag starts as true, so the false seen
    // below must come from Install.
    broken.samples[1000] = std::nanf("");
    bool accepted = true;
    ScopedLogCapture nanLog(g_gameLibrary);
    Heightmap* refused = Installed(broken, 0, 0, &accepted);
    EXPECT_FALSE(accepted) << "a sample that is not a number";
    EXPECT_FALSE(refused->IsInstalled());
    EXPECT_EQ(refused->main, nullptr);
    EXPECT_TRUE(nanLog.channel.Contains("a height sample is not a number"));

    // A placement name that is none of the three known kinds leaves the map without a kind, and
    // the install is refused with its own message.
    HeightmapBankDesc other = Sector();
    other.placement = "HOUSE";
    bool ok = true;
    ScopedLogCapture log(g_gameLibrary);
    Heightmap* none = Installed(other, 0, 0, &ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(none->IsInstalled());
    EXPECT_TRUE(log.channel.Contains("no heightmap placement"));
}

TEST_F(HeightmapTest, MissingEntriesLeaveItUninstalled) {
    struct Case {
        bool material;
        bool geometry;
        const char* line;
    };
    // One entry is left out at a time, and the logged line tells which check refused the bank. A
    // refused map must hold no instance and offer no grid to physics.
    const Case cases[] = {
        {false, true, "no material entry"},
        {true, false, "the object bank or the geometry entry is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        HeightmapBankDesc desc = Sector();
        desc.withMaterial = c.material;
        desc.withGeometry = c.geometry;
        ScopedLogCapture log(g_gameLibrary);
        bool ok = true;
        Heightmap* map = Installed(desc, 0, 0, &ok);
        EXPECT_FALSE(ok);
        EXPECT_FALSE(map->IsInstalled());
        EXPECT_EQ(map->main, nullptr) << "nothing placed";
        EXPECT_TRUE(log.channel.Contains(c.line));
        qvPhysTerrainGrid grid;
        EXPECT_FALSE(map->GetTerrainGrid(grid));
    }
}

TEST_F(HeightmapTest, HeightsFollowTheWorldOrigin) {
    Heightmap* map = Installed(Sector(), 768.0f, 1536.0f);
    ASSERT_TRUE(map->IsInstalled());
    // 30 units in from the west edge gives 10 + 3 = 13; the 300 units along z do not change it, as
    // the slope runs along x.
    const qvMathVec at{768.0f + 30.0f, 0.0f, 1536.0f + 300.0f, 1.0f};
    EXPECT_NEAR(map->GetHeight(at), 10.0f + 0.1f * 30.0f, 1e-4);
    // x = 700 lies west of the edge at 768, so the answer is the marker for outside and not the
    // height of the nearest sample.
    EXPECT_FLOAT_EQ(map->GetHeight(qvMathVec{700.0f, 0, 1600.0f, 1}), kRenderHeightOutside);

    // The origin moves: the instances are rebased and the same world point keeps its height.
    const qvMathVec origin{2000.0f, 0.0f, 1000.0f, 0.0f};
    // The globals and the instances are moved together. After it the main instance stands at 768 -
    // 2000 = -1232 and 1536 - 1000 = 536, while callers go on passing and receiving world
    // positions.
    SetOrigin(origin);
    map->Rebase(origin);
    EXPECT_FLOAT_EQ(map->main->matrix.row[3].x, 768.0f - 2000.0f);
    EXPECT_FLOAT_EQ(map->main->matrix.row[3].z, 1536.0f - 1000.0f);
    EXPECT_NEAR(map->GetHeight(at), 10.0f + 0.1f * 30.0f, 1e-4);

    qvMathVec points[12];
    // The range is one unit wide and starts on a cell corner, since 30 / 3 = 10 and 300 / 3 = 100,
    // so it touches a single cell: two triangles, six points. The array has room for twice that,
    // so the count is not just the capacity.
    const int32_t found = map->GetHeights(points, 12, at, qvMathVec{at.x + 1, 0, at.z + 1, 1});
    EXPECT_EQ(found, 6) << "one cell";
    EXPECT_NEAR(points[0].x, 768.0f + 30.0f, 1e-3) << "world coordinates";
    // The middle of the same cell. Its corners run from 798 to 801 in x, so the heights lie
    // between 13 and 13.3.
    const qvMathVec inCell{at.x + 1.5f, 0.0f, at.z + 1.5f, 1.0f};
    qvMathVec six[6];
    ASSERT_EQ(map->GetHeights(six, inCell), 6) << "the cell under one position";
    for (const qvMathVec& p : six) {
        EXPECT_GE(p.x, at.x - 1e-3f);
        EXPECT_LE(p.x, at.x + 3.0f + 1e-3f);
        EXPECT_GE(p.z, at.z - 1e-3f);
        EXPECT_LE(p.z, at.z + 3.0f + 1e-3f);
        EXPECT_NEAR(p.y, 10.0f + 0.1f * (p.x - 768.0f), 1e-3) << "on the slope, in world coordinates";
    }

    qvPhysTerrainGrid grid;
    ASSERT_TRUE(map->GetTerrainGrid(grid));
    // 16 tiles of 16 cells make 256 cells. The grid's origin stays at the world's 768 although the
    // instances were rebased, and sample column 10 lies 30 units in, where the ground is 13.
    EXPECT_EQ(grid.cellsX, 256);
    EXPECT_FLOAT_EQ(grid.originX, 768.0f);
    EXPECT_NEAR(map->GetTerrainSample(10, 4, 10, 4), 13.0f, 1e-4);

    // Installed again from the same bank at another corner: one set of instances, the new place.
    const uint32_t made = map->instanceSet.instancesMade;
    // banks.back() is the bank of the first install, as this test has made no other. Were the old
    // instances not freed, the count would go from 2 to 4.
    ASSERT_TRUE(map->Install(banks.back()->bank, origin, 0.0f, 0.0f, 3.0f));
    EXPECT_EQ(made, 2u) << "main and third";
    EXPECT_EQ(map->instanceSet.instancesMade, made) << "the old ones were freed";
    // The corner is now at 0, so local x = 30 is world x = 30 and the height is 13 again.
    EXPECT_NEAR(map->GetHeight(qvMathVec{30.0f, 0.0f, 300.0f, 1.0f}), 13.0f, 1e-4);
}

TEST_F(HeightmapTest, HoleBlocksAndTheirSwitch) {
    HeightmapBankDesc desc = Sector();
    // Tiles are numbered row by row, so tile (2, 3) is 3 * 16 + 2 = 50.
    desc.holeTiles = {3 * 16 + 2};  // tile (2, 3): a hole in the records
    // Tile (5, 5) lies 20 below the sea: the hole mask takes it.
    const uint32_t side = 257;
    // Tile 5 spans the samples 5 * 16 = 80 to 96, with both edges included because neighbouring
    // tiles share them: 17 x 17 samples are lowered.
    for (uint32_t row = 80; row <= 96; ++row) {
        for (uint32_t col = 80; col <= 96; ++col) {
            desc.samples[row * side + col] = -20.0f;
        }
    }
    Heightmap* map = Installed(desc, 0, 0);
    ASSERT_TRUE(map->IsInstalled());
    // (106, 154) lies in column 106 / 48 = 2 and row 154 / 48 = 3. The renderer's height and the
    // physics sample mark the same hole with different constants.
    EXPECT_FLOAT_EQ(map->GetHeight(qvMathVec{2 * 48 + 10, 0, 3 * 48 + 10, 1}), kRenderHeightHole);
    EXPECT_FLOAT_EQ(map->GetTerrainSample(2 * 16 + 3, 3 * 16 + 3, 2 * 16 + 3, 3 * 16 + 3), kTerrainHoleHeight);
    EXPECT_EQ(map->holeMask[5][5], 1);
    // The mask is indexed by row, then column. The ground in this tile is about 19.6 to 24.4 high,
    // so the hole comes from its record alone and not from a low height.
    EXPECT_EQ(map->holeMask[3][2], 0) << "a record hole above the threshold is not masked";
    const qvMathVec sunk{5 * 48 + 24, 0, 5 * 48 + 24, 1};
    EXPECT_FLOAT_EQ(map->GetHeight(sunk), kRenderHeightHole);

    map->SetHolesVisible(true);
    EXPECT_FLOAT_EQ(map->GetHeight(sunk), -20.0f) << "drawn holes are ground";
    EXPECT_EQ(HeightmapHolesVisible(), 1);
    // The same flag again writes nothing: a record changed behind its back stays.
    uint8_t* record = const_cast<uint8_t*>(map->ground.tiles) + (5 * 16 + 5) * kRenderTileRecordSize;
    const float marker = 0.25f;
    std::memcpy(record, &marker, 4);
    map->SetHolesVisible(true);
    EXPECT_FLOAT_EQ(qvSysReadLEFloat(record), 0.25f);
    // A real change of the flag does write the records: the planted 0.25 is replaced by the hidden
    // value, and the tile is a hole again.
    map->SetHolesVisible(false);
    EXPECT_FLOAT_EQ(qvSysReadLEFloat(record), kHeightmapHoleHidden);
    EXPECT_FLOAT_EQ(map->GetHeight(sunk), kRenderHeightHole);
}

TEST_F(HeightmapTest, CullingHidesWhatTheCameraCannotSee) {
    Heightmap* map = Installed(Sector(), 0, 0);
    ASSERT_TRUE(map->IsInstalled());
    qvRenderCamera camera;
    camera.SetProjection(1.0f, 4.0f / 3.0f);
    // Far away and looking away: all hidden, no meta flag, whole-sector flag 0.
    camera.SetFromEyeTarget(qvMathVec{-5000, 50, -5000, 1}, qvMathVec{-6000, 50, -6000, 1});
    map->CullTiles(camera, 0);
    // Goes through the whole grid, border included, since a camera that sees nothing must leave no
    // entry drawn.
    for (int i = 0; i < kTileCount; ++i) {
        ASSERT_EQ(map->TileGrid(0)[i], kTileHidden) << i;
    }
    EXPECT_EQ(map->meta.ready[0], 0);
    // The last meta tile flag stands for the whole sector; it follows ready and becomes 1 once
    // some tile is drawn.
    EXPECT_EQ(map->meta.flags[kMetaTileFlags - 1], 0);

    // Above the middle looking along +x: tiles ahead are drawn, tiles behind are hidden.
    camera.SetFromEyeTarget(qvMathVec{384, 60, 384, 1}, qvMathVec{768, 40, 384, 1});
    map->CullTiles(camera, 0);
    const uint8_t* grid = map->TileGrid(0);
    // Entries are found with (row + 1) * 18 + column + 1, to step over the border. Column 12
    // starts at x = 576, ahead of the camera at 384; column 1 ends at 96, far behind it.
    EXPECT_NE(grid[(8 + 1) * 18 + 12 + 1], kTileHidden) << "ahead";
    EXPECT_EQ(grid[(8 + 1) * 18 + 1 + 1], kTileHidden) << "far behind";
    EXPECT_EQ(map->meta.ready[0], 1);
    EXPECT_EQ(map->meta.flags[kMetaTileFlags - 1], 1);
    map->CullTiles(camera, 3);  // levels above 2 do nothing
    EXPECT_EQ(map->meta.ready[0], 1);

    // Straight down through a narrow view: the footprint lies inside the tile under the camera, and only
    // the tiles around it are drawn.
    camera.SetProjection(0.01f, 4.0f / 3.0f);
    // The half unit in z keeps the look direction from being exactly vertical. The camera stands
    // at 400 / 48 = 8.3 on both axes, which is tile (8, 8).
    camera.SetFromEyeTarget(qvMathVec{400, 300, 400, 1}, qvMathVec{400, 0, 400.5f, 1});
    map->CullTiles(camera, 0);
    EXPECT_NE(grid[(8 + 1) * 18 + 8 + 1], kTileHidden) << "under the camera";
    EXPECT_EQ(grid[(2 + 1) * 18 + 2 + 1], kTileHidden) << "far to the side";
    EXPECT_EQ(grid[(14 + 1) * 18 + 14 + 1], kTileHidden) << "far to the other side";
}

// The culling keeps the tiles around the camera's ground point whichever way the camera looks; when
// every tile it left drawn lies behind the eye, the ground is not posted at all.
TEST_F(HeightmapTest, GroundWhollyBehindTheCameraIsNotPosted) {
    // Two decisions are checked one after the other: CullTiles picks the tiles near the camera,
    // then DrawsInFrontOf tells whether those tiles reach in front of the eye. Submit must follow
    // the second one, and the scene's list shows whether the main instance was really posted.
    Heightmap* map = Installed(Sector(), 0, 0);
    ASSERT_TRUE(map->IsInstalled());
    qvRenderCamera camera;
    camera.SetProjection(1.0f, 4.0f / 3.0f);
    qvRenderViewportClear viewport;
    qvRenderScene scene;
    ASSERT_TRUE(scene.Setup(&camera, &viewport, nullptr, 0, "World", 0, true, nullptr));
    struct Case {
        const char* what;
        qvMathVec eye;
        qvMathVec target;
        bool posted;
    };
    // In the steep case the view runs along (0, -300, -100). The ground at the map's edge is 48.4
    // high, so it lies (0, -251.6, 50) from the eye; the dot product is 75480 - 5000, above zero,
    // so that edge is in front although the camera faces away.
    const Case cases[] = {
        {"at the south-west corner looking south, away from the map", {0, 20, 0, 1}, {0, 20, -100, 1}, false},
        {"at the south-west corner looking west, along the map's edge", {0, 20, 0, 1}, {-100, 20, 0, 1}, false},
        {"at the south-west corner looking north, over the map", {0, 20, 0, 1}, {0, 20, 100, 1}, true},
        {"just south of the map, looking steeply down and away: its edge is in front", {384, 300, -50, 1}, {384, 0, -150, 1}, true},
        {"inside the map looking away from its middle", {30, 20, 30, 1}, {-70, 20, -70, 1}, true},
        {"far away looking away: every tile hidden", {-5000, 50, -5000, 1}, {-6000, 50, -6000, 1}, false},
    };
    for (const Case& c : cases) {
        camera.SetFromEyeTarget(c.eye, c.target);
        map->CullTiles(camera, 0);
        int32_t drawn = 0;
        // Counts the 16 x 16 tiles from 1 to 16, leaving out the border entries.
        for (int j = 1; j <= 16; ++j) {
            for (int i = 1; i <= 16; ++i) {
                drawn += map->TileGrid(0)[j * 18 + i] != kTileHidden ? 1 : 0;
            }
        }
        // Skips the case far from the map, where no tile is near the camera and a count of 0 is
        // right. Elsewhere drawn tiles are needed, or a refused posting would prove nothing about
        // the check against the eye.
        if (c.eye.x > -1000.0f) {
            EXPECT_GT(drawn, 0) << c.what << ": the culling keeps the tiles at the camera";
        }
        EXPECT_EQ(map->DrawsInFrontOf(camera), c.posted) << c.what;
        EXPECT_EQ(map->Submit(scene), c.posted) << c.what;
        qvRenderNodeList& frame = scene.listSet->lists[kRenderListFrameInstances];
        EXPECT_EQ(frame.Find(map->main) != nullptr, c.posted) << c.what;
        // The list outlives a case, so an instance posted in this one would otherwise be found in
        // the next.
        frame.Clear();
    }
    scene.Destroy();
}

// The culling counts the tiles it leaves hidden, for the streaming debug menu's "Rejected tile".
TEST_F(HeightmapTest, CulledTilesAreCountedAsRejected) {
    Heightmap* map = Installed(Sector(), 0, 0);
    ASSERT_TRUE(map->IsInstalled());
    qvRenderCamera camera;
    camera.SetProjection(1.0f, 4.0f / 3.0f);
    // The counter is shared by the maps and is added to by the culling, so it starts from 0 here
    // and is set back at the end for other tests.
    HeightmapRejectedTiles() = 0;
    camera.SetFromEyeTarget(qvMathVec{-5000, 50, -5000, 1}, qvMathVec{-6000, 50, -6000, 1});
    map->CullTiles(camera, 0);
    // 16 * 16 = 256, not the 18 * 18 = 324 entries of the grid.
    EXPECT_EQ(HeightmapRejectedTiles(), 256) << "every tile of the sector, its border left out";
    camera.SetFromEyeTarget(qvMathVec{384, 60, 384, 1}, qvMathVec{768, 40, 384, 1});
    map->CullTiles(camera, 0);
    int32_t hidden = 0;
    for (int j = 1; j <= 16; ++j) {
        for (int i = 1; i <= 16; ++i) {
            hidden += map->TileGrid(0)[j * 18 + i] == kTileHidden ? 1 : 0;
        }
    }
    EXPECT_GT(hidden, 0);
    EXPECT_LT(hidden, 256);
    EXPECT_EQ(HeightmapRejectedTiles(), 256 + hidden) << "the count adds up until the menu reads it";
    HeightmapRejectedTiles() = 0;
}

// The level-of-detail factor is the tiles' level threshold: 0 keeps every drawn tile at full detail, and
// the factor stays through a new install.
TEST_F(HeightmapTest, TheLodFactorChoosesTheTileLevels) {
    HeightmapBankDesc desc = Sector();
    Heightmap* map = Installed(desc, 0, 0);
    ASSERT_TRUE(map->IsInstalled());
    EXPECT_FLOAT_EQ(map->GetLodFactor(0), kRenderTileThreshold);
    EXPECT_FLOAT_EQ(map->GetLodFactor(1), kRenderTileThreshold);
    qvRenderCamera camera;
    camera.SetProjection(1.0f, 4.0f / 3.0f);
    camera.SetFromEyeTarget(qvMathVec{384, 60, 384, 1}, qvMathVec{768, 40, 384, 1});
    // Tile (12, 8), the one ahead of this camera, at entry 9 * 18 + 13 = 175.
    const int ahead = (8 + 1) * 18 + 12 + 1;
    map->CullTiles(camera, 0);
    // The slope is even, so a coarser level keeps the same shape and the error stays under the
    // default threshold. With the threshold at 0 the same tile goes to level 0.
    EXPECT_EQ(map->TileGrid(0)[ahead], 4) << "a flat tile is drawn at its coarsest level";
    map->SetLodFactor(0, 0.0f);
    map->CullTiles(camera, 0);
    EXPECT_EQ(map->TileGrid(0)[ahead], 0);
    map->SetLodFactor(2, 1.0f);  // no such heightfield
    // An index outside 0 and 1 is ignored when written and reads as 0, so the 1 given above must
    // not come back.
    EXPECT_EQ(map->GetLodFactor(2), 0.0f);

    ByteBuffer image;
    std::string error;
    ASSERT_TRUE(HeightmapBankBuild(desc, image, &error)) << error;
    MemoryBank again(image);
    ASSERT_TRUE(map->Install(again.bank, qvMathVec{}, 0, 0, 3.0f));
    EXPECT_EQ(map->GetLodFactor(0), 0.0f);
    map->CullTiles(camera, 0);
    EXPECT_EQ(map->TileGrid(0)[ahead], 0) << "the factor holds for the new install";
    // The bank named again is a local and goes at the end of this body, before TearDown clears the
    // maps, so the map has to let go of it here.
    map->Uninstall();
    HeightmapRejectedTiles() = 0;
}

TEST_F(HeightmapTest, TheTerrainIsWhatPhysicsStandsOn) {
    Heightmap* map = Installed(Sector(), 768.0f, 0.0f);
    ASSERT_TRUE(map->IsInstalled());
    GServicePhysics& physics = GetPhysicsService();
    // Setting a sector's map also registers the heightmap terrain with the physics service; the
    // test does not do that itself.
    GetHeightmapTerrain().SetSectorMap(3, map);
    EXPECT_EQ(physics.terrainWorld, &GetHeightmapTerrain());
    EXPECT_EQ(GetHeightmapTerrain().GetSectorMap(3), map);
    EXPECT_EQ(GetHeightmapTerrain().GetSectorMap(7), nullptr);
    qvMathVec normal{};
    // 100 units in gives 10 + 0.1 * 100 = 20. A rise of 0.1 along x has the normal (-0.1, 1, 0)
    // divided by the square root of 1.01, so x is about -0.0995.
    EXPECT_NEAR(physics.GetTerrainHeight(qvMathVec{768.0f + 100.0f, 50, 20, 1}, &normal), 20.0f, 1e-3);
    EXPECT_NEAR(normal.x, -0.1f / std::sqrt(1.01f), 1e-4);
    // The map stays under index 3, yet the lookup gives null once it is uninstalled, and physics
    // falls back to the value for no ground.
    map->Uninstall();
    EXPECT_EQ(GetHeightmapTerrain().GetSectorMap(3), nullptr) << "an uninstalled map gives no ground";
    EXPECT_FLOAT_EQ(physics.GetTerrainHeight(qvMathVec{768.0f + 100.0f, 50, 20, 1}, nullptr), kTerrainNoGround);
}

// A vertex of the tiles grid's batch.
qvMathVec GridVertex(const qvRenderBatch& batch, int32_t sub, int32_t index) {
    // Stream 0 holds positions of three little-endian floats, 12 bytes a vertex.
    const uint8_t* p = batch.StreamData(sub, 0) + index * 12;
    return qvMathVec{qvSysReadLEFloat(p), qvSysReadLEFloat(p + 4), qvSysReadLEFloat(p + 8), 1.0f};
}

TEST_F(HeightmapTest, ASectorDrawsItsTilesGridWhileTheTilesAreShown) {
    Heightmap* sector = Installed(Sector(), 768, 1536);
    HeightmapBankDesc areaDesc = Sector();
    areaDesc.placement = "AREA HEIGHTMAP";
    Heightmap* area = Installed(areaDesc, 0, 0);
    ASSERT_TRUE(sector->IsInstalled());
    ASSERT_TRUE(area->IsInstalled());
    const qvMathVec origin{1000, 0, 500, 0};
    // The squares are drawn where the rebased instances stand, so the corner is expected at 768 -
    // 1000 = -232 and 1536 - 500 = 1036; the camera below is placed in those coordinates too.
    sector->Rebase(origin);
    qvRenderCamera camera;
    camera.SetProjection(1.0f, 4.0f / 3.0f);
    camera.SetFromEyeTarget(qvMathVec{0, 60, 1400, 1}, qvMathVec{100, 40, 1400, 1});

    sector->Update(camera);
    EXPECT_EQ(GetTileDebugLines().Batch(), nullptr) << "nothing is made while the tiles are not shown";
    GetTileDebugState().showTiles = true;
    area->Update(camera);
    EXPECT_EQ(GetTileDebugLines().Batch(), nullptr) << "only sectors draw the grid";
    sector->Update(camera);
    const qvRenderBatch* batch = GetTileDebugLines().Batch();
    ASSERT_NE(batch, nullptr);
    // One sector gives 16 * 16 + 8 * 8 + 4 * 4 = 336 squares, with sides of 48, 96 and 192.
    ASSERT_EQ(batch->SubBatchesUsed(), kTileDebugSectorSquares);

    // The ground at the centre (local x 384 on a slope of 0.1 from 10), then one unit per level.
    const float centre = 10.0f + 0.1f * 384.0f;
    const float x0 = 768.0f - origin.x;
    const float z0 = 1536.0f - origin.z;
    struct Case {
        int32_t sub;
        float x, z, size, y;
        uint32_t colour;
    };
    // Squares run row by row within a size: 17 is row 1, column 1, and 255 is the last small one
    // at 15 * 48 = 720. The middle size starts at 256 and ends at 7 * 96 = 672, the large one
    // starts at 320 and ends at 3 * 192 = 576.
    const Case cases[] = {
        {0, x0, z0, 48, centre + 1, 0xFFFF0000u},
        {17, x0 + 48, z0 + 48, 48, centre + 1, 0xFFFF0000u},
        {255, x0 + 720, z0 + 720, 48, centre + 1, 0xFFFF0000u},
        {256, x0, z0, 96, centre + 2, 0xFF00FF00u},
        {256 + 63, x0 + 672, z0 + 672, 96, centre + 2, 0xFF00FF00u},
        {320, x0, z0, 192, centre + 3, 0xFF0000FFu},
        {335, x0 + 576, z0 + 576, 192, centre + 3, 0xFF0000FFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sub);
        EXPECT_EQ(qvSysReadLE32(batch->StreamData(c.sub, 2)), c.colour);
        // Five points close the outline: the last repeats the first.
        const float corners[5][2] = {{c.x, c.z}, {c.x + c.size, c.z}, {c.x + c.size, c.z + c.size}, {c.x, c.z + c.size},
                                     {c.x, c.z}};
        for (int32_t v = 0; v < kTileDebugSquareVertices; ++v) {
            const qvMathVec p = GridVertex(*batch, c.sub, v);
            EXPECT_NEAR(p.x, corners[v][0], 1e-3) << v;
            EXPECT_NEAR(p.y, c.y, 1e-3) << v;
            EXPECT_NEAR(p.z, corners[v][1], 1e-3) << v;
        }
        // The vertices already hold their final place, so the transform must not move them; an
        // offset here would shift the grid twice.
        const qvMathMatrix* m = batch->Transform(c.sub);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->row[0].x, 1.0f);
        EXPECT_EQ(m->row[3].x, 0.0f);
        EXPECT_EQ(m->row[3].w, 1.0f);
    }

    // Each frame holds its own squares; a page's mark clears at the next draw; hiding the tiles leaves
    // the next frame empty.
    sector->Update(camera);
    EXPECT_EQ(batch->SubBatchesUsed(), 2 * kTileDebugSectorSquares) << "two sectors in one frame";
    // MarkClear does not empty the batch at once but makes the next draw start it afresh, so one
    // sector's squares are left and not three. BeginTileDebugFrame below empties it immediately.
    GetTileDebugLines().MarkClear();
    sector->Update(camera);
    EXPECT_EQ(batch->SubBatchesUsed(), kTileDebugSectorSquares);
    BeginTileDebugFrame();
    EXPECT_EQ(batch->SubBatchesUsed(), 0);
    GetTileDebugState().showTiles = false;
    sector->Update(camera);
    EXPECT_EQ(batch->SubBatchesUsed(), 0);
}

TEST_F(HeightmapTest, AFullTilesGridBatchTakesNoMoreSquares) {
    int32_t drawn = 0;
    // Rounded down, so this is the number of whole sectors that fit. The next draw adds just the
    // squares left over, and the one after it gets none; DrawSector returns how many it really
    // added.
    const int32_t sectors = kTileDebugSubBatches / kTileDebugSectorSquares;
    for (int32_t i = 0; i < sectors; ++i) {
        ASSERT_EQ(GetTileDebugLines().DrawSector(768.0f * static_cast<float>(i), 0.0f, 0.0f), kTileDebugSectorSquares);
        drawn += kTileDebugSectorSquares;
    }
    EXPECT_EQ(GetTileDebugLines().DrawSector(0.0f, 768.0f, 0.0f), kTileDebugSubBatches - drawn);
    EXPECT_EQ(GetTileDebugLines().DrawSector(0.0f, 1536.0f, 0.0f), 0);
    EXPECT_EQ(GetTileDebugLines().Batch()->SubBatchesUsed(), kTileDebugSubBatches);
}

// The one-heightmap filter counts the heightmaps of each frame from the first again.
TEST_F(HeightmapTest, OneHeightmapKeepsTheSameMapEveryFrame) {
    // Both maps have the same place and the same ground, so what the camera sees cannot tell them
    // apart and a difference must come from the filter.
    Heightmap* first = Installed(Sector(), 0, 0);
    Heightmap* second = Installed(Sector(), 0, 0);
    ASSERT_TRUE(first->IsInstalled());
    ASSERT_TRUE(second->IsInstalled());
    qvRenderCamera camera;
    camera.SetProjection(1.0f, 4.0f / 3.0f);
    camera.SetFromEyeTarget(qvMathVec{384, 60, 384, 1}, qvMathVec{768, 40, 384, 1});
    GetTileDebugState().oneHeightmap = true;
    // The index counts from 0 in the order of the Update calls, so 1 means the second map.
    GetTileDebugState().heightmapIndex = 1;
    auto anyShown = [](const Heightmap* map) {
        for (int i = 0; i < kTileCount; ++i) {
            if (map->TileGrid(0)[i] != kTileHidden) {
                return true;
            }
        }
        return false;
    };
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        // Starts the count again. Without it the second frame would go on with 2 and 3, and
        // neither map would match index 1.
        BeginTileDebugFrame();
        first->Update(camera);
        second->Update(camera);
        EXPECT_FALSE(anyShown(first));
        EXPECT_TRUE(anyShown(second));
    }
}

// 2 x 2 texels of one colour (A8R8G8B8 words).
TexturePixels Solid(uint32_t argb) { return TexturePixels{2, 2, std::vector<uint32_t>(4, argb)}; }

TEST_F(HeightmapTest, MaterialLayersGiveTheMaps) {
    struct Case {
        uint32_t layers;
        int32_t meshesAfter;
        bool light;
    };
    // With four layers the material keeps one mesh and has no light map; with five it keeps five
    // meshes and the light map counts.
    const Case cases[] = {{4, 1, false}, {5, 5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layers);
        HeightmapBankDesc desc = Sector();
        // The first image is the colour map, the second the light map and the fourth the info map.
        // The last has green 0xA0 = 160, enough for a surface, and blue 7 as its type.
        desc.layers = {Solid(0xFF204080u), Solid(0xFF808080u), Solid(0xFF000000u), Solid(0xFF11A007u)};
        if (c.layers == 5) {
            desc.layers.push_back(Solid(0xFF000000u));
        }
        desc.materialLayers = c.layers;
        Heightmap* map = Installed(desc, 0, 0);
        ASSERT_TRUE(map->IsInstalled());
        const qvRenderObject block = qvRenderModel::FromBank(map->material, map->material.GetEntryData(0)).GetObject(0);
        EXPECT_EQ(qvRenderObject::GetMeshCount(block), c.meshesAfter);
        const uint8_t* body = map->material.GetEntryData(0);
        EXPECT_EQ(body[21], 1);
        EXPECT_EQ(body[24], 2);
        EXPECT_EQ(body[25], 1);
        EXPECT_EQ(body[26], 6);
        EXPECT_EQ(map->sampler.materialKind, 1u);
        const qvMathVec at{100, 0, 100, 1};
        const qvMathVec colour = map->SampleColour(1, at);
        EXPECT_NEAR(colour.x, 0x20 / 255.0f, 1e-4);
        EXPECT_NEAR(colour.y, 0x40 / 255.0f, 1e-4);
        EXPECT_NEAR(colour.z, 0x80 / 255.0f, 1e-4);
        // Flag 2 asks for light as well. With a light map red becomes 32/255 * 128/255, about
        // 0.063; without one the flag changes nothing and red stays 32/255, about 0.125.
        const qvMathVec lit = map->SampleColour(1 | 2, at);
        EXPECT_NEAR(lit.x, c.light ? (0x20 / 255.0f) * (0x80 / 255.0f) : 0x20 / 255.0f, 1e-4);
        EXPECT_EQ(map->GetSurfaceType(100, 100), 7) << "blue of the info map where green is 160";
    }
}

// 8 x 8 texels in four solid 4 x 4 blocks; rows run along z from the map's south edge.
TexturePixels Quadrants(uint32_t southWest, uint32_t southEast, uint32_t northWest, uint32_t northEast) {
    TexturePixels p{8, 8, {}};
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            // Rows are pushed from the south upwards. DXT1 stores 4 x 4 blocks, so a solid
            // quadrant is exactly one block and no colours are mixed.
            p.argb.push_back(y < 4 ? (x < 4 ? southWest : southEast) : (x < 4 ? northWest : northEast));
        }
    }
    return p;
}

TEST_F(HeightmapTest, DXT1LayersAreReadTexelByTexel) {
    // Colours that 5-6-5 keeps exactly: red and blue multiples of 8, green of 4.
    const uint32_t colours[4] = {0xFF804020u, 0xFF08F8F0u, 0xFF000000u, 0xFFF8FCF8u};
    HeightmapBankDesc desc = Sector();
    desc.layerFormat = 23;
    const TexturePixels grey = Quadrants(0xFF808080u, 0xFF808080u, 0xFF808080u, 0xFF808080u);
    // The info map has green 160 in its western half and 128 in its eastern half, with blue 0x18 =
    // 24 throughout, so a surface of type 24 is expected in the west and none in the east.
    desc.layers = {Quadrants(colours[0], colours[1], colours[2], colours[3]), grey, grey,
                   Quadrants(0xFF00A018u, 0xFF008018u, 0xFF00A018u, 0xFF008018u)};
    desc.materialLayers = 4;
    Heightmap* map = Installed(desc, 768, 0);
    ASSERT_TRUE(map->IsInstalled());
    ASSERT_TRUE(map->sampler.colourMap.dxt1);
    struct Case {
        float x, z;
        uint32_t colour;
        int32_t surface;
    };
    const Case cases[] = {
        {768 + 192, 192, colours[0], 24},  {768 + 576, 192, colours[1], -1},
        {768 + 192, 576, colours[2], 24},  {768 + 576, 576, colours[3], -1},
        {768 + 768, 768, colours[3], -1},  // the far edge is inside
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.z);
        const qvMathVec colour = map->SampleColour(1, qvMathVec{c.x, 0, c.z, 1});
        // 0xF8 must come back as 248/255 and not as 1: the 5-6-5 fields are shifted up without
        // repeating their high bits. The tolerance is far smaller than one step of 1/255.
        EXPECT_NEAR(colour.x, ((c.colour >> 16) & 0xFF) / 255.0f, 1e-5);
        EXPECT_NEAR(colour.y, ((c.colour >> 8) & 0xFF) / 255.0f, 1e-5);
        EXPECT_NEAR(colour.z, (c.colour & 0xFF) / 255.0f, 1e-5);
        EXPECT_EQ(map->GetSurfaceType(c.x - 1.0f, c.z - 1.0f), c.surface) << "blue where green is 160, none at 128";
    }

    // A DXT1 map whose sides are no whole blocks is not read: the colour stays white.
    desc.layers = {Solid(0xFF804020u), Solid(0xFF808080u), Solid(0xFF000000u), Solid(0xFF00A018u)};
    Heightmap* narrow = Installed(desc, 0, 0);
    ASSERT_TRUE(narrow->IsInstalled());
    const qvMathVec white = narrow->SampleColour(1, qvMathVec{100, 0, 100, 1});
    EXPECT_EQ(white.x, 1.0f);
    EXPECT_EQ(white.z, 1.0f);
    EXPECT_EQ(narrow->GetSurfaceType(100, 100), -1);
}

TEST_F(HeightmapTest, TheThirdInstanceHasItsOwnCopyOfTheLayers) {
    HeightmapBankDesc desc = Sector();
    desc.layers = {Solid(0xFF204080u), Solid(0xFF808080u), Solid(0xFF000000u), Solid(0xFF11A007u),
                   Solid(0xFF000000u)};
    desc.materialLayers = 5;
    Heightmap* map = Installed(desc, 0, 0);
    ASSERT_TRUE(map->IsInstalled());
    ASSERT_NE(map->third, nullptr);
    ASSERT_TRUE(map->thirdModel.Valid());
    // The instance draws with the copied body in place of the bank's material, so different
    // settings can be written to the copy without touching the main instance.
    EXPECT_EQ(map->third->materialOverride, map->thirdModel.body);
    const uint8_t* own = map->thirdModel.body;
    EXPECT_EQ(own[23], 1);
    EXPECT_EQ(own[24], 5);
    EXPECT_EQ(own[25], 6);
    EXPECT_EQ(own[26], 1);
    const qvRenderModel main = qvRenderModel::FromBank(map->material, map->material.GetEntryData(0));
    EXPECT_EQ(main.body[24], 2) << "the main material keeps its own blending";
    const qvRenderObject from = main.GetObject(0);
    const qvRenderObject to = map->thirdModel.GetObject(0);
    ASSERT_EQ(qvRenderObject::GetMeshCount(to), qvRenderObject::GetMeshCount(from));
    // The copy duplicates the layer records but not the textures they refer to, so both bodies
    // lead to the same colour map.
    EXPECT_EQ(map->thirdModel.GetMeshLayer(0, 0), main.GetMeshLayer(0, 0)) << "the same colour map";
    EXPECT_NE(map->thirdModel.GetMeshLayer(0, 0), nullptr);

    // A layer of the main material changed after the install reaches the third one when copied.
    uint8_t* sampling = from.GetMesh(1) + kLayerSlots + kSlotSampling;
    // Flipping bits with a non-zero mask is sure to change the byte, whatever it held, so the two
    // layers must differ until the copy is made.
    sampling[0] ^= 0x5A;
    EXPECT_NE(std::memcmp(to.GetMesh(1), from.GetMesh(1), kLayerBodySize), 0);
    map->CopyMaterialToThird();
    for (int32_t i = 0; i < qvRenderObject::GetMeshCount(from); ++i) {
        EXPECT_EQ(std::memcmp(to.GetMesh(i), from.GetMesh(i), kLayerBodySize), 0) << i;
    }
    EXPECT_EQ(own[24], 5) << "only the layers are copied";

    map->Uninstall();
    EXPECT_FALSE(map->thirdModel.Valid());
    EXPECT_EQ(map->thirdMaterial, nullptr);
    // A call after Uninstall has to be harmless, because the third material is gone by then.
    map->CopyMaterialToThird();  // nothing to copy into

    HeightmapBankDesc world = Sector();
    world.placement = "WORLD HEIGHTMAP";
    Heightmap* level = Installed(world, 0, 0);
    ASSERT_TRUE(level->IsInstalled());
    EXPECT_EQ(level->third, nullptr);
    EXPECT_FALSE(level->thirdModel.Valid());
}

// The terrain tiles' pool as the shared render resources keep it: copies of a generated five-layer
// material, handed out and taken back; installed as the tiles' source while it lives.
class TilePoolFake : public TerrainTileModelSource {
public:
    // Builds one material and clones it for each copy, then puts itself in place as the source
    // that installs ask. The destructor takes it out again, so heightmaps must have given their
    // copies back before the pool goes.
    explicit TilePoolFake(int32_t copies) {
        const uint32_t buildSize = qvRenderMaterialGetSizeLayers(5) + 16;
        built.resize(buildSize);
        const qvRenderModel model = qvRenderMaterialBuildLayers(built.data(), buildSize, 0x30C13B48, 0x948A3573, 5);
        const uint32_t size = qvRenderModel::GetLayerCloneSize(model) + 16;
        // Acquire hands out addresses inside models and Release compares them, so the vectors are
        // filled here once and must not grow afterwards.
        memory.reserve(static_cast<size_t>(copies));
        models.reserve(static_cast<size_t>(copies));
        for (int32_t i = 0; i < copies; ++i) {
            memory.emplace_back(size);
            models.push_back(qvRenderModel::CloneLayers(memory.back().data(), size, model));
        }
        inUse.assign(static_cast<size_t>(copies), false);
        g_terrainTileModels = this;
    }
    ~TilePoolFake() override { g_terrainTileModels = nullptr; }
    // Gives the first free copy, or null when none is left; the caller then has to make its own.
    qvRenderModel* Acquire() override {
        for (size_t i = 0; i < models.size(); ++i) {
            if (!inUse[i]) {
                inUse[i] = true;
                return &models[i];
            }
        }
        return nullptr;
    }
    // Matches by address, so a model that is not from this pool changes neither the flags nor the
    // count.
    void Release(const qvRenderModel* model) override {
        for (size_t i = 0; i < models.size(); ++i) {
            if (&models[i] == model) {
                inUse[i] = false;
                ++released;
            }
        }
    }
    std::vector<uint8_t> built;
    std::vector<std::vector<uint8_t>> memory;
    std::vector<qvRenderModel> models;
    std::vector<bool> inUse;
    int32_t released = 0;
};

TEST_F(HeightmapTest, TheThirdInstanceTakesItsMaterialFromTheTerrainTilesPool) {
    // A single copy is enough to show both ways: the first map takes it and the second finds
    // nothing left.
    TilePoolFake pool(1);
    HeightmapBankDesc desc = Sector();
    desc.layers = {Solid(0xFF204080u), Solid(0xFF808080u), Solid(0xFF000000u), Solid(0xFF11A007u)};
    desc.materialLayers = 4;
    Heightmap* map = Installed(desc, 0, 0);
    ASSERT_TRUE(map->IsInstalled());
    ASSERT_NE(map->third, nullptr);
    ASSERT_TRUE(pool.inUse[0]) << "the pool's copy is taken";
    EXPECT_EQ(map->thirdModel.body, pool.models[0].body);
    EXPECT_EQ(map->third->materialOverride, pool.models[0].body);
    EXPECT_EQ(map->thirdMaterial, nullptr) << "no copy of its own";
    const uint8_t* own = map->thirdModel.body;
    EXPECT_EQ(own[23], 1);
    EXPECT_EQ(own[24], 5);
    EXPECT_EQ(own[25], 6);
    EXPECT_EQ(own[26], 1);
    const qvRenderModel main = qvRenderModel::FromBank(map->material, map->material.GetEntryData(0));
    const qvRenderObject from = main.GetObject(0);
    const qvRenderObject to = map->thirdModel.GetObject(0);
    // The pool's copy was built with five layers, while a four-layer material ends with one mesh.
    // The count has to be taken over too, or the copy would draw layers left from its own making.
    ASSERT_EQ(qvRenderObject::GetMeshCount(to), qvRenderObject::GetMeshCount(from)) << "the layer count is copied";
    for (int32_t i = 0; i < qvRenderObject::GetMeshCount(from); ++i) {
        EXPECT_EQ(std::memcmp(to.GetMesh(i), from.GetMesh(i), kLayerBodySize), 0) << "layer " << i;
    }

    // A second heightmap finds the pool empty: it makes a copy of its own.
    Heightmap* next = Installed(desc, 0, 0);
    ASSERT_TRUE(next->IsInstalled());
    EXPECT_NE(next->thirdMaterial, nullptr);
    EXPECT_EQ(next->pooledModel, nullptr);
    EXPECT_TRUE(next->thirdModel.Valid());

    // Uninstalled, the first gives its copy back; the next install takes it again.
    map->Uninstall();
    EXPECT_FALSE(pool.inUse[0]);
    EXPECT_EQ(pool.released, 1);
    EXPECT_EQ(map->pooledModel, nullptr);
    next->Uninstall();
    EXPECT_EQ(pool.released, 1) << "a copy of its own is not the pool's";
    Heightmap* again = Installed(desc, 0, 0);
    ASSERT_TRUE(again->IsInstalled());
    EXPECT_EQ(again->pooledModel, &pool.models[0]);
    // The pool is a local and goes before TearDown clears the maps, so the copy is given back here
    // while the pool still exists.
    again->Uninstall();
}

TEST(HeightmapBankWriterTest, RefusesWhatItCannotStore) {
    HeightmapBankDesc desc;
    ByteBuffer image;
    std::string error;
    // Tiles are numbered 0 to 255, so 256 is the first that does not exist.
    desc.holeTiles = {256};
    EXPECT_FALSE(HeightmapBankBuild(desc, image, &error));
    EXPECT_NE(error.find("hole"), std::string::npos);
    // A fresh description removes the previous mistake, so that a refusal can come from the new
    // one alone.
    desc = HeightmapBankDesc{};
    // Six images are one more than the five layers that the fullest material in these tests uses.
    desc.layers.resize(6, TexturePixels{1, 1, {0xFF000000u}});
    EXPECT_FALSE(HeightmapBankBuild(desc, image, &error));
    desc = HeightmapBankDesc{};
    // Two samples cannot fill the grid of 257 * 257 = 66049 heights, and the writer refuses them
    // instead of padding.
    desc.samples = {1.0f, 2.0f};
    EXPECT_FALSE(HeightmapBankBuild(desc, image, &error));
}

}  // namespace
