// The replay road camera: when each shot runs out, the roadside placement, the on-car mounts and their
// spring, the helicopter's speed and heading, and a configuration left at zero.

#include <cmath>
#include <cstring>
#include <vector>

#include "camera/CCameraReplayRoad.h"
#include "camera/CameraTestSupport.h"
#include "camera/ReplayCameraSettings.h"
#include "qvMath/qvCRand.h"
#include "qvMath/qvMathVec.h"

namespace {

// The road runs along z through x = 0; its across axis is x.
class RoadQueries : public FakeQueries {
public:
    // Projects a point onto the road at the same z, at height 0. In these tests Position.x is
    // therefore the distance beside the road and Position.z the distance along it.
    bool NearestRoadFrame(const qvMathVec& point, qvMathVec* road, qvMathVec* across) override {
        *road = qvMathVec{0.0f, 0.0f, point.z, 1.0f};
        *across = qvMathVec{1.0f, 0.0f, 0.0f, 0.0f};
        return true;
    }
};

bool Finite(const qvMathVec& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

// Puts the camera on the straight road of RoadQueries with a settings record full of zeros. That
// record is global, so TearDown gives it back its built-in values before the base class cleans up.
// MoveCar places the followed vehicle; a test that changes a vehicle of its own calls Follow again
// before the next Update.
class CameraReplayRoadTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        // Each case states the values it uses: the record starts from zeros, not its built-in defaults.
        std::memset(static_cast<void*>(&g_replayCameraSettings), 0, sizeof g_replayCameraSettings);
        g_roadCameraFocal = 10.0f;
        qvCRandSeed(1);
        GetCameraService().queries = &road;
        Follow(ScriptedVehicle());
    }
    void TearDown() override {
        g_replayCameraSettings = ReplayCameraSettings{};
        CameraTest::TearDown();
    }
    void MoveCar(float x, float z) {
        CameraVehicle v = ScriptedVehicle();
        v.displayFrame.row[3] = qvMathVec{x, 0.0f, z, 1.0f};
        Follow(v);
    }
    RoadQueries road;
};

TEST_F(CameraReplayRoadTest, NoFollowedVehicleKeepsTheLastView) {
    CCameraReplayRoad camera;
    camera.SetReplayShot(0, 0);
    GetCameraService().hasVehicle = false;
    camera.Eye = qvMathVec{1.0f, 2.0f, 3.0f, 1.0f};
    EXPECT_FALSE(camera.Update(false, 0.1f, 0));
    // The restart stays pending: with no vehicle there is nothing to place the shot against, so it
    // waits for an Update that has one.
    EXPECT_TRUE(camera.Restart);
    EXPECT_FLOAT_EQ(camera.Eye.y, 2.0f);
}

TEST_F(CameraReplayRoadTest, ZeroConfigurationEndsEveryShotAndStaysFinite) {
    for (int32_t kind : {0, 1, 3}) {
        CCameraReplayRoad camera;
        camera.Activate();
        MoveCar(0.0f, 0.0f);
        camera.SetReplayShot(kind, 0);
        // True from Update reports a cut, which comes in the frame that places the shot. With a
        // swap length of 0 the next frame finds the shot over, and that shows in ShotOver and not
        // in the returned value.
        EXPECT_TRUE(camera.Update(false, 0.1f, 0)) << kind;
        EXPECT_LE(std::fabs(camera.Position.x), 5.0f + 1e-4f) << kind;
        EXPECT_NEAR(camera.Position.z, 0.0f, 1e-4f) << "swap length 0 stands the camera at the car's road point";
        EXPECT_FALSE(camera.Update(false, 0.1f, 0)) << "only the restart cuts";
        EXPECT_TRUE(camera.ShotOver) << kind;
        EXPECT_TRUE(std::isfinite(camera.fov)) << kind;
        EXPECT_TRUE(Finite(camera.Eye)) << kind;
    }
    // Kinds 4 and 5 are not ended by a swap length of 0, so here the zeros have to leave the shot
    // running with eye and view finite.
    for (int32_t kind : {4, 5}) {
        CCameraReplayRoad camera;
        camera.SetReplayShot(kind, 0);
        camera.Update(false, 0.1f, 0);
        camera.Update(false, 0.1f, 0);
        EXPECT_FALSE(camera.ShotOver) << kind;
        EXPECT_TRUE(Finite(camera.Eye) && std::isfinite(camera.fov)) << kind;
    }
}

TEST_F(CameraReplayRoadTest, RoadsideShotsEndPastTheSwapLengthAndPassByOnceBehind) {
    ReplayCameraSettings& s = g_replayCameraSettings;
    s.swapLength = 100.0f;
    s.heights[0] = 2.0f;
    s.heights[1] = 6.0f;
    s.heights[2] = 20.0f;
    s.width = 12.0f;
    s.fovNormal[0] = 20.0f;
    s.fovNormal[1] = 60.0f;
    struct Case {
        int32_t kind;
        float carZ;
        bool over;
    };
    // The camera is placed 90 ahead of the car at z 0.
    const Case cases[] = {{0, 50.0f, false}, {0, -20.0f, true}, {3, 50.0f, false}, {3, 95.0f, true},
                          {1, 80.0f, false}, {3, -20.0f, true}};
    for (const Case& c : cases) {
        CCameraReplayRoad camera;
        MoveCar(0.0f, 0.0f);
        camera.SetReplayShot(c.kind, 0);
        camera.Update(false, 0.1f, 0);
        EXPECT_NEAR(camera.Position.z, 90.0f, 1e-3f);
        const float w = std::fabs(camera.Position.x);
        EXPECT_GE(w, 5.0f);
        EXPECT_LE(w, 12.0f);
        // The three heights form two ranges with a common middle: 2 to 6 for kinds 0 and 3, 6 to
        // 20 for kind 1.
        const float lowest = c.kind == 1 ? 6.0f : 2.0f;
        EXPECT_GE(camera.Position.y, lowest - 1e-4f);
        EXPECT_LE(camera.Position.y, c.kind == 1 ? 20.0f : 6.0f);
        MoveCar(0.0f, c.carZ);
        camera.Update(false, 0.1f, 0);
        EXPECT_EQ(camera.ShotOver, c.over) << c.kind << " at " << c.carZ;
    }
}

TEST_F(CameraReplayRoadTest, WheelViewDoublesTheAcrossOffsetOnTwoWheelers) {
    ReplayCameraSettings& s = g_replayCameraSettings;
    s.carWheelOffset[0] = 1.5f;
    s.carWheelOffset[1] = 0.2f;
    s.carWheelOffset[2] = 0.7f;
    s.carWheelOffset[3] = 0.4f;
    for (int32_t kind : {0, 1}) {
        CameraVehicle v = ScriptedVehicle();
        v.kind = kind;
        for (CameraVehicleWheel& w : v.wheels) {
            w.position = qvMathVec{0.8f, 0.3f, 1.2f, 1.0f};
        }
        CCameraReplayRoad camera;
        camera.ShotSubKind = 0;
        camera.PlaceOnCar(v, s);
        // Only the across offset doubles, from 1.5 to 3 on kind 1. The target is the wheel's
        // height of 0.3 plus 0.4, the camera stands 0.2 + 0.4 above that, and 0.7 is the offset
        // along the car. fabs leaves open which side and which direction were taken.
        EXPECT_FLOAT_EQ(std::fabs(camera.Position.x - camera.TargetPoint.x), kind == 1 ? 3.0f : 1.5f);
        EXPECT_FLOAT_EQ(camera.Position.y - camera.TargetPoint.y, 0.6f);
        EXPECT_FLOAT_EQ(camera.TargetPoint.y, 0.7f);
        EXPECT_FLOAT_EQ(std::fabs(camera.Position.z - camera.TargetPoint.z), 0.7f);
    }
    CCameraReplayRoad close;
    close.ShotSubKind = 2;
    close.PlaceOnCar(ScriptedVehicle(), s);
    EXPECT_FLOAT_EQ(close.Position.x, 2.0f);
    EXPECT_FLOAT_EQ(close.Position.y, 1.0f);
}

TEST_F(CameraReplayRoadTest, SpringStaysWithinItsLimits) {
    ReplayCameraSettings& s = g_replayCameraSettings;
    s.springMinPosition = qvMathVec{-0.1f, -0.2f, -0.3f, 0.0f};
    s.springMaxPosition = qvMathVec{0.1f, 0.2f, 0.3f, 0.0f};
    s.springRate = qvMathVec{5.0f, 5.0f, 5.0f, 0.0f};
    s.springDamping = qvMathVec{0.5f, 0.5f, 0.5f, 0.0f};
    s.springForceScale = qvMathVec{10.0f, 10.0f, 10.0f, 0.0f};
    s.springForceDeadZone = qvMathVec{0.01f, 0.01f, 0.01f, 0.0f};
    s.springForceClamping = qvMathVec{50.0f, 50.0f, 50.0f, 0.0f};
    s.springTimeScale = 1.0f;
    CameraVehicle v = ScriptedVehicle();
    CCameraReplayRoad camera;
    bool hitLimit = false;
    for (int i = 0; i < 400; ++i) {
        // The push changes sign every 50 steps, one second at 0.02, to drive the spring back and
        // forth between its limits.
        const float a = (i / 50) % 2 == 0 ? 30.0f : -30.0f;
        v.localAccel = qvMathVec{a, -a, a, 0.0f};
        camera.MoveSpring(v, s, 0.02f);
        for (int k = 0; k < 3; ++k) {
            EXPECT_GE(camera.SpringPos[k], s.springMinPosition[k]);
            EXPECT_LE(camera.SpringPos[k], s.springMaxPosition[k]);
            if (camera.SpringPos[k] == s.springMaxPosition[k] || camera.SpringPos[k] == s.springMinPosition[k]) {
                // A spring lying on a limit has no velocity left. hitLimit makes sure this was
                // seen at least once, or the test could pass without ever checking it.
                EXPECT_EQ(camera.SpringVel[k], 0.0f);
                hitLimit = true;
            }
        }
    }
    EXPECT_TRUE(hitLimit);
    // Under the dead zone there is no force: the spring rests.
    CCameraReplayRoad still;
    // Even multiplied by the force scale of 10 this is 0.005, half the dead zone of 0.01. The
    // camera is a new one because the first spring has already been moved.
    v.localAccel = qvMathVec{0.0005f, 0.0f, 0.0f, 0.0f};
    still.MoveSpring(v, s, 0.02f);
    EXPECT_EQ(still.SpringPos.x, 0.0f);
}

TEST_F(CameraReplayRoadTest, HelicopterKeepsItsTopSpeedAndHeadingRange) {
    ReplayCameraSettings& s = g_replayCameraSettings;
    s.helicoSpeeds[0] = 40.0f;
    s.helicoSpeeds[1] = 30.0f;
    s.helicoSpeeds[2] = 25.0f;
    s.helicoSpeed5 = 0.2f;
    s.helicoHeight = 30.0f;
    s.helicoFov = 50.0f;
    s.helicoAim = qvMathVec{10.0f, 40.0f, 0.0f, 0.0f};
    s.speedRatio = 0.3f;
    CameraVehicle v = ScriptedVehicle();
    v.speed = 60.0f;
    v.linearVelocity = qvMathVec{0.0f, 0.0f, 60.0f, 0.0f};
    Follow(v);
    CCameraReplayRoad camera;
    camera.SetReplayShot(4, 0);
    for (int i = 0; i < 600; ++i) {
        // The car drives a circle so that the helicopter turns both ways.
        const float angle = static_cast<float>(i) * 0.01f;
        // 0.01 radian on a radius of 300 is 3 units a step, and at 0.05 s a step that is the 60
        // units a second given as the car's speed. The helicopter is held to the third speed, 25,
        // so it cannot keep up, while its view stays between a quarter of helicoFov, 12.5 degrees,
        // and the full 50.
        v.displayFrame.row[3] = qvMathVec{300.0f * std::sin(angle), 0.0f, 300.0f * std::cos(angle), 1.0f};
        Follow(v);
        camera.Update(false, 0.05f, 0);
        EXPECT_LE(std::sqrt(qvMathVec3DotScalar(camera.FlyVelocity, camera.FlyVelocity)), 25.0f + 1e-3f);
        EXPECT_GE(camera.Heading, 0.0f);
        EXPECT_LT(camera.Heading, 6.28318531f);
        EXPECT_GE(camera.FovNow, 0.25f * 50.0f - 1e-3f);
        EXPECT_LE(camera.FovNow, 50.0f + 1e-3f);
    }
    EXPECT_NEAR(camera.fov, camera.FovNow * 0.017453292f, 1e-6f);
}

TEST_F(CameraReplayRoadTest, FactoryBuildsTheRoadCameraAndTheDirectorReachesIt) {
    CCameraBase* camera = CreateCameraOfType(kCameraReplayRoad);
    ASSERT_NE(dynamic_cast<CCameraReplayRoad*>(camera), nullptr);
    // The request goes through the base class, with no cast to the road camera. It stores the two
    // kinds and sets Restart; the placement itself waits for Update.
    camera->SetReplayShot(3, 1);
    auto* road = static_cast<CCameraReplayRoad*>(camera);
    EXPECT_EQ(road->ShotKind, 3);
    EXPECT_EQ(road->ShotSubKind, 1);
    EXPECT_TRUE(road->Restart);
    road->ShotOver = true;
    EXPECT_TRUE(camera->ReplayShotFinished());
    delete camera;
}

namespace {

// The cuts of a replay drive: the camera's type and, for the road camera, its shot kind and sub-kind.
struct Cut {
    int32_t type;
    int32_t kind;
    int32_t subKind;
    bool operator==(const Cut& o) const { return type == o.type && kind == o.kind && subKind == o.subKind; }
};

const char* const kReplaySets = R"(
views 0 1
setzero 9997 12
set 9999
camera 0 CAR FAR
camera 1 CAR NEAR
)";

}  // namespace

class CameraReplayDriveTest : public CameraReplayRoadTest {
protected:
    // A car driving along z at 20 m/s for 60 s under the director, from the same seeds each time.
    std::vector<Cut> Drive() {
        GSCamera& s = GetCameraService();
        // Two seeds feed a drive, this generator's and the service's own. Both are set before the
        // director starts, so that the second drive does not go on from where the first one
        // stopped.
        qvCRandSeed(7);
        s.randomSeed = 1234;
        s.StartDirector(true, false);
        std::vector<Cut> cuts;
        CameraVehicle v = ScriptedVehicle();
        v.speed = 20.0f;
        v.linearVelocity = qvMathVec{0.0f, 0.0f, 20.0f, 0.0f};
        const float dt = 0.02f;
        for (int32_t i = 0; i < 3000; ++i) {
            v.displayFrame.row[3] = qvMathVec{0.0f, 0.0f, 20.0f * dt * static_cast<float>(i), 1.0f};
            v.localAccel = qvMathVec{std::sin(0.05f * static_cast<float>(i)), 0.0f, 0.5f, 0.0f};
            Follow(v);
            s.Step(dt, 0.0f, 0);
            const CCameraBase* current = s.GetCurrentCamera();
            // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile
            // in a function that has to return one. The run goes on after a failure, so the lines
            // below allow for no current camera.
            EXPECT_TRUE(current && Finite(current->Eye) && std::isfinite(current->fov));
            const auto* road = dynamic_cast<const CCameraReplayRoad*>(current);
            const Cut cut{current ? current->Type : -1, road ? road->ShotKind : -1, road ? road->ShotSubKind : -1};
            // Records changes, not frames. Two shots in a row with the same camera type, kind and
            // sub-kind become one entry, so the list can be shorter than the number of shots.
            if (cuts.empty() || !(cuts.back() == cut)) {
                cuts.push_back(cut);
            }
        }
        s.StartDirector(false, false);
        return cuts;
    }
};

TEST_F(CameraReplayDriveTest, ADriveCutsBetweenRoadShotsInTheSameOrderForTheSameSeed) {
    AddBuiltIns();
    LoadSets(kReplaySets);
    FakeCar car{1001, false};
    GSCamera& s = GetCameraService();
    s.Car = AsCar(car);
    s.SetCameraById(0, 0, 1.0f);
    ReplayCameraSettings& r = g_replayCameraSettings;
    r.frequency[0] = 4;
    r.frequency[1] = 4;
    r.swapLength = 80.0f;
    r.swapTime[0] = 1.0f;
    r.swapTime[1] = 3.0f;
    r.heights[0] = 2.0f;
    r.heights[1] = 6.0f;
    r.heights[2] = 15.0f;
    r.width = 12.0f;
    r.fovNormal[0] = 20.0f;
    r.fovNormal[1] = 50.0f;
    r.fovLarge[0] = 40.0f;
    r.fovLarge[1] = 70.0f;
    r.fovZoom[0] = 40.0f;
    r.fovZoom[1] = 0.05f;
    r.fovZoom[2] = 5.0f;
    r.fovZoom[3] = 60.0f;
    r.fovCar = 60.0f;
    r.helicoSpeeds[0] = 20.0f;
    r.helicoSpeeds[1] = 20.0f;
    r.helicoSpeeds[2] = 40.0f;
    r.helicoSpeed5 = 0.3f;
    r.helicoHeight = 25.0f;
    r.helicoFov = 50.0f;
    r.helicoAim = qvMathVec{5.0f, 20.0f, 0.0f, 0.0f};
    const std::vector<Cut> first = Drive();
    // Puts the second drive at the same starting camera as the first, so that the seeds are not
    // the only thing made equal.
    s.SetCameraById(0, 0, 1.0f);
    const std::vector<Cut> second = Drive();
    ASSERT_EQ(first.size(), second.size());
    EXPECT_TRUE(first == second) << "the same seeds give the same cuts";
    int32_t roadShots = 0;
    for (const Cut& c : first) {
        roadShots += c.type == kCameraReplayRoad ? 1 : 0;
    }
    EXPECT_GE(roadShots, 3) << "the road camera takes several shots";
    EXPECT_GE(first.size(), 10u);
}
