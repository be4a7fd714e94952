// The cameras in the running game: the camera service loads the sample data's "Cameras.bin" at its
// Init, the physics service moves the camera with the world origin, and each frame the car-state
// update runs the camera's frame and hands its view to the renderer. A watcher of the shared AI-trainer
// run looks at them at the first frame.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "app/GGameApplication.h"
#include "modes/GMWorld.h"
#include "app/GSConfig.h"
#include "camera/CCameraGPS.h"
#include "camera/GSCamera.h"
#include "cars/CarHooks.h"
#include "cars/CarState.h"
#include "cars/GServiceCarDisplay.h"
#include "flash/GServiceFlash.h"
#include "frame/GService.h"
#include "frame/GameMode.h"
#include "frame/GameModeNames.h"
#include "frame/ModeFlags.h"
#include "physics/GServicePhysics.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvFile/qvFileDevice.h"
#include "qvSys/qvSys.h"
#include "qvSys/qvSysMutex.h"
#include "render/GSRender.h"
#include "world/WorldRenderScene.h"

#include "MapOpeningGame.h"
#include "RunningGameFixture.h"
#include "SharedGameRun.h"

namespace {

// Reads the state of the camera, physics, car, render and car display services once, in its first
// Update, and keeps the results in plain fields. The test checks these copies after the run,
// because the services no longer hold their running state by then. AfterRun adds the one value
// that has to be read after the run.
class CameraLookingService : public SharedRunWatcher {
public:
    const char* GetName() override { return "Test : Cameras"; }
    void Update(float, float) override {
        // Later updates leave at once, so the fields keep what the first one saw and the quit
        // request is made a single time.
        if (looked) {
            return;
        }
        looked = true;
        const GSCamera& camera = GetCameraService();
        builtIns = camera.CameraCount;
        sets = camera.SetCount;
        views = camera.ViewCount;
        records = camera.RecordCount;
        // Without a current camera the name stays empty, so the test fails on the comparison of
        // names instead of reading through a null pointer.
        current = camera.CurrentCamera ? camera.CurrentCamera->Name : "";
        shiftHooked = GetPhysicsService().cameraShiftHook != nullptr;
        frameHooked = GetCarHooks().updateCamera != nullptr;
        const CameraInputLink& in = camera.input;
        // The result is true only when all ten links are set; a single empty one turns it false,
        // without telling which.
        playerHooked = in.lookAction && in.changeView && in.lookBack && in.cameraHeldTime && in.setCameraHeldTime &&
                       in.mouse && in.keyHeld && in.padControl && in.showCameraIcon && in.setNoBlur;
        projectionHooked = camera.render.projection != nullptr;
        const qvRenderCamera& rendered = GetRenderService().GetCurrentCamera();
        // The views are compared byte by byte and the fov with ==, with no tolerance: the check
        // holds for an unchanged copy, not for a view computed again with rounding differences.
        renderedIsCameras = std::memcmp(&rendered.view, &camera.RenderCamera.view, sizeof rendered.view) == 0 &&
                            rendered.fov == camera.RenderCamera.fov;
        const GServiceCarDisplay& display = GetCarDisplayService();
        // The flags are read only behind the null check; without a current camera the result is
        // false.
        viewFlagsAreCameras = camera.CurrentCamera && display.viewFlags == camera.CurrentCamera->Flags;
        helmetMade = display.helmet != nullptr;
        helmetScene = GetHelmetRenderScene() == GetRenderService().Scene(kPassHelmet);
        GameModeSetQuitRequested(true);
    }
    void AfterRun() override { camerasAfterRun = GetCameraService().CameraCount; }
    bool looked = false;
    // Starts at -1 so that the expected 0 can only come from AfterRun having read the service; if
    // AfterRun were never called, the test would fail.
    int32_t camerasAfterRun = -1;
    int32_t builtIns = 0;
    int32_t sets = 0;
    int32_t views = 0;
    int32_t records = 0;
    std::string current;
    bool shiftHooked = false;
    bool frameHooked = false;
    bool playerHooked = false;
    bool projectionHooked = false;
    bool renderedIsCameras = false;
    bool viewFlagsAreCameras = false;
    bool helmetMade = false;
    bool helmetScene = false;
};

// Joins while the program's globals are initialised, so the watcher is part of the shared run
// before a test body calls Start. The number returned is the key with which the test gets its
// watcher back from Seen.
const int32_t kCameraLooking = SampleAiTrainerRun().Join<CameraLookingService>();

// The map button of FREE RIDE's movie, once the player's car is live: "goma" goes to the screen that
// owns the mode's movie, as the Flash service hands a movie's command, and opens the map over the ride.
bool OpenMapFromFreeRide() {
    {
        // The inner braces limit the lock to the look at the car and its vehicle; it is released
        // before the movie's command runs below.
        qvSysMutexLock hold(GetPhysicsService().lock);  // the physics thread installs the vehicle
        const CarState* car = GMWorld::PlayerCar();
        const qvPhysVehicle* v = car ? car->GetPhysVehicle() : nullptr;
        // No car, no vehicle and a vehicle that is not yet live all give the same answer, and no
        // command is sent.
        if (!v || !v->IsLive()) {
            return false;
        }
    }
    // The order of the tests matters: owner and desc must be known to be set before desc's key is
    // read here and the owner is called below.
    for (FlashMovie& slot : GetFlashService().slots) {
        if (slot.IsReady() && slot.owner && slot.desc && slot.desc->key == GAME_MODE_FREERIDE) {
            // The flag is read after the command has returned, so true means both that the owner
            // took the command and that the map is open. The first matching slot decides; later
            // slots are not tried.
            return slot.owner->OnCommand("goma", slot.Player()) && GetGameModeFlags().mapOpen;
        }
    }
    return false;
}

using RunningCameraTest = SampleGameFixture;

TEST_F(RunningCameraTest, TheCameraServiceRunsOnTheSampleCameraSets) {
    const SharedGameRun& run = SampleAiTrainerRun().Start();
    ASSERT_FALSE(run.StartFailed());
    const CameraLookingService& seen = run.Seen<CameraLookingService>(kCameraLooking);
    // Stops the test here if the snapshot was never taken, since every check below would then
    // compare mere default values.
    ASSERT_TRUE(seen.looked) << "the mode loop never ran";
    EXPECT_EQ(seen.builtIns, 12);
    EXPECT_EQ(seen.sets, 5) << "set 0 and the four sets of sample/cameras/Cameras.txt";
    EXPECT_EQ(seen.views, 5);
    EXPECT_EQ(seen.records, 15);
    EXPECT_EQ(seen.current, "FALLBACK CHASE") << "without a car, the first view comes from set 9998";
    EXPECT_TRUE(seen.shiftHooked);
    EXPECT_TRUE(seen.frameHooked);
    EXPECT_TRUE(seen.playerHooked) << "the player's actions, devices and the HUD's icon reach the cameras";
    EXPECT_TRUE(seen.projectionHooked);
    EXPECT_TRUE(seen.renderedIsCameras) << "the renderer's camera is the camera service's of this frame";
    EXPECT_TRUE(seen.viewFlagsAreCameras) << "the car display reads what the current view shows";
    EXPECT_TRUE(seen.helmetMade) << "the rider's helmet of the sample's common car bank";
    EXPECT_TRUE(seen.helmetScene) << "the helmet is drawn in the helmet pass";
    EXPECT_EQ(seen.camerasAfterRun, 0) << "the cameras go at Term";
}

// Runs a game of its own rather than the shared run, and leaves the opener as MapOpeningGame sets
// it. The view given to the constructor is the one expected at arrival.
TEST_F(RunningCameraTest, OpeningTheMapFliesTheMapCameraToItsView) {
    MapOpeningGame game(kGpsViewClose);
    game.forcedModeId = GAME_MODE_AITRAINER;
    game.Run();
    ASSERT_FALSE(game.StartFailed());
    const MapOpeningService& seen = game.map;
    ASSERT_TRUE(seen.opened) << "the service has its map camera";
    EXPECT_TRUE(seen.current);
    // The time, height and view below are looked at only once the camera has arrived.
    ASSERT_TRUE(seen.arrived);
    EXPECT_EQ(seen.view, kGpsViewClose);
    EXPECT_LE(seen.arrivedAfter, 1.5f) << "seconds of the camera's steps (the physics time, behind the frames' under load)";
    EXPECT_GT(seen.renderedHeight, 500.0f) << "the frame looks down from the close view's height";
}

TEST_F(RunningCameraTest, OpeningTheMapFromFreeRideFliesToTheIslandViewFromAbove) {
    MapOpeningGame game(kGpsViewIsland);
    // The opener and the forced mode must both be set before Run. The opener searches for the
    // movie under the same mode key that is forced on the next line, so changing one without the
    // other leaves it with no slot to find.
    game.map.opener = &OpenMapFromFreeRide;
    game.forcedModeId = GAME_MODE_FREERIDE;
    game.Run();
    ASSERT_FALSE(game.StartFailed());
    const MapOpeningService& seen = game.map;
    ASSERT_TRUE(seen.opened) << "the free ride's map button did not open the map";
    EXPECT_TRUE(seen.current) << "the map camera took the view";
    ASSERT_TRUE(seen.arrived);
    EXPECT_EQ(seen.view, kGpsViewIsland) << "the free ride's map opens on the island view";
    EXPECT_LE(seen.arrivedAfter, 1.5f) << "seconds of the camera's steps";
    EXPECT_GT(seen.renderedHeight, 10000.0f) << "the frame is taken from high above the island";
    EXPECT_GT(seen.renderedDown, 0.7f) << "and looks down on it";
}

}  // namespace
