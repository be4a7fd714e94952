// The streamed world in the running game on OpenGL (offscreen driver): the real application starts on a
// generated level whose world level stands on terrain written by the heightmap bank writer. A test
// service points the world pass's camera along the ground; a few presented frames later the draw phase
// has put the world level's terrain into the world pass, and its tiles were culled with that camera:
// the one ahead of it drawn, those far behind it hidden.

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
#include "camera/GSCamera.h"
#include "world/CWorldPosTracker.h"
#include "world/GServiceWorld.h"
#include "world/StreamedTerrain.h"
#include "world/World.h"
#include "world/WorldLevel.h"

#include "PresentedFrame.h"
#include "RunningGameFixture.h"
#include "worldbankwriter/WorldBankWriter.h"

#ifndef MRV_SAMPLE_DATA_DIR
#error "MRV_SAMPLE_DATA_DIR names the sample data folder (set by tools/sampledata/SampleData.cmake)"
#endif

namespace {

constexpr int32_t kUpdatesAtMost = 600;
constexpr uint32_t kPresentedBeforeLook = 3;

// The world level's terrain, flat at 0: 16 tiles of 16 cells of 264 units a side. The sectors and areas
// of this level have no banks: their terrain would install on the worker thread, where the OpenGL
// device cannot make its buffers.
std::vector<WorldBankEntry> WorldTerrain(uint32_t kind, float, float) {
    if (kind != 4) {
        return {};
    }
    HeightmapBankDesc desc;
    desc.placement = "WORLD HEIGHTMAP";
    desc.cellSize = 264.0f;
    desc.cellsPerTile = 16;
    std::vector<HeightmapEntry> entries;
    std::string error;
    EXPECT_TRUE(HeightmapBankEntries(desc, "Terrain\\", entries, &error)) << error;
    std::vector<WorldBankEntry> out;
    for (HeightmapEntry& e : entries) {
        out.push_back({kHeightmapBankKind, e.type, e.name, std::move(e.data)});
    }
    return out;
}

// Over the island's ground, in its fifth tile of 4,224 units, looking east.
const qvMathVec kEye{19000.0f, 300.0f, 19000.0f, 1.0f};
const qvMathVec kTarget{23000.0f, 0.0f, 19000.0f, 1.0f};

class WorldCameraService : public GService {
public:
    const char* GetName() override { return "Test : World camera"; }

    // The camera service is held still: this service gives the renderer its camera, placed where the
    // world is drawn (world positions less the current origin).
    void Update(float, float) override {
        ++updates;
        SetCamerasFrozen(true);
        const qvMathVec o = CWorldPosTracker::GetOrigin();
        qvRenderCamera camera = *GetRenderService().Pass(kPassNear).camera;
        camera.SetFromEyeTarget(qvMathVec{kEye.x - o.x, kEye.y, kEye.z - o.z, 1.0f},
                                qvMathVec{kTarget.x - o.x, kTarget.y, kTarget.z - o.z, 1.0f});
        GetRenderService().SetCurrentCamera(camera);
        if (done || updates >= kUpdatesAtMost) {
            GameModeSetQuitRequested(true);
        }
    }

    // After the world's draw (this service comes last): what it put into the world pass this frame.
    void Draw() override {
        const World* world = GetWorldService().GetWorld();
        if (done || world == nullptr || !world->level->heightmap || !world->level->heightmap->IsInstalled()) {
            return;
        }
        if (!drawn.Reached(kPresentedBeforeLook)) {
            return;
        }
        done = true;
        const Heightmap* map = world->level->heightmap->GetTerrainMap();
        const qvRenderNodeList& frame = GetRenderService().Scene(kPassNear)->listSet->lists[kRenderListFrameInstances];
        levelPushed = map->main != nullptr && frame.Find(map->main) != nullptr;
        tiles.assign(map->tileGrids, map->tileGrids + kHeightmapTileGridBytes);
        tileStride = static_cast<int32_t>(map->grids[0].stride);
        tileSize = map->tileSize;
    }

    int32_t updates = 0;
    PresentedFramesSince drawn;
    bool done = false;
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

class RunningWorldDrawTest : public GeneratedWorldFixture {
protected:
    void SetUp() override {
        DrawPictures();
        MakeDataFolder("worlddraw");
        GeneratedLevelSpec spec;
        spec.dataRoot = DataRoot();
        spec.heightmapEntries = &WorldTerrain;
        // The running game keys names in the summed form: its data is written in that form.
        qvRender& library = qvRenderGetLibrary();
        const bool nameHash = library.config.nameHash;
        library.config.nameHash = true;
        std::string why;
        const bool written = WriteGeneratedLevel(spec, &why);
        library.config.nameHash = nameHash;
        ASSERT_TRUE(written) << why;
        EnterFolder(folder);
    }
};

TEST_F(RunningWorldDrawTest, TheWorldLevelIsPushedIntoTheWorldPassCulledByItsCamera) {
    WorldDrawingGame game;
    game.forcedModeId = GAME_MODE_AITRAINER;
    game.Run();
    ASSERT_FALSE(game.StartFailed());
    ASSERT_FALSE(game.DeviceUnusable());
    GetCameraService().Frozen = false;
    const WorldCameraService& seen = game.looking;
    ASSERT_TRUE(seen.done) << "the world level's terrain never installed";
    EXPECT_TRUE(seen.levelPushed) << "the world level's terrain is not in the world pass";
    // The culling ran with the world pass's camera: the tile ahead of it is drawn, tiles behind hidden.
    ASSERT_EQ(seen.tileStride, 18);
    ASSERT_FLOAT_EQ(seen.tileSize, 4224.0f);
    auto tile = [&](float x, float z) {
        const int32_t tx = static_cast<int32_t>(x / seen.tileSize);
        const int32_t tz = static_cast<int32_t>(z / seen.tileSize);
        return seen.tiles[static_cast<size_t>(tz + 1) * 18 + static_cast<size_t>(tx + 1)];
    };
    EXPECT_NE(tile(kEye.x + 3000.0f, kEye.z), 255) << "the tile ahead of the camera is culled";
    EXPECT_EQ(tile(kEye.x - 12000.0f, kEye.z), 255) << "a tile far behind the camera is drawn";
}

}  // namespace
