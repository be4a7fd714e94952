// The streamed world in the running game on OpenGL (offscreen driver): the real application starts on a
// generated level whose sectors, areas and world level stand on terrain written by the heightmap bank
// writer. A test service points the world pass's camera along the ground of the centre sector; once the
// sector is installed and a few frames are presented, the draw phase has put the terrain of the centre
// sector, of the current area and of the world level into the world pass, and the sector's tiles were
// culled with that camera: those in front of it drawn, those behind it hidden.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/GGameApplication.h"
#include "app/GSConfig.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "heightmapbank/HeightmapBankWriter.h"
#include "qvFile/qvFileDevice.h"
#include "qvMath/qvMathMatrix.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSys.h"
#include "render/GSRender.h"
#include "world/GServiceWorld.h"
#include "world/Sector.h"
#include "world/StreamedTerrain.h"
#include "world/World.h"
#include "world/Area.h"
#include "world/WorldLevel.h"
#include "worldbankwriter/WorldBankWriter.h"

#ifndef MRV_SAMPLE_DATA_DIR
#error "MRV_SAMPLE_DATA_DIR names the sample data folder (set by tools/sampledata/SampleData.cmake)"
#endif

namespace {

constexpr uint32_t kSectorGreen = 0xFF20C020;
constexpr uint32_t kAreaRed = 0xFFC02020;
constexpr uint32_t kWorldGrey = 0xFF808080;
constexpr int32_t kUpdatesAtMost = 600;
constexpr uint32_t kPresentedAfterInstall = 3;

// Sectors flat at 1 on tiles of 12 cells of 3 (576 units a side fit the sector arena), areas and the
// world flat at 0 on coarser grids.
std::vector<WorldBankEntry> ColouredTerrain(uint32_t kind, float, float) {
    HeightmapBankDesc desc;
    if (kind == 1) {
        desc.level = 1.0f;
        desc.cellsPerTile = 12;
        desc.colour = kSectorGreen;
    } else {
        desc.placement = kind == 2 ? "AREA HEIGHTMAP" : "WORLD HEIGHTMAP";
        desc.cellSize = kind == 2 ? 24.0f : 264.0f;
        desc.cellsPerTile = 4;
        desc.colour = kind == 2 ? kAreaRed : kWorldGrey;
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

// Stands over the middle of the centre sector's ground and looks east along it.
const qvMathVec kEye{300.0f, 40.0f, 300.0f, 1.0f};
const qvMathVec kTarget{700.0f, 1.0f, 300.0f, 1.0f};

class WorldCameraService : public GService {
public:
    const char* GetName() override { return "Test : World camera"; }

    void Update(float, float) override {
        ++updates;
        if (qvRenderCamera* camera = GetRenderService().Pass(kPassNear).camera) {
            camera->SetFromEyeTarget(kEye, kTarget);
        }
        if (done || updates >= kUpdatesAtMost) {
            GameModeSetQuitRequested(true);
        }
    }

    // After the world's draw (this service comes last): what it put into the world pass this frame.
    void Draw() override {
        const World* world = GetWorldService().GetWorld();
        const Sector* centre = world != nullptr && world->centre != nullptr ? world->centre->unit : nullptr;
        if (done || centre == nullptr || !centre->IsInstalled()) {
            return;
        }
        const uint32_t presented = qvRenderGetLibrary().framesPresented;
        if (installedAt == 0) {
            installedAt = presented + 1;
            return;
        }
        if (presented < installedAt + kPresentedAfterInstall) {
            return;
        }
        done = true;
        const qvRenderScene* near = GetRenderService().Scene(kPassNear);
        const qvRenderNodeList& frame = near->listSet->lists[kRenderListFrameInstances];
        auto pushed = [&frame](const WorldHeightmap* terrain) {
            Heightmap* map = terrain != nullptr ? const_cast<WorldHeightmap*>(terrain)->GetTerrainMap() : nullptr;
            return map != nullptr && map->main != nullptr && frame.Find(map->main) != nullptr;
        };
        sectorPushed = pushed(centre->heightmap.get());
        const Area* area = world->areaRing ? world->areaRing->current : nullptr;
        areaPushed = area != nullptr && area->IsInstalled() && pushed(area->heightmap.get());
        levelPushed = pushed(world->level->heightmap.get());
        const Heightmap* map = centre->heightmap->GetTerrainMap();
        tiles.assign(map->tileGrids, map->tileGrids + kHeightmapTileGridBytes);
        tileStride = static_cast<int32_t>(map->grids[0].stride);
        tileSize = map->tileSize;
    }

    int32_t updates = 0;
    uint32_t installedAt = 0;
    bool done = false;
    bool sectorPushed = false;
    bool areaPushed = false;
    bool levelPushed = false;
    std::vector<uint8_t> tiles;
    int32_t tileStride = 0;
    float tileSize = 0.0f;
};

class WorldDrawingGame : public GGameApplication {
public:
    WorldDrawingGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&looking); }
    WorldCameraService looking;
};

class RunningWorldDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = std::filesystem::current_path(error);
        const char* home = getenv("XDG_DATA_HOME");
        folder = std::filesystem::absolute(std::string(home && home[0] ? home : "testhome") + "/worlddraw");
        std::filesystem::remove_all(folder, error);
        std::filesystem::create_directories(folder / "Data");
        for (const auto& entry : std::filesystem::directory_iterator(MRV_SAMPLE_DATA_DIR)) {
            std::filesystem::create_directory_symlink(entry.path(), folder / "Data" / entry.path().filename(), error);
            if (error) {
                std::filesystem::create_symlink(entry.path(), folder / "Data" / entry.path().filename(), error);
            }
        }
        GeneratedLevelSpec spec;
        spec.dataRoot = (folder / "Data").string() + "/";
        spec.areas = {{0, 0}};
        spec.sectors = {{0, 0, 0, 0}, {0, 0, 1, 0}};
        spec.heightmapEntries = &ColouredTerrain;
        // The running game keys names in the summed form: its data is written in that form.
        qvRender& library = qvRenderGetLibrary();
        const bool nameHash = library.config.nameHash;
        library.config.nameHash = true;
        std::string why;
        const bool written = WriteGeneratedLevel(spec, &why);
        library.config.nameHash = nameHash;
        ASSERT_TRUE(written) << why;
        std::filesystem::current_path(folder, error);
        ASSERT_FALSE(error) << error.message();
        qvFileResetCurrentFolders();
        GetConfig().settings.playLogoVideos = false;
        GameModeSetQuitRequested(false);
        g_qvSys.active = true;
    }
    void TearDown() override {
        g_qvSys.active = false;
        GameModeSetQuitRequested(false);
        std::filesystem::current_path(previous, error);
        qvFileResetCurrentFolders();
        std::filesystem::remove_all(folder, error);
    }

    std::error_code error;
    std::filesystem::path previous;
    std::filesystem::path folder;
};

TEST_F(RunningWorldDrawTest, TheStreamedPiecesArePushedIntoTheWorldPassCulledByItsCamera) {
    WorldDrawingGame game;
    game.forcedModeId = GAME_MODE_AITRAINER;
    game.Run();
    ASSERT_FALSE(game.StartFailed());
    ASSERT_FALSE(game.DeviceUnusable());
    const WorldCameraService& seen = game.looking;
    ASSERT_TRUE(seen.done) << "the centre sector never installed";
    EXPECT_TRUE(seen.sectorPushed) << "the centre sector's terrain is not in the world pass";
    EXPECT_TRUE(seen.areaPushed) << "the current area's terrain is not in the world pass";
    EXPECT_TRUE(seen.levelPushed) << "the world level's terrain is not in the world pass";
    // The culling ran with the world pass's camera: tiles in front of it are drawn, those behind hidden.
    ASSERT_EQ(seen.tileStride, 18);
    auto tile = [&](float x, float z) {
        const int32_t tx = static_cast<int32_t>(x / seen.tileSize);
        const int32_t tz = static_cast<int32_t>(z / seen.tileSize);
        return seen.tiles[static_cast<size_t>(tz + 1) * 18 + static_cast<size_t>(tx + 1)];
    };
    EXPECT_NE(tile(450.0f, 300.0f), 255) << "a tile in front of the camera is culled";
    EXPECT_EQ(tile(20.0f, 300.0f), 255) << "a tile behind the camera is drawn";
}

}  // namespace
