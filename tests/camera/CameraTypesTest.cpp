// The built-in camera types the player and the scenes steer: the focus-object, free, path, bike-driver
// and cinematic cameras, and the screen projection and world pick through the current camera.

#include <cmath>

#include "camera/CCameraBikeDriver.h"
#include "camera/CCameraCinematic.h"
#include "camera/CCameraFocusObject.h"
#include "camera/CCameraFree.h"
#include "camera/CCameraPath.h"
#include "camera/CCameraShowCase.h"
#include "camera/CCameraSteady.h"
#include "camera/CameraProjection.h"
#include "camera/CameraTestSupport.h"
#include "data/SCPath.h"
#include "world/Area.h"
#include "world/GServiceWorld.h"
#include "world/World.h"
#include "world/WorldHeightmap.h"

class CameraTypesTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        GetCameraService().Car = AsCar(car);
        Follow(ScriptedVehicle());
    }
    FakeCar car{1001, false};
};

TEST_F(CameraTypesTest, FactoryBuildsTheOwnClassesOfTheirTypes) {
    struct Case {
        int32_t type;
        const char* name;
    };
    const Case cases[] = {{1, "MOUSE"}, {2, "FOCUS_OBJECT"}, {7, "PATH"}, {10, "CINEMATIC"}, {11, "BIKEDRIVER"}};
    for (const Case& c : cases) {
        CCameraBase* camera = CreateCameraOfType(c.type);
        ASSERT_NE(camera, nullptr);
        EXPECT_STREQ(camera->Name, c.name);
        EXPECT_EQ(camera->Type, c.type);
        const bool ownClass = dynamic_cast<CCameraFree*>(camera) || dynamic_cast<CCameraFocusObject*>(camera) ||
                              dynamic_cast<CCameraPath*>(camera) || dynamic_cast<CCameraCinematic*>(camera) ||
                              dynamic_cast<CCameraBikeDriver*>(camera);
        EXPECT_TRUE(ownClass) << c.name;
        delete camera;
    }
}

TEST_F(CameraTypesTest, FocusCameraZoomsByButtonZeroAloneAndItsNearPlaneFollows) {
    CCameraFocusObject camera;
    camera.Activate();
    camera.Update(false, 0.02f, 0);
    EXPECT_FLOAT_EQ(camera.NearPlane, 0.7f);  // at distance 10
    Input().mouse.present = true;
    Input().mouse.buttons[0] = true;
    for (int i = 0; i < 50; ++i) {
        camera.Update(false, 0.02f, 0);
    }
    EXPECT_NEAR(camera.OrbitDistance, 10.0f * std::pow(0.96f, 50.0f), 1e-3f);
    EXPECT_NEAR(camera.NearPlane, 0.07f * camera.OrbitDistance, 1e-6f);
    for (int i = 0; i < 200; ++i) {
        camera.Update(false, 0.0f, 0);  // a step of 0 counts as 0.02
    }
    EXPECT_FLOAT_EQ(camera.OrbitDistance, 0.1f);
    // The eye stands the distance from the car along the orbit's axis.
    EXPECT_NEAR(camera.EyeLocal.z - camera.TargetLocal.z, 0.1f, 1e-5f);

    // Without a followed car it keeps its view and answers false.
    GetCameraService().Car = nullptr;
    CCameraFocusObject lonely;
    lonely.Activate();
    EXPECT_FALSE(lonely.Update(false, 0.02f, 0));
}

TEST_F(CameraTypesTest, FreeCameraWheelAndThreeButtonReset) {
    CCameraFree camera;
    Input().mouse.present = true;
    Input().mouse.wheel = 1.0f;
    for (int i = 0; i < 10; ++i) {
        camera.Update(false, 0.02f, 0);
    }
    EXPECT_NEAR(camera.SpeedFactor, 0.5f * std::pow(1.1f, 10.0f), 1e-4f);
    for (int i = 0; i < 100; ++i) {
        camera.Update(false, 0.02f, 0);
    }
    EXPECT_FLOAT_EQ(camera.SpeedFactor, 5.0f);
    Input().mouse.wheel = -1.0f;
    for (int i = 0; i < 200; ++i) {
        camera.Update(false, 0.02f, 0);
    }
    EXPECT_FLOAT_EQ(camera.SpeedFactor, 0.001f);

    Input().mouse.wheel = 0.0f;
    Input().mouse.buttons[0] = Input().mouse.buttons[1] = Input().mouse.buttons[2] = true;
    camera.Update(false, 0.02f, 0);
    EXPECT_FLOAT_EQ(camera.Eye.x, 2.0f);
    EXPECT_FLOAT_EQ(camera.Eye.y, 1.0f);
    EXPECT_FLOAT_EQ(camera.Eye.z, 2.0f);
    EXPECT_FLOAT_EQ(camera.Target.x, 0.0f);
    EXPECT_FLOAT_EQ(camera.FlyYaw, 0.0f);

    // The arrow keys move it forward by 2 s along its heading.
    Input().mouse = CameraMouseState{};
    camera.SpeedFactor = 0.5f;
    Input().keys[kCameraKeyUp] = true;
    camera.Update(false, 0.02f, 0);
    EXPECT_NEAR(camera.Eye.z, 2.0f - 1.0f, 1e-5f);
}

TEST_F(CameraTypesTest, FreeCameraMouseDeadZoneAndClicks) {
    CCameraFree camera;
    CameraMouseState m;
    m.present = true;
    m.x = 0.0005f;  // 0.1 after scaling: inside the dead zone
    EXPECT_EQ(camera.ReadMouse(m).x, 0.0f);
    m.x = -0.01f;   // 2.0 after scaling, less the dead zone
    EXPECT_NEAR(camera.ReadMouse(m).x, 1.8f, 1e-5f);
    m.x = 0.0f;
    m.buttons[1] = true;
    EXPECT_EQ(camera.ReadMouse(m).buttons, 2u);
    m.buttons[1] = false;
    camera.ReadMouse(m);                         // released within 30 frames
    EXPECT_EQ(camera.ReadMouse(m).buttons, 0x40u);  // a click of button 1
}

TEST_F(CameraTypesTest, PathReplayedTheOtherWayContinuesWhereItStands) {
    const SCPathPositionKey positions[3] = {{0.0f, {0.0f, 0.0f, 0.0f}, {}}, {1.0f, {10.0f, 0.0f, 0.0f}, {}},
                                            {2.0f, {20.0f, 0.0f, 0.0f}, {}}};
    const SCPathRotationKey rotations[2] = {{0.0f, {}}, {2.0f, {}}};
    SCPath path;
    path.duration = 2.0f;
    path.positionKeyCount = 3;
    path.positionKeys = positions;
    path.rotationKeyCount = 2;
    path.rotationKeys = rotations;
    CCameraPath camera;
    EXPECT_NEAR(camera.fov, 0.6963465f, 1e-7f);
    camera.PlayPath(&path, false, 0.0f, nullptr, false);  // an override of 0 keeps the path's duration
    EXPECT_FLOAT_EQ(camera.Duration(), 2.0f);
    camera.Update(false, 0.6f, 0);
    ASSERT_NEAR(camera.Time(), 0.3f, 1e-6f);
    const float x = camera.Eye.x;
    camera.PlayPath(&path, true, -1.0f, nullptr, false);
    EXPECT_NEAR(camera.Time(), 0.7f, 1e-6f);
    camera.Update(false, 0.0f, 0);
    EXPECT_NEAR(camera.Eye.x, x, 1e-3f);  // turned round where it stood
    camera.Update(false, 0.2f, 0);
    EXPECT_LT(camera.Eye.x, x);           // and now going back
    for (int i = 0; i < 20; ++i) {
        camera.Update(false, 0.2f, 0);
    }
    EXPECT_FLOAT_EQ(camera.Time(), 1.0f);
    EXPECT_NEAR(camera.Eye.x, 0.0f, 1e-3f);  // stays on the last key played
    camera.SetTime(3.0f);
    EXPECT_FLOAT_EQ(camera.Time(), 1.0f);
}

TEST_F(CameraTypesTest, BikeDriverPlacesItselfOnceAndNeverNarrowsBelowOneDegree) {
    struct Case {
        float d;
        float fov;
    };
    const Case cases[] = {{0.0f, 0.39269908f}, {150.0f, (1.57079633f - std::atan(7.5f)) * 0.25f},
                          {10000.0f, (1.57079633f - std::atan(7.5f)) * 0.25f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(CCameraBikeDriver::FovAtDistance(c.d), std::max(c.fov, 0.017453292f), 1e-6f) << c.d;
    }
    EXPECT_GE(CCameraBikeDriver::FovAtDistance(1e9f), 0.017453292f);

    GSCamera& s = GetCameraService();
    s.Car = nullptr;
    CCameraBikeDriver camera;
    camera.Activate();
    EXPECT_TRUE(camera.Update(true, 0.02f, 0));  // no car: nothing placed, the force answered
    EXPECT_TRUE(camera.NeedPlace);
    s.Car = AsCar(car);
    EXPECT_FALSE(camera.Update(false, 0.02f, 0));
    EXPECT_FALSE(camera.NeedPlace);
    // A car standing still: the eye 5 above the raised position (no road found), looking at the car.
    EXPECT_NEAR(camera.EyeLocal.y, 5.5f, 1e-5f);
    EXPECT_NEAR(camera.TargetLocal.y, 0.5f, 1e-5f);
    EXPECT_NEAR(camera.fov, CCameraBikeDriver::FovAtDistance(5.0f), 1e-6f);
    // The car drives off: the eye stays.
    CameraVehicle moved = ScriptedVehicle();
    moved.bodyFrame.row[3] = qvMathVec{0.0f, 0.0f, 300.0f, 1.0f};
    Follow(moved);
    camera.Update(false, 0.02f, 0);
    EXPECT_NEAR(camera.EyeLocal.z, 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(camera.fov, CCameraBikeDriver::FovAtDistance(std::sqrt(300.0f * 300.0f + 25.0f)));
}

TEST_F(CameraTypesTest, CinematicKeepPlanesAndResetFov) {
    GSCamera& s = GetCameraService();
    s.render.defaultPlanes = [](float planes[4]) {
        planes[0] = 0.5f;
        planes[1] = 2000.0f;
        planes[2] = 1.5f;
        planes[3] = 300.0f;
        return true;
    };
    CCameraCinematic camera;
    EXPECT_FLOAT_EQ(camera.NearPlane, 0.5f);
    EXPECT_FLOAT_EQ(camera.FarPlane, 4000.0f);
    s.ClearPlanes();
    camera.KeepPlanes = true;
    camera.NearPlane = 9.0f;
    camera.Activate();
    EXPECT_FLOAT_EQ(camera.NearPlane, 0.5f);  // reloaded
    EXPECT_FALSE(s.Planes1Set);               // but not published
    camera.KeepPlanes = false;
    camera.Activate();
    EXPECT_TRUE(s.Planes1Set);
    EXPECT_FLOAT_EQ(s.Planes2[1], 300.0f);
    camera.OwnerState = 7;
    camera.Deactivate();
    EXPECT_EQ(camera.OwnerState, 0);

    // On 4:3 a 16:9 value widens; on 16:9 it stays.
    camera.fov = 0.9f;
    camera.ResetFov();
    EXPECT_NEAR(camera.fov, 0.9f * (16.0f / 9.0f) / (4.0f / 3.0f), 1e-5f);
    ScreenWidth() = 1920;
    ScreenHeight() = 1080;
    camera.fov = 0.9f;
    camera.ResetFov();
    EXPECT_FLOAT_EQ(camera.fov, 0.9f);
}

class CameraProjectionTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        GSCamera& s = GetCameraService();
        camera.SetEye(qvMathVec{0.0f, 10.0f, 0.0f, 1.0f});
        camera.SetTarget(qvMathVec{0.0f, 0.0f, -10.0f, 1.0f});
        camera.LookAtTarget();
        s.SetCamera(&camera, 0, 1.0f);
        s.render.projection = [](qvMathMatrix& m) {
            // x and y as they are, w the distance along the view (looking down minus z).
            qvMathMat44Identity(m);
            m.row[2] = qvMathVec{0.0f, 0.0f, 0.0f, -1.0f};
            m.row[3] = qvMathVec{0.0f, 0.0f, 0.0f, 0.0f};
            return true;
        };
    }
    CCameraBase camera;
};

TEST_F(CameraProjectionTest, WorldToScreenCountsTheEdgeAndRefusesPointsBehind) {
    struct Case {
        qvMathVec view;  // in the camera's frame: x right, y up, -z ahead
        bool inside;
        float u, v;
    };
    const Case cases[] = {
        {{0.0f, 0.0f, -5.0f, 1.0f}, true, 0.5f, 0.5f},
        {{5.0f, 0.0f, -5.0f, 1.0f}, true, 1.0f, 0.5f},     // c.x = 1 exactly: inside
        {{-4.9f, 4.9f, -5.0f, 1.0f}, true, 0.01f, 0.01f},
        {{5.5f, 0.0f, -5.0f, 1.0f}, false, 1.05f, 0.5f},
        {{0.0f, 0.0f, 5.0f, 1.0f}, false, 0.0f, 0.0f},     // behind the eye
        {{0.0f, 0.0f, 0.0f, 1.0f}, false, 0.0f, 0.0f},     // on the eye's plane
    };
    for (const Case& c : cases) {
        const qvMathVec world = qvMathMat44TransformPoint(c.view, camera.frame);
        qvMathVec screen;
        float depth = 0.0f;
        EXPECT_EQ(WorldToScreen(world, &screen, &depth), c.inside) << c.view.x << " " << c.view.z;
        if (c.view.z < 0.0f) {
            EXPECT_NEAR(screen.x, c.u, 1e-4f);
            EXPECT_NEAR(screen.y, c.v, 1e-4f);
            EXPECT_NEAR(depth, -c.view.z, 1e-4f);
        }
    }
}

TEST_F(CameraProjectionTest, PickHitsTheWorldElseTheGround) {
    // The centre with nothing hit: where the view direction meets the ground.
    qvMathVec p;
    PickWorldPosition(0.5f, 0.5f, &p);
    EXPECT_NEAR(p.y, 0.0f, 1e-4f);
    EXPECT_NEAR(p.z, -10.0f, 1e-3f);
    // A hit wins.
    queries.rayAnswer = 2.0f;
    PickWorldPosition(0.5f, 0.5f, &p);
    EXPECT_NEAR(p.y, 10.0f - 2.0f * std::sqrt(0.5f), 1e-4f);
    queries.rayAnswer = kCameraNoHit;
    // A ground height where the ray lands.
    queries.groundHeight = 4.0f;
    PickWorldPosition(0.5f, 0.5f, &p);
    EXPECT_NEAR(p.y, 4.0f, 1e-4f);
    queries.groundHeight = kWorldNoHeight;

    // The ground is asked for on the world's tiles: a point off the world is brought onto its edge.
    queries.tilesX = 2;
    queries.tilesZ = 1;
    PickWorldPosition(0.5f, 0.5f, &p);
    EXPECT_FLOAT_EQ(queries.groundAsked.x, 0.0f);
    EXPECT_FLOAT_EQ(queries.groundAsked.z, 0.0f);  // -10 clamped
    camera.SetEye(qvMathVec{20000.0f, 10.0f, 20000.0f, 1.0f});
    camera.SetTarget(qvMathVec{20000.0f, 0.0f, 19990.0f, 1.0f});
    camera.LookAtTarget();
    PickWorldPosition(0.5f, 0.5f, &p);
    EXPECT_FLOAT_EQ(queries.groundAsked.x, 2.0f * 768.0f * 11.0f);
    EXPECT_FLOAT_EQ(queries.groundAsked.z, 768.0f * 9.0f);
    EXPECT_NEAR(p.z, 19990.0f, 1e-2f);  // the answer itself is not clamped
    camera.SetEye(qvMathVec{0.0f, 10.0f, 0.0f, 1.0f});

    // Looking up: the ground plane behind the eye, the parameter kept positive.
    camera.SetTarget(qvMathVec{0.0f, 20.0f, -10.0f, 1.0f});
    camera.LookAtTarget();
    PickWorldPosition(0.5f, 0.5f, &p);
    EXPECT_NEAR(p.y, 20.0f, 1e-3f);
    EXPECT_NEAR(p.z, -10.0f, 1e-3f);

    // A level ray meets no ground.
    camera.SetTarget(qvMathVec{0.0f, 10.0f, -10.0f, 1.0f});
    camera.LookAtTarget();
    PickWorldPosition(0.5f, 0.5f, &p);
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    EXPECT_NEAR(p.y, 10.0f, 1e-4f);
}

namespace {

// An area's coarse terrain: flat at one height.
class FlatAreaTerrain : public WorldHeightmap {
public:
    explicit FlatAreaTerrain(float height) : height(height) {}
    void SetSource(const char*, float, float, float, float, float, int32_t) override {}
    bool Install(GSBankFile&, const qvMathVec&, float, float, float) override { return true; }
    void Uninstall() override {}
    bool IsInstalled() const override { return true; }
    float GetHeight(const qvMathVec&) const override { return height; }
    qvMathVec SampleColour(uint32_t, const qvMathVec&) const override { return qvMathVec{}; }
    void Rebase(const qvMathVec&) override {}
    qvMathVec GetCorner(int32_t) const override { return qvMathVec{}; }
    WorldTileGrid TileLevels() override { return WorldTileGrid{}; }
    float height;
};

}  // namespace

// The game's own queries behind the pick: no sector installed, so the ground comes from the coarse
// terrain of the installed area under the point, and the point is first kept on the world's areas.
class CameraGamePickTest : public CameraProjectionTest {
protected:
    void SetUp() override {
        CameraProjectionTest::SetUp();
        savedShowCase = g_showCaseControls;
        savedSteady = GetSteadyLinks();
        GSCamera& s = GetCameraService();
        s.InstallGameLinks();
        // The island's grid: 9 rows and 11 columns of areas, 8 by 8 sectors each; area (0, 0) installed.
        auto world = std::make_unique<World>(9, 11, 8, 8);
        Area& area = *world->areaRing->slots[kAreaCurrentSlot];
        area.cell = WorldCell{0, 0};
        area.heightmap = std::make_unique<FlatAreaTerrain>(12.0f);
        area.state = kAreaInstalled;
        GetWorldService().world = std::move(world);
    }
    void TearDown() override {
        GetWorldService().world.reset();
        g_showCaseControls = savedShowCase;
        GetSteadyLinks() = savedSteady;
        CameraProjectionTest::TearDown();
    }
    void LookDownAt(float x, float z) {
        camera.SetEye(qvMathVec{x, 100.0f, z + 1.0f, 1.0f});
        camera.SetTarget(qvMathVec{x, 0.0f, z, 1.0f});
        camera.LookAtTarget();
    }
    bool (*savedShowCase)(ShowCaseControls&) = nullptr;
    SteadyLinks savedSteady;
};

TEST_F(CameraGamePickTest, TheCoarseHeightsAnswerWhereNoSectorIsAndThePointIsKeptOnTheWorld) {
    GSCamera& s = GetCameraService();
    ASSERT_NE(s.queries, &queries);
    int32_t tilesX = 0;
    int32_t tilesZ = 0;
    s.queries->WorldTiles(tilesX, tilesZ);
    EXPECT_EQ(tilesX, 8);
    EXPECT_EQ(tilesZ, 8);
    struct Case {
        float x, z;      // where the view looks down
        float groundY;   // the pick's height there
        const char* what;
    };
    const Case cases[] = {
        {3000.0f, 2000.0f, 12.0f, "inside the installed area"},
        {9000.0f, 2000.0f, 0.0f, "an area not installed: no height, the plane at 0"},
        {-500.0f, 2000.0f, 12.0f, "west of the world: asked on its edge, in the installed area"},
        {3000.0f, -500.0f, 12.0f, "north of the world: likewise"},
        {80000.0f, 2000.0f, 0.0f, "east of the world: on the last column's edge, not installed"},
    };
    for (const Case& c : cases) {
        LookDownAt(c.x, c.z);
        qvMathVec p;
        PickWorldPosition(0.5f, 0.5f, &p);
        EXPECT_NEAR(p.y, c.groundY, 1e-2f) << c.what;
    }
    // An installed area whose terrain answers "no height" gives the plane at 0 as well.
    static_cast<FlatAreaTerrain&>(*GetWorldService().world->areaRing->slots[kAreaCurrentSlot]->heightmap).height =
        kWorldNoHeight;
    LookDownAt(3000.0f, 2000.0f);
    qvMathVec p;
    PickWorldPosition(0.5f, 0.5f, &p);
    EXPECT_NEAR(p.y, 0.0f, 1e-2f);
    // Without a world nothing is clamped and no height is found.
    GetWorldService().world.reset();
    s.queries->WorldTiles(tilesX, tilesZ);
    EXPECT_EQ(tilesX, 0);
    EXPECT_EQ(s.queries->WorldGroundHeight(qvMathVec{3000.0f, 0.0f, 3000.0f, 1.0f}), kWorldNoHeight);
}
