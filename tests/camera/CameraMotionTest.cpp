// The car camera's motion against a scripted vehicle and fake physics queries.

#include <cmath>
#include <limits>

#include "camera/CameraTestSupport.h"

namespace {

constexpr float kPi = 3.14159265f;

}  // namespace

// Much of what the car camera carries from frame to frame, such as the jolt spring, the ground
// normal, the gathered shapes and the transition state, is not in the camera but in the record
// behind GetCameraCarShared. Loops that reuse the camera member call ResetCameraCarShared before
// each case; the member itself, with whatever was written to it, lives on through the loop.
class CameraMotionTest : public CameraTest {
protected:
    // A chase camera made current for the scripted vehicle.
    CCameraCar& Chase(uint32_t modeFlags) {
        camera.modeFlags = modeFlags;
        // Follows whatever Vehicle() holds at this moment, so a test that changes the scripted
        // vehicle stores it there before calling Chase.
        Follow(Vehicle());
        camera.Activate();
        return camera;
    }
    CCameraCar camera;
};

TEST_F(CameraMotionTest, HeadingLagTakesTheShortWayAndClosesHalfAtRateFiveInATenth) {
    CameraFollowSet set;
    set.v[5] = 0.0f;
    set.v[6] = 5.0f;
    // A heading of 1.5 pi is the same as -pi / 2, and from 0 that is the shorter way round. Rate 5
    // for 0.1 s closes 5 * 0.1 = half of the gap, so the lagging heading in v[5] becomes -pi / 4.
    // The answer is the lagging minus the true heading, -pi / 4 + pi / 2 = pi / 4.
    const float turn = CCameraCar::FollowYaw(1.5f * kPi, set, 0.1f);
    EXPECT_NEAR(set.v[5], -0.25f * kPi, 1e-5f);   // half of -pi/2
    EXPECT_NEAR(turn, -0.25f * kPi + 0.5f * kPi, 1e-5f);  // the frame turns back to the lagging heading
}

TEST_F(CameraMotionTest, ChaseViewLagsBehindATurningCar) {
    CCameraCar& c = Chase(kCarCamAngleDelay);
    c.Update(true, 0.01f, 0);
    EXPECT_NEAR(c.EyeLocal.x, 0.0f, 1e-4f);
    EXPECT_NEAR(c.EyeLocal.z, -5.1f, 1e-4f);
    EXPECT_NEAR(c.EyeLocal.y, 1.7f, 1e-4f);
    // The car turns a quarter to the right at once: the eye swings only part of the way.
    CameraVehicle v = Vehicle();
    v.bodyFrame.row[0] = qvMathVec{0.0f, 0.0f, -1.0f, 0.0f};
    v.bodyFrame.row[2] = qvMathVec{1.0f, 0.0f, 0.0f, 0.0f};
    v.displayFrame = v.bodyFrame;
    Follow(v);
    c.Update(false, 0.1f, 0);
    // Heading of the line from the eye to the car: 0 while the eye is still behind the old
    // heading, pi / 2 once it is fully behind the new one. After 0.1 s it is pi / 4, half of the
    // turn.
    const float eyeHeading = std::atan2(-c.EyeLocal.x, -c.EyeLocal.z);
    EXPECT_NEAR(eyeHeading, 0.25f * kPi, 1e-3f);
}

TEST_F(CameraMotionTest, FieldOfViewFollowsSpeed) {
    struct Case {
        float kmh;
        float degrees;
    };
    // The view is 63 degrees at rest and 75 from 150 km/h on. 69 at 100 km/h is halfway between
    // them; a straight line from standstill would already give two thirds of the way, 71.
    const Case cases[] = {{0.0f, 63.0f}, {100.0f, 69.0f}, {150.0f, 75.0f}, {220.0f, 75.0f}};
    for (const Case& c : cases) {
        ResetCameraCarShared();  // a snap frame: the smoothed speed is the speed
        CameraVehicle v = ScriptedVehicle();
        v.speed = c.kmh / 3.6f;
        Vehicle() = v;
        CCameraCar& cam = Chase(kCarCamFovInterpol);
        ScreenWidth() = 1920;
        ScreenHeight() = 1080;
        cam.Update(true, 0.01f, 0);
        EXPECT_NEAR(cam.fov, c.degrees * 0.017453292f, 1e-4f) << c.kmh;
        EXPECT_EQ(cam.fovByte, static_cast<uint8_t>(c.degrees)) << c.kmh;
    }
}

TEST_F(CameraMotionTest, SpringsStopDeadAndTheJoltBounces) {
    CameraSpring spring;
    // The limits are stored as whole numbers, 25 for 0.1, so one unit is 0.004; position counts
    // thousandths, 100 for the same 0.1. A steady push for 50 steps holds the spring at its limit,
    // and there its velocity must be 0, or it would go on gathering speed against the stop.
    spring.maximum = 25;  // 0.1
    spring.minimum = 25;
    spring.timeScale = 10;
    spring.forceScale = 100;
    spring.forceClamp = 250;
    float x = 0.0f;
    for (int i = 0; i < 50; ++i) {
        x = spring.Step(10.0f, 0.05f);
    }
    EXPECT_FLOAT_EQ(x, 0.1f);
    EXPECT_EQ(spring.position, 100);
    EXPECT_EQ(spring.velocity, 0);

    CameraJoltSpring jolt;
    jolt.velocity[0] = 20.0f;
    jolt.velocity[1] = -20.0f;
    // Unlike the spring above, this one rebounds: 20 * 0.1 would carry it to 2, it is held at 0.3,
    // and the velocity changes sign.
    jolt.Step(0.1f);
    EXPECT_FLOAT_EQ(jolt.position[0], 0.3f);
    EXPECT_FLOAT_EQ(jolt.position[1], -0.3f);
    EXPECT_LT(jolt.velocity[0], 0.0f);
    EXPECT_GT(jolt.velocity[1], 0.0f);
}

TEST_F(CameraMotionTest, JoltNeedsAnAccelerationAboveItsTrigger) {
    struct Case {
        float accel;
        bool kicks;
    };
    for (const Case& c : {Case{100.0f, false}, Case{101.0f, true}}) {
        ResetCameraCarShared();
        CameraVehicle v = ScriptedVehicle();
        // The trigger is strict, so a length of exactly 100 does not kick. With w counted, the
        // first case would have the root of 10000 + 49, about 100.24, and would kick.
        v.localAccel = qvMathVec{0.0f, 0.0f, -c.accel, 7.0f};  // w is not part of it
        Vehicle() = v;
        CCameraCar& cam = Chase(kCarCamFollowLerp);
        cam.Update(true, 0.001f, 0);
        const CameraJoltSpring& jolt = GetCameraCarShared().jolt;
        const float speed = std::hypot(jolt.velocity[0], jolt.velocity[1]);
        if (c.kicks) {
            EXPECT_GT(speed, 9.0f) << c.accel;
            EXPECT_LT(speed, 20.0f) << c.accel;
        } else {
            EXPECT_EQ(speed, 0.0f) << c.accel;
        }
    }
}

TEST_F(CameraMotionTest, ObstaclePullsTheEyeTowardsTheCar) {
    struct Case {
        const char* name;
        int32_t kind;
        float extent;
        bool pulled;
    };
    const Case cases[] = {
        {"wall", 2, 0.0f, true},
        {"kind 9 skipped", 9, 0.0f, false},
        {"kind 11 skipped", 11, 0.0f, false},
        {"kind 8 with extent skipped", 8, 1.0f, false},
        {"kind 8 flat", 8, 0.0f, true},
        {"missed", 2, -1.0f, false},
    };
    for (const Case& c : cases) {
        ResetCameraCarShared();
        queries.shapes = {CameraShape{nullptr, c.kind, c.extent}};
        queries.hitFraction = 0.5f;
        CCameraCar& cam = Chase(0);
        cam.slow.v[2] = 1.0f;  // the eye at the anchor's height: straight behind
        cam.slow.v[4] = 1.0f;
        cam.Update(true, 0.01f, 0);
        // The anchor is 1 above the car; the eye 5.1 behind it.
        const float distance = std::hypot(cam.Eye.x, cam.Eye.z);
        if (c.pulled) {
            // The hit at 0.5 of the 5.1 from anchor to eye puts the eye 2.55 behind, and it is
            // drawn in by another 0.5, to 2.05. Both heights are the same, so the horizontal
            // distance is the whole of it.
            EXPECT_NEAR(distance, 0.5f * 5.1f - 0.5f, 1e-4f) << c.name;
        } else {
            EXPECT_NEAR(distance, 5.1f, 1e-4f) << c.name;
        }
    }
}

TEST_F(CameraMotionTest, EyePulledIntoTheFootprintRisesOverTheCar) {
    queries.shapes = {CameraShape{nullptr, 2, 0.0f}};
    // A fifth of the way less the 0.5 leaves the eye about half a unit behind the anchor, inside
    // the car's outline. It then has to go up instead, from the usual 1.7 to 2.9.
    queries.hitFraction = 0.2f;
    CCameraCar& cam = Chase(0);
    cam.Update(true, 0.01f, 0);
    EXPECT_NEAR(cam.Eye.y, 1.4f + 1.5f, 1e-4f);
}

TEST_F(CameraMotionTest, ASetArgumentKeepsLastFramesShapes) {
    queries.shapes = {CameraShape{nullptr, 2, 0.0f}};
    CCameraCar& cam = Chase(0);
    cam.Update(true, 0.01f, 0);
    // The third argument is 1 here and 0 in the frame before. The count of gathers is what shows
    // that no new query was made, since a second gather would also give one shape.
    cam.Update(false, 0.01f, 1);
    EXPECT_EQ(queries.gathers, 1);
    EXPECT_EQ(GetCameraCarShared().shapeCount, 1);
}

TEST_F(CameraMotionTest, TerrainClearanceBetweenOneAndAHalfAndThree) {
    struct Case {
        float terrain;
        float eyeHeight;  // as the chase set puts it
        float expected;
    };
    const Case cases[] = {
        {-10.0f, 1.7f, 1.7f},   // far above: untouched
        {0.0f, 1.7f, 1.7f},     // 1.7 above the ground, at least 1.5 wanted
        {1.0f, 1.7f, 2.5f},     // close to the ground: 1.5 over it
        {12.0f, 1.7f, 15.0f},   // far under: 3.0 over it
    };
    for (const Case& c : cases) {
        ResetCameraCarShared();
        queries.terrain = c.terrain;
        CCameraCar& cam = Chase(0);
        // Written again for each case because the camera is the fixture's and keeps its values. In
        // the third row the eye is 0.7 above the ground and gets the lower clearance, 1 + 1.5; in
        // the last it is 10.3 under and gets the upper, 12 + 3.
        cam.slow.v[2] = c.eyeHeight;
        cam.Update(true, 0.01f, 0);
        EXPECT_NEAR(cam.Eye.y, c.expected, 1e-4f) << c.terrain;
    }
}

TEST_F(CameraMotionTest, AnotherCarsRoofLiftsTheEye) {
    queries.roof = 4.0f;
    queries.roofVehicle = qvMathVec{0.0f, 0.0f, -5.1f, 1.0f};
    CCameraCar& cam = Chase(0);
    cam.Update(true, 0.01f, 0);
    EXPECT_GT(cam.Eye.y, 3.0f);
    EXPECT_LT(cam.Eye.y, 4.0f);
    ResetCameraCarShared();
    queries.roof = kCameraNoHit;
    CCameraCar other;
    other.Activate();
    Follow(Vehicle());
    other.Update(true, 0.01f, 0);
    EXPECT_NEAR(other.Eye.y, 1.7f, 1e-4f);
}

TEST_F(CameraMotionTest, GroundNormalFromWheelsRayOrTerrain) {
    const qvMathVec tilted{0.6f, 0.8f, 0.0f, 0.0f};
    const qvMathVec steep{0.8f, 0.6f, 0.0f, 0.0f};
    struct Case {
        const char* name;
        float contactValue;
        float rayHeight;
        qvMathVec rayNormal;
        // Only the row where the ray wins gives its full normal here. A z of 1 stands for the
        // wheels' normal and -1 for the terrain's, and the line that builds wanted turns these
        // into (0, 0.8, 0.6) and (0, 0.8, -0.6).
        qvMathVec expected;
    };
    // The sources have an order: a wheel contact strictly above 0.75, then the ray if it hit
    // something flat enough, then the terrain. A ray normal with y 0.8 passes as flat enough, one
    // with 0.6 does not.
    const Case cases[] = {
        {"wheel contact above 0.75", 0.76f, kCameraNoHit, tilted, qvMathVec{0.0f, 0.0f, 1.0f, 0.0f}},
        {"wheel at 0.75, ray hit", 0.75f, 0.0f, tilted, tilted},
        {"ray miss: terrain", 0.0f, kCameraNoHit, tilted, qvMathVec{0.0f, 0.0f, -1.0f, 0.0f}},
        {"steep ray: terrain", 0.0f, 0.0f, steep, qvMathVec{0.0f, 0.0f, -1.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        ResetCameraCarShared();
        CameraVehicle v = ScriptedVehicle();
        for (CameraVehicleWheel& w : v.wheels) {
            w.contactValue = c.contactValue;
            w.contactNormal = qvMathVec{0.0f, 0.8f, 0.6f, 0.0f};
        }
        Vehicle() = v;
        queries.rayHeight = c.rayHeight;
        queries.terrain = -50.0f;
        queries.rayNormal = c.rayNormal;
        queries.terrainNormal = qvMathVec{0.0f, 0.8f, -0.6f, 0.0f};
        CCameraCar& cam = Chase(0);
        cam.Update(true, 0.01f, 0);
        const qvMathVec n = GetCameraCarShared().groundNormal;
        const qvMathVec wanted = c.expected.z != 0.0f ? qvMathVec{0.0f, 0.8f, 0.6f * c.expected.z, 0.0f} : c.expected;
        EXPECT_NEAR(n.x, wanted.x, 1e-4f) << c.name;
        EXPECT_NEAR(n.y, wanted.y, 1e-4f) << c.name;
        EXPECT_NEAR(n.z, wanted.z, 1e-4f) << c.name;
    }
}

TEST_F(CameraMotionTest, TransitionEndsAfterExactlyOneSecond) {
    CCameraCar& from = Chase(0);
    from.Update(true, 0.01f, 0);
    from.SaveForTransition();
    CCameraCar to;
    to.slow.v[1] = -9.0f;
    to.StartTransition();
    EXPECT_EQ(GetCameraCarShared().transitionState, 2);
    // 0.25 has an exact float form, so three steps add up to 0.75 and the fourth to 1 with no
    // rounding, and the end can be pinned to one frame. State 2 is a running transition, 0 is
    // none.
    for (int i = 0; i < 3; ++i) {
        to.Update(false, 0.25f, 0);
        EXPECT_EQ(GetCameraCarShared().transitionState, 2) << i;
    }
    const float midway = to.EyeLocal.z;
    EXPECT_GT(midway, -9.0f);
    to.Update(false, 0.25f, 0);
    EXPECT_EQ(GetCameraCarShared().transitionState, 0);
    to.Update(false, 0.25f, 0);
    EXPECT_NEAR(to.EyeLocal.z, -9.0f, 1e-3f);
}

TEST_F(CameraMotionTest, ZeroSpansGiveWholeFractionsNeverNaN) {
    struct Case {
        float value;
        float low;
        float high;
        float expected;
    };
    const Case cases[] = {{5.0f, 5.0f, 5.0f, 0.0f}, {6.0f, 5.0f, 5.0f, 1.0f}, {4.0f, 5.0f, 5.0f, 0.0f},
                          {7.5f, 5.0f, 10.0f, 0.5f}, {20.0f, 5.0f, 10.0f, 1.0f}};
    for (const Case& c : cases) {
        // With low equal to high a division would be 0 / 0 for the first row, and the NaN would
        // spread into whatever is blended with it. The fraction becomes a step instead: 1 above
        // the limit, 0 at or below it. Ordinary spans are held to 1 at the top, as for 20 between
        // 5 and 10.
        EXPECT_EQ(CameraSpanFraction(c.value, c.low, c.high), c.expected) << c.value << " " << c.low;
    }
    // Every zero span of the car camera at once, at speed and under braking.
    CameraVehicle v = ScriptedVehicle();
    v.speed = 30.0f;
    v.localAccel = qvMathVec{0.0f, 0.0f, -5.0f, 0.0f};
    v.revolutions = 3000.0f;
    Vehicle() = v;
    camera.brakeMax = camera.brakeMin = 1.0f;
    camera.brakeEyeHeight = 1.0f;
    camera.blendSpeedLow = camera.blendSpeedHigh = 80;
    camera.shakeSpeedFloor = camera.shakeSpeedCeiling = 10;
    camera.shakeSpeedSlow = camera.shakeSpeedFast = 10;
    camera.shakeX[0] = camera.shakeY[0] = 1.0f;
    camera.blurSpeedSlow = camera.blurSpeedFast = 5;
    ScreenWidth() = 1280;
    ScreenHeight() = 720;
    CCameraCar& cam = Chase(kCarCamFovInterpol | kCarCamFollowLerp | kCarCamShakeToSpeed | kCarCamRadialBlur);
    for (int i = 0; i < 3; ++i) {
        cam.Update(i == 0, 0.01f, 0);
    }
    for (float f : {cam.Eye.x, cam.Eye.y, cam.Eye.z, cam.Target.x, cam.Target.y, cam.Target.z, cam.fov,
                    cam.blurStrength, cam.blurCentre[0], cam.blurCentre[1]}) {
        EXPECT_TRUE(std::isfinite(f));
    }
    // 30 m/s is 108 km/h, above the collapsed blend limits of 80, so the fraction is 1 and the
    // view is the fast one of 75 degrees.
    EXPECT_FLOAT_EQ(cam.fov, 75.0f * 0.017453292f);
}

TEST_F(CameraMotionTest, WithoutAVehicleTheDefaultViewIsShown) {
    GSCamera& s = GetCameraService();
    s.DefaultView.row[3] = qvMathVec{1.0f, 2.0f, 3.0f, 1.0f};
    s.hasVehicle = false;
    camera.Update(true, 0.01f, 0);
    EXPECT_FLOAT_EQ(camera.Eye.x, 1.0f);
    EXPECT_FLOAT_EQ(camera.Eye.y, 2.0f);
    EXPECT_FLOAT_EQ(camera.Target.z, 2.0f);  // one unit along minus the third row
}

TEST_F(CameraMotionTest, OriginShiftKeepsTheViewInWorldAndMovesTheLocalCopy) {
    GSCamera& s = GetCameraService();
    CCameraCar& cam = Chase(kCarCamAngleDelay);
    s.CurrentCamera = &cam;
    cam.Update(true, 0.01f, 0);
    s.CopyToMainCamera();
    s.UpdateRenderCamera();
    const qvMathMatrix before = s.RenderCamera.view;
    const qvMathVec carBefore = qvMathMat44TransformPoint(qvMathVec{0.0f, 0.5f, 0.0f, 1.0f}, before);
    const qvMathVec eyeWorld = cam.Eye;
    // Eye stays in world coordinates and EyeLocal counts from the moving origin, so this shift
    // takes 2000 from the local x and adds 2000 to the local z. A car at the old origin is then
    // found at (-2000, 0.5, 2000).
    s.OnOriginShift(qvMathVec{2000.0f, 0.0f, -2000.0f, 0.0f});
    EXPECT_FLOAT_EQ(cam.Eye.x, eyeWorld.x);
    EXPECT_FLOAT_EQ(cam.EyeLocal.x, eyeWorld.x - 2000.0f);
    EXPECT_FLOAT_EQ(cam.EyeLocal.z, eyeWorld.z + 2000.0f);
    // The world moved by the same amount: the view of it is the same.
    s.CopyToMainCamera();
    s.UpdateRenderCamera();
    const qvMathVec carAfter =
        qvMathMat44TransformPoint(qvMathVec{-2000.0f, 0.5f, 2000.0f, 1.0f}, s.RenderCamera.view);
    EXPECT_NEAR(carAfter.x, carBefore.x, 1e-2f);
    EXPECT_NEAR(carAfter.y, carBefore.y, 1e-2f);
    EXPECT_NEAR(carAfter.z, carBefore.z, 1e-2f);
    for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(s.RenderCamera.view.row[r].x, before.row[r].x, 1e-4f);
        EXPECT_NEAR(s.RenderCamera.view.row[r].z, before.row[r].z, 1e-4f);
    }
    // The service outlives the test, so it must not go on pointing at the fixture's camera.
    s.CurrentCamera = nullptr;
}

TEST_F(CameraMotionTest, StepGivesTheEyeVelocityAndTheCarsForPerCarCameras) {
    GSCamera& s = GetCameraService();
    CCameraBase fixedCamera;
    fixedCamera.Flags |= IS_STATIC;
    s.CurrentCamera = &fixedCamera;
    fixedCamera.Eye = qvMathVec{0.0f, 0.0f, 0.0f, 1.0f};
    s.Step(0.01f, 0.0f, 0);  // ResetPending was never set: the eye did not move
    EXPECT_FLOAT_EQ(fixedCamera.Velocity.x, 0.0f);
    fixedCamera.ResetPending = true;
    s.Step(0.0f, 0.0f, 0);
    EXPECT_FALSE(fixedCamera.ResetPending);
    CameraVehicle v = ScriptedVehicle();
    v.linearVelocity = qvMathVec{3.0f, 0.0f, 4.0f, 0.0f};
    Follow(v);
    s.CurrentCamera = &camera;
    s.readVehicle = nullptr;  // keep the followed vehicle as set
    s.Step(0.01f, 0.0f, 0);
    EXPECT_FLOAT_EQ(camera.Velocity.x, 3.0f);
    EXPECT_FLOAT_EQ(s.PublishedVelocity.z, 4.0f);
    s.CurrentCamera = nullptr;
}

TEST_F(CameraMotionTest, EditorPadAdjustsTheGroupsItsDebugWordSelects) {
    CameraCarShared& shared = GetCameraCarShared();
    CameraPadState pad;
    pad.axes[0] = 1.0f;
    pad.axes[1] = 1.0f;
    pad.axes[2] = -1.0f;
    pad.axes[3] = 1.0f;
    pad.trigger = 1.0f;  // steps of 3
    struct Case {
        const char* name;
        uint32_t word;
        uint32_t modeFlags;
        bool (*check)(const CCameraCar&);
    };
    // With the trigger pressed a full axis moves a whole-number field by 3: the view goes from 68
    // to 71, the speed pair from 63 and 75 to 66 and 78. The heading rate takes 0.05 a step, 5 + 3
    // * 0.05 = 5.15.
    const Case cases[] = {
        {"look ranges", 0x20, 0,
         [](const CCameraCar& c) { return c.lookYawRange == 3 && c.lookUpRange == 3 && c.lookInstantRange == 0; }},
        {"field of view byte", 0x20000000, 0, [](const CCameraCar& c) { return c.fovByte == 71; }},
        {"speed-driven field of view keeps high over low", 0x20000000, kCarCamFovInterpol,
         [](const CCameraCar& c) { return c.fovLow == 66 && c.fovHigh == 78 && c.blendSpeedHigh >= c.blendSpeedLow; }},
        {"heading follow rate never below 0", 0x2, 0,
         [](const CCameraCar& c) { return std::fabs(c.slow.v[6] - 5.15f) < 1e-4f; }},
        {"nothing selected", 0, 0, [](const CCameraCar& c) { return c.fovByte == 68 && c.lookYawRange == 0; }},
    };
    for (const Case& c : cases) {
        CCameraCar cam;
        cam.modeFlags = c.modeFlags;
        shared.debugWord = c.word;
        cam.PadInput(pad);
        EXPECT_TRUE(c.check(cam)) << c.name;
    }
    shared.debugWord = 0;
}

TEST_F(CameraMotionTest, CopyGroupsSetsFlagsAndCopiesOnlyTheirFields) {
    CCameraCar source;
    source.modeFlags = kCarCamShakeToSpeed | kCarCamRadialBlur | kCarCamFixed;
    source.shakeX[1] = 4.0f;
    source.blurIntensityFast = 9;
    source.lookYawRange = 40;
    CCameraCar destination;
    destination.modeFlags = kCarCamAngleDelay;
    CCameraCar::CopyGroups(destination, kCarCamShakeToSpeed, source);
    EXPECT_EQ(destination.modeFlags, kCarCamAngleDelay | kCarCamShakeToSpeed);
    EXPECT_EQ(destination.shakeX[1], 4.0f);
    EXPECT_EQ(destination.blurIntensityFast, 0);
    EXPECT_EQ(destination.lookYawRange, 0);
    CCameraCar::CopyGroups(destination, kCarCamRadialBlur | kCarCamStickHeadMove, source);
    EXPECT_EQ(destination.blurIntensityFast, 9);
    EXPECT_EQ(destination.lookYawRange, 40);
    // A group the source does not have enabled is copied without its flag: the look range of 40
    // came over, but kCarCamStickHeadMove stays clear because source lacks it. kCarCamFixed was in
    // source but not asked for, so it stays out as well.
    EXPECT_EQ(destination.modeFlags, kCarCamAngleDelay | kCarCamShakeToSpeed | kCarCamRadialBlur);
}

TEST_F(CameraMotionTest, GlobalModeTogglesSpeedModeForFixedViewsAndLockModeForChase) {
    CameraCarShared& shared = GetCameraCarShared();
    CCameraCar chase;
    EXPECT_TRUE(shared.lockMode);
    chase.lookYaw = 0.3f;
    // The answer tells which mode was switched, not whether it worked: true for the lock mode of a
    // chase view, false for the speed mode of a fixed one. Leaving the lock mode also stores the
    // current yaw in the shared record.
    EXPECT_TRUE(chase.ToggleGlobalMode());
    EXPECT_FALSE(shared.lockMode);
    EXPECT_FLOAT_EQ(shared.unlockedYaw, 0.3f);
    CCameraCar fixed;
    fixed.modeFlags = kCarCamFixed;
    EXPECT_FALSE(fixed.ToggleGlobalMode());
    EXPECT_TRUE(shared.speedMode);
    EXPECT_TRUE(shared.lockMode) << "a constructed car camera sets the lock mode";
    fixed.lookPitch = 0.2f;
    fixed.ResetLook();
    EXPECT_FLOAT_EQ(fixed.lookPitch, 0.0f);
    shared.lockMode = false;
    // Cleared by hand so that the last check can only be met by ResetLook, which asks for a snap
    // even when it leaves the pitch alone.
    shared.snap = false;
    fixed.lookPitch = 0.2f;
    fixed.ResetLook();  // with the lock mode clear the pitch stays
    EXPECT_FLOAT_EQ(fixed.lookPitch, 0.2f);
    EXPECT_TRUE(shared.snap);
}

namespace {

// A two-wheeler's cockpit view is taken from its rider's head: the eye is the head plus the mount eye,
// the view runs 20 units along the mount direction turned into the head's frame, and a head below 1.3
// raises the target by up to 0.5 (all of it at 1.0). Without a head, or in a car, the body frame holds.
TEST_F(CameraMotionTest, ABikesCockpitLooksFromTheRidersHead) {
    CCameraCar c;
    c.Flags |= IS_COCKPIT;
    c.modeFlags = kCarCamFixed;
    c.mount.eye = qvMathVec{0.0f, 0.1f, 0.2f, 1.0f};
    c.mount.target = qvMathVec{0.0f, 0.1f, 1.2f, 1.0f};
    CameraVehicle bike = Vehicle();
    bike.kind = 1;
    bike.hasHead = true;
    bike.headFrame.row[0] = qvMathVec{0.0f, 0.0f, -1.0f, 0.0f};  // turned a quarter to the right
    bike.headFrame.row[1] = qvMathVec{0.0f, 1.0f, 0.0f, 0.0f};
    bike.headFrame.row[2] = qvMathVec{1.0f, 0.0f, 0.0f, 0.0f};
    bike.headFrame.row[3] = qvMathVec{10.0f, 2.0f, 5.0f, 1.0f};
    struct Case {
        float headHeight;
        float raise;
    };
    // The raise is 0.5 * (1.3 - height) / 0.3, held between 0 and 0.5: 1.15 gives 0.25, while 0.5
    // and 1.6 run into the two ends.
    for (const Case& k : {Case{1.3f, 0.0f}, Case{1.15f, 0.25f}, Case{1.0f, 0.5f}, Case{0.5f, 0.5f}, Case{1.6f, 0.0f}}) {
        SCOPED_TRACE(k.headHeight);
        bike.headHeight = k.headHeight;
        qvMathVec eye, target;
        c.PlaceFixed(bike, 0.02f, &eye, &target);
        // The mount eye is added in world axes: 10 + 0, 2 + 0.1, 5 + 0.2. Turned by the head it
        // would give x 10.2 and z 5. Only the direction from mount eye to mount target, here +z,
        // is turned, to +x, and 20 units of it reach x 30.
        EXPECT_NEAR(eye.x, 10.0f, 1e-5f);
        EXPECT_NEAR(eye.y, 2.1f, 1e-5f);
        EXPECT_NEAR(eye.z, 5.2f, 1e-5f);
        EXPECT_NEAR(target.x, 30.0f, 1e-4f);
        EXPECT_NEAR(target.y, 2.1f + k.raise, 1e-5f);
        EXPECT_NEAR(target.z, 5.2f, 1e-4f);
    }
    // No head known, or a car: the eye sits on the body frame as before.
    for (bool head : {false, true}) {
        CameraVehicle other = bike;
        other.hasHead = head;
        // Each pass takes away one of the two conditions: first a bike with no known head, then a
        // car that has one.
        other.kind = head ? 0 : 1;
        qvMathVec eye, target;
        c.PlaceFixed(other, 0.02f, &eye, &target);
        EXPECT_GT(std::fabs(eye.x - 10.0f), 1.0f) << "head " << head;
    }
}

}  // namespace
