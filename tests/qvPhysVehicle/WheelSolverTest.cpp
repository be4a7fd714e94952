// The wheel solver: damping bands, load, free rolling, the brake limit with and without anti-lock,
// traction control both ways, and tyre wear and temperature.

#include <gtest/gtest.h>

#include <cmath>

#include "qvMath/qvMathMatrix.h"
#include "qvPhysVehicle/DrivingGlobals.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysWheel.h"

namespace {

class WheelSolver : public ::testing::Test {
protected:
    void SetUp() override {
        GetDrivingGlobals() = DrivingGlobals{};
        qvMathMat44Identity(identity);
        wheel.Create();
        wheel.radius = 0.3f;
        wheel.inertia = wheel.effectiveInertia = 1.0f;
        wheel.maxLoad = 20000.0f;
        wheel.hasContact = 1;
        wheel.side = 1;
        wheel.surfaceGrip = wheel.lateralGrip = wheel.brakeLongGrip = wheel.brakeLatGrip = 1.0f;
        wheel.absActive = 0;
        wheel.tractionActive = 0;
        qvPhysTyre& t = wheel.tyre;
        const float b[11] = {1.65f, 0.0f, 1200.0f, 0.0f, 230.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        const float a[15] = {1.3f, 0.0f, 1100.0f, 1100.0f, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
        std::copy(b, b + 11, t.b);
        std::copy(a, a + 15, t.a);
        t.maxSlipRatio = t.maxSlipAngle = 5.0f;
        t.slipRatioStartLooseLateral = 0.5f;
        t.maxLateralLoss = 0.1f;
        t.peakTableCount = 2;
        t.peakTableLoadRange = 10000.0f;
        t.peakSlipAngle[0] = t.peakSlipAngle[1] = 6.0f;
        t.peakSlipRatio[0] = t.peakSlipRatio[1] = 0.1f;
        wheel.UpdateFrame(identity);
    }
    void Roll(float speed, float spin, float load = 4000.0f) {
        wheel.contactVelocity = {0.0f, 0.0f, speed, 0.0f};
        wheel.spinSpeed = spin;
        wheel.load = load;
    }

    qvMathMatrix identity;
    qvPhysWheel wheel;
};

TEST_F(WheelSolver, DampingFollowsTheSpeedBands) {
    wheel.springRate = 0.0f;
    wheel.restLength = 0.0f;
    wheel.bumpDamping = 1.0f;
    wheel.fastBumpDamping = 2.0f;
    wheel.reboundDamping = 3.0f;
    wheel.fastReboundDamping = 4.0f;
    wheel.dampingSpeedThreshold = 0.5f;
    wheel.hasContact = 0;
    struct Case {
        float smoothed;  // the speed the bands see
        float coefficient;
    };
    for (const Case& c : {Case{-0.8f, 4.0f}, Case{-0.5f, 3.0f}, Case{-0.2f, 3.0f}, Case{0.0f, 1.0f}, Case{0.2f, 1.0f},
                          Case{0.5f, 2.0f}, Case{0.9f, 2.0f}}) {
        SCOPED_TRACE(c.smoothed);
        wheel.suspensionSpeed = c.smoothed / 0.75f;  // no motion this step: the raw speed is 0
        wheel.previousSuspensionPosition = wheel.hubPosition.y;
        wheel.springRate = c.smoothed < 0.0f ? 1000.0f : 0.0f;  // keep a rebound within the spring
        wheel.restLength = -1.0f;
        wheel.UpdateSuspension(0.01f);
        EXPECT_NEAR(wheel.damperForce, c.coefficient * c.smoothed, 1e-5f);
    }
}

TEST_F(WheelSolver, TheDamperNeverPullsHarderThanTheSpring) {
    wheel.springRate = 100.0f;
    wheel.restLength = -0.1f;  // spring force 10
    wheel.reboundDamping = wheel.fastReboundDamping = 1000.0f;
    wheel.suspensionSpeed = -1.0f;
    wheel.UpdateSuspension(0.01f);
    EXPECT_FLOAT_EQ(wheel.springForce, 10.0f);
    EXPECT_FLOAT_EQ(wheel.damperForce, -10.0f);
}

TEST_F(WheelSolver, AntiRollAddsToTheLoadButLeavesThePushOnTheChassis) {
    wheel.suspensionForce = 3000.0f;
    wheel.antiRollForce = 500.0f;
    wheel.UpdateLoad();
    EXPECT_FLOAT_EQ(wheel.load, 3500.0f);
    EXPECT_FLOAT_EQ(wheel.suspensionForceVector.y, 2500.0f);
    wheel.suspensionForce = -100.0f;
    wheel.antiRollForce = 0.0f;
    wheel.minLoad = 50.0f;
    wheel.UpdateLoad();
    EXPECT_FLOAT_EQ(wheel.load, 50.0f);  // the minimum wins
}

TEST_F(WheelSolver, AFreeWheelRollsWithTheGround) {
    for (float speed : {10.0f, -4.0f, 0.05f}) {
        Roll(speed, 3.0f);
        wheel.driveTorque = wheel.brakeTorque = wheel.handbrakeTorque = 0.0f;
        wheel.Integrate(0.01f, identity);
        EXPECT_FLOAT_EQ(wheel.spinSpeed, speed / 0.3f);
        EXPECT_EQ(wheel.longitudinalForce, 0.0f);
    }
}

TEST_F(WheelSolver, AFullBrakeWithoutAntiLockStopsTheWheelButNeverReversesIt) {
    Roll(20.0f, 20.0f / 0.3f);
    wheel.brakeTorque = -100000.0f;
    wheel.Integrate(0.01f, identity);
    EXPECT_NEAR(wheel.spinSpeed, 0.0f, 1e-3f);
    EXPECT_GT(wheel.appliedBrakeTorque, -100000.0f);
    wheel.Integrate(0.01f, identity);
    EXPECT_GE(wheel.spinSpeed, -1e-3f);
    // A weak brake only slows the wheel.
    Roll(20.0f, 20.0f / 0.3f);
    wheel.brakeTorque = -100.0f;
    wheel.Integrate(0.01f, identity);
    EXPECT_GT(wheel.spinSpeed, 60.0f);
}

TEST_F(WheelSolver, AntiLockHoldsTheWheelAtItsPeakSlip) {
    wheel.absActive = 1;
    wheel.absSlipScale = 1.0f;
    Roll(20.0f, 20.0f / 0.3f);
    wheel.brakeTorque = -100000.0f;
    wheel.Integrate(0.01f, identity);
    // Target spin: slip -0.1 at 20 m/s.
    EXPECT_NEAR(wheel.spinSpeed, (20.0f - 0.1f * 20.0f) / 0.3f, 0.5f);
}

TEST_F(WheelSolver, TractionControlForwardCutsTnLessTheDriveAndInReverseNoMoreThanTheDrive) {
    wheel.tractionActive = 1;
    wheel.tractionSlipScale = 1.0f;
    Roll(10.0f, 60.0f);  // far above the 0.1 peak slip
    wheel.driveTorque = 500.0f;
    wheel.Integrate(0.01f, identity);
    const float forward = wheel.tractionCutTorque;
    EXPECT_LT(forward, -500.0f);  // Tn - drive: more than the drive torque
    EXPECT_EQ(wheel.tractionState, 2);

    Roll(-10.0f, -60.0f);
    wheel.driveTorque = -500.0f;
    wheel.Integrate(0.01f, identity);
    EXPECT_GT(wheel.tractionCutTorque, 0.0f);
    EXPECT_LE(wheel.tractionCutTorque, 500.0f);

    Roll(-10.0f, -60.0f);
    wheel.driveTorque = -20.0f;
    wheel.Integrate(0.01f, identity);
    EXPECT_FLOAT_EQ(wheel.tractionCutTorque, 20.0f);  // capped at the drive torque
}

TEST_F(WheelSolver, TyresWearAtASlipOfAtLeastTwoAndTemperatureSetsTheirGrip) {
    wheel.wearRate = 0.01f;
    wheel.minWearGrip = 0.5f;
    wheel.minTemperature = 0.0f;
    wheel.optimalTemperature = 80.0f;
    wheel.maxTemperature = 120.0f;
    wheel.coldGrip = 0.8f;
    wheel.hotGrip = 0.9f;
    wheel.Reset();
    wheel.UpdateFrame(identity);
    Roll(10.0f, 10.0f / 0.3f);
    wheel.Integrate(0.1f, identity);  // rolling: slip about 0, worn as at 2
    EXPECT_NEAR(wheel.wearGrip, 1.0f - 0.01f * 2.0f * 0.1f, 1e-6f);
    for (int i = 0; i < 1000; ++i) {
        wheel.Integrate(0.1f, identity);
    }
    EXPECT_FLOAT_EQ(wheel.wearGrip, 0.5f);

    struct Case {
        float temperature;
        float grip;
    };
    for (const Case& c : {Case{0.0f, 0.8f}, Case{40.0f, 0.9f}, Case{80.0f, 1.0f}, Case{100.0f, 0.95f}, Case{120.0f, 0.9f}}) {
        wheel.temperature = c.temperature;
        wheel.coolRate = wheel.heatRate = 0.0f;
        wheel.ambientTemperature = c.temperature;
        wheel.UpdateWearAndTemperature(0.0f);
        EXPECT_NEAR(wheel.temperatureGrip, c.grip, 1e-5f) << c.temperature;
    }
}

TEST_F(WheelSolver, NoTyreForceAtRestOrWithoutLoad) {
    Roll(0.05f, 0.05f);
    wheel.lateralForce = 1.0f;
    wheel.ComputeTyreForces(identity);
    EXPECT_EQ(wheel.tyreActive, 0);
    EXPECT_EQ(wheel.lateralForce, 0.0f);
    Roll(10.0f, 40.0f, 0.0f);
    wheel.ComputeTyreForces(identity);
    EXPECT_EQ(wheel.tyreActive, 0);
    Roll(10.0f, 40.0f);
    wheel.ComputeTyreForces(identity);
    EXPECT_EQ(wheel.tyreActive, 1);
    EXPECT_GT(wheel.longitudinalForce, 0.0f);
}

}  // namespace

namespace {

TEST(WheelFrames, SteeringTurnsTheSteeredWheelsAndTheInnerOneLess) {
    qvPhysWheel wheels[4];
    qvPhysVehicle vehicle;
    qvMathMat44Identity(vehicle.chassisMatrix);
    vehicle.drivetrain.wheels = wheels;
    vehicle.drivetrain.wheelCount = 4;
    vehicle.drivetrain.steeringAngle = 30.0f;
    vehicle.drivetrain.ackermannRatio = 1.5f;
    vehicle.drivetrain.steeringInput = 0.5f;
    for (int i = 0; i < 4; ++i) {
        wheels[i].Create();
        wheels[i].side = i & 1;
        wheels[i].isSteered = i < 2;
        wheels[i].radius = 0.3f;
        wheels[i].hubPosition = {i & 1 ? 0.8f : -0.8f, 0.0f, i < 2 ? 1.3f : -1.3f, 1.0f};
    }
    vehicle.UpdateSteering(0.01f);
    const float full = 0.5f * 30.0f * 0.0174532924f;
    EXPECT_FLOAT_EQ(wheels[0].steerAngle, full);
    EXPECT_FLOAT_EQ(wheels[1].steerAngle, full / 1.5f);  // side 1 is inside a positive turn
    EXPECT_EQ(wheels[2].steerAngle, 0.0f);
    // The contact point hangs one radius below the hub; the forward row stays level.
    EXPECT_FLOAT_EQ(wheels[3].contactPoint.y, -0.3f);
    EXPECT_FLOAT_EQ(wheels[3].contactPoint.z, -1.3f);
    EXPECT_NEAR(wheels[0].wheelMatrix.row[2].y, 0.0f, 1e-6f);
    EXPECT_NEAR(wheels[0].wheelMatrix.row[2].x, std::sin(full), 1e-5f);
    vehicle.drivetrain.wheels = nullptr;
}

TEST(WheelFrames, TheMirroredSideTurnsItsLateralForceAndSlipAngle) {
    qvMathMatrix identity;
    qvMathMat44Identity(identity);
    float lateral[2];
    float angle[2];
    for (int side = 0; side < 2; ++side) {
        qvPhysWheel w;
        w.Create();
        w.side = side;
        w.radius = 0.3f;
        w.load = 4000.0f;
        w.surfaceGrip = w.lateralGrip = 1.0f;
        w.tyre.a[0] = 1.3f;
        w.tyre.a[2] = 1100.0f;
        w.tyre.a[3] = 1100.0f;
        w.tyre.a[4] = 2.0f;
        w.tyre.maxSlipAngle = w.tyre.maxSlipRatio = 5.0f;
        w.tyre.peakTableLoadRange = 10000.0f;
        for (float& v : w.tyre.peakSlipAngle) v = 6.0f;
        for (float& v : w.tyre.peakSlipRatio) v = 0.1f;
        w.UpdateFrame(identity);
        w.contactVelocity = {1.0f, 0.0f, 10.0f, 0.0f};
        w.spinSpeed = 10.0f / 0.3f;
        w.ComputeTyreForces(identity);
        lateral[side] = w.lateralForce;
        angle[side] = w.clampedSlipAngle;
    }
    EXPECT_NE(lateral[1], 0.0f);
    EXPECT_FLOAT_EQ(lateral[0], lateral[1]);  // mirrored twice: the same push for the same slide
    EXPECT_FLOAT_EQ(angle[0], angle[1]);
}

}  // namespace
