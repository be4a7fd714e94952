// The driver figure's vehicle side: the steering wheel turned from the steering, raised in the cockpit
// view; the gear hand's states by posture and request; the LOD distances of a car and a motorbike; the
// built-in driver hidden while seated and shown again; the seat moved by the IK record's offsets; frames
// the schedule skips adding their time to the next; the limbs held on the car's hand and foot points.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "avatarbankwriter/AvatarBankWriter.h"
#include "qvAnim/qvAnimSkeletonDesc.h"
#include "qvMath/qvMathMatrix.h"
#include "qvMemMaster/qvMemHeap.h"
#include "qvRender/qvRenderHash.h"
#include "qvRender/qvRenderInstance.h"
#include "scenaric/GServiceScenaric.h"
#include "scenaric/SCAvatarDriver.h"
#include "scenaric/SCHooks.h"
#include "scenaric/SCIKOffsetDB.h"

namespace {

struct FakeDriverCar {
    int32_t id = 101;
    int32_t kind = kSCDisplayCar;
    SCCarDriving drive;
    bool builtInShown = true;
    int32_t builtInCalls = 0;
    uint32_t cameraFlags = 0;
    uint8_t seatByte = 0;
    std::vector<std::string> names;  // nodes of the high-detail tree, in g_driverNodes order
    bool highTree = true;
    void* driver = nullptr;
};
FakeDriverCar g_driverCar;
qvRenderInstanceNode g_driverNodes[8];

CarState* TheDriverCar() { return reinterpret_cast<CarState*>(&g_driverCar); }

class AvatarDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_driverCar = FakeDriverCar();
        g_driverCar.names = {"Steer_HR", "Seat_HR_L", "Gear_HR", "DvrSeat_HR"};
        for (qvRenderInstanceNode& n : g_driverNodes) {
            n = qvRenderInstanceNode();
            qvMathMat44Identity(n.local);
        }
        g_driverNodes[0].local[3] = {0.3f, 0.8f, 0.5f, 1.0f};
        g_driverNodes[1].local[3] = {0.4f, 0.2f, 0.0f, 1.0f};
        g_driverNodes[3].local[3] = {-0.4f, 0.3f, 0.1f, 1.0f};
        SCHooks hooks;
        hooks.cars.databaseId = [](const CarState*) { return g_driverCar.id; };
        hooks.cars.displayModelKind = [](const CarState*) { return g_driverCar.kind; };
        hooks.cars.hasDisplayTree = [](const CarState*, int32_t tree) {
            return tree == kSCTreeHigh && g_driverCar.highTree;
        };
        hooks.cars.driverAvatar = [](const CarState*) { return g_driverCar.driver; };
        hooks.cars.setDriverAvatar = [](CarState*, void* avatar) { g_driverCar.driver = avatar; };
        hooks.cars.findDisplayNode = [](const CarState*, int32_t tree, uint64_t hash) -> qvRenderInstanceNode* {
            for (size_t i = 0; tree == kSCTreeHigh && i < g_driverCar.names.size(); ++i) {
                if (qvRenderHashName(g_driverCar.names[i].c_str()) == hash) {
                    return &g_driverNodes[i];
                }
            }
            return nullptr;
        };
        hooks.cars.readDriving = [](const CarState*, SCCarDriving& out) {
            out = g_driverCar.drive;
            out.highDetail = g_driverCar.highTree;
            return true;
        };
        hooks.cars.showBuiltInDriver = [](const CarState*, bool show) {
            g_driverCar.builtInShown = show;
            ++g_driverCar.builtInCalls;
        };
        hooks.camera.currentView = [](uint32_t& flags, uint8_t& seatByte) {
            flags = g_driverCar.cameraFlags;
            seatByte = g_driverCar.seatByte;
            return true;
        };
        SCSetHooks(hooks);
        const SCIKVehicle rows[] = {{101, 101, false}, {202, 202, true}};
        db.BuildFromVehicles(rows, 2);
        db.GetCar(0)->seatHeight = 0.05f;
        db.GetCar(0)->seatFrontBack = -0.1f;
        db.GetCar(0)->points[kIKDriverSeat].offset = {0.0f, 0.1f, 0.0f, 0.0f};
        driver.SetIKDatabase(&db);
    }
    void TearDown() override {
        driver.SetCar(nullptr);
        SCSetHooks(SCHooks());
        g_driverCar = FakeDriverCar();
    }
    SCIKOffsetDB db;
    SCAvatarDriver driver;
};

qvMathMatrix DriverWheelAt(float turn, const qvMathVec& at) {
    qvMathMatrix spin, tilt, m;
    qvMathMatrixSetRotationZ(spin, turn);
    qvMathMatrixSetRotationX(tilt, 0.26f);
    qvMathMatrixMultiply(m, spin, tilt);
    m[3] = at;
    return m;
}

TEST_F(AvatarDriverTest, TheWheelTurnsFromTheSteeringAfterItsTilt) {
    driver.SetCar(TheDriverCar());
    driver.SetSeated(true);
    const qvMathVec rest{0.3f, 0.8f, 0.5f, 1.0f};
    const struct {
        float value;  // the wheel's parameter
        float turn;   // about its own axis
    } cases[] = {{0.0f, 1.15f}, {0.5f, 0.0f}, {1.0f, -1.15f}};
    for (const auto& c : cases) {
        driver.UpdateSteeringWheel(c.value);
        EXPECT_EQ(qvMathMatrixCompare(g_driverNodes[0].local, DriverWheelAt(c.turn, rest), 1e-5f), 0) << c.value;
    }
    // The car's steering, full left, centre and full right, through a frame of the driving state.
    const struct {
        float steering;
        float turn;
    } frames[] = {{-1.0f, 1.15f}, {0.0f, 0.0f}, {1.0f, -1.15f}};
    for (const auto& f : frames) {
        g_driverCar.drive.steering = f.steering;
        driver.Step(0.02f, true);
        EXPECT_EQ(qvMathMatrixCompare(g_driverNodes[0].local, DriverWheelAt(f.turn, rest), 1e-4f), 0) << f.steering;
    }
    // The cockpit view raises it by the view's seat byte.
    g_driverCar.cameraFlags = kSCCameraCockpit;
    g_driverCar.seatByte = 255;
    driver.UpdateSteeringWheel(0.5f);
    EXPECT_NEAR(g_driverNodes[0].local[3].y, 0.8f + 255 * 0.0007874016f - 0.1f, 1e-5f);
    driver.SetCar(nullptr);
    EXPECT_EQ(g_driverNodes[0].local[3].y, 0.8f) << "the wheel gets its own matrix back";
}

TEST_F(AvatarDriverTest, TheSteeringIsAveragedOrSmoothedAsTheCarAsks) {
    driver.SetCar(TheDriverCar());
    SCCarDriving d;
    d.averaged = true;
    const float values[] = {1.0f, 1.0f, 0.0f, 0.0f};
    for (const float v : values) {
        d.steering = v;
        driver.StepSteering(d, 0.02f);
    }
    EXPECT_NEAR(driver.GetSteering(), (0.5f + 1.0f) * 0.4999975f, 1e-6f) << "the mean of the last four";
    SCAvatarDriver smoothing;
    SCCarDriving s;
    s.controller = true;
    s.smoothing = true;
    s.steering = 1.0f;
    smoothing.StepSteering(s, 0.1f);
    EXPECT_NEAR(smoothing.GetSteering(), (0.3f * 0.1f * 19.999998f + 1.0f) * 0.4999975f, 1e-6f);
    smoothing.StepSteering(s, 0.2f);  // 0.3 x dt is not below 0.05: the smoothed value stays
    EXPECT_NEAR(smoothing.GetSteering(), (0.3f * 0.1f * 19.999998f + 1.0f) * 0.4999975f, 1e-6f);
}

TEST_F(AvatarDriverTest, TheGearHandFollowsTheRequestsByPosture) {
    const struct {
        int32_t posture;
        int32_t request;
        int32_t gear;       // the gear when the request comes (the last gear seen)
        int32_t first;      // the state after the first frame, with its hand pose
        int32_t firstPose;
        int32_t second;     // after a second frame of the same request
    } cases[] = {
        {1, 3, 2, kSCGearHandShifting, 1, kSCGearHandToEven}, {1, 5, 2, kSCGearHandShifting, 1, kSCGearHandToOdd},
        {2, 3, 2, kSCGearHandShifting, 1, kSCGearHandToEven}, {2, 5, 2, kSCGearHandShifting, 1, kSCGearHandToOdd},
        {3, 3, 2, kSCGearHandShifting, 2, kSCGearHandToEven}, {3, 5, 2, kSCGearHandShifting, 2, kSCGearHandToEven},
        {3, 5, 3, kSCGearHandShifting, 2, kSCGearHandToOdd},
    };
    for (const auto& c : cases) {
        SCAvatarDriver d;
        d.SetPosture(c.posture);
        SCCarDriving in;
        in.controller = true;
        in.gearRequest = c.request;
        in.gear = c.gear;
        in.shiftTimer = 0.0f;
        d.StepGearHand(in, 0.1f);
        const std::string what = "posture " + std::to_string(c.posture) + " request " + std::to_string(c.request);
        EXPECT_EQ(d.GetGearHand(), c.first) << what;
        EXPECT_EQ(d.GetHandPose(), c.firstPose) << what;
        d.StepGearHand(in, 0.1f);
        EXPECT_EQ(d.GetGearHand(), c.second) << what;
        // With no request and the controller's shift long past, the hand goes back to the wheel.
        in.gearRequest = kSCGearRequestNone;
        in.shiftTimer = 8.0f;
        d.StepGearHand(in, 0.1f);
        EXPECT_EQ(d.GetGearHand(), kSCGearHandWheel) << what;
    }
}

// A gear change of the car takes the right hand from the wheel to the gear lever's point (in 0.3 s, not at
// once) and, once the car has not shifted for 7 s, back to the wheel; the left hand stays on the wheel.
TEST_F(AvatarDriverTest, AGearChangeTakesTheRightHandToTheLeverAndBackToTheWheel) {
    g_driverCar.names = {"Steer_HR", "Seat_HR_L", "Gear_HR", "DvrSeat_HR", "Hand_HR_R", "Hand_HR_L"};
    g_driverNodes[2].local[3] = {0.0f, 0.45f, 0.3f, 1.0f};     // the lever, beside the seat
    g_driverNodes[4].local[3] = {-0.25f, 0.86f, 0.32f, 1.0f};  // the wheel's right hand point
    g_driverNodes[5].local[3] = {-0.55f, 0.86f, 0.32f, 1.0f};  // its left hand point
    for (const int32_t point : {kIKRightHand, kIKLeftHand, kIKGearLever}) {
        db.GetCar(0)->points[point] = IKPoint{};
    }
    driver.SetCar(TheDriverCar());
    driver.SetSeated(true);
    driver.SetPosture(3);
    ASSERT_NE(driver.GetCarBinding(kIKGearLever).node, nullptr) << "\"Gear_HR\" holds the lever's point";
    SCCarDriving& drive = g_driverCar.drive;
    drive.controller = true;
    drive.gear = 2;
    drive.gearRequest = kSCGearRequestNone;
    drive.shiftTimer = 1000.0f;
    constexpr float kFrame = 0.1f;
    // Frames of the car: a request lasts the frame it is made in.
    const auto frame = [this](int32_t frames) {
        for (int32_t i = 0; i < frames; ++i) {
            driver.Step(kFrame, true);
            g_driverCar.drive.gearRequest = kSCGearRequestNone;
            g_driverCar.drive.shiftTimer += kFrame;
        }
    };
    const auto near = [](const qvMathVec& a, const qvMathVec& b) {
        return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f && std::fabs(a.z - b.z) < 1e-4f;
    };
    frame(3);
    EXPECT_EQ(driver.GetGearHand(), kSCGearHandWheel) << "no shift yet";
    EXPECT_EQ(driver.GetLeverBlend(), 0.0f);
    const qvMathVec onWheel = driver.GetLimb(0).tracker.goal;
    const qvMathVec leftOnWheel = driver.GetLimb(1).tracker.goal;

    // The car shifts up: the frame of the change asks for it, then the time since it grows.
    drive.gear = 3;
    drive.gearRequest = kSCGearRequestUp;
    drive.shiftTimer = 0.0f;
    frame(1);
    EXPECT_EQ(driver.GetGearHand(), kSCGearHandShifting);
    EXPECT_EQ(driver.GetHandPose(), 2);
    EXPECT_GT(driver.GetLeverBlend(), 0.0f);
    EXPECT_LT(driver.GetLeverBlend(), 1.0f) << "the hand moves to the lever, it does not jump there";
    frame(2);
    EXPECT_FLOAT_EQ(driver.GetLeverBlend(), 1.0f) << "at the lever 0.3 s after the shift";
    const qvMathVec onLever = driver.GetLimb(0).tracker.goal;
    // The goal moved by the way from the wheel's hand point to the lever's point.
    const qvMathVec moved{onLever.x - onWheel.x, onLever.y - onWheel.y, onLever.z - onWheel.z, 0.0f};
    const qvMathVec way{0.25f, 0.45f - 0.86f, 0.3f - 0.32f, 0.0f};
    EXPECT_TRUE(near(moved, way)) << "the right hand's goal moved by " << moved.x << ", " << moved.y << ", "
                                  << moved.z;
    EXPECT_TRUE(near(driver.GetLimb(1).tracker.goal, leftOnWheel)) << "the left hand left the wheel";
    EXPECT_EQ(driver.GetLimb(0).fader.target, 1.0f);

    // Held on the lever while the car shifted less than 7 s ago.
    frame(60);
    EXPECT_EQ(driver.GetGearHand(), kSCGearHandShifting);
    EXPECT_FLOAT_EQ(driver.GetLeverBlend(), 1.0f);
    // Past 7 s the hand goes back, and is on the wheel 0.3 s later.
    frame(12);
    EXPECT_EQ(driver.GetGearHand(), kSCGearHandWheel);
    frame(3);
    EXPECT_EQ(driver.GetLeverBlend(), 0.0f);
    EXPECT_TRUE(near(driver.GetLimb(0).tracker.goal, onWheel)) << "the right hand is not back on the wheel";

    // A car without controller (nobody drives it) keeps the hand on the wheel whatever its gear does.
    drive.controller = false;
    drive.gear = 4;
    drive.gearRequest = kSCGearRequestUp;
    drive.shiftTimer = 0.0f;
    frame(3);
    EXPECT_EQ(driver.GetLeverBlend(), 0.0f);
}

TEST_F(AvatarDriverTest, TheLeverTurnsInPosture3Only) {
    driver.SetCar(TheDriverCar());
    for (const int32_t posture : {1, 3}) {
        driver.SetPosture(posture);
        driver.UpdateGearLever(0.3f);
        qvMathMatrix expected;
        qvMathMatrixSetRotationX(expected, posture == 3 ? 0.3f : 0.0f);
        EXPECT_EQ(qvMathMatrixCompare(g_driverNodes[2].local, expected, 1e-6f), 0) << posture;
    }
}

TEST_F(AvatarDriverTest, LodDistancesAndTheBuiltInDriver) {
    float lod[3];
    driver.GetLodDistances(lod);
    EXPECT_EQ(lod[1], 10.0f);
    EXPECT_EQ(lod[0], 150.0f);
    driver.SetCar(TheDriverCar());
    EXPECT_EQ(driver.GetSeatKind(), kSCSeatCar);
    EXPECT_EQ(driver.GetState(), kSCDriverDriving);
    driver.SetSeated(true);
    EXPECT_FALSE(g_driverCar.builtInShown) << "hidden while the figure sits there";
    driver.GetLodDistances(lod);
    EXPECT_EQ(lod[0], 20.0f);
    EXPECT_EQ(lod[1], 10.0f);
    driver.SetCar(nullptr);
    EXPECT_TRUE(g_driverCar.builtInShown) << "shown again when the figure leaves";

    g_driverCar.kind = kSCDisplayBike;
    g_driverCar.id = 202;
    driver.SetCar(TheDriverCar());
    EXPECT_EQ(driver.GetSeatKind(), kSCSeatBike);
    EXPECT_EQ(driver.GetState(), kSCDriverRiding);
    driver.GetLodDistances(lod);
    EXPECT_EQ(lod[0], 150.0f);
    EXPECT_EQ(lod[1], 15.0f);
}

TEST_F(AvatarDriverTest, TheFigureLeansWithTheVehicleFromFullLeftToFullRightInEightTenthsOfASecond) {
    struct Case {
        const char* vehicle;
        int32_t id;
        int32_t kind;
        int32_t state;
    };
    for (const Case& c : {Case{"car", 101, kSCDisplayCar, kSCDriverDriving},
                          Case{"motorbike", 202, kSCDisplayBike, kSCDriverRiding}}) {
        SCOPED_TRACE(c.vehicle);
        g_driverCar.id = c.id;
        g_driverCar.kind = c.kind;
        driver.SetCar(TheDriverCar());
        driver.SetSeated(true);
        ASSERT_EQ(driver.GetState(), c.state);
        g_driverCar.drive.lean = -1.0f;
        for (int32_t i = 0; i < 10; ++i) {
            driver.Step(0.1f, true);
        }
        ASSERT_FLOAT_EQ(driver.GetLean(), -1.0f);
        EXPECT_NEAR(driver.GetLeanParameter(), 0.0f, 1e-6f);
        g_driverCar.drive.lean = 1.0f;
        float previous = driver.GetLean();
        for (int32_t i = 1; i <= 8; ++i) {
            driver.Step(0.1f, true);
            EXPECT_NEAR(driver.GetLean() - previous, 0.25f, 1e-5f) << "2.5 a second, step " << i;
            previous = driver.GetLean();
            if (i < 8) {
                EXPECT_LT(driver.GetLean(), 1.0f) << "not there before 0.8 s, step " << i;
            }
        }
        EXPECT_NEAR(driver.GetLean(), 1.0f, 1e-5f) << "there at 0.8 s";
        EXPECT_NEAR(driver.GetLeanParameter(), 0.9999950f, 1e-5f);
        g_driverCar.drive.lean = 4.0f;
        driver.Step(0.1f, true);
        EXPECT_FLOAT_EQ(driver.GetLean(), 1.0f) << "clamped";
        // Frames the schedule skips move nothing; the next animated frame moves by their time too.
        g_driverCar.drive.lean = -1.0f;
        driver.Step(0.1f, false);
        driver.Step(0.1f, false);
        EXPECT_FLOAT_EQ(driver.GetLean(), 1.0f);
        driver.Step(0.1f, true);
        EXPECT_NEAR(driver.GetLean(), 0.25f, 1e-5f);
        driver.SetCar(nullptr);
    }
}

TEST_F(AvatarDriverTest, TheSeatTakesTheRecordsOffsetsAndACarWithoutRecordNone) {
    driver.SetCar(TheDriverCar());
    EXPECT_NEAR(g_driverNodes[1].local[3].y, 0.2f + 0.05f, 1e-6f) << "seat height";
    EXPECT_NEAR(g_driverNodes[1].local[3].z, -0.1f, 1e-6f) << "seat front-back";
    EXPECT_NEAR(driver.GetSeatPosition().x, -0.4f, 1e-6f);
    EXPECT_NEAR(driver.GetSeatPosition().y, 0.3f + 0.1f, 1e-6f) << "the driver seat point's node plus its offset";
    EXPECT_EQ(driver.GetCarBinding(kIKDriverSeat).node, &g_driverNodes[3]);

    g_driverCar.id = 555;  // no row, no record
    driver.SetCar(TheDriverCar());
    EXPECT_NEAR(g_driverNodes[1].local[3].y, 0.2f, 1e-6f) << "no offsets without a record";
    EXPECT_EQ(driver.GetCarBinding(kIKDriverSeat).point, nullptr);
    EXPECT_EQ(driver.GetCarBinding(kIKDriverSeat).node, &g_driverNodes[3]) << "nodes still bound";
}

TEST_F(AvatarDriverTest, AFrameTheScheduleSkipsAddsItsTimeToTheNext) {
    driver.SetCar(TheDriverCar());
    driver.Step(0.016f, true);
    EXPECT_FLOAT_EQ(driver.GetStepTime(), 0.016f);
    driver.Step(0.02f, false);
    driver.Step(0.03f, false);
    driver.Step(0.016f, true);
    EXPECT_FLOAT_EQ(driver.GetStepTime(), 0.066f);
    driver.Step(0.016f, true);
    EXPECT_FLOAT_EQ(driver.GetStepTime(), 0.016f);
}

TEST_F(AvatarDriverTest, TheCockpitArrivingLaterIsBoundAtTheNextFrame) {
    g_driverCar.highTree = false;  // the interior bank has not loaded yet
    driver.SetCar(TheDriverCar());
    EXPECT_EQ(driver.GetWheel().node, nullptr);
    g_driverCar.highTree = true;
    driver.Step(0.016f, false);
    EXPECT_EQ(driver.GetWheel().node, &g_driverNodes[0]);
    driver.Step(0.016f, true);
    EXPECT_FLOAT_EQ(driver.GetStepTime(), 0.032f) << "the skipped frame's time survives the binding";
}

TEST_F(AvatarDriverTest, TheServiceSeatsAndRemovesTheDriver) {
    GServiceScenaric& service = GetScenaricService();
    EXPECT_FALSE(service.SeatDriverInCar(nullptr, &driver));
    EXPECT_FALSE(service.SeatDriverInCar(TheDriverCar(), nullptr));
    EXPECT_TRUE(service.RemoveDriverAvatar(TheDriverCar())) << "a car without driver";
    ASSERT_TRUE(service.SeatDriverInCar(TheDriverCar(), &driver));
    EXPECT_EQ(g_driverCar.driver, &driver);
    EXPECT_EQ(driver.GetCar(), TheDriverCar());
    EXPECT_TRUE(driver.IsSeated());
    EXPECT_FALSE(g_driverCar.builtInShown);

    const SCHooks installed = SCGetHooks();
    SCHooks noService = installed;
    noService.cars.setDriverAvatar = nullptr;
    SCSetHooks(noService);
    EXPECT_FALSE(service.RemoveDriverAvatar(TheDriverCar())) << "without the car-state service";
    EXPECT_EQ(driver.GetCar(), TheDriverCar());
    EXPECT_FALSE(service.SeatDriverInCar(TheDriverCar(), &driver));
    SCSetHooks(installed);

    EXPECT_TRUE(service.RemoveDriverAvatar(TheDriverCar()));
    EXPECT_EQ(g_driverCar.driver, nullptr);
    EXPECT_EQ(driver.GetCar(), nullptr);
    EXPECT_FALSE(driver.IsSeated());
    EXPECT_TRUE(g_driverCar.builtInShown) << "the built-in driver shows again";
}

}  // namespace

// The figure's limbs in its car: the sample skeleton, seated, holds the hand points that hang on the
// wheel's rim (so they turn with it) and the foot points, at every steering; each hand bone ends on its
// point as the car places it. Out of the seat the limbs let go.
TEST_F(AvatarDriverTest, TheHandsHoldTheWheelsHandPointsAtEverySteeringAndTheFeetThePedals) {
    g_driverCar.names = {"Steer_HR", "Seat_HR_L", "Gear_HR", "DvrSeat_HR", "Hand_HR_R", "Hand_HR_L", "Foot_HR_R",
                         "Foot_HR_L"};
    g_driverNodes[0].local[3] = {-0.4f, 0.86f, 0.32f, 1.0f};  // the wheel, before the seat
    g_driverNodes[3].local[3] = {-0.4f, 0.3f, 0.0f, 1.0f};    // the seat (its record lifts it 0.1)
    const float rim[2] = {-0.15f, 0.15f};
    for (int32_t h = 0; h < 2; ++h) {
        g_driverNodes[4 + h].parent = &g_driverNodes[0];
        g_driverNodes[4 + h].local[3] = {rim[h], 0.0f, 0.0f, 1.0f};
        g_driverNodes[6 + h].local[3] = {-0.4f + rim[h] * 0.7f, 0.3f, 0.75f, 1.0f};
    }
    db.GetCar(0)->seatHeight = 0.0f;
    db.GetCar(0)->seatFrontBack = 0.0f;
    SCHooks hooks = SCGetHooks();
    hooks.cars.carMatrix = [](const CarState*, qvMathMatrix& out) {
        qvMathMat44Identity(out);
        return true;
    };
    hooks.camera.viewEye = [](qvMathVec& eye, float& factor) {
        eye = {0.0f, 1.0f, 2.0f, 1.0f};
        factor = 1.0f;
        return true;
    };
    SCSetHooks(hooks);
    const std::vector<uint8_t> entry = AvatarBuildSkeletonEntry();
    CAvatarModel model;
    model.boneBufferSize = AvatarBoneBufferSize(static_cast<int32_t>(AvatarSkeletonBoneNames().size()));
    model.boneBuffer = static_cast<uint8_t*>(qvMemAllocAligned(model.boneBufferSize, 16));
    model.skeleton = entry.data();
    model.skeletonSize = static_cast<uint32_t>(entry.size());
    driver.flags |= kSCEntityVisible;
    driver.model = &model;
    driver.SetCar(TheDriverCar());
    driver.SetSeated(true);

    // Where a node stands in the car (its local matrices up its parents; the car stands at the origin),
    // and where a bone of the figure is.
    const auto nodeAt = [](const qvRenderInstanceNode& node) {
        qvMathMatrix m = node.local;
        if (node.parent) {
            qvMathMatrixMultiply(m, m, node.parent->local);
        }
        return m[3];
    };
    const auto boneAt = [this](const char* name, qvMathVec& out) {
        qvMathVec own;
        if (!driver.GetBonePosition(driver.GetSkeleton().FindBone(qvAnimNameId(name)), own)) {
            return false;
        }
        out = qvMathMat44TransformPoint(own, driver.displayMatrix);
        return true;
    };
    const auto distance = [](const qvMathVec& a, const qvMathVec& b) {
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
    };
    const char* const limbs[4] = {"HandR", "HandL", "FootR", "FootL"};
    qvMathVec handPoints[3][2];
    const float steerings[3] = {-1.0f, 0.0f, 1.0f};
    for (int32_t s = 0; s < 3; ++s) {
        g_driverCar.drive.steering = steerings[s];
        driver.Update(nullptr, 0.02f, 0.02f * static_cast<float>(s));
        ASSERT_NE(driver.GetPlayer(), nullptr);
        for (int32_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(std::string(limbs[i]) + " at steering " + std::to_string(steerings[s]));
            qvMathVec bone;
            ASSERT_TRUE(boneAt(limbs[i], bone));
            const qvMathVec point = nodeAt(g_driverNodes[4 + i]);
            EXPECT_LT(distance(bone, point), 0.01f) << "the bone at " << bone.x << ", " << bone.y << ", " << bone.z
                                                    << ", its point at " << point.x << ", " << point.y << ", "
                                                    << point.z;
            if (i < 2) {
                handPoints[s][i] = point;
            }
        }
    }
    for (int32_t h = 0; h < 2; ++h) {
        EXPECT_GT(distance(handPoints[0][h], handPoints[2][h]), 0.2f) << "the hand points turn with the wheel";
    }

    driver.SetSeated(false);
    driver.Update(nullptr, 0.02f, 0.1f);
    for (int32_t i = 0; i < kSCDriverLimbs; ++i) {
        EXPECT_EQ(driver.GetLimb(i).fader.weight, 0.0f) << limbs[i];
    }
    driver.SetCar(nullptr);
    driver.DeactivatePhysics(nullptr);
    qvMemFree(model.boneBuffer);
    model.boneBuffer = nullptr;
    model.skeleton = nullptr;
}
