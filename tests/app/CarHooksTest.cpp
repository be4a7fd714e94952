// The game connects the car services to the world and the cameras: the streaming position goes to the
// world service, the world manager's flags and the current camera decide what feeds it, the wheels
// read the world's ground colour, the vehicles' set-up reads the database's texts, and the map switch
// goes to the live HUD's movie.

#include <gtest/gtest.h>

#include "app/GServiceHooks.h"
#include "hud/Hud.h"
#include "camera/GSCamera.h"
#include "cars/CarHooks.h"
#include "physics/GServicePhysics.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "world/CWorldPosTracker.h"
#include "world/GServiceWorld.h"
#include "world/MngWorld.h"

namespace {

class GameCarHooks : public ::testing::Test {
protected:
    void SetUp() override {
        world.streamingPosition = nullptr;
        InstallCarHooks();
    }
    void TearDown() override {
        SetCarHooks(CarHooks{});
        qvPhysVehicle::SetCarTexts(nullptr);
        GetCameraService().SetCurrentCamera(nullptr);
        world.streamingPosition = nullptr;
        world.ownStreamingPosition = qvMathVec{};
        world.acceptPositions = 1;
        for (float& f : GetPhysicsService().broadPhaseShift) {
            f = 0.0f;
        }
        GetWorldPosTracker().trackedPosition = qvMathVec{};
    }
    GServiceWorld& world = GetWorldService();
};

TEST_F(GameCarHooks, TheCarServicesFeedTheWorldAsItsManagerAllows) {
    const CarHooks& hooks = GetCarHooks();
    ASSERT_NE(hooks.worldManagerFlags, nullptr);
    bool followCamera = true;
    bool cameraMayFeed = false;
    EXPECT_FALSE(hooks.worldManagerFlags(followCamera, cameraMayFeed)) << "no world manager: nothing is fed";
    {
        MngWorld manager;
        manager.flags[1] = 1;
        manager.flags[2] = 0;
        ASSERT_TRUE(hooks.worldManagerFlags(followCamera, cameraMayFeed));
        EXPECT_TRUE(followCamera);
        EXPECT_FALSE(cameraMayFeed);
    }
    EXPECT_FALSE(hooks.worldManagerFlags(followCamera, cameraMayFeed)) << "the manager went";

    qvMathVec position;
    EXPECT_FALSE(hooks.cameraPosition(position)) << "no current camera";
    CCameraBase camera;
    camera.Eye = qvMathVec{120.0f, 4.0f, -35.0f, 1.0f};
    GetCameraService().SetCurrentCamera(&camera);
    ASSERT_TRUE(hooks.cameraPosition(position));
    EXPECT_EQ(position.x, 120.0f);
    EXPECT_EQ(position.z, -35.0f);
    GetCameraService().SetCurrentCamera(nullptr);  // before the camera goes

    hooks.setStreamingPosition(position);
    ASSERT_EQ(world.streamingPosition, &world.ownStreamingPosition);
    EXPECT_EQ(world.ownStreamingPosition.x, 120.0f);
    EXPECT_EQ(world.ownStreamingPosition.z, -35.0f);
    world.acceptPositions = 0;
    hooks.setStreamingPosition(qvMathVec{1.0f, 0.0f, 1.0f, 1.0f});
    EXPECT_EQ(world.ownStreamingPosition.x, 120.0f) << "a frozen streaming position stays";
    GetCameraService().SetCurrentCamera(nullptr);  // the camera of this test goes with it
}

TEST_F(GameCarHooks, WheelsFindNoGroundWithoutAWorldAndTheSetUpReadsTheDatabase) {
    const CarHooks& hooks = GetCarHooks();
    ASSERT_NE(hooks.getGroundColour, nullptr);
    ASSERT_EQ(world.GetWorld(), nullptr);
    qvMathVec colour{0.25f, 0.25f, 0.25f, 1.0f};
    EXPECT_FALSE(hooks.getGroundColour(qvMathVec{0.0f, 0.0f, 0.0f, 1.0f}, 0x82, colour));
    EXPECT_EQ(colour.x, 0.25f) << "the colour is left as it was";
    EXPECT_NE(qvPhysVehicle::GetCarTexts(), nullptr);
}

// The running FREE RIDE shows the written value in the HUD's movie; here, what happens before that movie
// is there: nothing is written, so the car-state service writes the switch again at its next frame.
TEST_F(GameCarHooks, TheMapSwitchWaitsForTheLiveHudsMovie) {
    const CarHooks& hooks = GetCarHooks();
    ASSERT_NE(hooks.setHudVariable, nullptr);
    ASSERT_EQ(GetHud(), nullptr);
    EXPECT_FALSE(hooks.setHudVariable("/:IsMapAvailable", 1)) << "no HUD";
    Hud hud;
    ASSERT_EQ(GetHud(), &hud);
    ASSERT_EQ(hud.Movie(), nullptr);
    EXPECT_FALSE(hooks.setHudVariable("/:IsMapAvailable", 1)) << "a HUD without its movie";
}

}  // namespace
