// The streamed world on OpenGL under the offscreen driver: a generated level whose sectors stand on
// green terrain written by the heightmap bank writer is streamed by the world on its terrain, drawn into
// a camera scene given to the world as its render scene; the ground of the centre sector shows where
// the camera looks at it, the clear colour above the horizon, and nothing once the sector is unloaded;
// the same when the sectors are installed by the application's worker thread.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../qvRender/SceneFixture.h"
#include "GLRenderLibrary.h"
#include "WorldTestSupport.h"
#include "qvRender/qvRenderLifecycle.h"
#include "qvRender/qvRenderPatchGrid.h"
#include "qvRender/qvRenderTextureCache.h"
#include "resimagebuilder/TextureImageWriter.h"
#include "window/Window.h"
#include "worldbankwriter/SpotBankWriter.h"
#include "worldbankwriter/SpotTableWriter.h"
#include "world/Area.h"
#include "world/Heightmap.h"
#include "world/CSpot.h"
#include "world/Sector.h"
#include "world/Spot.h"
#include "world/StreamedTerrain.h"
#include "world/WorldRenderScene.h"

namespace {

constexpr int32_t kWidth = 160;
constexpr int32_t kHeight = 120;
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kBlue = 0xFF0000FF;

// Sectors flat at 1 in green, areas flat at 0 in red, the world level flat at 0 in blue.
std::vector<WorldBankEntry> GreenSectors(uint32_t kind, float, float) {
    HeightmapBankDesc desc;
    if (kind == 1) {
        desc.level = 1.0f;
        desc.cellsPerTile = 8;  // 384 units a side
        desc.colour = kGreen;
    } else {
        desc.placement = kind == 2 ? "AREA HEIGHTMAP" : "WORLD HEIGHTMAP";
        desc.cellSize = kind == 2 ? 24.0f : 264.0f;
        desc.cellsPerTile = 4;
        desc.colour = kind == 2 ? kRed : kBlue;
    }
    std::vector<HeightmapEntry> entries;
    std::string error;
    EXPECT_TRUE(HeightmapBankEntries(desc, "Terrain\\", entries, &error)) << error;
    std::vector<WorldBankEntry> out;
    for (HeightmapEntry& e : entries) {
        out.push_back({kHeightmapBankKind, e.type, e.name, std::move(e.data)});
    }
    return out;
}

// Sectors of the full 768 units as the island's (16 x 16 tiles of 16 cells, a ground mesh keeping every
// fourth sample), white vertices under a green texture, with a wall 50 high across the sector on sample
// columns 129 to 131 (x 387 to 393), between two vertices of the ground mesh.
std::vector<WorldBankEntry> WalledSectors(uint32_t kind, float x, float z) {
    if (kind != 1) {
        return GreenSectors(kind, x, z);
    }
    HeightmapBankDesc desc;
    desc.groundStep = 4;
    desc.samples.assign(257u * 257u, 1.0f);
    for (uint32_t row = 0; row < 257; ++row) {
        for (uint32_t col = 129; col <= 131; ++col) {
            desc.samples[row * 257 + col] = 51.0f;
        }
    }
    desc.layers = {TexturePixels{4, 4, std::vector<uint32_t>(16, kGreen)}};
    std::vector<HeightmapEntry> entries;
    std::string error;
    EXPECT_TRUE(HeightmapBankEntries(desc, "Terrain\\", entries, &error)) << error;
    std::vector<WorldBankEntry> out;
    for (HeightmapEntry& e : entries) {
        out.push_back({kHeightmapBankKind, e.type, e.name, std::move(e.data)});
    }
    return out;
}

class WorldDrawGLTest : public WorldStreamingTest {
protected:
    void SetUp() override {
        WorldStreamingTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(gl.Start(kWidth, kHeight, 128));
        SetWorldHeightmapFactory(&MakeStreamedTerrain);
        camera.SetProjection(kRenderCameraFov, static_cast<float>(kWidth) / kHeight);
        viewport.clearFlags = 0x3;
        viewport.colour[3] = 255;
        ASSERT_TRUE(scene.Setup(&camera, &viewport, nullptr, 0, "World", 0, true, nullptr));
    }
    void TearDown() override {
        SetWorldRenderScene(nullptr);
        world.reset();
        app.reset();
        scene.Destroy();
        gl.Stop();
        WorldStreamingTest::TearDown();
    }

    // One frame of the game's order: the world's update (culling with the scene's camera), its draw,
    // the renderer's frame; then the presented picture.
    std::vector<uint8_t> Frame() {
        world->Update(streamingAt, 0.02f, 0.0f);
        world->Draw();
        EXPECT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
        std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
        EXPECT_TRUE(qvRenderGetRenderer().ReadFrontBuffer(kWidth, kHeight, pixels.data()));
        return pixels;
    }
    uint32_t Probe(const std::vector<uint8_t>& pixels, float x, float y, float z) {
        int32_t px = 0;
        int32_t py = 0;
        if (!ProjectToPixel(camera, Local(x, y, z), kWidth, kHeight, &px, &py) || px < 0 || py < 0 ||
            px >= kWidth || py >= kHeight) {
            ADD_FAILURE() << x << ", " << y << ", " << z << " is not in the picture";
            return 0;
        }
        uint32_t value = 0;
        std::memcpy(&value, pixels.data() + (static_cast<size_t>(py) * kWidth + px) * 4, 4);
        return value;
    }

    qvMathVec Local(float x, float y, float z) const { return qvMathVec{x - origin.x, y, z - origin.z, 1.0f}; }

    // The level of two green sectors streamed around the streaming position, installed on this thread or,
    // with an application, by its worker thread; then the camera over the centre sector, looking east.
    void StreamGreenLevel(bool worker, std::vector<WorldBankEntry> (*terrain)(uint32_t, float, float) = &GreenSectors) {
        GeneratedLevelSpec spec;
        spec.areas = {{0, 0}};
        spec.sectors = {{0, 0, 0, 0}, {0, 0, 1, 0}};
        spec.placementsPerSector = 0;
        spec.heightmapEntries = terrain;
        ASSERT_NO_FATAL_FAILURE(WriteLevel(spec));
        if (worker) {
            app = std::make_unique<WorldJobApplication>();
        }
        world = std::make_unique<World>(9, 11, 8, 8);
        world->SetStreamingEnabled(true);
        ASSERT_TRUE(world->Refresh(streamingAt));  // the banks
        ASSERT_TRUE(world->Refresh(streamingAt));  // the rings
        if (worker) {
            Settle();
        } else {
            files.WaitPendingLoads();
        }
        ASSERT_NE(world->centre, nullptr);
        ASSERT_TRUE(world->centre->unit->IsInstalled());
        SetWorldRenderScene(&scene);
        // This scene has no depth test: the coarser levels, which lie under the sector, are switched off.
        world->areaRing->draw = 0;
        world->drawWorldLevel = 0;
        // Over the centre sector's ground (384 units a side), looking east along it; the camera and the
        // pictures' points are where the world is drawn: world positions less the current origin.
        origin = CWorldPosTracker::GetOrigin();
        camera.SetFromEyeTarget(Local(100.0f, 30.0f, 200.0f), Local(350.0f, 1.0f, 200.0f));
    }
    void ExpectGreenGround(const std::vector<uint8_t>& pixels) {
        for (float x : {220.0f, 280.0f, 340.0f}) {
            for (float z : {180.0f, 200.0f, 220.0f}) {
                EXPECT_EQ(Probe(pixels, x, 1.0f, z), kGreen) << "ground at " << x << ", " << z;
            }
        }
        EXPECT_EQ(Probe(pixels, 340.0f, 45.0f, 200.0f), kBlack) << "high above the ground";
    }

    GLRenderLibrary gl;
    qvMathVec origin{};
    qvRenderCamera camera;
    qvRenderViewportClear viewport;
    qvRenderScene scene;
    qvMathVec streamingAt{200.0f, 0.0f, 200.0f, 1.0f};
};

TEST_F(WorldDrawGLTest, TheCentreSectorsGroundShowsWhereTheCameraLooks) {
    // No application: the pieces install on this thread, the one the device's resources are made on.
    ASSERT_NO_FATAL_FAILURE(StreamGreenLevel(false));
    std::vector<uint8_t> pixels = Frame();
    ExpectGreenGround(pixels);

    // Without the world's scene the world draws nothing; once unloaded neither.
    SetWorldRenderScene(nullptr);
    pixels = Frame();
    EXPECT_EQ(Probe(pixels, 250.0f, 1.0f, 200.0f), kBlack) << "drawn without a scene";
    SetWorldRenderScene(&scene);
    world->Stop();
    pixels = Frame();
    EXPECT_EQ(Probe(pixels, 250.0f, 1.0f, 200.0f), kBlack) << "drawn after the ring was unloaded";
}

TEST_F(WorldDrawGLTest, SectorsInstalledByTheWorkerThreadShow) {
    // The sectors' device buffers are made on the worker thread, which has no context; the device makes
    // them at the first frame's calls.
    ASSERT_NO_FATAL_FAILURE(StreamGreenLevel(true));
    ExpectGreenGround(Frame());
    // Unloaded on this thread, while the worker idles: gone from the picture.
    world->Stop();
    EXPECT_EQ(Probe(Frame(), 250.0f, 1.0f, 200.0f), kBlack) << "drawn after the ring was unloaded";
}

TEST_F(WorldDrawGLTest, TilesCulledFromTheViewAreNotDrawn) {
    ASSERT_NO_FATAL_FAILURE(StreamGreenLevel(false));
    ExpectGreenGround(Frame());
    // The frame's culling done, the tile under one probe is marked culled before the draw: the ground
    // is drawn tile by tile, so that tile leaves the clear colour while its neighbours show.
    world->Update(streamingAt, 0.02f, 0.0f);
    Heightmap* map = world->centre->unit->heightmap->GetTerrainMap();
    ASSERT_NE(map, nullptr);
    const qvMathVec corner = map->main->matrix.row[3];
    const qvRenderHeightGrid& grid = map->grids[0];
    const float tileSize = static_cast<float>(qvSysReadLE32(grid.body + kHeightMapCellsPerTile)) *
                           qvSysReadLEFloat(grid.body + kHeightMapCellSize);
    const qvMathVec culled = Local(280.0f, 1.0f, 200.0f);
    const int32_t tileX = static_cast<int32_t>((culled.x - corner.x) / tileSize);
    const int32_t tileZ = static_cast<int32_t>((culled.z - corner.z) / tileSize);
    ASSERT_NE(grid.TileByte(tileX, tileZ), kRenderPatchHidden) << "the tile is in view";
    grid.tileBytes[static_cast<size_t>(tileZ + 1) * grid.stride + static_cast<size_t>(tileX + 1)] = kRenderPatchHidden;
    world->Draw();
    EXPECT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    ASSERT_TRUE(qvRenderGetRenderer().ReadFrontBuffer(kWidth, kHeight, pixels.data()));
    const float tileCentreX = corner.x + (static_cast<float>(tileX) + 0.5f) * tileSize + origin.x;
    const float tileCentreZ = corner.z + (static_cast<float>(tileZ) + 0.5f) * tileSize + origin.z;
    EXPECT_EQ(Probe(pixels, tileCentreX, 1.0f, tileCentreZ), kBlack) << "the culled tile is drawn";
    EXPECT_EQ(Probe(pixels, tileCentreX - 2.0f * tileSize, 1.0f, tileCentreZ), kGreen) << "its neighbour";
    EXPECT_EQ(Probe(pixels, tileCentreX + 2.0f * tileSize, 1.0f, tileCentreZ), kGreen) << "its neighbour";
}

// A sector's terrain of the patch grid's shape is drawn from its samples: the wall the ground mesh steps
// over shows, at the tiles' levels; a tile the culling hid leaves the clear colour.
TEST_F(WorldDrawGLTest, AFullSectorsTerrainIsDrawnFromItsSamplesPatchByPatch) {
    // The renderer as the game starts it: its materials and the patch grid.
    scene.Destroy();
    gl.Stop();
    ASSERT_NO_FATAL_FAILURE(gl.Start(kWidth, kHeight, 128, true));
    ASSERT_TRUE(scene.Setup(&camera, &viewport, nullptr, 0, "World", 0, true, nullptr));
    ASSERT_NO_FATAL_FAILURE(StreamGreenLevel(false, &WalledSectors));
    Heightmap* map = world->centre->unit->heightmap->GetTerrainMap();
    ASSERT_NE(map, nullptr);
    ASSERT_TRUE(map->grids[0].FitsPatchGrid());
    ASSERT_EQ(map->grids[0].heights, &map->heightStream);
    std::vector<uint8_t> pixels = Frame();
    EXPECT_EQ(Probe(pixels, 250.0f, 1.0f, 200.0f), kGreen) << "the ground before the wall";
    EXPECT_EQ(Probe(pixels, 390.0f, 30.0f, 200.0f), kGreen) << "the wall, which only the samples hold";
    EXPECT_EQ(Probe(pixels, 390.0f, 80.0f, 200.0f), kBlack) << "above the wall";
    EXPECT_EQ(map->heightStream.installed, 1) << "the samples went to the device at the first draw";
    const uint8_t* levels = map->TileGrid(0);
    const int32_t wallTile = (4 + 1) * 18 + 8 + 1;  // x 384 to 432, z 192 to 240
    EXPECT_LT(levels[wallTile], 4) << "the wall's tile is drawn finer than a flat one";

    // The wall's tile hidden: the clear colour through where the wall stood.
    world->Update(streamingAt, 0.02f, 0.0f);
    map->grids[0].tileBytes[wallTile] = kRenderPatchHidden;
    world->Draw();
    EXPECT_EQ(qvRender::DrawFrame(true), QV_RENDER_READY);
    ASSERT_TRUE(qvRenderGetRenderer().ReadFrontBuffer(kWidth, kHeight, pixels.data()));
    EXPECT_EQ(Probe(pixels, 390.0f, 30.0f, 210.0f), kBlack) << "the hidden tile's wall is drawn";

    world->centre->unit->heightmap->Uninstall();
    EXPECT_EQ(map->heightStream.installed, 0) << "the device's copy goes with the terrain";
}

TEST_F(WorldDrawGLTest, ASpotsLogoShowsAtItsSectorsOrigin) {
    ASSERT_NO_FATAL_FAILURE(StreamGreenLevel(false));
    // One spot in the centre sector, its bank with one logo: a white board at the sector's origin.
    SpotSpec spot;
    spot.name = "LOGO";
    spot.bankName = "LOGO";
    spot.type = 1;
    spot.x = 100.0f;
    spot.z = 200.0f;
    SpotDataSpec record;
    record.name = "LOGO";
    ByteBuffer table;
    ByteBuffer data;
    ByteBuffer bank;
    ASSERT_TRUE(BuildSpotTable({spot}, table));
    ASSERT_TRUE(BuildSpotData({record}, data));
    SpotBankSpec spec;
    spec.logos = 1;
    ASSERT_TRUE(BuildSpotContentBank(spec, bank));
    Write(DataRoot() + "Level/Level_0/Spots/LOGO.bnk", bank);
    ASSERT_TRUE(CSpotTable::Install(table.data(), static_cast<uint32_t>(table.size())));
    ASSERT_TRUE(CSpotSet::Install(data.data(), static_cast<uint32_t>(data.size()), world->centre->unit));
    world->spots->Init();
    world->spots->enabled = 1;
    world->spots->Update(streamingAt);
    files.WaitPendingLoads();
    Spot& slot = *world->spots->slots[0];
    ASSERT_TRUE(slot.IsOpen());
    slot.Install();  // no application: installed on this thread, as the worker would
    ASSERT_EQ(slot.logoCount, 1);
    const qvMathVec sector = world->centre->unit->sectorOrigin;
    camera.SetFromEyeTarget(Local(sector.x, 1.6f, sector.z + 12.0f), Local(sector.x, 1.6f, sector.z));
    const std::vector<uint8_t> pixels = Frame();
    const uint32_t board = Probe(pixels, sector.x, 1.7f, sector.z);
    EXPECT_NE(board, kBlack) << "the logo is drawn";
    EXPECT_NE(board, kGreen) << "the logo stands in front of the ground";
    world->spots->UnloadAll();
    CSpotTable::Clear();
    EXPECT_EQ(Probe(Frame(), sector.x, 1.7f, sector.z), kBlack) << "drawn after its spot was unloaded";
}

}  // namespace
