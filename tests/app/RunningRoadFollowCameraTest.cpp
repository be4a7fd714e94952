// The road-follow camera in the running game: on the sample island, a service added after the game's
// makes the camera service's road-follow camera current at the first frame and lets it travel the
// island's roads for 2,000 frames. The world streams around it and the origin follows it. The world's
// debug menu is among the game's debug pages.

#include <gtest/gtest.h>

#include "app/GGameApplication.h"
#include "camera/CCameraRoadFollow.h"
#include "camera/GSCamera.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "qvDebug/qvDebug.h"
#include "world/CWorldPosTracker.h"
#include "world/GServiceWorld.h"
#include "world/StreamingDebugMenu.h"
#include "world/World.h"

#include "RunningGameFixture.h"

namespace {

// The run ends once the origin has shifted, the ring has moved and new sectors were asked for, or at this
// many frames: each frame draws the island on the software rasteriser.
constexpr int32_t kRoadFollowFrames = 2000;
constexpr float kRoadFollowTestSpeed = 900.0f;  // units a second: several origin shifts in the run

class RoadFollowingService : public GService {
public:
    const char* GetName() override { return "Test : Road follow"; }
    void Update(float, float) override {
        GSCamera& cameras = GetCameraService();
        if (frames == 0) {
            for (int32_t i = 0; i < cameras.CameraCount; ++i) {
                if (cameras.Cameras[i]->Type == kCameraRoadFollow) {
                    camera = dynamic_cast<CCameraRoadFollow*>(cameras.Cameras[i]);
                }
            }
            if (camera == nullptr) {
                GameModeSetQuitRequested(true);
                return;
            }
            const qvDebugRegistries& pages = qvDebugGetLibrary().registries;
            for (int32_t i = 0; i < pages.pageCount; ++i) {
                streamingMenuRegistered = streamingMenuRegistered || pages.pages[i] == &g_streamingDebugPage;
            }
            cameras.SetCamera(camera, 0, 1.0f);
            onRoad = !camera->RoadPos.IsEmpty();
            camera->Speed = kRoadFollowTestSpeed;
            lastOrigin = CWorldPosTracker::GetOrigin();
            if (const World* world = GetWorldService().GetWorld(); world && world->centre) {
                firstLoads = world->loadsRequested;
                firstSector = world->centre->sector;
                firstArea = world->centre->area;
            }
        }
        if (done) {
            return;  // the game is quitting
        }
        ++frames;
        const qvMathVec origin = CWorldPosTracker::GetOrigin();
        if (origin.x != lastOrigin.x || origin.z != lastOrigin.z) {
            ++originShifts;
            lastOrigin = origin;
        }
        if (const World* world = GetWorldService().GetWorld(); world && world->centre) {
            if (!(world->centre->sector == firstSector) || !(world->centre->area == firstArea)) {
                sectorMoved = true;
            }
            loads = world->loadsRequested;
        }
        stillCurrent = stillCurrent && cameras.GetCurrentCamera() == camera;
        const bool followed = originShifts > 0 && sectorMoved && loads > firstLoads;
        if (followed || frames >= kRoadFollowFrames) {
            done = true;
            GameModeSetQuitRequested(true);
        }
    }
    CCameraRoadFollow* camera = nullptr;
    int32_t frames = 0;
    bool done = false;
    bool onRoad = false;
    bool streamingMenuRegistered = false;
    bool stillCurrent = true;  // on every frame of the run
    qvMathVec lastOrigin{};
    int32_t originShifts = 0;
    int32_t firstLoads = 0;
    int32_t loads = 0;
    WorldCell firstSector;
    WorldCell firstArea;
    bool sectorMoved = false;
};

class RoadFollowingGame : public GGameApplication {
public:
    RoadFollowingGame() : GGameApplication(GApplicationDesc{}) {}
    bool InitGame() override { return GGameApplication::InitGame() && AddService(&following); }
    RoadFollowingService following;
};

using RunningRoadFollowCameraTest = SampleGameFixture;

TEST_F(RunningRoadFollowCameraTest, TheCameraTravelsTheIslandsRoadsAndTheWorldStreamsAroundIt) {
    RoadFollowingGame game;
    game.forcedModeId = GAME_MODE_AITRAINER;
    game.Run();
    ASSERT_FALSE(game.StartFailed());
    const RoadFollowingService& seen = game.following;
    ASSERT_NE(seen.camera, nullptr) << "the camera service builds its road-follow camera";
    EXPECT_TRUE(seen.onRoad) << "activated on the island's nearest road";
    EXPECT_TRUE(seen.streamingMenuRegistered) << "the world's debug menu is among the game's debug pages";
    EXPECT_GT(seen.frames, 0);
    EXPECT_TRUE(seen.stillCurrent);
    EXPECT_GT(seen.originShifts, 0) << "the origin follows the camera's point";
    EXPECT_TRUE(seen.sectorMoved) << "the sector ring follows the camera's point";
    EXPECT_GT(seen.loads, seen.firstLoads) << "new sectors were asked for";
}

}  // namespace
