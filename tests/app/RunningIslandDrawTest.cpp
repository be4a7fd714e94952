// The sample island in the running game on OpenGL (offscreen driver): the real application starts on
// the build's sample data. A test service feeds the streaming position over the land by the start and
// points the world pass's camera there; the island's sectors are loaded and installed by the worker
// thread, and a few presented frames after the centre sector is installed its terrain is in the world
// pass and on the presented picture, textured by its material, under the passes' clear colour.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "app/GGameApplication.h"
#include "camera/GSCamera.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "qvRender/qvRender.h"
#include "qvRender/qvRenderScene.h"
#include "qvRender/qvRenderSceneList.h"
#include "qvRender/qvRenderer.h"
#include "qvSys/qvSys.h"
#include "render/GSRender.h"
#include "scenaric/MngActor.h"
#include "world/Area.h"
#include "world/CWorldPosTracker.h"
#include "world/GServiceWorld.h"
#include "world/Heightmap.h"
#include "world/Sector.h"
#include "world/World.h"
#include "world/WorldHeightmap.h"

#include "MapOpeningGame.h"
#include "PresentedFrame.h"
#include "RunningGameFixture.h"

namespace {

constexpr int32_t kUpdatesAtMost = 900;
constexpr uint32_t kPresentedBeforeLook = 3;

// Above the start on the island's loop road, looking down onto the land to the north-east.
const qvMathVec kEye{8600.0f, 120.0f, 8005.0f, 1.0f};
const qvMathVec kTarget{8900.0f, 0.0f, 8300.0f, 1.0f};
const float kClearBlue[4] = {0.0f, 0.0f, 1.0f, 1.0f};

class IslandCameraService : public GService {
public:
    const char* GetName() override { return "Test : Island camera"; }

    void Update(float, float) override {
        // No game mode of the running game has a world manager yet to feed the player's car as the
        // streaming position: this service feeds the camera's place, as a manager following it would.
        if (updates == 0) {
            GetWorldService().SetStreamingPosition(kEye);
            GetRenderService().SetClearColour(kClearBlue);
        }
        ++updates;
        SetCamerasFrozen(true);
        const qvMathVec o = CWorldPosTracker::GetOrigin();
        qvRenderCamera camera = *GetRenderService().Pass(kPassNear).camera;
        camera.SetFromEyeTarget(qvMathVec{kEye.x - o.x, kEye.y, kEye.z - o.z, 1.0f},
                                qvMathVec{kTarget.x - o.x, kTarget.y, kTarget.z - o.z, 1.0f});
        GetRenderService().SetCurrentCamera(camera);
        if (done && frame.pixels.empty()) {
            frame.Read();
        }
        if (done || updates >= kUpdatesAtMost) {
            GameModeSetQuitRequested(true);
        }
    }

    // After the world's draw (this service comes last), once the current area is in too: the centre
    // sector's terrain in the world pass.
    void Draw() override {
        const World* world = GetWorldService().GetWorld();
        const Sector* sector = world && world->centre ? world->centre->unit : nullptr;
        if (world) {
            snprintf(lastSeen, sizeof lastSeen, "ring %d at (%.0f, %.0f) area (%d, %d) sector (%d, %d), centre %s state %d",
                     world->ringValid, world->position.x, world->position.z, world->cellArea.x, world->cellArea.z,
                     world->cellSector.x, world->cellSector.z, sector ? sector->name : "-",
                     sector ? sector->state.load() : -1);
        }
        const Area* area = world && world->areaRing ? world->areaRing->current : nullptr;
        if (done || sector == nullptr || !sector->IsInstalled() || !sector->heightmap || area == nullptr ||
            !area->IsInstalled()) {
            return;
        }
        if (!drawn.Reached(kPresentedBeforeLook)) {
            return;
        }
        done = true;
        const Heightmap* map = sector->heightmap->GetTerrainMap();
        const qvRenderNodeList& frame = GetRenderService().Scene(kPassNear)->listSet->lists[kRenderListFrameInstances];
        sectorPushed = map != nullptr && map->main != nullptr && frame.Find(map->main) != nullptr;
        // The area's road network: a block per sector holding road; each sector owns the game's actor manager.
        for (int32_t row = 0; row < kAreaSectorsPerSide; ++row) {
            for (int32_t column = 0; column < kAreaSectorsPerSide; ++column) {
                areaBlocks += area->Block(0, column, row) != nullptr ? 1 : 0;
            }
        }
        sectorActors = dynamic_cast<const MngActor*>(sector->content.actors.get()) != nullptr;
    }

    PresentedFrame frame;
    int32_t updates = 0;
    PresentedFramesSince drawn;
    bool done = false;
    bool sectorPushed = false;
    int32_t areaBlocks = 0;
    bool sectorActors = false;
    char lastSeen[256] = "no world";
};

class IslandDrawingGame : public GGameApplication {
public:
    IslandDrawingGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&looking); }
    IslandCameraService looking;
};

// Runs the island drawing game and checks its presented picture.
void ExpectTheIslandDrawn() {
    IslandDrawingGame game;
    game.forcedModeId = GAME_MODE_AITRAINER;
    game.Run();
    ASSERT_FALSE(game.StartFailed());
    ASSERT_FALSE(game.DeviceUnusable());
    GetCameraService().Frozen = false;
    const IslandCameraService& seen = game.looking;
    ASSERT_TRUE(seen.done) << "the centre sector or the current area never installed: " << seen.lastSeen;
    EXPECT_TRUE(seen.sectorPushed) << "the centre sector's terrain is not in the world pass";
    EXPECT_GE(seen.areaBlocks, 8) << "the land area's road blocks";
    EXPECT_TRUE(seen.sectorActors) << "the sector's actor manager";
    ASSERT_FALSE(seen.frame.pixels.empty()) << "the presented frame could not be read";
    // Looking down onto the land from above it: the land fills most of the picture, the passes' clear
    // colour the sky above it, and nothing is left black.
    int32_t clear = 0;
    int32_t black = 0;
    int32_t green = 0;  // the land of the terrain's colour layer
    int32_t white = 0;  // what the terrain's vertex colours alone give
    for (size_t i = 0; i < seen.frame.pixels.size(); i += 4) {
        const uint8_t* p = &seen.frame.pixels[i];
        clear += p[0] == 255 && p[1] == 0 && p[2] == 0 ? 1 : 0;
        black += p[0] == 0 && p[1] == 0 && p[2] == 0 ? 1 : 0;
        green += p[1] > p[2] + 20 && p[1] > p[0] + 20 ? 1 : 0;
        white += p[0] > 240 && p[1] > 240 && p[2] > 240 ? 1 : 0;
    }
    const int32_t total = seen.frame.width * seen.frame.height;
    const int32_t ground = total - clear - black;
    EXPECT_GT(clear, total / 20) << "the clear colour does not show above the land";
    EXPECT_GT(ground, total / 2) << "the island's terrain does not show";
    EXPECT_LT(black, total / 100) << black << " pixels of the presented frame are black";
    // The terrain draws with its own material: the colour layer's land, not the white vertex colours.
    EXPECT_GT(green, total / 3) << "the terrain's colour layer does not show";
    EXPECT_LT(white, total / 100) << white << " pixels are white";
}

using RunningIslandDrawTest = SamplePictureFixture;

TEST_F(RunningIslandDrawTest, TheIslandsSectorTerrainIsPushedIntoTheWorldPassAndShowsUnderTheClearColour) {
    ExpectTheIslandDrawn();
}

// The map camera's flight up to the whole-island view in one game leaves nothing behind that spoils the
// island's terrain in the next game of the process.
TEST_F(RunningIslandDrawTest, AGameAfterTheMapsIslandViewDrawsTheIslandAsTheFirstDid) {
    {
        MapOpeningGame map(kGpsViewIsland);
        map.forcedModeId = GAME_MODE_AITRAINER;
        map.Run();
        ASSERT_FALSE(map.StartFailed());
        ASSERT_TRUE(map.map.arrived) << "the map camera never reached the island view";
        EXPECT_EQ(map.map.view, kGpsViewIsland);
    }
    // What the test fixture does before each game: the map game's quit request and focus are its own.
    GameModeSetQuitRequested(false);
    g_qvSys.active = true;
    ExpectTheIslandDrawn();
}

}  // namespace
