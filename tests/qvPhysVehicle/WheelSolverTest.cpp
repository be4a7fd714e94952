// The wheel solver: damping bands, load, free rolling, the brake limit with and without anti-lock,
// traction control both ways, and tyre wear and temperature.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "qvMath/qvMathMatrix.h"
#include "qvPhysVehicle/DrivingGlobals.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysWheel.h"

namespace {

// Runs a single wheel without a vehicle or a world. Each test writes the wheel's inputs directly,
// calls one solver stage or the whole Integrate, and reads the results from the same wheel, so
// values left by one case carry over into the next unless they are set again.
class WheelSolver : public ::testing::Test {
protected:
    void SetUp() override {
        // The driving globals are shared by the whole process, so they go back to their defaults
        // before each test.
        GetDrivingGlobals() = DrivingGlobals{};
        qvMathMat44Identity(identity);
        wheel.Create();
        wheel.radius = 0.3f;
        // With an inertia of 1 a net torque is numerically the angular acceleration: 100 over a
        // step of 0.01 changes the spin by 1.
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
        // Both table entries are equal, so the peaks are a slip angle of 6 and a slip ratio of 0.1
        // whatever the load. The expected spins below rest on that 0.1.
        t.peakTableCount = 2;
        t.peakTableLoadRange = 10000.0f;
        t.peakSlipAngle[0] = t.peakSlipAngle[1] = 6.0f;
        t.peakSlipRatio[0] = t.peakSlipRatio[1] = 0.1f;
        // The frame comes last because it is built from the radius and side set above. Tests that
        // go straight to Integrate use this frame.
        wheel.UpdateFrame(identity);
    }
    // Sets straight motion along z with no side slide. The wheel rolls without slip when spin is
    // speed / 0.3, so 20 m/s needs about 66.7. Torques are not touched and keep their values from
    // the case before.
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
    // The threshold itself belongs to different bands on the two sides: -0.5 is still slow rebound
    // (3), while 0.5 is already fast bump (2).
    for (const Case& c : {Case{-0.8f, 4.0f}, Case{-0.5f, 3.0f}, Case{-0.2f, 3.0f}, Case{0.0f, 1.0f}, Case{0.2f, 1.0f},
                          Case{0.5f, 2.0f}, Case{0.9f, 2.0f}}) {
        SCOPED_TRACE(c.smoothed);
        // Three quarters of the stored speed survive a step without motion, so the wanted value is
        // divided by 0.75 first: -0.8 is stored as about -1.067 and comes back as -0.8.
        wheel.suspensionSpeed = c.smoothed / 0.75f;  // no motion this step: the raw speed is 0
        wheel.previousSuspensionPosition = wheel.hubPosition.y;
        // A rebound force is capped at the spring force. A rate of 1000 with a rest length of -1
        // gives far more than the largest rebound here, 4 x 0.8 = 3.2, so the cap stays out of the
        // result.
        wheel.springRate = c.smoothed < 0.0f ? 1000.0f : 0.0f;  // keep a rebound within the spring
        wheel.restLength = -1.0f;
        wheel.UpdateSuspension(0.01f);
        EXPECT_NEAR(wheel.damperForce, c.coefficient * c.smoothed, 1e-5f);
    }
}

TEST_F(WheelSolver, TheDamperNeverPullsHarderThanTheSpring) {
    wheel.springRate = 100.0f;
    wheel.restLength = -0.1f;  // spring force 10
    // Both rebound bands get the same huge value, so the cap is tested whichever band the smoothed
    // speed falls in. Uncapped, the damper would pull with hundreds instead of 10 and the
    // suspension would drag the chassis down.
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
    // The same 500 that is added to the tyre's load is taken off the push on the chassis: 3000 -
    // 500.
    EXPECT_FLOAT_EQ(wheel.suspensionForceVector.y, 2500.0f);
    // The sum is now -100, below the minimum load of 50.
    wheel.suspensionForce = -100.0f;
    wheel.antiRollForce = 0.0f;
    wheel.minLoad = 50.0f;
    wheel.UpdateLoad();
    EXPECT_FLOAT_EQ(wheel.load, 50.0f);  // the minimum wins
}

// With no torque of any kind the solver does not integrate the spin but sets it to the ground
// speed over the radius, whatever it was before: 3 becomes 33.3 at 10 m/s. Tests that need the
// integrated path turn this off with canRollFree = 0 or apply a torque.
TEST_F(WheelSolver, AFreeWheelRollsWithTheGround) {
    for (float speed : {10.0f, -4.0f, 0.05f}) {
        Roll(speed, 3.0f);
        wheel.driveTorque = wheel.brakeTorque = wheel.handbrakeTorque = 0.0f;
        wheel.Integrate(0.01f, identity);
        EXPECT_FLOAT_EQ(wheel.spinSpeed, speed / 0.3f);
        EXPECT_EQ(wheel.longitudinalForce, 0.0f);
    }
}

// Unlimited, -100000 over 0.01 would change the spin by -1000, far past the 66.7 needed to stop.
// The solver therefore applies only as much of the brake as brings the wheel to 0, and reports
// that share in appliedBrakeTorque.
TEST_F(WheelSolver, AFullBrakeWithoutAntiLockStopsTheWheelButNeverReversesIt) {
    Roll(20.0f, 20.0f / 0.3f);
    wheel.brakeTorque = -100000.0f;
    wheel.Integrate(0.01f, identity);
    EXPECT_NEAR(wheel.spinSpeed, 0.0f, 1e-3f);
    EXPECT_GT(wheel.appliedBrakeTorque, -100000.0f);
    // A second step starts from a stopped wheel, where the full brake could most easily turn it
    // backward.
    wheel.Integrate(0.01f, identity);
    EXPECT_GE(wheel.spinSpeed, -1e-3f);
    // A weak brake only slows the wheel.
    Roll(20.0f, 20.0f / 0.3f);
    wheel.brakeTorque = -100.0f;
    wheel.Integrate(0.01f, identity);
    // The brake alone takes off about 100 x 0.01 = 1, so the spin stays near 66.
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

// At a spin of 60 the tyre surface moves at 18 m/s over ground passing at 10, a slip of 0.8.
// Forward, the cut may exceed the drive torque and so brake the wheel; in reverse it can at most
// cancel the drive.
TEST_F(WheelSolver, TractionControlForwardCutsTnLessTheDriveAndInReverseNoMoreThanTheDrive) {
    wheel.tractionActive = 1;
    wheel.tractionSlipScale = 1.0f;
    Roll(10.0f, 60.0f);  // far above the 0.1 peak slip
    wheel.driveTorque = 500.0f;
    wheel.Integrate(0.01f, identity);
    const float forward = wheel.tractionCutTorque;
    EXPECT_LT(forward, -500.0f);  // Tn - drive: more than the drive torque
    EXPECT_EQ(wheel.tractionState, 2);

    // Integrate has changed the spin, so each part sets the motion again before it sets its
    // torque.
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

// Wear per step is rate x slip x time, with the slip taken as at least 2, so even a rolling tyre
// loses 0.01 x 2 x 0.1 = 0.002 of its grip.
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
    // At 0.002 a step the minimum of 0.5 is reached after about 250 steps; the others show that
    // the grip stays there.
    for (int i = 0; i < 1000; ++i) {
        wheel.Integrate(0.1f, identity);
    }
    EXPECT_FLOAT_EQ(wheel.wearGrip, 0.5f);

    struct Case {
        float temperature;
        float grip;
    };
    // Grip runs in a straight line from the cold value to 1 at the optimum, then down to the hot
    // value: 40 is halfway to 80 and gives 0.9, and 100 is halfway to 120 and gives 0.95.
    for (const Case& c : {Case{0.0f, 0.8f}, Case{40.0f, 0.9f}, Case{80.0f, 1.0f}, Case{100.0f, 0.95f}, Case{120.0f, 0.9f}}) {
        wheel.temperature = c.temperature;
        // Without heating or cooling, and with the surroundings at the same temperature, the
        // update leaves the set temperature alone and only the grip lookup is tested.
        wheel.coolRate = wheel.heatRate = 0.0f;
        wheel.ambientTemperature = c.temperature;
        wheel.UpdateWearAndTemperature(0.0f);
        EXPECT_NEAR(wheel.temperatureGrip, c.grip, 1e-5f) << c.temperature;
    }
}

TEST_F(WheelSolver, TheEngineBrakeLimiterHoldsADrivenWheelAtHalfItsPeakSlip) {
    // At 20 m/s with a peak slip of 0.1 the limiter's spin is that of slip -0.05: (20 - 0.05 x 20) / 0.3.
    const float limitSpin = (20.0f - 0.05f * 20.0f) / 0.3f;
    const float rolling = 20.0f / 0.3f;
    struct Case {
        const char* what;
        uint8_t active;
        float vLong;
        float spin;
        float drive;
        bool limits;
    };
    // The first case meets every condition of the limiter; each later one breaks a single
    // condition and must leave the drive torque exactly as it was given.
    const Case cases[] = {
        {"engine braking at speed", 1, 20.0f, rolling, -100000.0f, true},
        {"limiter off", 0, 20.0f, rolling, -100000.0f, false},
        {"driving torque", 1, 20.0f, rolling, 100000.0f, false},
        {"wheel turning backward", 1, 20.0f, -1.0f, -100000.0f, false},
        {"too slow", 1, 1.0f, 1.0f / 0.3f, -100000.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        wheel.engineBrakeControlActive = c.active;
        Roll(c.vLong, c.spin);
        // The limiter writes its result back into driveTorque, so the torque has to be set anew
        // for each case.
        wheel.driveTorque = c.drive;
        wheel.Integrate(0.01f, identity);
        if (c.limits) {
            EXPECT_NEAR(wheel.spinSpeed, limitSpin, 0.05f);
            // The limited torque lies between the full engine brake and 0: just enough braking to
            // bring the spin from 66.7 down to 63.3.
            EXPECT_GT(wheel.driveTorque, c.drive);
            EXPECT_LE(wheel.driveTorque, 0.0f);
        } else {
            EXPECT_EQ(wheel.driveTorque, c.drive);
        }
    }
    // The limiter takes the engine brake away but never turns it into drive.
    wheel.engineBrakeControlActive = 1;
    wheel.canRollFree = 0;
    // Getting from 50 up to 63.3 would take a positive drive torque, so the limiter stops at 0.
    Roll(20.0f, 50.0f);  // already below the limiter's spin
    wheel.driveTorque = -10.0f;
    wheel.Integrate(0.01f, identity);
    EXPECT_EQ(wheel.driveTorque, 0.0f);
}

// The force vectors are checked on a wheel whose own frame and ground normal disagree, the only
// state in which following the wheel can be told from lying on the ground.
TEST_F(WheelSolver, TheForceVectorsFollowTheWheelFrameAndLieOnTheGroundWhileBraking) {
    const qvMathVec tilted{0.0f, 0.8f, -0.6f, 0.0f};  // a slope rising ahead
    wheel.rollingResistance = -0.00005f;
    wheel.canRollFree = 0;
    for (const float brake : {0.0f, -200.0f}) {
        SCOPED_TRACE(brake);
        // The order matters: the frame is built with a level normal, and the normal is tilted only
        // afterwards. Building the frame after the tilt could bring the slope into its rows.
        wheel.groundNormal = qvMathVecAxisY;
        wheel.UpdateFrame(identity);  // a level wheel frame
        wheel.groundNormal = tilted;
        wheel.contactVelocity = {1.0f, 0.0f, 10.0f, 0.0f};
        // The tyre surface moves at 12 m/s over ground passing at 10, a slip of 0.2; the 1 m/s
        // across adds a side force, so neither vector is empty.
        wheel.spinSpeed = 12.0f / 0.3f;  // driving slip and a slide
        wheel.load = 4000.0f;
        wheel.brakeTorque = brake;
        wheel.Integrate(0.01f, identity);
        const qvMathVec& lng = wheel.longitudinalForceVector;
        const qvMathVec& lat = wheel.lateralForceVector;
        const float lngSize = std::sqrt(lng.x * lng.x + lng.y * lng.y + lng.z * lng.z);
        const float latSize = std::sqrt(lat.x * lat.x + lat.y * lat.y + lat.z * lat.z);
        ASSERT_NE(wheel.rollingForceLong, 0.0f);
        // The vector carries the tyre force and the rolling resistance together, hence the sum in
        // the expected length.
        EXPECT_NEAR(lngSize, std::fabs(wheel.longitudinalForce + wheel.rollingForceLong), 1e-2f);
        EXPECT_NEAR(latSize, std::fabs(wheel.lateralForce + wheel.rollingForceLat), 1e-2f);
        ASSERT_GT(lngSize, 1.0f);
        ASSERT_GT(latSize, 1.0f);
        if (brake == 0.0f) {
            // Along the wheel's own forward and side rows.
            EXPECT_NEAR(lng.y, 0.0f, 1e-3f);
            EXPECT_NEAR(lat.y, 0.0f, 1e-3f);
            EXPECT_NEAR(std::fabs(lng.z), lngSize, 1e-2f);
            EXPECT_NEAR(std::fabs(lat.x), latSize, 1e-2f);
        } else {
            // The wheel's rows made square to the contact normal.
            EXPECT_NEAR(lng.x * tilted.x + lng.y * tilted.y + lng.z * tilted.z, 0.0f, 1e-2f);
            EXPECT_NEAR(lat.x * tilted.x + lat.y * tilted.y + lat.z * tilted.z, 0.0f, 1e-2f);
            // The forward row (0, 0, 1) with its part along the normal removed is (0, 0.48, 0.64),
            // or (0, 0.6, 0.8) at unit length. The force therefore climbs with 0.6 of its size,
            // while a level one would have no height at all.
            EXPECT_GT(std::fabs(lng.y), 0.5f * lngSize);
        }
    }
}

// The reaction torque is scaled by reactionScale and then by a factor m that falls with the
// clamped slip angle. The drive torque is added afterwards and loses nothing to either.
TEST_F(WheelSolver, TheReactionTorqueLosesItsShareToTheSlideAndTheWheelTurnsByIt) {
    wheel.reactionScale = 0.5f;
    wheel.lateralSlipTorqueLoss = 0.4f;
    wheel.canRollFree = 0;
    struct Case {
        float vLat;  // the slide sets the clamped slip angle
        float drive;
    };
    for (const Case& c : {Case{0.0f, 300.0f}, Case{1.0f, 300.0f}, Case{8.0f, -50.0f}}) {
        SCOPED_TRACE(c.vLat);
        wheel.contactVelocity = {c.vLat, 0.0f, 10.0f, 0.0f};
        wheel.spinSpeed = 40.0f;
        wheel.load = 4000.0f;
        wheel.driveTorque = c.drive;
        wheel.rotationAngle = 1.0f;
        wheel.Integrate(0.01f, identity);
        // With a loss of 0.4, an angle of 1 gives 1 - 0.5 x 1 x 0.4 = 0.8. From an angle of 2
        // upward the factor stays at 0.6.
        const float m = std::clamp(1.0f - 0.5f * std::fabs(wheel.clampedSlipAngle) * 0.4f, 0.6f, 1.0f);
        const float reaction =
            (wheel.tractionCutTorque + wheel.appliedBrakeTorque + wheel.resistTorque) * 0.5f * m;
        EXPECT_NEAR(wheel.reactionTorque, reaction, std::fabs(reaction) * 1e-5f + 1e-3f);
        EXPECT_NEAR(wheel.angularAcceleration, (reaction + c.drive) / 1.0f, std::fabs(reaction) * 1e-5f + 1e-2f);
        EXPECT_NEAR(wheel.spinSpeed, 40.0f + wheel.angularAcceleration * 0.01f, 1e-3f);
        // The angle advances by the new spin, not by the 40 the step began with.
        EXPECT_NEAR(wheel.rotationAngle, 1.0f + wheel.spinSpeed * 0.01f, 1e-4f);
    }
    // A hard slide costs the most: m stops at 1 - loss.
    EXPECT_GT(std::fabs(wheel.clampedSlipAngle), 3.0f);

    // The angle wraps past a turn forward only: turning backward it goes below 0.
    wheel.hasContact = 0;
    wheel.canRollFree = 0;
    wheel.driveTorque = 0.0f;
    wheel.spinSpeed = 10.0f;
    wheel.rotationAngle = 6.28f;
    wheel.Integrate(0.01f, identity);
    EXPECT_NEAR(wheel.rotationAngle, 6.28f + 0.1f - 6.28318531f, 1e-4f);
    wheel.spinSpeed = -10.0f;
    wheel.rotationAngle = 0.05f;
    wheel.Integrate(0.01f, identity);
    EXPECT_NEAR(wheel.rotationAngle, -0.05f, 1e-4f);
}

TEST_F(WheelSolver, NoTyreForceAtRestOrWithoutLoad) {
    Roll(0.05f, 0.05f);
    // A leftover force shows that the early exit clears the output and does not merely skip the
    // calculation.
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

// The chassis takes a step's side force over the whole step: from the mass the wheel carries (its load
// over g) it may take at most half the side slide away, never push it past standing still. A slow slide
// at walking pace is where the tyre's full force would overshoot; a car cornering at speed keeps the
// force its tyre gives.
TEST_F(WheelSolver, TheTyreNeverPushesItsMassPastAStandstillOfItsSideSlideWithinTheStep) {
    constexpr float kStep = 0.01f;
    wheel.canRollFree = 0;
    struct Case {
        float vLong;
        float vLat;
        float load;
        bool bounded;  // the tyre's own force would overshoot
    };
    const Case cases[] = {
        {1.0f, 0.02f, 4000.0f, true},   {1.0f, -0.03f, 4000.0f, true}, {3.0f, 0.05f, 2500.0f, true},
        {-2.0f, 0.04f, 4000.0f, true},  {0.5f, -0.1f, 6000.0f, true},  {20.0f, 1.0f, 4000.0f, false},
        {15.0f, -2.0f, 3000.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vLong << " m/s along, " << c.vLat << " m/s across");
        wheel.contactVelocity = {c.vLat, 0.0f, c.vLong, 0.0f};
        // The wheel spins at rolling speed, so the tyre has next to no slip along and its force
        // goes into the slide.
        wheel.spinSpeed = c.vLong / 0.3f;
        wheel.load = c.load;
        wheel.Integrate(kStep, identity);
        const float tyre = wheel.lateralForce + wheel.rollingForceLat;
        ASSERT_LT(tyre * c.vLat, 0.0f) << "the tyre works against the slide";
        // Runs after Integrate with the same step length, because it cuts down the side force that
        // Integrate has just computed.
        wheel.LimitToSlide(kStep);
        const float side = wheel.lateralForce + wheel.rollingForceLat;
        // The first case carries 4000 / 9.81 = about 408 kg. Taking at most half of 0.02 m/s away
        // within 0.01 s allows a force of about 408 N, while the 1 m/s slide at the same load
        // allows about 20400 N and so leaves the tyre's force alone.
        const float change = side * kStep / (c.load / 9.81f);  // of the side speed within the step
        EXPECT_LT(change * c.vLat, 0.0f) << "still against the slide";
        EXPECT_LE(std::fabs(change), 0.5f * std::fabs(c.vLat) * 1.0001f);
        if (c.bounded) {
            EXPECT_LT(std::fabs(side), std::fabs(tyre));
        } else {
            EXPECT_EQ(side, tyre);
        }
        // The vector has to shrink together with the scalar forces, or the chassis would still get
        // the uncut push.
        const qvMathVec& v = wheel.lateralForceVector;
        EXPECT_NEAR(std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), std::fabs(side), std::fabs(side) * 1e-5f);
    }
}

// The test is on the size of the torque and is strict: 1 and -1 do not count as braking, 1.5 and
// -2 do.
TEST_F(WheelSolver, BrakeGripsScaleTheTyreForcesOnlyWhileTheBrakeTorqueExceedsOne) {
    struct Case {
        float brakeTorque;
        bool braking;
    };
    const Case cases[] = {{0.0f, false}, {1.0f, false}, {-1.0f, false}, {1.5f, true}, {-2.0f, true}, {800.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.brakeTorque);
        // A first pass with both grips at 1 gives the reference forces. The second pass repeats
        // the same motion with different grips for the two directions, so a mix-up of the two
        // would show.
        wheel.brakeLongGrip = wheel.brakeLatGrip = 1.0f;
        wheel.brakeTorque = c.brakeTorque;
        wheel.contactVelocity = {1.5f, 0.0f, 10.0f, 0.0f};
        wheel.spinSpeed = 30.0f;
        wheel.load = 4000.0f;
        wheel.ComputeTyreForces(identity);
        const float longitudinal = wheel.longitudinalForce;
        const float lateral = wheel.lateralForce;
        ASSERT_NE(longitudinal, 0.0f);
        ASSERT_NE(lateral, 0.0f);
        wheel.brakeLongGrip = 0.5f;
        wheel.brakeLatGrip = 0.25f;
        wheel.ComputeTyreForces(identity);
        EXPECT_FLOAT_EQ(wheel.longitudinalForce, c.braking ? 0.5f * longitudinal : longitudinal);
        EXPECT_FLOAT_EQ(wheel.lateralForce, c.braking ? 0.25f * lateral : lateral);
    }
}

}  // namespace

namespace {

// Wheels 0 and 1 are the steered front pair, and odd indices sit on side 1 at positive x. Half the
// steering input of 30 degrees is 15 degrees, about 0.262 radians; the inner wheel gets that
// divided by 1.5, which is 10 degrees.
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
    // The forward row turns about the upright axis with the steering, so its x is the sine of the
    // steer angle.
    EXPECT_NEAR(wheels[0].wheelMatrix.row[2].x, std::sin(full), 1e-5f);
    // The wheels are a local array that the vehicle does not own, so the pointer is taken back
    // before the vehicle's destructor runs.
    vehicle.drivetrain.wheels = nullptr;
}

// Gives a wheel on each side the same slide to the same direction. If only the slip angle or only
// the force were mirrored, the two wheels would push against each other.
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
    // Two zero forces would also be equal, so one is first shown to be real.
    EXPECT_NE(lateral[1], 0.0f);
    EXPECT_FLOAT_EQ(lateral[0], lateral[1]);  // mirrored twice: the same push for the same slide
    EXPECT_FLOAT_EQ(angle[0], angle[1]);
}

}  // namespace
