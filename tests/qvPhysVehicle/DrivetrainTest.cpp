// The drivetrain: engine curves and states, the rev limiter, neutral, the differentials, a locked
// centre differential, reset, snapshots and the engine curve generator.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "qvMath/qvMathMatrix.h"
#include "qvPhysVehicle/DrivingGlobals.h"
#include "qvPhysVehicle/qvPhysDrivetrain.h"
#include "qvPhysVehicle/qvPhysEngineCurve.h"
#include "qvPhysVehicle/qvPhysVehicleArena.h"

namespace {

// A flat engine: 200 N.m full, -50 N.m closed, from 0 to 800 rad/s.
struct FlatEngine {
    FlatEngine() {
        engine.fullCurve = full;
        engine.closedCurve = closed;
        engine.fullCurveCount = engine.closedCurveCount = 2;
        engine.maxSpeed = 700.0f;
        engine.idleSpeed = 80.0f;
        engine.inertia = 0.2f;
        engine.crankTime = 0.05f;
        engine.limiterCutTime = 0.1f;
        engine.maxTemperature = 90.0f;
        engine.Reset();
    }
    float full[4] = {0.0f, 200.0f, 800.0f, 200.0f};
    float closed[4] = {0.0f, -50.0f, 800.0f, -50.0f};
    qvPhysEngine engine;
};

TEST(Engine, CurvesReadBetweenTheirPointsAndHoldTheirEnds) {
    const float curve[6] = {100.0f, 50.0f, 200.0f, 150.0f, 300.0f, 100.0f};
    EXPECT_FLOAT_EQ(qvPhysReadTorqueCurve(curve, 3, 10.0f), 50.0f);  // below the first point
    EXPECT_FLOAT_EQ(qvPhysReadTorqueCurve(curve, 3, 150.0f), 100.0f);
    EXPECT_FLOAT_EQ(qvPhysReadTorqueCurve(curve, 3, 250.0f), 125.0f);
    EXPECT_FLOAT_EQ(qvPhysReadTorqueCurve(curve, 3, 900.0f), 100.0f);  // beyond the last
    FlatEngine f;
    EXPECT_FLOAT_EQ(f.engine.GetTorque(0.5f, false, 100.0f), 75.0f);
    EXPECT_FLOAT_EQ(f.engine.GetThrottleForTorque(75.0f, 100.0f), 0.5f);
    EXPECT_FLOAT_EQ(f.engine.GetThrottleForTorque(900.0f, 100.0f), 1.0f);
}

TEST(Engine, StatesGoOffCrankingRunningStoppingOff) {
    FlatEngine f;
    qvPhysEngine& e = f.engine;
    e.UpdateState(0.01f, true, true);
    EXPECT_EQ(e.state, kEngineOff);
    e.ignition = 1;
    e.UpdateState(0.01f, true, true);
    EXPECT_EQ(e.state, kEngineCranking);
    for (int i = 0; i < 10 && e.state == kEngineCranking; ++i) {
        e.UpdateState(0.01f, true, true);
    }
    EXPECT_EQ(e.state, kEngineRunning);
    EXPECT_FLOAT_EQ(e.speed, 80.0f);
    e.stopRequest = 1;
    e.UpdateState(0.01f, true, true);
    EXPECT_EQ(e.state, kEngineStopping);
    e.speed = 19.0f;  // below a quarter of the idle speed
    e.UpdateState(0.01f, true, true);
    EXPECT_EQ(e.state, kEngineOff);
}

TEST(Engine, TheLimiterCutsTheThrottleForItsCutTime) {
    FlatEngine f;
    qvPhysEngine& e = f.engine;
    e.state = kEngineRunning;
    e.stateTimer = 1.0f;
    e.speed = 710.0f;
    e.throttle = 1.0f;
    e.UpdateState(0.01f, true, false);
    EXPECT_FLOAT_EQ(e.speed, 700.0f);
    EXPECT_EQ(e.throttle, 0.0f);
    EXPECT_FLOAT_EQ(e.torque, -50.0f);
    e.throttle = 1.0f;
    for (int i = 0; i < 8; ++i) {
        e.UpdateState(0.01f, true, false);
    }
    EXPECT_EQ(e.throttle, 0.0f);  // still inside the 0.1 s cut
    e.speed = 600.0f;
    for (int i = 0; i < 3; ++i) {
        e.throttle = 1.0f;
        e.UpdateState(0.01f, true, false);
    }
    EXPECT_FLOAT_EQ(e.torque, 200.0f);
}

TEST(Axle, OpenLimitedSlipAndViscousSplitOthersPassNothing) {
    struct Case {
        int32_t type;
        float torque0, torque1;
        int32_t lock;
    };
    const Case cases[] = {
        {kAxleOpen, 50.0f, 150.0f, kAxleFree},         // side 0 resists most: it gets 30 + 20, side 1 the rest
        {kAxleLimitedSlip, 50.0f, 150.0f, kAxleFree},  // difference 10 within the 60 threshold
        {kAxleViscous, 50.0f + 20.0f, 50.0f + 80.0f, kAxleTransferring},
        {0, 0.0f, 0.0f, kAxleFree},
        {3, 0.0f, 0.0f, kAxleFree},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        qvPhysAxle axle;
        axle.type = c.type;
        axle.split = 0.5f;
        axle.torqueScale = 1.0f;
        axle.slipTorqueThreshold = 60.0f;
        axle.lockCoefficient = 2.0f;
        axle.inputTorque = 200.0f;
        axle.sideReaction[0] = -30.0f;
        axle.sideReaction[1] = -20.0f;
        axle.sideSpeed[0] = 10.0f;
        axle.sideSpeed[1] = 40.0f;  // viscous: (10 - 40) x 2 = -60 moves to... side 1
        axle.SplitTorque();
        if (c.type == kAxleViscous) {
            EXPECT_FLOAT_EQ(axle.sideTorque[0], 160.0f);
            EXPECT_FLOAT_EQ(axle.sideTorque[1], 40.0f);
        } else {
            EXPECT_FLOAT_EQ(axle.sideTorque[0], c.torque0);
            EXPECT_FLOAT_EQ(axle.sideTorque[1], c.torque1);
        }
        EXPECT_EQ(axle.lockState, c.lock);
    }
}

TEST(Axle, ALimitedSlipLocksBeyondItsBiasAndSplitsEvenly) {
    qvPhysAxle axle;
    axle.type = kAxleLimitedSlip;
    axle.split = 0.5f;
    axle.torqueScale = 1.0f;
    axle.slipTorqueThreshold = 10.0f;
    axle.maxBiasRatio = 1.5f;
    axle.inputTorque = 200.0f;
    axle.sideReaction[0] = -300.0f;
    axle.sideReaction[1] = -50.0f;  // bias 6 above 1.5
    axle.averageSpeed = 25.0f;
    axle.SplitTorque();
    EXPECT_EQ(axle.lockState, kAxleLocked);
    EXPECT_FLOAT_EQ(axle.sideSpeed[0], 25.0f);
    EXPECT_FLOAT_EQ(axle.sideSpeed[1], 25.0f);
    EXPECT_FLOAT_EQ(axle.sideTorque[0], 100.0f);
    EXPECT_FLOAT_EQ(axle.sideTorque[1], 100.0f);
}

// A car drivetrain carved from an arena, with a flat engine.
class CarDrivetrain : public ::testing::Test {
protected:
    void SetUp() override {
        GetDrivingGlobals() = DrivingGlobals{};
        qvMathMat44Identity(identity);
        block.assign(64 * 1024, 0);
        arena.Start(block.data(), block.size());
        d.Init();
        d.wheelCount = 4;
        d.axleCount = 3;
        d.antiRollBarCount = 2;
        d.driveRecordCount = 2;
        ASSERT_TRUE(d.Allocate(arena));
        d.engine = &f.engine;
        d.gearCount = 4;
        const float ratios[4] = {-4.0f, 0.0f, 3.0f, 1.5f};
        std::copy(ratios, ratios + 4, d.gearRatios);
        d.finalDrive = 3.0f;
        d.gearboxInertia = 0.25f;
        d.frontBrakeShare = 0.6f;
        d.maxBrakeTorque = 3000.0f;
        d.frontDriven = d.rearDriven = d.allWheelDrive = 1;
        for (int a = 0; a < 3; ++a) {
            d.axles[a].type = kAxleOpen;
            d.axles[a].split = 0.5f;
            d.axles[a].torqueScale = 1.0f;
        }
        for (int i = 0; i < 4; ++i) {
            qvPhysWheel& w = d.wheels[i];
            w.radius = 0.3f;
            w.inertia = 1.0f;
            w.isDriven = 1;
            w.maxLoad = 10000.0f;
            w.side = i & 1;
            w.UpdateFrame(identity);
        }
        d.Reset();
        f.engine.state = kEngineRunning;
        f.engine.ignition = 1;
        f.engine.speed = 300.0f;
        f.engine.stateTimer = 1.0f;
        f.engine.throttle = 1.0f;
    }
    std::vector<uint8_t> block;
    qvPhysVehicleArena arena;
    qvMathMatrix identity;
    FlatEngine f;
    qvPhysDrivetrain d;
};

TEST_F(CarDrivetrain, NeutralSendsNoTorqueToTheWheels) {
    d.gear = kGearNeutral;  // the player holds the clutch closed
    d.manualClutch = 1;
    d.clutchCommand = d.clutchEngagement = 1.0f;
    d.Step(0.01f, identity);
    EXPECT_EQ(d.driveTorque, 0.0f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(d.wheels[i].driveTorque, 0.0f);
    }
    EXPECT_EQ(d.drivelineTorqueAtClutch, 0.0f);
}

// Each axle's bar pushes its two wheels apart by its stiffness times the difference of their
// suspension positions: the side pushed up more gets less, the other side as much more; the loads follow.
TEST_F(CarDrivetrain, AntiRollBarsPushEachAxlesWheelsByTheirDifference) {
    d.gear = kGearNeutral;
    d.antiRollBars[0].stiffness = 1000.0f;
    d.antiRollBars[1].stiffness = 400.0f;
    const float heights[4] = {0.10f, 0.0f, -0.05f, 0.05f};
    for (int i = 0; i < 4; ++i) {
        d.wheels[i].hubPosition.y = d.wheels[i].previousSuspensionPosition = heights[i];
        d.wheels[i].restLength = -1.0f;  // every spring pushes
        d.wheels[i].springRate = 1000.0f;
    }
    d.Step(0.01f, identity);
    const struct {
        int wheel;
        float force;
    } cases[] = {{0, (0.0f - 0.10f) * 1000.0f}, {1, (0.10f - 0.0f) * 1000.0f}, {2, (0.05f + 0.05f) * 400.0f}, {3, -(0.05f + 0.05f) * 400.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wheel);
        const qvPhysWheel& w = d.wheels[c.wheel];
        EXPECT_NEAR(w.antiRollForce, c.force, 1e-3f);
        EXPECT_NEAR(w.load, w.suspensionForce + c.force, 1e-2f);
    }
    EXPECT_NEAR(d.antiRollBars[0].length[0], 0.10f, 1e-6f);
    EXPECT_NEAR(d.antiRollBars[1].length[1], 0.05f, 1e-6f);
}

// In gear the driveline's inertia is the gearbox's plus twice wheel 0's and the centre
// differential's, reflected through the total ratio as the inertia model says: |r|, r squared or
// |sqrt r|; another model adds nothing, and neutral adds nothing.
TEST_F(CarDrivetrain, TheWheelsInertiaIsReflectedThroughTheRatioByTheModel) {
    d.manualClutch = 1;
    d.clutchCommand = d.clutchEngagement = 1.0f;
    d.axles[kAxleCentre].inertia = 0.5f;
    const float r = 3.0f * 3.0f;  // first gear times the final drive
    const float wheels = 2.0f * 1.0f + 0.5f;
    struct Case {
        int32_t gear;
        int32_t model;
        float inertia;
    };
    const Case cases[] = {
        {kGearFirst, 0, 0.25f + wheels / r},
        {kGearFirst, 1, 0.25f + wheels / (r * r)},
        {kGearFirst, 2, 0.25f + wheels / std::sqrt(r)},
        {kGearFirst, 7, 0.25f},
        {kGearNeutral, 1, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        d.gear = c.gear;
        d.inertiaModel = c.model;
        d.Step(0.01f, identity);
        EXPECT_NEAR(d.drivelineInertia, c.inertia, 1e-5f);
    }
}

// Update hands the road contact the reference vector in world axes and the chassis origin, then steps:
// the velocity in chassis axes gives the drag and the lift, 0.5 x factor x coefficient x v |v| x area
// with v the speed along minus the third axis.
TEST_F(CarDrivetrain, UpdateTakesTheChassisFrameAndTheAirOpposesTheMotion) {
    qvMathMatrix m = identity;
    m.row[0] = qvMathVec{0.0f, 0.0f, -1.0f, 0.0f};  // turned a quarter about the vertical
    m.row[2] = qvMathVec{1.0f, 0.0f, 0.0f, 0.0f};
    m.row[3] = qvMathVec{10.0f, 2.0f, -3.0f, 1.0f};
    d.referenceVector = qvMathVec{0.0f, 0.0f, 1.0f, 0.0f};
    d.dragFactor = 1.2f;
    d.liftFactor = 0.1f;
    d.dragCoefficient = 0.3f;
    d.frontalArea = 2.0f;
    struct Case {
        float vx;  // world x: along the chassis' third axis
        float drag, lift;
    };
    for (const Case& c : {Case{-20.0f, 144.0f, 12.0f}, Case{20.0f, -144.0f, -12.0f}, Case{0.0f, 0.0f, 0.0f}}) {
        SCOPED_TRACE(c.vx);
        d.previousLinearVelocity = qvMathVec{c.vx, 0.0f, 0.0f, 0.0f};
        d.Update(0.01f, m);
        EXPECT_FLOAT_EQ(d.referenceVectorWorld.x, 1.0f);
        EXPECT_FLOAT_EQ(d.referenceVectorWorld.z, 0.0f);
        EXPECT_FLOAT_EQ(d.chassisOrigin.x, 10.0f);
        EXPECT_FLOAT_EQ(d.chassisOrigin.z, -3.0f);
        EXPECT_FLOAT_EQ(d.localVelocity.z, c.vx);
        EXPECT_NEAR(d.dragForce, c.drag, 1e-3f);
        EXPECT_NEAR(d.liftForce, c.lift, 1e-3f);
    }
}

TEST_F(CarDrivetrain, InGearWithTheClutchClosedEveryDrivenWheelIsPushed) {
    d.gear = kGearFirst;  // the player holds the clutch closed
    d.manualClutch = 1;
    d.clutchCommand = d.clutchEngagement = 1.0f;
    d.Step(0.01f, identity);
    EXPECT_EQ(d.gear, kGearFirst);
    EXPECT_GT(d.driveTorque, 0.0f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_GT(d.wheels[i].spinSpeed, 0.0f) << i;
    }
    d.subStepCount = 4;
    const float before = d.wheels[0].spinSpeed;
    d.Step(0.01f, identity);
    EXPECT_GT(d.wheels[0].spinSpeed, before);
}

TEST_F(CarDrivetrain, ALockedCentreDrivesBothAxlesAtItsMeanSpeed) {
    // Every differential is limited-slip and biased beyond its limit, so all three lock.
    for (int a = 0; a < 3; ++a) {
        qvPhysAxle& axle = d.axles[a];
        axle.type = kAxleLimitedSlip;
        axle.maxBiasRatio = 1.0f;
        axle.slipTorqueThreshold = 0.0f;
        axle.sideReaction[0] = -400.0f;
        axle.sideReaction[1] = -100.0f;
        axle.averageSpeed = a == kAxleCentre ? 30.0f : 5.0f;
    }
    d.wheels[0].spinSpeed = 1.0f;
    d.wheels[3].spinSpeed = 80.0f;
    d.gear = kGearFirst;  // the player holds the clutch closed
    d.manualClutch = 1;
    d.clutchCommand = d.clutchEngagement = 1.0f;
    d.Step(0.01f, identity);
    EXPECT_EQ(d.axles[kAxleCentre].lockState, kAxleLocked);
    // Both axles took the centre's mean speed, so every wheel started this step at 30 rad/s and got
    // the same torque.
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(d.wheels[i].spinSpeed, d.wheels[0].spinSpeed, 1e-3f) << i;
    }
    EXPECT_NEAR(d.wheels[0].spinSpeed, 30.0f, 5.0f);
}

TEST_F(CarDrivetrain, ResetLeavesNeutralTheEngineOffAndTheClutchOpen) {
    d.gear = kGearFirst;  // the player holds the clutch closed
    d.manualClutch = 1;
    d.clutchCommand = d.clutchEngagement = 1.0f;
    d.Step(0.01f, identity);
    d.Reset();
    EXPECT_EQ(d.gear, kGearNeutral);
    EXPECT_EQ(f.engine.state, kEngineOff);
    EXPECT_EQ(f.engine.speed, 0.0f);
    EXPECT_EQ(d.clutchEngagement, 0.0f);
    EXPECT_EQ(d.clutchCommand, 0.0f);
    EXPECT_EQ(d.launchTimer, -1.0f);
    EXPECT_EQ(d.shiftTimer, -1.0f);
    EXPECT_EQ(d.wheels[1].spinSpeed, 0.0f);
    EXPECT_EQ(d.axles[0].lockState, kAxleFree);
}

TEST_F(CarDrivetrain, SnapshotsRoundTripAtTheirResolutionAndSaturate) {
    d.previousLinearVelocity = {1.0f, 2.0f, 3.0f, 0.0f};
    d.gearDelta = -1;
    d.shiftThrottle = 0.625f;
    d.gear = 3;
    d.clutchEngagement = 0.5f;
    d.clutchCommand = 0.3333f;
    d.drivelineInertia = 0.123456f;
    d.launchTimer = 2.5f;
    f.engine.state = kEngineStopping;
    f.engine.effectiveInertia = 0.2f;
    f.engine.stateTimer = 0.75f;
    d.wheels[2].spinSpeed = 12.5f;
    d.wheels[3].wearGrip = 0.875f;
    d.axles[1].effectiveInertia = 1.5f;
    d.axles[2].lockState = kAxleLocked;
    std::vector<uint8_t> buffer(d.SnapshotSize(), 0xEE);
    ASSERT_EQ(buffer.size(), 112u + 16u + 12u + 4u * 28u + 3u * 4u);
    EXPECT_EQ(d.WriteSnapshot(buffer.data()), buffer.data() + buffer.size());
    EXPECT_EQ(buffer[112], kEngineStopping);
    EXPECT_EQ(buffer[128], 3);  // the gear opens the gearbox block

    qvPhysDrivetrain saved = d;
    qvPhysEngine savedEngine = f.engine;
    d.Reset();
    EXPECT_EQ(d.ReadSnapshot(buffer.data()), buffer.data() + buffer.size());
    EXPECT_EQ(d.previousLinearVelocity.z, 3.0f);
    EXPECT_EQ(d.gearDelta, -1);
    EXPECT_EQ(d.shiftThrottle, 0.625f);
    EXPECT_EQ(d.gear, 3);
    EXPECT_NEAR(d.clutchEngagement, saved.clutchEngagement, 1.0f / 255.0f);
    EXPECT_NEAR(d.clutchCommand, saved.clutchCommand, 1.0f / 65535.0f);
    EXPECT_NEAR(d.drivelineInertia, saved.drivelineInertia, 1.0f / 65535.0f);
    EXPECT_EQ(d.launchTimer, 2.5f);
    EXPECT_EQ(f.engine.state, kEngineStopping);
    EXPECT_NEAR(f.engine.effectiveInertia, savedEngine.effectiveInertia, 1.0f / 65535.0f);
    EXPECT_EQ(f.engine.stateTimer, 0.75f);
    EXPECT_EQ(d.wheels[2].spinSpeed, 12.5f);
    EXPECT_EQ(d.wheels[3].wearGrip, 0.875f);
    EXPECT_NEAR(d.axles[1].effectiveInertia, 1.5f, 1.0f / 600.0f);
    EXPECT_EQ(d.axles[2].lockState, kAxleLocked);

    // Values past a field's range are held at its top, never wrapped to a small one.
    d.clutchEngagement = 1.7f;
    d.drivelineInertia = 3.0f;
    d.axles[0].effectiveInertia = 500.0f;
    d.WriteSnapshot(buffer.data());
    d.ReadSnapshot(buffer.data());
    EXPECT_EQ(d.clutchEngagement, 255.0f * 0.00392156886f);
    EXPECT_EQ(d.drivelineInertia, 1.0f);
    EXPECT_NEAR(d.axles[0].effectiveInertia, 65535.0f / 600.0f, 1e-3f);
}

TEST(Arena, BumpsAlignsTheScratchAndRefusesWhatDoesNotFit) {
    alignas(16) uint8_t block[64];
    qvPhysVehicleArena arena;
    EXPECT_EQ(arena.Alloc(1), nullptr);  // no base
    arena.Start(block, 40);
    EXPECT_EQ(arena.Alloc(3), block);
    EXPECT_EQ(arena.AllocAligned16(8), block + 16);
    EXPECT_EQ(arena.used, 24u);  // the 13 skipped bytes count
    EXPECT_EQ(arena.Alloc(17), nullptr);
    EXPECT_EQ(arena.used, 24u);
    EXPECT_EQ(arena.Alloc(16), block + 24);  // exact fit
    EXPECT_EQ(arena.Alloc(1), nullptr);
    arena.Start(block, 40);
    arena.Alloc(1);
    EXPECT_EQ(arena.AllocAligned16(32), nullptr);  // 15 + 32 over 39: nothing moves
    EXPECT_EQ(arena.used, 1u);
}

TEST(EngineCurve, SourceFieldsFillNegativeValues) {
    qvPhysEngineDescription d;
    d.maxTorqueLbFt = 100.0f;
    d.maxPowerHp = 200.0f;
    d.maxPowerRpm = 6000.0f;
    d.maxSpeed = 0.0f;  // 0 stays 0
    d.maxSpeedRpm = 7000.0f;
    d.maxTorqueSpeed = -1.0f;  // no source
    qvPhysEngineCurve::Build(d);
    EXPECT_FLOAT_EQ(d.maxTorque, 135.6f);
    EXPECT_FLOAT_EQ(d.maxPower, 147100.0f);
    EXPECT_FLOAT_EQ(d.maxPowerSpeed, 628.31856f);
    EXPECT_EQ(d.maxSpeed, 0.0f);
    EXPECT_EQ(d.maxTorqueSpeed, -1.0f);
    EXPECT_FLOAT_EQ(d.torqueAtMaxPower, d.maxPower / d.maxPowerSpeed);
}

TEST(EngineCurve, FitLowersThePeakHandleUntilTheCurveFitsAndStopsAtZero) {
    auto description = [](float h1) {
        qvPhysEngineDescription d;
        d.maxTorque = 300.0f;
        d.maxTorqueSpeed = 400.0f;
        d.maxPower = 150000.0f;
        d.maxPowerSpeed = 600.0f;
        d.maxSpeed = 700.0f;
        d.endValue = 150.0f;
        d.startValue = 200.0f;
        d.engineBrakeFactor = 0.5f;
        const float handles[7] = {h1, 0.4167f, 0.25f, 0.25f, 0.0f, 0.0f, 0.0f};  // tangent to the power
        std::copy(handles, handles + 7, d.handle);
        return d;
    };
    qvPhysEngineDescription fits = description(0.5f);  // the peak handle bulges the power over its maximum
    EXPECT_FALSE(qvPhysEngineCurve::Check([&] {
        qvPhysEngineDescription built = description(0.5f);
        qvPhysEngineCurve::Build(built);
        return built;
    }()));
    float speeds[2] = {900.0f, 650.0f};
    EXPECT_TRUE(qvPhysEngineCurve::Fit(fits, speeds, 2));
    EXPECT_LT(fits.handle[0], 0.5f);
    EXPECT_GT(fits.handle[0], 0.0f);
    EXPECT_FLOAT_EQ(speeds[0], 700.0f);
    EXPECT_FLOAT_EQ(speeds[1], 650.0f);

    qvPhysEngineDescription overshoot = description(0.25f);
    overshoot.maxPower = 80000.0f;  // no handle can keep the power under this at the power point
    qvPhysEngineCurve::Fit(overshoot, nullptr, 0);
    EXPECT_EQ(overshoot.handle[0], 0.0f);

    // Full and closed curves share their speeds; the closed torques follow the engine-brake rule.
    qvPhysEngine engine;
    float full[60], closed[60];
    engine.fullCurve = full;
    engine.closedCurve = closed;
    engine.fullCurveCount = engine.closedCurveCount = 30;
    engine.FillCurves(fits);
    EXPECT_EQ(engine.fullCurveCount, 30);
    EXPECT_EQ(full[0], 0.0f);
    EXPECT_FLOAT_EQ(full[1], 200.0f);
    EXPECT_FLOAT_EQ(full[20], 400.0f);  // segment 2 starts at the torque peak
    EXPECT_FLOAT_EQ(full[21], 300.0f);
    EXPECT_FLOAT_EQ(closed[21], -0.5f * 300.0f);
    EXPECT_FLOAT_EQ(closed[41], -0.5f * 250.0f);
    EXPECT_FLOAT_EQ(closed[3], -0.5f * 250.0f * 0.1f);  // the first segment ramps with its parameter
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(closed[2 * i], full[2 * i]);
    }
}

}  // namespace

namespace {

TEST(Engine, InNeutralTheEngineMeetsOnlyItsFrictionAndHeatsWithItsPower) {
    FlatEngine f;
    qvPhysEngine& e = f.engine;
    e.friction = 0.1f;
    e.effectiveInertia = 0.2f;
    e.speed = 300.0f;
    e.torque = 100.0f;
    e.Integrate(5000.0f, 0.0f, 0.01f);  // no engagement: the clutch torque does not reach the engine
    EXPECT_FLOAT_EQ(e.speed, 300.0f + (100.0f - 0.1f * 300.0f) / 0.2f * 0.01f);
    EXPECT_FLOAT_EQ(e.angularAcceleration, (100.0f - 30.0f) / 0.2f);
    // Temperature: with 90 and 0.75 the heat fades from 22.5 degrees to nothing at 90.
    e.maxTemperature = 90.0f;
    e.coolFraction = 0.75f;
    e.heatRate = 0.01f;
    e.temperature = 50.0f;
    const float power = 300.0f * 100.0f;
    e.speed = 300.0f;
    e.friction = 0.0f;
    e.torque = 0.0f;
    e.Integrate(0.0f, 0.0f, 0.01f);
    EXPECT_FLOAT_EQ(e.temperature, 50.0f);  // no power, no heat
    e.torque = 100.0f;
    e.effectiveInertia = 1e30f;
    e.Integrate(0.0f, 0.0f, 0.01f);
    EXPECT_NEAR(e.temperature, 50.0f + (1.0f - 27.5f / 67.5f) * power * 0.001f * 0.01f * 0.01f, 1e-5f);
    e.temperature = 95.0f;  // above the maximum the factor holds at 0
    e.Integrate(0.0f, 0.0f, 0.01f);
    EXPECT_FLOAT_EQ(e.temperature, 95.0f);
}

TEST(Engine, TheTurboBuildsBoostBetweenItsPowerThresholdsAndHoldsItsBounds) {
    FlatEngine f;
    qvPhysEngine& e = f.engine;
    e.turboPowerLow = 10000.0f;
    e.turboPowerHigh = 50000.0f;
    e.boostRate = 100.0f;
    e.boostDecay = 0.0f;
    e.boostInertia = 1.0f;
    e.maxBoost = 5.0f;
    e.effectiveInertia = 1e30f;
    e.speed = 150.0f;
    e.torque = 200.0f;  // 30 kW: halfway, rate 50
    e.Integrate(0.0f, 0.0f, 0.01f);
    EXPECT_FLOAT_EQ(e.boost, 0.5f);
    EXPECT_FLOAT_EQ(e.boostRateNow, 50.0f);
    for (int i = 0; i < 20; ++i) {
        e.Integrate(0.0f, 0.0f, 0.01f);
    }
    EXPECT_FLOAT_EQ(e.boost, 5.0f);
    EXPECT_EQ(e.boostRateNow, 0.0f);  // held at the bound
}

}  // namespace
