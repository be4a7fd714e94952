// The showcase orbit camera: distance limits, zoom speed decay, the pitch and pan bounds, the orbit
// placement and the eye kept out of the ground and the roofs.

#include <cmath>

#include "camera/CCameraShowCase.h"
#include "camera/CameraTestSupport.h"

namespace {

// One set of controls shared by the tests and the hook installed in SetUp. The hook captures
// nothing, so it needs state it can reach by a plain call.
ShowCaseControls& Controls() {
    static ShowCaseControls controls;
    return controls;
}

}  // namespace

class CameraShowCaseTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        // The controls outlive a single test, so buttons or axes left held by an earlier one must
        // be cleared here.
        Controls() = ShowCaseControls{};
        Controls().mouseScheme = true;
        // The hook copies the controls at each call, so a test can change them between two updates
        // and the next update sees the change.
        g_showCaseControls = [](ShowCaseControls& out) {
            out = Controls();
            return true;
        };
    }
    void TearDown() override {
        // The hook is global and would otherwise stay installed for tests outside this fixture.
        g_showCaseControls = nullptr;
        CameraTest::TearDown();
    }
};

TEST_F(CameraShowCaseTest, DistanceLimitsAndClamps) {
    CCameraShowCase camera;
    camera.SetDistance(0.1f);
    EXPECT_FLOAT_EQ(camera.Distance, 0.18f);
    camera.SetDistance(9000.0f);
    EXPECT_FLOAT_EQ(camera.Distance, 5000.0f);
    // The second limit, 10, is cut to the first, 5, which leaves a single allowed distance.
    // SetDistance(1) is then raised to 5.
    camera.SetDistanceLimits(5.0f, 10.0f);
    EXPECT_FLOAT_EQ(camera.MaxDistance, 5.0f);
    EXPECT_FLOAT_EQ(camera.MinDistance, 5.0f);
    camera.SetDistance(1.0f);
    EXPECT_FLOAT_EQ(camera.Distance, 5.0f);
}

TEST_F(CameraShowCaseTest, ZoomSpeedHalvesEachSecondAndStops) {
    CCameraShowCase camera;
    camera.Activate();
    camera.ZoomSpeed = 1.0f;
    // The step is small so that the decay applied frame by frame stays close to the exact
    // exponential; 1000 steps make one second.
    const float dt = 0.001f;
    for (int i = 0; i < 1000; ++i) {
        camera.Update(false, dt, 0);
    }
    // About 0.607 of the speed is left after one second.
    EXPECT_NEAR(camera.ZoomSpeed, std::exp(-0.5f), 0.01f);  // da/dt = -0.5 a
    float before = camera.Distance;
    EXPECT_LT(before, 5.0f) << "a positive speed zooms in";
    // A speed this small must be set to exactly zero within one update, or the camera would creep
    // on without end.
    camera.ZoomSpeed = 0.00009f;
    camera.Update(false, dt, 0);
    EXPECT_EQ(camera.ZoomSpeed, 0.0f);
    // The distance is taken again because the update that stopped the zoom may still have moved
    // the camera.
    before = camera.Distance;
    camera.Update(false, dt, 0);
    EXPECT_EQ(camera.Distance, before);

    Controls().zoomOut = true;
    // Thirty seconds of zooming out, so that the upper distance limit is put to the test.
    for (int i = 0; i < 3000; ++i) {
        camera.Update(false, 0.01f, 0);
    }
    EXPECT_LE(camera.Distance, camera.MaxDistance);
    EXPECT_GT(camera.Distance, before);
}

TEST_F(CameraShowCaseTest, PitchStaysWithinItsLimitsUnderInput) {
    struct Case {
        uint32_t flags;
        float axis;
        float bound;
    };
    // A negative axis raises the pitch, up to 0.1 or, with the high pitch flag, up to 1.0. A
    // positive axis lowers it, down to -1.0.
    const Case cases[] = {{0, -1.0f, 0.1f}, {0, 1.0f, -1.0f}, {kShowCaseHighPitch, -1.0f, 1.0f}};
    for (const Case& c : cases) {
        CCameraShowCase camera;
        camera.CollisionFlags = c.flags;
        camera.Activate();
        Controls().modeButtons[0] = true;
        Controls().pitchAxis = c.axis;
        float extreme = camera.Pitch;
        for (int i = 0; i < 100; ++i) {
            camera.Update(false, 0.02f, 0);
            // The extreme is followed over all frames, so a single frame beyond the limit is
            // caught even if the pitch returns later.
            extreme = c.axis < 0.0f ? std::max(extreme, camera.Pitch) : std::min(extreme, camera.Pitch);
        }
        if (c.axis < 0.0f) {
            EXPECT_LE(extreme, c.bound) << c.flags;
            // The pitch must also come near its limit, or a camera that ignored the input would
            // pass. For the limit 0.1 the extreme has to lie above -0.21.
            EXPECT_GT(extreme, c.bound - 0.31f) << c.flags;
        } else {
            EXPECT_GE(extreme, c.bound);
            EXPECT_LT(extreme, c.bound + 0.31f);
        }
    }
}

TEST_F(CameraShowCaseTest, PanHeldAtFullStaysWithinItsBound) {
    for (float distance : {5.0f, 2500.0f}) {
        CCameraShowCase camera;
        camera.Distance = distance;
        camera.PanInputOn = true;
        camera.Activate();
        Controls().modeButtons[2] = true;
        Controls().yawAxis = 1.0f;
        Controls().pitchAxis = -1.0f;
        for (int i = 0; i < 200; ++i) {
            camera.Update(false, 0.05f, 0);
        }
        EXPECT_EQ(camera.InputMode, kShowCaseModePan);
        // The bound grows with the distance: 2.006 at distance 5 and 5.0 at distance 2500.
        const float bound = distance / 5000.0f * 6.0f + 2.0f;
        float largest = 0.0f;
        for (int k = 0; k < 3; ++k) {
            EXPECT_LE(std::fabs(camera.PanOffset[k]), bound + 1e-5f) << distance;
            largest = std::max(largest, std::fabs(camera.PanOffset[k]));
        }
        EXPECT_NEAR(largest, bound, 1e-4f) << "the pan reached its bound";
    }
}

TEST_F(CameraShowCaseTest, InputModeFollowsTheFirstHeldButton) {
    struct Case {
        bool mouse;
        bool buttons[3];
        int32_t before;
        int32_t mode;
    };
    // In the mouse scheme button 2 gives pan and button 1 gives roll even while button 0 is held;
    // button 0 alone gives rotate. In the other scheme a held button keeps the mode already set,
    // and with none held the mode falls back to none.
    const Case cases[] = {
        {true, {true, false, true}, 3, kShowCaseModePan},   {true, {true, true, false}, 3, kShowCaseModeRoll},
        {true, {true, false, false}, 3, kShowCaseModeRotate}, {true, {false, false, false}, 0, kShowCaseModeNone},
        {false, {true, false, false}, 1, 1},                  {false, {false, false, false}, 1, kShowCaseModeNone},
    };
    for (const Case& c : cases) {
        CCameraShowCase camera;
        camera.InputMode = c.before;
        ShowCaseControls controls;
        controls.mouseScheme = c.mouse;
        for (int k = 0; k < 3; ++k) {
            controls.modeButtons[k] = c.buttons[k];
        }
        camera.ReadInputMode(controls);
        EXPECT_EQ(camera.InputMode, c.mode);
    }
    CCameraShowCase blocked;
    ShowCaseControls controls;
    controls.blocked = true;
    controls.mouseScheme = true;
    controls.modeButtons[0] = true;
    blocked.ReadInputMode(controls);
    // Blocked controls win over a held button, which would otherwise select rotate here.
    EXPECT_EQ(blocked.InputMode, kShowCaseModeNone);
}

TEST_F(CameraShowCaseTest, OrbitPlacementAndCoincidingEye) {
    CCameraShowCase camera;
    camera.Activate();
    camera.SetOrbitFromPoint(qvMathVec{3.0f, 1.0f, 4.0f, 1.0f}, false);
    // A time step of zero places the eye without any movement from input or zoom.
    camera.Update(false, 0.0f, 0);
    EXPECT_NEAR(camera.Eye.x, 3.0f, 1e-4f);
    EXPECT_NEAR(camera.Eye.y, 1.0f, 1e-4f);
    EXPECT_NEAR(camera.Eye.z, 4.0f, 1e-4f);
    // The distance of the point from the origin is the root of 9 + 1 + 16, about 5.099, and 0.07
    // of it gives a near plane of about 0.357.
    EXPECT_FLOAT_EQ(camera.NearPlane, std::sqrt(26.0f) * 0.07f);
    EXPECT_FLOAT_EQ(camera.FarPlane, 5000.0f);

    CCameraShowCase zero;
    // The minimum has to go as well, or the distance of zero could be raised to 0.18.
    zero.MinDistance = 0.0f;
    zero.Distance = 0.0f;
    zero.Update(false, 0.0f, 0);
    // At distance zero the eye would coincide with the target and have no direction to look in, so
    // it is put one unit away along x. The near plane stops at its lower limit of 0.18.
    EXPECT_FLOAT_EQ(zero.Eye.x, 1.0f);
    EXPECT_FLOAT_EQ(zero.Target.x, 0.0f);
    EXPECT_FLOAT_EQ(zero.NearPlane, 0.18f);
}

TEST_F(CameraShowCaseTest, EyeKeptOverGroundFloorAndRoofs) {
    CCameraShowCase camera;
    camera.Pitch = 0.0f;  // level with the subject
    camera.Distance = 5.0f;
    camera.CollisionFlags = kShowCaseGround;
    queries.terrain = 1.0f;
    camera.Update(false, 0.0f, 0);
    // This comes to about 0.811, so over terrain at 1.0 the level eye is lifted to about 1.811.
    const float clearance = 0.5f + (0.35f - 0.18f) * 1.2195122f * 1.5f;  // near value 5 x 0.07
    EXPECT_NEAR(camera.Eye.y, 1.0f + clearance, 1e-4f);

    ShowCaseEntity entity;
    entity.flag = true;
    camera.SubjectEntity = &entity;
    camera.Update(false, 0.0f, 0);
    EXPECT_NEAR(camera.Eye.y, 0.0f, 1e-4f) << "the entity's flag turns the clearance off";
    camera.Deactivate();
    // The camera only borrows the entity, so deactivating must drop the pointer. This also keeps
    // the entity's flag out of the checks below.
    EXPECT_EQ(camera.SubjectEntity, nullptr);

    // The flags are replaced, not added to, so the terrain set above no longer plays a part. The
    // eye is kept 0.3 above the floor height.
    camera.CollisionFlags = kShowCaseFloor;
    camera.FloorHeight = 2.0f;
    camera.Update(false, 0.0f, 0);
    EXPECT_NEAR(camera.Eye.y, 2.3f, 1e-4f);

    camera.CollisionFlags = kShowCaseRoofs;
    queries.roof = 3.0f;
    camera.Update(false, 0.0f, 0);
    // A roof lifts the eye to exactly its own height, with no clearance added.
    EXPECT_NEAR(camera.Eye.y, 3.0f, 1e-4f);
}

TEST_F(CameraShowCaseTest, ShapesPullTheEyeInFrontOfThem) {
    CCameraShowCase camera;
    CameraVehicle subject;
    subject.slotIndex = 0;
    camera.SubjectVehicle = &subject;
    camera.Pitch = 0.0f;
    camera.CollisionFlags = kShowCaseShapes;
    // For a subject in slot 0, the shape with 2 counts as its own and the one with 5 as foreign.
    queries.shapes = {CameraShape{nullptr, 2, 1.0f}, CameraShape{nullptr, 5, 1.0f}};
    queries.hitFraction = 0.5f;
    camera.Update(false, 0.0f, 0);
    // A hit at fraction 0.5 of the distance 5 brings the eye to 2.5. With a pitch of zero the eye
    // is level, so x and z hold the full distance.
    EXPECT_NEAR(std::sqrt(camera.Eye.x * camera.Eye.x + camera.Eye.z * camera.Eye.z), 2.5f, 1e-4f);
    queries.shapes = {CameraShape{nullptr, 2, 1.0f}};
    camera.Update(false, 0.0f, 0);
    EXPECT_NEAR(std::sqrt(camera.Eye.x * camera.Eye.x + camera.Eye.z * camera.Eye.z), 5.0f, 1e-4f)
        << "the subject's own shapes are skipped";
}

TEST_F(CameraShowCaseTest, ZeroDistanceLimitsKeepTheOrbitFinite) {
    CCameraShowCase camera;
    // With a maximum of zero, any ratio of distance to maximum becomes 0 / 0, and the resulting
    // NaN would spread into the pan and the eye.
    camera.SetDistanceLimits(0.0f, 0.0f);
    camera.SetDistance(3.0f);
    camera.PanInputOn = true;
    camera.Activate();
    Controls().modeButtons[2] = true;
    Controls().yawAxis = 1.0f;
    Controls().zoomOut = true;
    for (int i = 0; i < 50; ++i) {
        camera.Update(false, 0.05f, 0);
    }
    // Zooming out for 2.5 seconds must not lift the distance off its limit of zero.
    EXPECT_FLOAT_EQ(camera.Distance, 0.0f);
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(std::isfinite(camera.PanOffset[k]));
        // At distance zero only the constant part of the pan bound, 2, remains.
        EXPECT_LE(std::fabs(camera.PanOffset[k]), 2.0f);
    }
    EXPECT_TRUE(std::isfinite(camera.Eye.x) && std::isfinite(camera.Eye.y) && std::isfinite(camera.Eye.z));
}
