// A car of the sample database on the flat test ground: it settles, drives forward through the gears,
// brakes to rest and turns; the control form's quantisation.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "SampleCarFixture.h"
#include "../support/TestLog.h"
#include "data/GServiceDatabase.h"
#include "dbwriter/DatabaseWriter.h"
#include "physics/GServicePhysics.h"
#include "qvDev/qvDev.h"
#include "qvMath/qvMathMatrix.h"
#include "qvPhys/qvPhysLibrary.h"
#include "qvPhysVehicle/DrivingGlobals.h"
#include "qvPhysVehicle/qvPhysVehicle.h"
#include "qvPhysVehicle/qvPhysWheel.h"
#include "vehicle/VehicleDatabaseTexts.h"

namespace {

using CarDrive = samplecar::SampleCarTest;

class CarDriveOnGround : public CarDrive {
protected:
    // The car 1 above the ground at the origin, turned by heading (radians) about the up axis.
    qvPhysVehicle* Place(float heading = 0.0f) {
        EXPECT_NE(physics->CreateTestGround(0.0f), nullptr);
        CarInstallDesc d = Desc(car, 2);
        d.hasMatrix = 1;
        qvMathMatrixSetRotationY(d.matrix, heading);
        d.matrix.row[3].y = 1.0f;
        qvPhysVehicle* v = physics->InstallCar(d, true);
        if (v) {
            v->primaryController = &pedals;
            v->primaryControllerTag = 0;
            v->drivetrain.SetAutomatic(true);
        }
        return v;
    }
    void Run(qvPhysVehicle* v, int32_t steps) {
        physics->paused = 0;
        for (int32_t i = 0; i < steps; ++i) {
            physics->Step(0.01f, 0.0f);
        }
        (void)v;
    }
    qvPhysCarRecord car;
    samplecar::Pedals pedals;
};

TEST_F(CarDriveOnGround, SettlesThenAcceleratesShiftsBrakesAndTurns) {
    qvPhysVehicle* v = Place();
    ASSERT_NE(v, nullptr);
    Run(v, 200);  // 2 s at rest: the car settles on its wheels
    const qvMathVec rest = v->chassisMatrix.row[3];
    EXPECT_GT(rest.y, 0.0f);
    EXPECT_LT(std::fabs(v->chassisObject->GetLinearVelocity().y), 0.05f);
    for (int32_t i = 0; i < v->drivetrain.wheelCount; ++i) {
        EXPECT_EQ(v->drivetrain.wheels[i].hasContact, 1) << "wheel " << i;
    }
    EXPECT_LT(std::fabs(v->forwardSpeed), 0.1f);

    pedals.throttle = 1.0f;
    Run(v, 800);  // 8 s of full throttle
    EXPECT_GT(v->forwardSpeed, 10.0f);
    EXPECT_GT(v->chassisMatrix.row[3].z, rest.z + 20.0f);  // forward is +z
    EXPECT_GT(v->drivetrain.gear, kGearFirst);             // it shifted up
    EXPECT_GT(v->chassisMatrix.row[1].y, 0.9f);            // still upright

    // The read-back follows: speed in km/h, rpm, the gear and four wheels turning on the ground.
    v->ReadBack(car, 0.01f);
    EXPECT_NEAR(car.motionSpeed, v->speed * 3.6f, 0.01f);
    EXPECT_FLOAT_EQ(car.rpm, v->drivetrain.engine->speed * 9.549296f);
    EXPECT_EQ(car.gearDisplay, v->drivetrain.gear);
    EXPECT_EQ(car.wheelsInContact, 4);
    EXPECT_FLOAT_EQ(car.throttleShown, 1.0f);
    EXPECT_GT(car.wheelSpeedKmh[2], 30.0f);
    EXPECT_EQ(car.reverseLight, 0);

    pedals.throttle = 0.0f;
    pedals.brake = 1.0f;
    int32_t steps = 0;
    for (; steps < 1000 && v->forwardSpeed > 0.05f; ++steps) {
        Run(v, 1);
    }
    EXPECT_LT(steps, 1000) << "the car did not stop";
    EXPECT_LT(std::fabs(v->forwardSpeed), 0.3f);
    // Released and pressed again at rest, the brake becomes the reverse pedal.
    pedals.brake = 0.0f;
    Run(v, 20);
    pedals.brake = 1.0f;
    Run(v, 300);
    EXPECT_EQ(v->drivetrain.gear, kGearReverse);
    EXPECT_LT(v->forwardSpeed, -0.5f);
    pedals.brake = 0.0f;

    // A turn: throttle with full steering changes the heading.
    pedals.throttle = 0.6f;
    pedals.steering = 1.0f;
    const qvMathVec heading = v->chassisMatrix.row[2];
    Run(v, 400);
    const qvMathVec now = v->chassisMatrix.row[2];
    EXPECT_LT(heading.x * now.x + heading.z * now.z, 0.95f);
}

// The telemetry: at rest the wheels carry the reference load on average, each suspension stands between
// its two ends; steering turns the front wheels only.
TEST_F(CarDriveOnGround, TheReadBackGivesTheTelemetrysSteeringSuspensionsAndReferenceLoad) {
    qvPhysVehicle* v = Place();
    ASSERT_NE(v, nullptr);
    Run(v, 200);
    v->ReadBack(car, 0.01f);
    ASSERT_EQ(car.wheelCount, 4);
    EXPECT_GT(car.referenceWheelLoad, 0.0f);
    float total = 0.0f;
    for (int32_t i = 0; i < 4; ++i) {
        total += car.wheelLoad[i];
        EXPECT_GT(car.wheelSuspensionLimits[i][0], car.wheelSuspensionLimits[i][1]) << "compressed above extended, wheel " << i;
        EXPECT_GE(car.wheelSuspension[i], car.wheelSuspensionLimits[i][1]) << i;
        EXPECT_LE(car.wheelSuspension[i], car.wheelSuspensionLimits[i][0]) << i;
        EXPECT_FLOAT_EQ(car.wheelSteering[i], 0.0f) << i;
    }
    EXPECT_NEAR(total / 4.0f, car.referenceWheelLoad, car.referenceWheelLoad * 0.15f) << "the car's weight shared out";

    pedals.steering = 1.0f;
    Run(v, 30);
    v->ReadBack(car, 0.01f);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(car.wheelSteering[i], v->drivetrain.wheels[i].steerAngle) << i;
        if (v->drivetrain.wheels[i].isSteered) {
            EXPECT_GT(std::fabs(car.wheelSteering[i]), 0.05f) << "front wheel " << i;
        } else {
            EXPECT_FLOAT_EQ(car.wheelSteering[i], 0.0f) << "rear wheel " << i;
        }
    }
}

TEST_F(CarDriveOnGround, TheEngineStartsAndIdlesAt1000Rpm) {
    qvPhysVehicle* v = Place();
    ASSERT_NE(v, nullptr);
    const qvPhysEngine& e = *v->drivetrain.engine;
    EXPECT_FLOAT_EQ(e.idleSpeed * 9.549296f, 1000.0f);
    EXPECT_GT(e.idleThrottle, 0.0f) << "the idle throttle follows the idle speed";
    pedals.ignition = true;
    Run(v, 300);
    EXPECT_EQ(e.state, kEngineRunning);
    EXPECT_NEAR(e.speed * 9.549296f, 1000.0f, 200.0f);  // settling towards its idle speed
    EXPECT_LT(std::fabs(v->forwardSpeed), 0.05f) << "standing, the automatic holds the car";
}

// The player's controls are read once a frame, on the main thread, and the physics makes several
// steps of that frame: one tap of gear-up is one gear, and the readout shows the gear the car is in.
TEST_F(CarDriveOnGround, OneGearUpTapInAFrameOfManyStepsShiftsOneGear) {
    qvPhysVehicle* v = Place();
    ASSERT_NE(v, nullptr);
    Run(v, 200);
    pedals.phase = 1;  // read by the frame, as the player's input source
    const qvPhysDrivetrain& d = v->drivetrain;
    auto frames = [&](int32_t count) {
        for (int32_t f = 0; f < count; ++f) {
            physics->RunVehicleControllers(0.1f, 1);
            Run(v, 9);  // a slow frame: nine steps of the physics clock
        }
    };
    struct Case {
        const char* what;
        bool ignition;
        int32_t gear;   // after the tap
        int32_t shown;  // the readout after it
    } cases[] = {
        {"engine off: neutral to first", false, kGearFirst, kGearFirst},
        // Standing with the engine running the automatic keeps first: the readout follows it back.
        {"idling at a standstill", true, kGearFirst, kGearFirst},
    };
    for (const Case& c : cases) {
        pedals.ignition = c.ignition;
        frames(30);
        ASSERT_EQ(d.engine->state == kEngineRunning, c.ignition) << c.what;
        pedals.shiftUpTaps = 1;
        frames(10);
        EXPECT_EQ(d.gear, c.gear) << c.what;
        EXPECT_EQ(d.displayedGear, c.shown) << c.what;
    }
}

TEST_F(CarDriveOnGround, DriveAtSpeedMovesAtTheForwardSpeedThatTheDrivetrainChanges) {
    qvPhysVehicle* v = Place();
    ASSERT_NE(v, nullptr);
    Run(v, 100);
    v->forwardSpeed = 12.0f;
    v->SetSpeedMode(1);
    const float odometer = v->TotalOdometer();
    const float start = v->chassisMatrix.row[3].z;
    pedals.throttle = 0.3f;
    Run(v, 100);
    // The chassis goes along its forward axis at forwardSpeed, and the vehicle update ran once a step:
    // the odometer counts the metres driven once.
    const float along = v->chassisObject->GetLinearVelocity().z * v->chassisMatrix.row[2].z;
    EXPECT_NEAR(along, v->forwardSpeed, 0.5f);
    EXPECT_NEAR(v->chassisMatrix.row[3].z - start, 12.0f, 2.0f);
    EXPECT_NEAR(v->TotalOdometer() - odometer, v->chassisMatrix.row[3].z - start, 1.0f);
    // The tyres' forces change the speed: full throttle speeds it up, the brake slows it down.
    pedals.throttle = 1.0f;
    const float cruising = v->forwardSpeed;
    Run(v, 100);
    EXPECT_GT(v->forwardSpeed, cruising + 0.5f);
    pedals.throttle = 0.0f;
    pedals.brake = 1.0f;
    const float fast = v->forwardSpeed;
    Run(v, 100);
    EXPECT_LT(v->forwardSpeed, fast - 3.0f);
}

// A step at a set speed holds every wheel to the drivetrain (no rolling free with the ground); the
// next ordinary step lets them roll free again, so that an undriven, unbraked wheel turns with the
// road once the set speed ends.
TEST_F(CarDriveOnGround, TheWheelsRollFreeAgainOnceTheSetSpeedEnds) {
    qvPhysVehicle* v = Place();
    ASSERT_NE(v, nullptr);
    Run(v, 100);
    const struct {
        uint8_t setSpeed;
        uint8_t rollFree;
    } cases[] = {{1, 0}, {0, 1}, {1, 0}, {0, 1}};
    for (const auto& c : cases) {
        v->forwardSpeed = 8.0f;
        v->SetSpeedMode(c.setSpeed);
        Run(v, 5);
        for (int32_t i = 0; i < v->drivetrain.wheelCount; ++i) {
            EXPECT_EQ(v->drivetrain.wheels[i].canRollFree, c.rollFree) << "set speed " << int(c.setSpeed) << " wheel " << i;
        }
    }
    // Rolling on without the set speed: a wheel with neither drive nor brake turns with the ground.
    Run(v, 20);
    for (int32_t i = 0; i < v->drivetrain.wheelCount; ++i) {
        const qvPhysWheel& w = v->drivetrain.wheels[i];
        if (!w.isDriven && w.hasContact && std::fabs(w.longitudinalSpeed) > 1.0f) {
            EXPECT_NEAR(w.spinSpeed * w.radius, w.longitudinalSpeed, 0.05f * std::fabs(w.longitudinalSpeed)) << i;
        }
    }
}

TEST_F(CarDriveOnGround, TheInstallStartsFromAFreshStateAndGivesTheWheelsTheirMassGripAndTyres) {
    // What a previous install left in the record.
    qvPhysVehicle& slot = physics->vehicles[2];
    slot.impactCount = 7;
    slot.chronometer.time0To100Kmh = 3.0f;
    slot.timeSinceCollision = 5.0f;
    slot.handbrakeLatched = 1;
    VehicleTuning& tuning = GetHandlingTuning().car;
    tuning.massCoef = 1.2f;
    tuning.front.maxSlipAngle = 7.0f;
    tuning.rear.maxSlipAngle = 6.0f;
    tuning.front.maxLateralLoss = 0.2f;
    qvPhysVehicle* v = Place();
    ASSERT_EQ(v, &slot);
    EXPECT_EQ(v->impactCount, 0);
    EXPECT_FLOAT_EQ(v->chronometer.time0To100Kmh, -1.0f);
    EXPECT_FLOAT_EQ(v->timeSinceCollision, 0.0f);
    EXPECT_EQ(v->handbrakeLatched, 0);
    // The class's mass coefficient scales the row's mass, and the body and a mass restore take it.
    const qvPhysDrivetrain& d = v->drivetrain;
    EXPECT_FLOAT_EQ(d.mass, 1300.0f * 1.2f);
    EXPECT_FLOAT_EQ(v->baseMass, d.mass);
    EXPECT_FLOAT_EQ(v->chassisObject->GetMass(), d.mass);
    EXPECT_FLOAT_EQ(v->slipRiseThreshold, 3.5f);
    EXPECT_FLOAT_EQ(v->slipRiseRate, 0.2f);
    EXPECT_FLOAT_EQ(v->slipFallRate, 0.8f);
    const float g = v->gripCoef * 0.001f;
    for (int32_t i = 0; i < d.wheelCount; ++i) {
        const qvPhysWheel& w = d.wheels[i];
        const int32_t axle = i >> 1;
        // A wheel of 5 kg: 2.5 x radius squared.
        EXPECT_FLOAT_EQ(w.inertia, 2.5f * w.radius * w.radius) << i;
        // The ground friction the grip help starts from is the axle's friction with the capacities.
        const float o = axle == 0 ? v->overturnCapacity : 1.0f / v->overturnCapacity;
        EXPECT_FLOAT_EQ(v->WheelState(i)->groundFriction[0], d.axleFriction[axle] * o * g * v->accelCapacity) << i;
        const HandlingAxle& tyreAxle = axle == 0 ? tuning.front : tuning.rear;
        EXPECT_FLOAT_EQ(v->WheelState(i)->groundFriction[1], tyreAxle.lateralFriction / v->accelCapacity) << i;
        // The copied tyre takes its axle's slip limits and lateral loss.
        EXPECT_FLOAT_EQ(w.tyre.maxSlipAngle, axle == 0 ? 7.0f : 6.0f) << i;
        EXPECT_FLOAT_EQ(w.tyre.maxLateralLoss, tyreAxle.maxLateralLoss) << i;
    }
    EXPECT_GT(d.axleFriction[0], 0.0f);
    // Driving keeps it: the road contact leaves the ground friction to the set-up and the tools.
    const float front = v->WheelState(0)->groundFriction[0];
    pedals.throttle = 1.0f;
    Run(v, 50);
    EXPECT_FLOAT_EQ(v->WheelState(0)->groundFriction[0], front);
}

TEST_F(CarDriveOnGround, TheReadBackSpeedIsTheChassisSpeedAndARemoteCarsWheelsAreEased) {
    qvPhysVehicle* v = Place();
    ASSERT_NE(v, nullptr);
    Run(v, 100);
    // Sliding sideways: the speed shown is the chassis' speed, not its forward part.
    v->chassisObject->SetLinearVelocity(RbVec3{10.0f, 0.0f, 0.0f});
    Run(v, 1);
    v->ReadBack(car, 0.01f);
    EXPECT_LT(std::fabs(v->forwardSpeed) * 3.6f, 5.0f);
    EXPECT_GT(car.motionSpeed, 20.0f);
    EXPECT_NEAR(car.motionSpeed, v->drivetrain.speed * 3.6f, 0.01f);
    // A remote car's wheel speeds and slips move a ninth of the way to the new values each frame.
    pedals.throttle = 1.0f;
    Run(v, 200);
    v->ReadBack(car, 0.01f);
    const float speed = car.wheelSpeedKmh[2];
    const float lateral = car.wheelLateralKmh[2];
    ASSERT_GT(speed, 10.0f);
    v->isRemoteCar = 1;
    car.wheelSpeedKmh[2] = 0.0f;
    car.wheelLateralKmh[2] = lateral + 9.0f;
    v->ReadBack(car, 0.01f);
    EXPECT_NEAR(car.wheelSpeedKmh[2], speed * 0.11111114f, 0.01f);
    EXPECT_NEAR(car.wheelLateralKmh[2], lateral + 9.0f * (1.0f - 0.11111114f), 0.01f);
}

TEST_F(CarDriveOnGround, TheTimeSinceTheLastCollisionAndTheFarWarningRunWithTheSteps) {
    qvPhysVehicle* v = Place();
    ASSERT_NE(v, nullptr);
    Run(v, 50);
    v->timeSinceCollision = 0.0f;
    v->physicsWarningTimer = 0.05f;
    Run(v, 3);
    EXPECT_NEAR(v->timeSinceCollision, 0.03f, 1e-5f);
    EXPECT_NEAR(v->physicsWarningTimer, 0.02f, 1e-5f);
    Run(v, 3);
    EXPECT_NEAR(v->timeSinceCollision, 0.06f, 1e-5f);
    EXPECT_LE(v->physicsWarningTimer, 0.0f);
}

TEST_F(CarDriveOnGround, AStepOfZeroChangesNothing) {
    qvPhysVehicle* v = Place();
    ASSERT_NE(v, nullptr);
    Run(v, 100);
    pedals.throttle = 1.0f;
    const qvMathVec before = v->chassisMatrix.row[3];
    const int32_t gear = v->drivetrain.gear;
    for (int32_t i = 0; i < 10; ++i) {
        physics->Step(0.0f, 0.0f);
        v->Update(0.0f);
    }
    EXPECT_EQ(v->drivetrain.gear, gear);
    EXPECT_FLOAT_EQ(v->chassisMatrix.row[3].z, before.z);
    EXPECT_TRUE(std::isfinite(v->forwardSpeed));
}

TEST_F(CarDriveOnGround, ReadBackKeepsTheSmoothingWithoutTimeAndAKeyframedCarReportsStillWheels) {
    qvPhysVehicle* v = Place();
    ASSERT_NE(v, nullptr);
    Run(v, 100);
    pedals.throttle = 1.0f;
    Run(v, 100);
    v->ReadBack(car, 0.01f);
    Run(v, 10);
    v->ReadBack(car, 0.01f);
    const qvMathVec accel = car.motionAccelSmoothed;
    EXPECT_GT(accel.z, 0.0f);  // pushed forward
    Run(v, 10);
    v->ReadBack(car, 0.0f);
    EXPECT_EQ(car.motionAccelSmoothed.z, accel.z);
    EXPECT_TRUE(std::isfinite(car.motionJerkSmoothed.z));
    EXPECT_GT(car.wheelSpeedKmh[2], 0.0f);
    v->SetKeyframed(1);
    v->ReadBack(car, 0.01f);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(car.wheelSpeedKmh[i], 0.0f);
        EXPECT_EQ(car.wheelSlip[i][0], 0.0f);
        EXPECT_EQ(car.wheelLateralKmh[i], 0.0f);
    }
}

TEST_F(CarDriveOnGround, UpsideDownBelowAQuarterIsPutBackUpright) {
    qvPhysVehicle* v = Place();
    ASSERT_NE(v, nullptr);
    for (const float up : {-0.25f, -0.26f}) {
        const float s = std::sqrt(1.0f - up * up);
        qvMathMatrix m = v->chassisMatrix;
        m.row[0] = qvMathVec{1.0f, 0.0f, 0.0f, 0.0f};
        m.row[1] = qvMathVec{0.0f, up, s, 0.0f};
        m.row[2] = qvMathVec{0.0f, -s, up, 0.0f};
        m.row[3] = qvMathVec{3.0f, 2.0f, 5.0f, 1.0f};
        v->chassisMatrix = m;
        v->UpdateChassisState();
        if (up == -0.25f) {
            EXPECT_FLOAT_EQ(v->chassisMatrix.row[1].y, -0.25f) << "left alone";
        } else {
            EXPECT_FLOAT_EQ(v->chassisMatrix.row[1].y, 1.0f);
            EXPECT_FLOAT_EQ(v->chassisMatrix.row[2].z, 1.0f);
            EXPECT_FLOAT_EQ(v->chassisMatrix.row[3].x, 3.0f);
            EXPECT_FLOAT_EQ(v->chassisMatrix.row[3].z, 5.0f);
            EXPECT_EQ(v->handbrakeLatched, 1);
        }
    }
}

// With the world origin moved, the car is put back where it is, not an origin further.
TEST_F(CarDriveOnGround, AnUpsideDownCarStaysWhereItIsWhenTheOriginHasMoved) {
    qvPhysVehicle* v = Place();
    ASSERT_NE(v, nullptr);
    const qvPhysVehicle::OriginSource saved = qvPhysVehicle::originSource;
    qvPhysVehicle::SetOriginSource([](qvMathVec& o) {
        o = qvMathVec{8800.0f, 0.0f, 8000.0f, 1.0f};
        return true;
    });
    qvMathMatrix m = v->chassisMatrix;
    m.row[0] = qvMathVec{-1.0f, 0.0f, 0.0f, 0.0f};
    m.row[1] = qvMathVec{0.0f, -1.0f, 0.0f, 0.0f};
    m.row[2] = qvMathVec{0.0f, 0.0f, 1.0f, 0.0f};
    m.row[3] = qvMathVec{3.0f, 2.0f, 5.0f, 1.0f};
    v->chassisMatrix = m;
    v->UpdateChassisState();
    qvPhysVehicle::SetOriginSource(saved);
    EXPECT_FLOAT_EQ(v->chassisMatrix.row[1].y, 1.0f);
    EXPECT_FLOAT_EQ(v->chassisMatrix.row[3].x, 3.0f);
    EXPECT_FLOAT_EQ(v->chassisMatrix.row[3].z, 5.0f);
}

TEST_F(CarDriveOnGround, AFixedChassisGetsItsMotionKindBackWithin8000Units) {
    qvPhysVehicle* v = Place();
    ASSERT_NE(v, nullptr);
    struct Case {
        float x;
        int32_t want;
    };
    for (const Case c : {Case{8000.0f, kRbMotionFixed}, Case{7999.0f, kRbMotionDynamic}}) {
        v->bodyObject->SetMotionType(kRbMotionFixed, false);
        v->chassisMatrix.row[3] = qvMathVec{c.x, 0.0f, 0.0f, 1.0f};
        v->UpdateChassisState();
        EXPECT_EQ(v->bodyObject->GetMotionType(), c.want) << c.x;
    }
}

TEST_F(CarDriveOnGround, HandbrakeLatchesAfterTwoSecondsAndThrottleReleasesIt) {
    qvPhysVehicle* v = Place();
    ASSERT_NE(v, nullptr);
    struct Case {
        float hold;
        uint8_t latched;
    };
    for (const Case c : {Case{2.0f, 0}, Case{2.01f, 1}}) {
        v->handbrakeLatched = 0;
        v->handbrakeHoldTime = 0.0f;
        pedals.throttle = 0.0f;
        pedals.handbrake = 0.8f;
        pedals.Control(v->controlForm, *v, 0.0f, 0);
        v->Update(c.hold);
        EXPECT_EQ(v->handbrakeLatched, c.latched) << c.hold;
        pedals.handbrake = 0.0f;
        pedals.Control(v->controlForm, *v, 0.0f, 0);
        v->Update(0.01f);
        EXPECT_EQ(v->handbrakeLatched, c.latched) << "released handbrake keeps the latch";
        EXPECT_FLOAT_EQ(v->drivetrain.handbrakeInput, c.latched ? 1.0f : 0.0f);
    }
    pedals.throttle = 0.6f;
    pedals.Control(v->controlForm, *v, 0.0f, 0);
    v->Update(0.01f);
    EXPECT_EQ(v->handbrakeLatched, 0);
    EXPECT_FLOAT_EQ(v->handbrakeHoldTime, 0.0f);
}

// The gearbox of an installed car driven directly: every wheel loaded, rolling at 10 m/s.
class Gearbox : public CarDriveOnGround {
protected:
    void SetUp() override {
        CarDriveOnGround::SetUp();
        v = Place();
        ASSERT_NE(v, nullptr);
        d = &v->drivetrain;
        e = d->engine;
        e->state = kEngineRunning;
        e->peakPowerSpeed = 500.0f;
        e->maxSpeed = 700.0f;
        e->throttle = 1.0f;
        d->automaticShift = 1;
        d->gearboxState = 1;
        d->clutchState = 3;
        d->brakeInput = 0.0f;
        d->gear = 3;
        for (int32_t i = 0; i < d->wheelCount; ++i) {
            qvPhysWheel& w = d->wheels[i];
            w.springForce = 1.0e5f;
            w.longitudinalSpeed = 10.0f;
            w.spinSpeed = 10.0f / w.radius;
        }
    }
    qvPhysVehicle* v = nullptr;
    qvPhysDrivetrain* d = nullptr;
    qvPhysEngine* e = nullptr;
};

TEST_F(Gearbox, UpshiftPointBlendsPeakPowerAndMaximumSpeed) {
    struct Case {
        float blend;
        float engineSpeed;
        bool shifts;
    };
    // Upshift point: (1 - blend) x 500 + blend x 700, or the limiter at 699.
    const Case cases[] = {
        {0.0f, 499.0f, false}, {0.0f, 501.0f, true},  {0.5f, 599.0f, false},
        {0.5f, 601.0f, true},  {1.0f, 698.5f, false}, {1.0f, 699.5f, true},
    };
    for (const Case& c : cases) {
        d->upshiftPointBlend = c.blend;
        d->gearboxState = 1;
        e->speed = c.engineSpeed;
        d->UpdateGearbox(0.001f);
        EXPECT_EQ(d->gearboxState, c.shifts ? 2 : 1) << c.blend << " " << c.engineSpeed;
        EXPECT_EQ(d->gearDelta, c.shifts ? 1 : d->gearDelta);
    }
}

// An upshift waits until the driven wheels grip: wheels spinning on a car that stands or rolls back down a
// slope (the engine at the limiter on grass) keep the gear.
TEST_F(Gearbox, WheelsSpinningFasterThanTheCarMovesKeepTheGear) {
    struct Case {
        const char* name;
        float groundSpeed;  // m/s along the wheels
        float spinTimesRadius;  // m/s at the tread
        bool shifts;
    };
    const Case cases[] = {
        {"rolling with the car", 10.0f, 10.0f, true},
        {"a little slip", 10.0f, 14.0f, true},
        {"twice the ground speed", 10.0f, 20.0f, false},
        {"standing, wheels spinning", 0.0f, 15.0f, false},
        {"creeping, wheels spinning", 0.1f, 15.0f, false},
        {"rolling back, wheels spinning forward", -4.0f, 15.0f, false},
        {"standing, wheels still", 0.0f, 0.05f, true},
    };
    d->upshiftSlipLimit = 1.5f;
    for (const Case& c : cases) {
        for (int32_t i = 0; i < d->wheelCount; ++i) {
            qvPhysWheel& w = d->wheels[i];
            w.longitudinalSpeed = c.groundSpeed;
            w.spinSpeed = c.spinTimesRadius / w.radius;
        }
        d->gearboxState = 1;
        d->gearDelta = 0;
        e->speed = 650.0f;
        d->UpdateGearbox(0.001f);
        EXPECT_EQ(d->gearboxState, c.shifts ? 2 : 1) << c.name;
    }
}

TEST_F(Gearbox, AnUpshiftShowsNeutralForHalfTheShiftThenTheNewGear) {
    d->shiftTime = 0.2f;
    e->speed = 650.0f;
    d->UpdateGearbox(0.01f);  // decides
    ASSERT_EQ(d->gearboxState, 2);
    d->UpdateGearbox(0.01f);  // starts
    ASSERT_EQ(d->gearboxState, 3);
    int32_t steps = 0;
    for (; d->gearboxState == 3 && steps < 100; ++steps) {
        d->UpdateGearbox(0.01f);
        const float elapsed = 0.01f * static_cast<float>(steps + 1);
        if (d->gearboxState == 3) {
            if (elapsed < 0.095f || elapsed > 0.105f) {
                EXPECT_EQ(d->displayedGear, elapsed < 0.1f ? kGearNeutral : 4) << elapsed;
            }
            EXPECT_EQ(d->clutchCommand, 0.0f);
            EXPECT_EQ(d->gear, 3);
        }
    }
    EXPECT_NEAR(steps, 20, 1);  // the timer goes below 0 after 0.2 s
    EXPECT_EQ(d->gear, 4);
    EXPECT_EQ(d->displayedGear, 4);
    EXPECT_EQ(d->clutchCommand, 1.0f);
    EXPECT_FLOAT_EQ(e->throttle, 1.0f);  // the throttle saved at the start
}

TEST_F(Gearbox, BrakingDropsToTheLowerGearThatPullsHarder) {
    d->gear = 5;
    e->speed = 250.0f;
    e->peakTorqueSpeed = 300.0f;
    d->brakeInput = 0.5f;
    d->UpdateGearbox(0.01f);
    EXPECT_EQ(d->gearboxState, 4);
    EXPECT_LT(d->gearDelta, 0);
    EXPECT_LT(d->TotalRatio(5 + d->gearDelta) * 10.0f / d->wheels[0].radius, (300.0f + 700.0f) * 0.5f);
}

TEST_F(Gearbox, ShiftRequestsOnlyInGearAndWithinTheBox) {
    d->automaticShift = 0;
    d->gearboxState = 3;
    d->gearDelta = 1;
    d->gear = d->gearCount - 2;
    d->RequestShiftUp();
    EXPECT_EQ(d->gearDelta, 1);  // already at the top
    d->gearboxState = 1;
    d->RequestShiftDown();
    EXPECT_EQ(d->gearboxState, 4);
    EXPECT_EQ(d->gearDelta, -1);
}

// The sample car at full throttle from standing on flat ground keeps to its line whichever way it
// faces: at walking pace a tyre's side force from a slide of centimetres a second must not flip the
// car from side to side and leave it turned a little differently after each pull-away.
using CarStraight = CarDriveOnGround;

TEST_F(CarStraight, AtFullThrottleOnFlatGroundTheCarStaysOnItsLine) {
    constexpr float kDegree = 0.0174532924f;
    // The steps of 10 ms, and the running game's: its physics timer steps by the time it measured, from
    // 1/90 s (a late step) to 1/45 s.
    const std::vector<float> kEvenSteps = {0.01f};
    const std::vector<float> kTimerSteps = {1.0f / 90.0f, 1.0f / 45.0f, 1.0f / 60.0f};
    struct Case {
        float heading;
        const std::vector<float>* steps;
    };
    const Case cases[] = {{0.0f, &kEvenSteps},
                          {90.0f * kDegree, &kEvenSteps},
                          {30.0f * kDegree, &kEvenSteps},
                          {-135.0f * kDegree, &kEvenSteps},
                          {30.0f * kDegree, &kTimerSteps}};
    for (const Case& c : cases) {
        const float heading = c.heading;
        SCOPED_TRACE(testing::Message() << heading / kDegree << " degrees, " << c.steps->size() << " step lengths");
        car = qvPhysCarRecord{};
        pedals = samplecar::Pedals{};
        qvPhysVehicle* v = Place(heading);
        ASSERT_NE(v, nullptr);
        Run(v, 100);  // settled on its wheels, engine off
        const qvMathVec start = v->chassisMatrix.row[3];
        const qvMathVec forward = v->chassisMatrix.row[2];
        const float length = std::sqrt(forward.x * forward.x + forward.z * forward.z);
        const float ax = forward.x / length;
        const float az = forward.z / length;
        pedals.throttle = 1.0f;
        float widest = 0.0f;
        float driven = 0.0f;
        for (size_t step = 0; driven < 10.0f; ++step) {
            const float dt = (*c.steps)[step % c.steps->size()];
            driven += dt;
            physics->paused = 0;
            physics->Step(dt, 0.0f);
            const qvMathVec at = v->chassisMatrix.row[3];
            widest = std::max(widest, std::fabs((at.x - start.x) * az - (at.z - start.z) * ax));
        }
        const qvMathVec at = v->chassisMatrix.row[3];
        EXPECT_GT((at.x - start.x) * ax + (at.z - start.z) * az, 100.0f) << "it drove off";
        EXPECT_LT(widest, 0.02f) << "metres off its starting line";
        const qvMathVec now = v->chassisMatrix.row[2];
        EXPECT_LT(std::fabs(now.x * az - now.z * ax), std::sin(0.1f * kDegree)) << "turned off its heading";
        physics->UninstallCar(&car);
    }
}

// Another car whose part of the world streams out under it stands where it is, with its motion kept,
// until the world is back: it neither falls through where its ground was nor loses its speed.
class CarGroundAway : public CarDriveOnGround {
protected:
    void TearDown() override {
        qvPhysVehicle::sectorLoadedSource = nullptr;
        physics->peers = &GetDefaultPhysicsStepPeers();
        CarDriveOnGround::TearDown();
    }
    static bool SectorLoaded(const qvMathVec&) { return loaded; }
    static inline bool loaded = true;
    // The car states as the game's step asks them: every car is the local player's.
    struct PlayersCar : PhysicsStepPeers {
        bool FindCarState(const qvPhysVehicle&, PhysicsCarStateInfo& info) override {
            info.controlSource = 1;
            info.controlIndex = 0;
            return true;
        }
    } playersCar;
};

TEST_F(CarGroundAway, ACarWhoseWorldStreamsOutStandsWhereItIsAndMovesOnWithItsMotionOnceItIsBack) {
    loaded = true;
    qvPhysVehicle::sectorLoadedSource = &SectorLoaded;
    qvPhysVehicle* v = Place();
    ASSERT_NE(v, nullptr);
    Run(v, 100);
    pedals.throttle = 1.0f;
    Run(v, 300);
    const RbVec3 moving = v->chassisObject->GetLinearVelocity();
    ASSERT_GT(moving.z, 5.0f);

    loaded = false;
    physics->ReleaseTestGround();  // its sector's ground goes with it
    Run(v, 1);
    const qvMathVec held = v->chassisMatrix.row[3];
    Run(v, 200);
    const qvMathVec still = v->chassisMatrix.row[3];
    EXPECT_NEAR(still.x, held.x, 1e-4f);
    EXPECT_NEAR(still.y, held.y, 1e-4f) << "it fell";
    EXPECT_NEAR(still.z, held.z, 1e-4f);
    EXPECT_EQ(v->groundAwayHeld, 1);

    ASSERT_NE(physics->CreateTestGround(0.0f), nullptr);
    loaded = true;
    Run(v, 1);
    EXPECT_EQ(v->groundAwayHeld, 0);
    const RbVec3 after = v->chassisObject->GetLinearVelocity();
    EXPECT_NEAR(after.z, moving.z, 0.5f) << "it moves on as it went";
    EXPECT_NEAR(after.x, moving.x, 0.5f);
    Run(v, 100);
    EXPECT_GT(v->chassisMatrix.row[3].z, still.z + 5.0f);
    EXPECT_GT(v->chassisMatrix.row[3].y, 0.0f);
    EXPECT_GT(v->chassisMatrix.row[1].y, 0.9f);
}

// The player's car waits for its world through its car state: the step does not hold it, and lets go
// of a car it held as another's once the player has it.
TEST_F(CarGroundAway, ThePlayersCarIsNotHeld) {
    loaded = true;
    qvPhysVehicle::sectorLoadedSource = &SectorLoaded;
    physics->peers = &playersCar;
    qvPhysVehicle* v = Place();
    ASSERT_NE(v, nullptr);
    Run(v, 100);
    pedals.throttle = 1.0f;
    Run(v, 200);
    loaded = false;
    const float z = v->chassisMatrix.row[3].z;
    Run(v, 50);
    EXPECT_EQ(v->groundAwayHeld, 0);
    EXPECT_GT(v->chassisMatrix.row[3].z, z + 1.0f);

    // Held as another's car, then taken by the player: let go at once, its world loaded or not.
    physics->peers = &GetDefaultPhysicsStepPeers();
    Run(v, 1);
    ASSERT_EQ(v->groundAwayHeld, 1);
    physics->peers = &playersCar;
    const float heldZ = v->chassisMatrix.row[3].z;
    Run(v, 20);
    EXPECT_EQ(v->groundAwayHeld, 0);
    EXPECT_GT(v->chassisMatrix.row[3].z, heldZ + 1.0f) << "it moves on";
}

TEST_F(CarDriveOnGround, PassingThroughTurnsIntoWaitingAndThenCollidesAgain) {
    qvPhysVehicle* v = Place();
    ASSERT_NE(v, nullptr);
    v->collisionModeRequest = 0;  // the install's own request
    v->collisionMode = 2;
    v->collisionModeElapsed = 0.0f;
    v->collisionModeDuration = 1.0f;
    v->Update(2.0f);
    EXPECT_EQ(v->collisionMode, 2);
    v->Update(0.01f);
    EXPECT_EQ(v->collisionMode, 4);
    EXPECT_FLOAT_EQ(v->collisionModeElapsed, 0.0f);
    v->Update(1.01f);
    EXPECT_EQ(v->collisionModeRequest, 1);
    EXPECT_FLOAT_EQ(v->collisionModeRequestDuration, 0.5f);
}

// A road of four triangle-mesh strips with materials 1, 2, 3 and 7 at height 0.5, 50 m each along z.
TEST_F(CarDrive, DrivesAlongATriangleMeshRoadOfFourMaterials) {
    const uint32_t materials[4] = {1, 2, 3, 7};
    std::vector<RbVec3> vertices;
    std::vector<RbMeshTriangle> triangles;
    for (uint32_t i = 0; i < 4; ++i) {
        const float z0 = -20.0f + 50.0f * static_cast<float>(i);
        const float z1 = z0 + 50.0f;
        const uint32_t base = static_cast<uint32_t>(vertices.size());
        vertices.push_back({-10.0f, 0.5f, z0});
        vertices.push_back({10.0f, 0.5f, z0});
        vertices.push_back({10.0f, 0.5f, z1});
        vertices.push_back({-10.0f, 0.5f, z1});
        triangles.push_back({base, base + 2, base + 1, materials[i]});
        triangles.push_back({base, base + 3, base + 2, materials[i]});
    }
    RbShape* mesh = RbShape::CreateMesh(vertices.data(), static_cast<int32_t>(vertices.size()), triangles.data(),
                                        static_cast<int32_t>(triangles.size()));
    ASSERT_NE(mesh, nullptr);
    RbBodyDesc desc;
    desc.shape = mesh;
    desc.motionType = kRbMotionFixed;
    desc.filterWord = kStaticGeometryWord;
    RbBody* road = RbBody::Create(desc);
    mesh->RemoveReference();
    ASSERT_NE(road, nullptr);
    physics->world->AddBody(road, true);

    qvPhysCarRecord car;
    CarInstallDesc d = Desc(car, 4);
    d.hasMatrix = 1;
    d.matrix.row[0].x = d.matrix.row[1].y = d.matrix.row[2].z = d.matrix.row[3].w = 1.0f;
    d.matrix.row[3].y = 1.5f;
    qvPhysVehicle* v = physics->InstallCar(d, true);
    ASSERT_NE(v, nullptr);
    samplecar::Pedals pedals;
    v->primaryController = &pedals;
    v->drivetrain.SetAutomatic(true);
    physics->paused = 0;
    for (int32_t i = 0; i < 150; ++i) {
        physics->Step(0.01f, 0.0f);
    }
    EXPECT_GT(v->chassisMatrix.row[3].y, 0.5f);
    for (int32_t i = 0; i < v->drivetrain.wheelCount; ++i) {
        EXPECT_EQ(v->drivetrain.wheels[i].hasContact, 1) << "wheel " << i;
    }
    pedals.throttle = 1.0f;
    for (int32_t i = 0; i < 1500 && v->chassisMatrix.row[3].z < 160.0f; ++i) {
        physics->Step(0.01f, 0.0f);
    }
    EXPECT_GT(v->chassisMatrix.row[3].z, 160.0f);  // across all four strips
    EXPECT_GT(v->chassisMatrix.row[3].y, 0.5f);
    EXPECT_GT(v->forwardSpeed, 5.0f);
    physics->UninstallCar(&car);
    physics->world->RemoveBody(road);
    road->RemoveReference();
}

TEST_F(CarDrive, GroundBoxRefusesBadSizesAndReleasesAtTerm) {
    EXPECT_EQ(physics->CreateGroundBox(0.0f, 0.0f), nullptr);
    EXPECT_EQ(physics->CreateGroundBox(0.0f, -5.0f), nullptr);
    RbBody* ground = physics->CreateTestGround(2.0f);
    ASSERT_NE(ground, nullptr);
    EXPECT_EQ(physics->testGround, ground);
    EXPECT_EQ(ground->GetMotionType(), kRbMotionFixed);
    EXPECT_FLOAT_EQ(ground->GetFriction(), 1.0f);
    EXPECT_EQ(ground->GetFilterWord(), kStaticGeometryWord);
    EXPECT_EQ(ground->GetProperty(kPhysPropertyOwnerKind), 2u);
    EXPECT_EQ(ground->GetWorld(), physics->world);
    ASSERT_NE(physics->FlatGroundAt(4999.0f, -4999.0f), nullptr);
    EXPECT_FLOAT_EQ(physics->FlatGroundAt(0.0f, 0.0f)->height, 2.0f);
    EXPECT_EQ(physics->FlatGroundAt(5001.0f, 0.0f), nullptr);
    physics->ReleaseTestGround();
    EXPECT_EQ(physics->testGround, nullptr);
    EXPECT_EQ(physics->FlatGroundAt(0.0f, 0.0f), nullptr);
    EXPECT_EQ(physics->world->GetBodyCount(), 0);
}

// ---- the player's car on the physics thread ----

class PlayerCarOnThread : public CarDrive {
protected:
    void BeforeInit() override { physics->physicsThreadMode = kPhysicsThreadNormal; }
};

TEST_F(PlayerCarOnThread, SpeedsUpShiftsAndBrakesAndTheReadBackFollows) {
    // The player's slots: throttle (1) and brake (2), each an action bound to a control.
    qvDevControl values[kPlayerActionSlotCount];
    qvDevBinding bindings[kPlayerActionSlotCount];
    qvDevAction actions[kPlayerActionSlotCount];
    PlayerControls player{};
    for (int32_t i = 0; i < kPlayerActionSlotCount; ++i) {
        bindings[i].control = &values[i];
        actions[i].bindings = &bindings[i];
        actions[i].bindingCapacity = actions[i].bindingCount = 1;
        player.slots[i] = &actions[i];
    }
    physics->playerInputSource.player = &player;
    // The physics thread reads the player's controls at each step: they leave the source, under the lock,
    // before this frame's controls go.
    struct Unbind {
        GServicePhysics* service;
        ~Unbind() {
            service->Lock();
            service->playerInputSource.player = nullptr;
            service->Unlock();
        }
    } unbind{physics.get()};
    ASSERT_NE(physics->CreateTestGround(0.0f), nullptr);

    qvPhysCarRecord car;
    CarInstallDesc d = Desc(car, 0, 1);
    d.hasMatrix = 1;
    d.matrix.row[0].x = d.matrix.row[1].y = d.matrix.row[2].z = d.matrix.row[3].w = 1.0f;
    d.matrix.row[3].y = 1.0f;
    qvPhysVehicle* v = physics->InstallCar(d, true);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->primaryController, &physics->playerInputSource);
    physics->Lock();
    v->drivetrain.SetAutomatic(true);
    physics->paused = 0;
    physics->Unlock();

    // The frame loop of the main thread: controllers of phase 1 and the read-back under the lock.
    // Answers whether the engine runs, read under the lock like the rest.
    auto frame = [&](float dt) {
        physics->Lock();
        physics->RunVehicleControllers(dt, 1);
        v->ReadBack(car, dt);
        const bool running = v->drivetrain.engine->state == kEngineRunning;
        physics->Unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return running;
    };
    actions[0].stateFlags = kDevActionActive;  // the ignition switch, held until the engine runs
    values[1].value = 1.0f;  // full throttle
    int32_t topGear = 0;
    for (int32_t i = 0; i < 1500 && (car.motionSpeed < 40.0f || topGear <= kGearFirst); ++i) {
        if (frame(0.01f)) {
            actions[0].stateFlags = 0;
        }
        topGear = std::max(topGear, car.gearDisplay);
    }
    EXPECT_GE(car.motionSpeed, 40.0f);
    EXPECT_GT(topGear, kGearFirst);
    values[1].value = 0.0f;
    values[2].value = 1.0f;  // full brake
    const float fast = car.motionSpeed;
    for (int32_t i = 0; i < 1500 && car.motionSpeed > 1.0f; ++i) {
        frame(0.01f);
    }
    EXPECT_LT(car.motionSpeed, 1.0f);
    EXPECT_LT(car.motionSpeed, fast);
    values[2].value = 0.0f;
    physics->UninstallCar(&car);
}

// ---- the 9-byte control form ----

void SetFloat(uint8_t* record, int32_t offset, float f) { std::memcpy(record + offset, &f, 4); }
float GetFloat(const uint8_t* record, int32_t offset) {
    float f;
    std::memcpy(&f, record + offset, 4);
    return f;
}

TEST(ControlForm, ExtremesPackAndComeBackExactly) {
    uint8_t record[kVehicleControlSize] = {};
    SetFloat(record, kControlThrottle, 1.0f);
    SetFloat(record, kControlSteering, -1.0f);
    SetFloat(record, kControlLean, 1.0f);
    SetFloat(record, kControlClutch, 0.5f);
    uint8_t form[9] = {};
    qvPhysVehicle::PackControls(form, record);
    EXPECT_EQ(form[0], 255);
    EXPECT_EQ(static_cast<int8_t>(form[3]), -127);
    EXPECT_EQ(static_cast<int8_t>(form[4]), 127);
    EXPECT_EQ(form[5], 127);  // truncated
    uint8_t back[kVehicleControlSize] = {};
    qvPhysVehicle::UnpackControls(form, back);
    EXPECT_EQ(GetFloat(back, kControlThrottle), 1.0f);
    EXPECT_EQ(GetFloat(back, kControlSteering), -1.0f);
    EXPECT_EQ(GetFloat(back, kControlLean), 1.0f);
    EXPECT_FLOAT_EQ(GetFloat(back, kControlClutch), 127.0f / 255.0f);
}

TEST(ControlForm, FlagBitsByteByByte) {
    struct Case {
        int32_t flag;  // 1 .. 13, or 0 for the mode
        uint8_t value;
        int32_t byte;
        uint8_t expected;
    };
    const Case cases[] = {
        {3, 1, 6, 0x01},  {4, 1, 6, 0x02},  {5, 7, 6, 0x04},  {6, 3, 6, 0x18},  {7, 1, 6, 0x20},
        {8, 1, 6, 0x40},  {10, 1, 6, 0x80}, {11, 1, 7, 0x05}, {12, 1, 7, 0x06}, {9, 2, 7, 0x0C},
        {0, 4, 7, 0x44},  {1, 1, 8, 0x01},  {2, 1, 8, 0x02},  {13, 9, 8, 0x24},
    };
    for (const Case& c : cases) {
        uint8_t record[kVehicleControlSize] = {};
        record[kControlRadio] = 0;  // b9 0 packs as 1 in bits 2-3 of byte 7
        if (c.flag == 0) {
            record[kControlMode] = c.value;
        } else {
            record[kControlFlags + c.flag - 1] = c.value;
        }
        uint8_t form[9] = {};
        qvPhysVehicle::PackControls(form, record);
        EXPECT_EQ(form[c.byte], c.expected) << "flag " << c.flag;
        uint8_t back[kVehicleControlSize] = {};
        qvPhysVehicle::UnpackControls(form, back);
        const uint8_t want = (c.flag == 5 || c.flag == 1 || c.flag == 2 || c.flag == 3 || c.flag == 4 || c.flag == 7 ||
                              c.flag == 8 || c.flag == 10 || c.flag == 11 || c.flag == 12)
                                 ? 1
                                 : c.value;
        EXPECT_EQ(c.flag == 0 ? back[kControlMode] : back[kControlFlags + c.flag - 1], want) << "flag " << c.flag;
    }
}

TEST(ControlForm, RadioMinusOneAndTheFreeBitsOfByte8) {
    uint8_t record[kVehicleControlSize] = {};
    record[kControlRadio] = static_cast<uint8_t>(-1);
    uint8_t form[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0};
    qvPhysVehicle::PackControls(form, record);
    EXPECT_EQ((form[7] >> 2) & 3, 0);
    EXPECT_EQ(form[8] & 0xC0, 0xC0);
    uint8_t back[kVehicleControlSize] = {};
    qvPhysVehicle::UnpackControls(form, back);
    EXPECT_EQ(static_cast<int8_t>(back[kControlRadio]), -1);
}

}  // namespace
