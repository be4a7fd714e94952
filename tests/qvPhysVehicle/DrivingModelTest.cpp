// The driving model's stages on an installed sample car: pedals and the drive direction, steering
// input and help, driving assists, road contact and the stabiliser, slip levels, the motorbike's lean,
// and the read-back's terrain flags and impacts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "SampleCarFixture.h"
#include "qvMath/qvMathMatrix.h"
#include "qvPhysVehicle/InputShaping.h"
#include "qvPhysVehicle/qvPhysCarRecord.h"
#include "qvPhysVehicle/qvPhysWheel.h"

namespace {

constexpr int32_t kSampleBike = 202;  // the motorbike row

class DrivingModel : public samplecar::SampleCarTest {
protected:
    void SetUp() override {
        SampleCarTest::SetUp();
        GetInputShaping() = InputShaping{};
        ASSERT_NE(physics->CreateTestGround(0.0f), nullptr);
    }
    void TearDown() override {
        GetInputShaping() = InputShaping{};
        qvPhysVehicle::terrainHeightSource = nullptr;
        SampleCarTest::TearDown();
    }
    qvPhysVehicle* Install(int32_t row = samplecar::kSampleCar) {
        CarInstallDesc d = Desc(car, 2, 2, row);
        d.hasMatrix = 1;
        d.matrix.row[0].x = d.matrix.row[1].y = d.matrix.row[2].z = d.matrix.row[3].w = 1.0f;
        d.matrix.row[3].y = 1.0f;
        qvPhysVehicle* v = physics->InstallCar(d, true);
        if (v) {
            v->drivetrain.SetAutomatic(true);
            physics->paused = 0;
        }
        return v;
    }
    // The engine running at idle and the car rolling along its forward axis.
    void Running(qvPhysVehicle& v, float speed) {
        qvPhysEngine& e = *v.drivetrain.engine;
        e.state = kEngineRunning;
        e.speed = e.idleSpeed;
        v.chassisObject->SetLinearVelocity(RbVec3{0.0f, 0.0f, speed});
    }
    void Pedals(qvPhysVehicle& v, float throttle, float brake) {
        v.SetControlValue(kControlThrottle, throttle);
        v.SetControlValue(kControlBrake, brake);
    }
    void Step(int32_t steps) {
        for (int32_t i = 0; i < steps; ++i) {
            physics->Step(0.01f, 0.0f);
        }
    }
    qvPhysCarRecord car;
};

// ---- the per-step update ----

float ControlOf(const uint8_t* record, int32_t offset) {
    float f;
    std::memcpy(&f, record + offset, 4);
    return f;
}

TEST_F(DrivingModel, ControlModesRewriteTheControlsBeforeTheStages) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    struct Case {
        uint8_t mode;
        float throttle, brake, steering, clutch;
        uint8_t clutchForcedOpen;
    };
    const Case cases[] = {
        {0, 0.6f, 0.2f, 0.5f, 0.0f, 0},
        {1, 0.0f, 0.5f, 0.0f, 0.0f, 0},
        {2, 0.6f, 1.0f, 0.0f, 1.0f, 1},
        {3, 0.0f, 0.65f, 0.0f, 1.0f, 1},
    };
    for (const Case& c : cases) {
        uint8_t record[kVehicleControlSize] = {};
        record[kControlMode] = c.mode;
        const float in[3] = {0.6f, 0.2f, 0.5f};
        std::memcpy(record + kControlThrottle, &in[0], 4);
        std::memcpy(record + kControlBrake, &in[1], 4);
        std::memcpy(record + kControlSteering, &in[2], 4);
        qvPhysVehicle::PackControls(v->controlForm.bytes, record);
        v->drivetrain.manualClutch = 0;
        v->Update(0.01f);
        // The stages see the quantised values: steps of 1/255 and 1/127.
        EXPECT_NEAR(ControlOf(v->savedControls, kControlThrottle), c.throttle, 1.0f / 255.0f) << int(c.mode);
        EXPECT_NEAR(ControlOf(v->savedControls, kControlBrake), c.brake, 1.0f / 255.0f) << int(c.mode);
        EXPECT_NEAR(ControlOf(v->savedControls, kControlSteering), c.steering, 1.0f / 127.0f) << int(c.mode);
        EXPECT_NEAR(ControlOf(v->savedControls, kControlClutch), c.clutch, 1.0f / 255.0f) << int(c.mode);
        if (c.clutchForcedOpen) {
            EXPECT_FLOAT_EQ(v->drivetrain.clutchEngagement, 0.0f) << int(c.mode);
        }
    }
    // Mode 4 repeats the previous step's controls, whatever the form holds.
    uint8_t record[kVehicleControlSize] = {};
    record[kControlMode] = 4;
    qvPhysVehicle::PackControls(v->controlForm.bytes, record);
    v->Update(0.01f);
    EXPECT_NEAR(ControlOf(v->savedControls, kControlBrake), 0.65f, 1.0f / 255.0f);
}

// What the landing feedback, the first of the last three stages of the update, finds of the others.
struct StageView {
    const qvPhysVehicle* vehicle = nullptr;
    int32_t calls = 0;
    float rollFree = 0.0f;
    float specialZone = 0.0f;
    float collisionMode = 0.0f;
    float timeSinceCollision = 0.0f;
    float rearGrip = 0.0f;
    float bodyRoll = 0.0f;
};
StageView g_stageView;
void SeeStages(RbBody*, float, int32_t, int32_t) {
    const qvPhysVehicle& v = *g_stageView.vehicle;
    ++g_stageView.calls;
    g_stageView.rollFree = v.drivetrain.wheels[0].canRollFree;
    g_stageView.specialZone = v.inSpecialZone;
    g_stageView.collisionMode = v.collisionMode;
    g_stageView.timeSinceCollision = v.timeSinceCollision;
    g_stageView.rearGrip = v.drivetrain.wheels[2].surfaceGrip;
    g_stageView.bodyRoll = v.bodyRollAngle;
}

// The update's stages in their order: the wheels may roll free again (step 3) and the special zone is
// looked for (step 18) before the collision-mode timers (step 22); then the landing feedback, the grip
// help and the lean (step 23), and only then the time since the last collision grows (step 24).
TEST_F(DrivingModel, TheUpdateRunsItsStagesInOrder) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    Step(20);
    g_stageView = StageView{};
    g_stageView.vehicle = v;
    qvPhysVehicle::impactSink = SeeStages;
    // The landing feedback posts a strength found earlier at this step.
    v->landingCooldown = 0;
    v->landingCountdown = 0;
    v->landingStrength = 100.0f;
    v->drivetrain.SetFreeRolling(false);
    v->inSpecialZone = 1;  // found at an earlier step: no model here to find it again
    v->collisionMode = 2;
    v->collisionModeElapsed = 2.5f;
    v->timeSinceCollision = 0.0f;
    v->drivetrain.wheels[2].surfaceGrip = -7.0f;
    v->bodyRollAngle = 0.3f;
    v->Update(0.01f);
    qvPhysVehicle::impactSink = nullptr;
    ASSERT_EQ(g_stageView.calls, 1);
    const struct {
        const char* stage;
        float atLanding, expected;
    } before[] = {
        {"step 3, the wheels roll free", g_stageView.rollFree, 1.0f},
        {"step 18, the special zone", g_stageView.specialZone, 0.0f},
        {"step 22, the ghost waits", g_stageView.collisionMode, 4.0f},
        {"step 23, the grip help after the landing", g_stageView.rearGrip, -7.0f},
        {"step 23, the lean after the landing", g_stageView.bodyRoll, 0.3f},
        {"step 24, the time since the last collision", g_stageView.timeSinceCollision, 0.0f},
    };
    for (const auto& b : before) {
        EXPECT_FLOAT_EQ(b.atLanding, b.expected) << b.stage;
    }
    // After the step the later stages ran.
    EXPECT_NE(v->drivetrain.wheels[2].surfaceGrip, -7.0f);
    EXPECT_FLOAT_EQ(v->bodyRollAngle, 0.0f);  // a car has no lean
    EXPECT_FLOAT_EQ(v->timeSinceCollision, 0.01f);
}

TEST_F(DrivingModel, AChassisThrownUpIsCappedAndATemporaryMassRunsOut) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    v->chassisObject->SetLinearVelocity(RbVec3{1.0f, 250.0f, 2.0f});
    v->Update(0.01f);
    EXPECT_FLOAT_EQ(v->chassisObject->GetLinearVelocity().y, 10.0f);
    EXPECT_FLOAT_EQ(v->chassisObject->GetLinearVelocity().x, 1.0f);
    const float mass = v->chassisObject->GetMass();
    v->baseMass = mass;
    v->chassisObject->SetMass(mass * 3.0f);
    v->massRestoreTimer = 0.015f;
    v->Update(0.01f);
    EXPECT_FLOAT_EQ(v->chassisObject->GetMass(), mass * 3.0f);
    v->Update(0.01f);
    EXPECT_FLOAT_EQ(v->chassisObject->GetMass(), mass);
    EXPECT_EQ(v->massRestoreTimer, 0.0f);
}

TEST_F(DrivingModel, TheShiftAdvisorCountsDownToTheUpshiftPoint) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    qvPhysDrivetrain& d = v->drivetrain;
    qvPhysEngine& e = *d.engine;
    e.peakPowerSpeed = 500.0f;
    e.maxSpeed = 700.0f;
    d.upshiftPointBlend = 0.0f;
    d.gear = 3;
    d.gearboxState = 1;
    v->shiftState = 1;
    v->SetControlValue(kControlThrottle, 0.6f);
    struct Case {
        float speed;
        float margin;  // K = 700 x 0.225 = 157.5 below the point 500
    };
    for (const Case c : {Case{300.0f, 10.0f}, Case{450.0f, 10.0f - 10.0f * (450.0f - 342.5f) / 157.5f}, Case{520.0f, 0.0f}}) {
        v->previousEngineSpeed = c.speed - 5.0f;
        e.speed = c.speed;
        v->UpdateShiftAdvisor(0.01f);
        EXPECT_NEAR(v->shiftMargin, c.margin, 1e-3f) << c.speed;
        EXPECT_EQ(v->shiftState, 1);
    }
    v->SetControlValue(kControlThrottle, 0.05f);
    v->UpdateShiftAdvisor(0.01f);
    EXPECT_EQ(v->shiftState, 2);
    d.gearboxState = 3;  // shifting
    v->SetControlValue(kControlThrottle, 0.6f);
    e.speed += 10.0f;
    v->UpdateShiftAdvisor(0.01f);
    EXPECT_EQ(v->shiftState, 3);
    e.speed += 10.0f;
    v->UpdateShiftAdvisor(0.01f);
    EXPECT_EQ(v->shiftMargin, 0.0f);
}

TEST_F(DrivingModel, AGhostWaitsToBecomeSolidWhileInsideAnotherCar) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    qvPhysCarRecord otherCar;
    CarInstallDesc d = Desc(otherCar, 5);
    d.hasMatrix = 1;
    d.matrix.row[0].x = d.matrix.row[1].y = d.matrix.row[2].z = d.matrix.row[3].w = 1.0f;
    d.matrix.row[3].y = 1.0f;
    d.matrix.row[3].x = 0.5f;  // half a metre beside the first
    qvPhysVehicle* other = physics->InstallCar(d, true);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(v->OverlapsAnother());
    v->collisionModeRequest = 0;
    v->collisionMode = 4;
    v->collisionModeDuration = 0.5f;
    v->collisionModeElapsed = 0.4f;
    v->Update(0.2f);
    EXPECT_EQ(v->collisionModeElapsed, 0.0f);
    EXPECT_EQ(v->collisionModeRequest, 0);
    // Far apart, the wait runs out and the car asks to collide again.
    other->chassisMatrix.row[3].x = 50.0f;
    other->chassisMatrixInverse = qvPhysVehicleRigidInverse(other->chassisMatrix);
    EXPECT_FALSE(v->OverlapsAnother());
    v->Update(0.3f);
    v->Update(0.3f);
    EXPECT_EQ(v->collisionModeRequest, 1);
    physics->UninstallCar(&otherCar);
}

// ---- pedals and gears ----

TEST_F(DrivingModel, BothPedalsAtRestHoldTheCarInFirstWithTheClutchOpen) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    Running(*v, 0.0f);
    Pedals(*v, 1.0f, 1.0f);
    v->UpdatePedals(0.01f);
    EXPECT_EQ(v->driveDirectionState, 5);
    v->UpdatePedals(0.01f);
    qvPhysDrivetrain& d = v->drivetrain;
    EXPECT_FLOAT_EQ(d.brakeInput, 0.5f);
    EXPECT_FLOAT_EQ(d.engine->throttle, 1.0f);  // revving
    EXPECT_EQ(d.gear, kGearFirst);
    EXPECT_EQ(d.clutchState, 0);
    EXPECT_EQ(d.manualClutch, 1);
    EXPECT_FLOAT_EQ(d.clutchCommand, 0.0f);
    // Letting go of the brake engages first.
    Pedals(*v, 1.0f, 0.0f);
    v->UpdatePedals(0.01f);
    EXPECT_EQ(v->driveDirectionState, 3);
}

// An automatic with its engine off stands in no drive direction: below 10 km/h it holds itself with the
// standing brake (or the driver's, when harder), faster it rolls out with the driver's brake alone. A
// running engine and a manual gearbox keep their own rules.
TEST_F(DrivingModel, AnAutomaticWithItsEngineOffHoldsItselfBelowWalkingPace) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    qvPhysDrivetrain& d = v->drivetrain;
    qvPhysEngine& e = *d.engine;
    struct Case {
        const char* what;
        bool automatic;
        int32_t engineState;
        float speed;  // m/s
        float brake;  // pedal
        float brakeInput;
    };
    const Case cases[] = {
        {"rolling at 2 mph", true, kEngineOff, 0.9f, 0.0f, 0.5f},
        {"standing", true, kEngineOff, 0.0f, 0.0f, 0.5f},
        {"just under 10 km/h", true, kEngineOff, 2.7f, 0.0f, 0.5f},
        {"rolling out at 20 km/h", true, kEngineOff, 5.6f, 0.0f, 0.0f},
        {"the driver brakes harder", true, kEngineOff, 0.9f, 1.0f, 1.0f},
        {"cranking", true, kEngineCranking, 0.9f, 0.0f, 0.5f},
        {"stopping", true, kEngineStopping, 0.9f, 0.0f, 0.5f},
        {"without the automatic", false, kEngineOff, 0.9f, 0.0f, 0.0f},
        {"engine running, driving forward", true, kEngineRunning, 0.9f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        d.automaticShift = c.automatic ? 1 : 0;
        d.manualGearbox = 0;
        e.state = c.engineState;
        e.speed = c.engineState == kEngineRunning ? e.idleSpeed : 0.0f;
        v->driveDirectionState = 4;
        v->chassisObject->SetLinearVelocity(RbVec3{0.0f, 0.0f, c.speed});
        Pedals(*v, 0.0f, c.brake);
        v->UpdatePedals(0.01f);
        EXPECT_NEAR(d.brakeInput, c.brakeInput, 1e-6f);
    }

    // Set rolling at walking pace with the engine off on flat ground, it comes to rest and stays there.
    d.automaticShift = 1;
    e.state = kEngineOff;
    e.speed = 0.0f;
    Pedals(*v, 0.0f, 0.0f);
    Step(100);
    v->chassisObject->SetLinearVelocity(RbVec3{0.0f, 0.0f, 1.3f});  // 3 mph
    Step(300);
    EXPECT_EQ(e.state, kEngineOff);
    const float z = v->chassisMatrix.row[3].z;
    Step(200);
    EXPECT_NEAR(v->chassisMatrix.row[3].z, z, 0.01f) << "it rolls on";
    EXPECT_LT(v->speed, 0.05f);
}

TEST_F(DrivingModel, PedalShapingAndFullPedals) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    Running(*v, 5.0f);
    v->driveDirectionState = 4;
    v->drivetrain.gear = 3;
    struct Case {
        float throttle;
        float shaped;
        int32_t full;
    };
    const Case cases[] = {{0.35f, 0.5f, 0}, {0.7f, 1.0f, 0}, {0.98f, 1.0f, 0}, {1.0f, 1.0f, 1}};
    for (const Case& c : cases) {
        Pedals(*v, c.throttle, 0.0f);
        v->UpdatePedals(0.01f);
        EXPECT_NEAR(v->drivetrain.engine->throttle, c.shaped, 1e-5f) << c.throttle;
        EXPECT_EQ(v->fullThrottle, c.full) << c.throttle;
    }
    // Without aids the pedals pass unscaled and always count as full.
    v->noDrivingAids = 1;
    Pedals(*v, 0.35f, 0.0f);
    v->UpdatePedals(0.01f);
    EXPECT_FLOAT_EQ(v->drivetrain.engine->throttle, 0.35f);
    EXPECT_EQ(v->fullThrottle, 1);
}

// A handbrake pulled past half on a rear-driven car opens the clutch for as long as it is held.
TEST_F(DrivingModel, AHandbrakePulledOnARearDrivenCarOpensTheClutch) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    qvPhysDrivetrain& d = v->drivetrain;
    ASSERT_EQ(d.rearDriven, 1);
    ASSERT_EQ(d.frontDriven, 0);
    Running(*v, 10.0f);
    struct Case {
        float handbrake;
        uint8_t manual;
        float command;
    };
    for (const Case& c : {Case{0.6f, 1, 0.0f}, Case{0.4f, 0, 1.0f}, Case{1.0f, 1, 0.0f}}) {
        SCOPED_TRACE(c.handbrake);
        d.clutchState = 3;
        d.clutchCommand = 0.5f;
        d.gear = kGearFirst;
        v->driveDirectionState = 4;  // driving forward: the clutch pedal is the driver's (at rest)
        Pedals(*v, 0.5f, 0.0f);
        v->SetControlValue(kControlHandbrake, c.handbrake);
        v->SetControlValue(kControlClutch, 0.0f);
        v->UpdatePedals(0.01f);
        EXPECT_EQ(d.manualClutch, c.manual);
        EXPECT_FLOAT_EQ(d.clutchCommand, c.command);
    }
    v->SetControlValue(kControlHandbrake, 0.0f);
}

TEST_F(DrivingModel, InReverseTheBrakeDrivesAndTheThrottleBrakes) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    Running(*v, -1.0f);
    v->driveDirectionState = 2;
    Pedals(*v, 0.0f, 1.0f);
    v->UpdatePedals(0.01f);
    EXPECT_EQ(v->drivetrain.gear, kGearReverse);
    EXPECT_FLOAT_EQ(v->drivetrain.engine->throttle, 1.0f);
    EXPECT_FLOAT_EQ(v->drivetrain.brakeInput, 0.0f);
    Pedals(*v, 0.7f, 0.0f);
    v->UpdatePedals(0.01f);
    EXPECT_FLOAT_EQ(v->drivetrain.brakeInput, 1.0f);
    EXPECT_FLOAT_EQ(v->drivetrain.engine->throttle, 0.0f);
    EXPECT_EQ(v->driveDirectionState, 3);  // slow enough: the throttle asks for first
}

TEST_F(DrivingModel, AnHPatternRequestWithoutTheClutchBlocksUntilNeutral) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    Running(*v, 0.0f);
    qvPhysDrivetrain& d = v->drivetrain;
    d.automaticShift = 0;
    d.manualGearbox = 1;
    v->useClutchPedal = 1;
    v->hPatternShifter = 1;
    struct Case {
        uint8_t request;
        float pedal;  // 1: pressed
        int32_t gear;
        int32_t grind;
    };
    const Case cases[] = {
        {3, 0.0f, kGearNeutral, 1},  // no pedal: it grinds
        {4, 1.0f, kGearNeutral, 1},  // blocked even with the pedal
        {1, 0.0f, kGearNeutral, 0},  // neutral clears it
        {3, 1.0f, 3, 0},             // with the pedal the gear goes in
        {1, 0.0f, kGearNeutral, 0},  // neutral needs no pedal
    };
    d.gear = kGearNeutral;
    for (const Case& c : cases) {
        v->controls[kControlRequestedGear] = c.request;
        v->SetControlValue(kControlClutch, c.pedal);
        v->UpdatePedals(0.01f);
        EXPECT_EQ(d.gear, c.gear) << int(c.request);
        EXPECT_EQ(v->gearGrind, c.grind) << int(c.request);
    }
}

// The debug clutch switch holds the clutch pedal down whatever the driver does: a player's gear goes in
// without the pedal, and the automatic drive-direction machine stands aside.
TEST_F(DrivingModel, TheDebugClutchSwitchHoldsTheClutchPedalDown) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    qvPhysDrivetrain& d = v->drivetrain;
    struct Case {
        bool debug;
        float pedal;
        float command;
        int32_t gear;
    };
    const Case cases[] = {{false, 0.0f, 1.0f, kGearFirst}, {true, 0.0f, 0.0f, kGearFirst + 1},
                          {false, 1.0f, 0.0f, kGearFirst + 1}, {true, 1.0f, 0.0f, kGearFirst + 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.debug << " " << c.pedal);
        Running(*v, 0.0f);
        GetDrivingGlobals().clutchPedalDebug = c.debug;
        d.automaticShift = 0;
        d.manualGearbox = 1;
        v->useClutchPedal = 1;
        v->hPatternShifter = 0;
        d.gear = kGearFirst;
        v->SetControlValue(kControlClutch, c.pedal);
        v->controls[kControlShiftUp] = 1;
        v->UpdatePedals(0.01f);
        EXPECT_FLOAT_EQ(d.clutchCommand, c.command);
        EXPECT_EQ(d.gear, c.gear);
    }
    // On the automatic path the switch leaves the pedals as the driver holds them: no drive-direction state.
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug);
        Running(*v, 0.0f);
        GetDrivingGlobals().clutchPedalDebug = debug;
        d.automaticShift = 1;
        d.manualGearbox = 0;
        v->useClutchPedal = 0;
        v->driveDirectionState = 0;
        Pedals(*v, 1.0f, 0.0f);
        v->UpdatePedals(0.01f);
        EXPECT_EQ(v->driveDirectionState, debug ? 0 : 3);
    }
    GetDrivingGlobals() = DrivingGlobals{};
}

TEST_F(DrivingModel, ACarRollingFasterThanFirstAtIdleEngagesItsClutch) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    qvPhysDrivetrain& d = v->drivetrain;
    d.engine->idleSpeed = 80.0f;
    const float idleRoll = d.wheels[0].radius / (d.gearRatios[kGearFirst] * d.finalDrive) * d.engine->idleSpeed;
    for (const float factor : {0.9f, 1.1f}) {
        Running(*v, idleRoll * factor);
        d.clutchState = 0;
        v->driveDirectionState = 4;
        Pedals(*v, 0.0f, 0.0f);
        v->UpdatePedals(0.01f);
        EXPECT_EQ(d.clutchState, factor > 1.0f ? 3 : 0) << factor;
    }
}

// ---- steering ----

TEST_F(DrivingModel, AnAnalogDeviceOnlySeesItsCurve) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    GetInputShaping().steeringTurn = 900.0f;  // one device turn is the whole range
    v->drivetrain.steeringSharpness = 1.0f;
    struct Case {
        float linearity;
        float input;
        float speed;
    };
    const Case cases[] = {{1.0f, 0.3f, 0.0f}, {1.0f, 0.3f, 30.0f}, {0.5f, 0.3f, 30.0f}, {0.5f, -0.8f, 5.0f}};
    for (const Case& c : cases) {
        v->steeringLinearity = c.linearity;
        v->steerOutput = 0.0f;
        Running(*v, c.speed);
        v->SetControlValue(kControlSteering, c.input);
        v->UpdateSteeringInput(0.01f);
        const float k = 5.0f * (1.0f - c.linearity);
        float want = c.input;
        if (k >= 0.1f) {
            const float y = k * std::fabs(c.input);
            want = std::copysign((y * y * y / 3 + y * y / 2 + y) / (k * k * k / 3 + k * k / 2 + k), c.input);
        }
        EXPECT_NEAR(v->drivetrain.steeringInput, want, 1e-5f) << c.linearity << " " << c.speed;
        EXPECT_EQ(v->steerHelpMode, 0);
    }
}

// Without a device script the steering turn is 270 degrees: an analog input reaches the full lock at
// 270/900 of its range, and smaller inputs steer in proportion.
TEST_F(DrivingModel, TheDefaultSteeringTurnLeavesSmallAnalogInputsShortOfTheLock) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    v->drivetrain.steeringSharpness = 1.0f;
    v->steeringLinearity = 1.0f;  // no curve
    const float cases[][2] = {{0.15f, 0.5f}, {-0.06f, -0.2f}, {0.3f, 1.0f}, {0.8f, 1.0f}};
    for (const auto& c : cases) {
        Running(*v, 10.0f);
        v->SetControlValue(kControlSteering, c[0]);
        v->UpdateSteeringInput(0.01f);
        EXPECT_NEAR(v->drivetrain.steeringInput, c[1], 1e-5f) << c[0];
    }
}

TEST_F(DrivingModel, ReleasedDigitalSteeringHoldsStraightWithinAFewSteps) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    v->digitalSteering = 1;
    Running(*v, 20.0f);
    v->SetControlValue(kControlSteering, 0.0f);
    v->steerGains[0] = 1.25f;
    v->steerGains[1] = -0.5f;
    for (int32_t i = 0; i < 3; ++i) {
        v->UpdateSteeringInput(0.01f);
    }
    EXPECT_EQ(v->steerHelpMode, 1);
    EXPECT_NEAR(v->steerGains[0], v->tuning.straightHelp[2], 1e-4f);
    EXPECT_NEAR(v->steerGains[1], v->tuning.straightHelp[3], 1e-4f);
    // Reversing passes the shaped input straight through.
    Running(*v, -3.0f);
    v->SetControlValue(kControlSteering, 0.5f);
    GetInputShaping().steeringLinearity = 0.0f;  // no curve
    GetInputShaping().steeringTurn = 900.0f;
    v->drivetrain.steeringSharpness = 1.0f;
    v->steerOutput = 0.0f;
    for (int32_t i = 0; i < 100; ++i) {
        v->UpdateSteeringInput(0.01f);
    }
    EXPECT_NEAR(v->drivetrain.steeringInput, 0.5f, 1e-5f);
    EXPECT_EQ(v->steerHelpMode, 0);
}

TEST_F(DrivingModel, AnUnknownSteeringErrorModeActsLikeModeZero) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    v->digitalSteering = 1;
    auto run = [&](int32_t mode) {
        GetDrivingGlobals().steeringErrorMode = mode;
        Running(*v, 20.0f);
        v->chassisObject->SetAngularVelocity(RbVec3{0.0f, 0.4f, 0.0f});
        v->SetControlValue(kControlSteering, 0.0f);
        v->steerOutput = 0.0f;
        v->slideAngle = 0.2f;
        v->UpdateSteeringInput(0.01f);
        return v->drivetrain.steeringInput;
    };
    const float zero = run(0);
    EXPECT_NE(zero, 0.0f);
    EXPECT_EQ(run(2), zero);
    EXPECT_NE(run(1), zero);
}

// ---- driving assists ----

TEST_F(DrivingModel, HelpFactorByDriveAndLevel) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    qvPhysDrivetrain& d = v->drivetrain;
    v->tuning.electronicParamValues[0] = 0.4f;
    struct Case {
        int32_t front, rear, all, level;
        float factor;
    };
    const Case cases[] = {
        {1, 0, 0, 0, 1.0f},   // front-driven: exactly 1 whatever the level
        {0, 1, 0, 0, 0.4f},   // rear-driven: the level's value times the power factor (1)
        {0, 1, 0, -1, 0.0f},  // no level
        {1, 0, 0, -1, 0.0f},
    };
    for (const Case& c : cases) {
        d.frontDriven = c.front;
        d.rearDriven = c.rear;
        d.allWheelDrive = c.all;
        v->drivingHelpLevel = c.level;
        v->UpdateDrivingAids(0.01f);
        EXPECT_FLOAT_EQ(v->helpFactor, c.factor) << c.front << " " << c.level;
    }
}

// The oversteer control's anti-lock: without a full brake above 2 m/s both axles' anti-lock scales are
// neutral and the rear wheels take the fast lateral brake friction; with a full brake the front scale
// follows the fixed table {20, 150, 200 km/h; 2, 1, 0.75} and every wheel's lateral brake grip the
// two-point table of its axle. Disabled anti-lock switches off the anti-lock and the engine-brake limiter.
TEST_F(DrivingModel, TheOversteerControlsAntiLockAndItsSwitch) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    Running(*v, 15.0f);
    qvPhysDrivetrain& d = v->drivetrain;
    d.gear = kGearFirst;
    v->drivingHelpOn = 1;
    v->noDrivingAids = 0;
    v->wheelSizeFromRow = 0;
    for (HandlingAxle* axle : {&v->tuning.front, &v->tuning.rear}) {
        axle->latBrakeSpeedSlow = 5.0f;
        axle->latBrakeSpeedFast = 25.0f;
        axle->latBrakeCoefSlow = 1.0f;
        axle->latBrakeCoefFast = axle == &v->tuning.front ? 0.6f : 0.4f;
    }
    struct Case {
        int32_t fullBrake;
        uint8_t absDisabled;
        float frontAbs;
        float frontLatGrip, rearLatGrip;  // -1: left as it was
    };
    const float front = 2.0f + (1.0f - 2.0f) * (15.0f - 20.0f / 3.6f) / (150.0f / 3.6f - 20.0f / 3.6f);
    const Case cases[] = {
        {0, 0, 1.0f, -1.0f, 0.4f},
        {1, 0, front, 0.8f, 0.7f},  // halfway between 5 and 25 m/s
        {1, 1, front, 0.8f, 0.7f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        v->fullBrake = c.fullBrake;
        v->absDisabled = c.absDisabled;
        for (int32_t i = 0; i < d.wheelCount; ++i) {
            d.wheels[i].brakeLatGrip = -1.0f;
        }
        v->UpdateDrivingAids(0.01f);
        EXPECT_NEAR(d.axleAbsSlipScale[0], c.frontAbs, 1e-4f);
        if (!c.fullBrake) {
            EXPECT_FLOAT_EQ(d.axleAbsSlipScale[1], 1.0f);
        }
        EXPECT_FLOAT_EQ(d.wheels[0].brakeLatGrip, c.frontLatGrip);
        EXPECT_FLOAT_EQ(d.wheels[3].brakeLatGrip, c.rearLatGrip);
        EXPECT_EQ(d.absEnabled, c.absDisabled ? 0 : 1);
        EXPECT_EQ(d.engineBrakeControlEnabled, c.absDisabled ? 0 : 1);
    }
    v->absDisabled = 0;
    v->fullBrake = 0;
}

// A car has no lean: the lean, pitch and yaw values and the rider's head are cleared.
TEST_F(DrivingModel, ACarsLeanValuesAreCleared) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->drivetrain.isBike, 0);
    v->bodyRollAngle = 0.3f;
    v->bodyPitchAngle = 0.2f;
    v->bodyYawAngle = 0.1f;
    v->riderHeadLean = 0.15f;
    v->UpdateBikeLean(0.01f);
    EXPECT_EQ(v->bodyRollAngle, 0.0f);
    EXPECT_EQ(v->bodyPitchAngle, 0.0f);
    EXPECT_EQ(v->bodyYawAngle, 0.0f);
    EXPECT_EQ(v->riderHeadLean, 0.0f);
}

TEST_F(DrivingModel, TheHandbrakeWithAidsOffLetsTheRearWheelsLock) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    Running(*v, 15.0f);
    v->drivingHelpOn = 0;
    v->SetControlValue(kControlHandbrake, 0.8f);
    v->UpdateDrivingAids(0.01f);
    EXPECT_FLOAT_EQ(v->drivetrain.axleAbsSlipScale[1], 100.0f);
    EXPECT_FLOAT_EQ(v->drivetrain.axleAbsSlipScale[0], 1.5f);
    EXPECT_EQ(v->drivetrain.tractionControlEnabled, 0);
    v->SetControlValue(kControlHandbrake, 0.0f);
    v->UpdateDrivingAids(0.01f);
    EXPECT_NEAR(v->drivetrain.axleAbsSlipScale[1], 2.0f * 0.8f * 0.95f + 2.0f * 0.7f * 0.05f, 0.05f);
}

TEST_F(DrivingModel, APulledHandbrakeSetsTheRearAntiLockByMass) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    v->tuning.absExtraSpeed[0] = 1000.0f;
    v->tuning.absExtraSpeed[1] = 2000.0f;
    v->tuning.absExtraValue[0] = 50.0f;
    v->tuning.absExtraValue[1] = 10.0f;
    struct Case {
        float mass;
        float scale;
    };
    for (const Case c : {Case{1500.0f, 30.0f}, Case{500.0f, 50.0f}, Case{3000.0f, 10.0f}}) {
        v->drivetrain.mass = c.mass;
        uint8_t record[kVehicleControlSize] = {};
        const float handbrake = 1.0f;
        std::memcpy(record + kControlHandbrake, &handbrake, 4);
        qvPhysVehicle::PackControls(v->controlForm.bytes, record);
        v->Update(0.01f);
        EXPECT_FLOAT_EQ(v->drivetrain.axleAbsSlipScale[1], c.scale) << c.mass;
    }
    v->tuning.simulationTuning = 1;
    v->Update(0.01f);
    EXPECT_FLOAT_EQ(v->drivetrain.axleAbsSlipScale[1], 100.0f);
}

TEST_F(DrivingModel, TractionTargetsAreFilteredAtTwentyPerSecond) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    qvPhysDrivetrain& d = v->drivetrain;
    Running(*v, 20.0f);
    v->drivingHelpOn = 1;
    v->drivingHelpLevel = 0;
    v->tuning.electronicParamValues[0] = 100.0f;  // a trigger no slide reaches
    d.gear = 3;
    d.clutchEngagement = 1.0f;
    d.engine->throttle = 0.5f;
    v->fullThrottle = 0;
    v->tcTarget = 0.0f;
    v->UpdateDrivingAids(0.01f);
    const float target = 0.75f + 0.35f * 0.5f;
    EXPECT_NEAR(v->tcTarget, target * 0.2f, 1e-5f);
    EXPECT_EQ(d.tractionControlEnabled, 1);
    EXPECT_FLOAT_EQ(d.axleTractionSlipScale[1], v->tcTarget);
    for (int32_t i = 0; i < 100; ++i) {
        v->UpdateDrivingAids(0.01f);
    }
    EXPECT_NEAR(v->tcTarget, target, 1e-3f);
}

TEST_F(DrivingModel, GripHelpAtLowSpeedAndUnderBraking) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    qvPhysDrivetrain& d = v->drivetrain;
    d.allWheelDrive = 1;
    d.previousLinearVelocity = qvMathVec{0.0f, 0.0f, 1.0f, 0.0f};
    struct Case {
        float brake;
        float wheelSpeed;
        float grip;
    };
    // All-wheel drive below 1.39 m/s: 0.65; braking fades the grip to 0.1 of it at 0.25 m/s. Both scale
    // the ground's longitudinal friction, which the set-up gave the wheel from its axle's friction.
    const float ground = v->WheelState(0)->groundFriction[0];
    EXPECT_GT(ground, 0.5f);
    const Case cases[] = {{0.0f, 1.0f, 0.65f}, {0.5f, 1.0f, 0.65f}, {0.5f, 0.625f, 0.65f * 0.55f}, {0.5f, 0.25f, 0.065f}};
    for (const Case& c : cases) {
        d.brakeInput = c.brake;
        d.wheels[0].longitudinalSpeed = c.wheelSpeed;
        v->UpdateGripHelp();
        EXPECT_NEAR(d.wheels[0].surfaceGrip, c.grip * ground, 1e-5f) << c.brake << " " << c.wheelSpeed;
    }
    EXPECT_EQ(v->lowSpeedGrip, 1);
    // Without aids nothing is touched.
    v->noDrivingAids = 1;
    d.wheels[0].surfaceGrip = 0.3f;
    v->UpdateGripHelp();
    EXPECT_FLOAT_EQ(d.wheels[0].surfaceGrip, 0.3f);
}

TEST_F(DrivingModel, GripHelpDriftBandAndFactorsComeFromTheTuningGlobals) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    qvPhysDrivetrain& d = v->drivetrain;
    d.allWheelDrive = 0;
    d.previousLinearVelocity = qvMathVec{0.0f, 0.0f, 20.0f, 0.0f};  // above the low-speed band
    v->lowSpeedGrip = 0;
    v->drivingHelpLevel = 0;
    d.brakeInput = 0.0f;
    for (int32_t i = 0; i < d.wheelCount; ++i) {
        d.wheels[i].longitudinalSpeed = 10.0f;
        d.wheels[i].lateralSpeed = 0.0f;
    }
    d.wheels[0].lateralSpeed = 10.0f;  // the first wheel slides at 100 per cent
    DrivingGlobals& g = GetDrivingGlobals();
    struct Case {
        float band[2];
        float coef[2];
        float grip;  // the first wheel's lateral factor
    };
    // This car's torque over mass lies below the power-to-weight band: the low factor applies.
    const Case cases[] = {
        {{50.0f, 100.0f}, {1.175f, 1.225f}, 1.175f},
        {{50.0f, 100.0f}, {1.3f, 1.4f}, 1.3f},
        {{50.0f, 150.0f}, {1.3f, 1.4f}, 1.15f},   // half way up the wider band
        {{120.0f, 120.0f}, {1.3f, 1.4f}, 1.0f},   // a closed band: no help below it, no division by 0
    };
    for (const Case& c : cases) {
        std::copy(c.band, c.band + 2, g.latGripSpeed);
        std::copy(c.coef, c.coef + 2, g.latGripCoef);
        v->UpdateGripHelp();
        const qvPhysWheelStateRecord* state = v->WheelState(0);
        const float ground = state ? state->groundFriction[1] : 1.0f;
        EXPECT_NEAR(d.wheels[0].lateralGrip, c.grip * ground, 1e-5f) << c.band[1] << " " << c.coef[0];
    }
    EXPECT_FLOAT_EQ(v->torqueOverMass, d.engine->maxTorque / d.mass);
    EXPECT_GT(v->powerOverMass, 0.0f);
}

// ---- road contact, stabiliser, slip levels ----

TEST_F(DrivingModel, TheCastingCadenceFollowsTheSpeed) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    v->queryPeriod = 2;
    v->queryOffset = 1;
    struct Case {
        float speed;
        int32_t quietSteps;  // steps without casts after a cast
    };
    // Period + offset + 1 at rest; up to five steps fewer with speed (10.8 m/s: one, 50 m/s: five).
    const Case cases[] = {{0.5f, 4}, {10.7f, 4}, {10.8f, 3}, {30.0f, 2}, {50.0f, 0}};
    for (const Case& c : cases) {
        v->resetFlag = 1;
        EXPECT_TRUE(v->CastsThisStep(c.speed)) << "a reset casts at once";
        int32_t quiet = 0;
        while (!v->CastsThisStep(c.speed) && quiet < 20) {
            ++quiet;
        }
        EXPECT_EQ(quiet, c.quietSteps) << c.speed;
    }
}

// A wheel's height above the ground is its point's height over the ground less the wheel state's base
// offset, which the set-up gives the wheel's radius.
TEST_F(DrivingModel, AWheelsHeightAboveGroundIsLessItsBaseOffset) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    for (int32_t i = 0; i < v->drivetrain.wheelCount; ++i) {
        EXPECT_FLOAT_EQ(v->WheelState(i)->baseOffset, v->drivetrain.wheels[i].radius) << i;
    }
    Step(50);
    v->resetFlag = 0;
    v->queryCountdown = 100;  // no casts: the planes under the wheels stay
    const float offsets[] = {0.0f, 0.1f, 0.45f, 1.2f};
    for (int32_t i = 0; i < v->drivetrain.wheelCount; ++i) {
        v->WheelState(i)->baseOffset = offsets[i % 4];
    }
    v->UpdateRoadContact(0.01f);
    const qvMathMatrix& m = v->chassisMatrix;
    for (int32_t i = 0; i < v->drivetrain.wheelCount; ++i) {
        const qvMathVec r = v->drivetrain.wheels[i].restHubPosition;
        const float pointY = r.x * m.row[0].y + r.y * m.row[1].y + r.z * m.row[2].y + m.row[3].y;
        const qvPhysWheelStateRecord* s = v->WheelState(i);
        EXPECT_NEAR(s->groundHeight, 0.0f, 1e-4f) << i;
        EXPECT_NEAR(s->heightAboveGround, pointY - s->groundHeight - offsets[i % 4], 1e-4f) << i;
    }
}

// The road contact's rest length lets each spring hold its wheel's share of the weight halfway down
// its travel: a car left standing settles with every hub there, inside its travel, its spring carrying
// that share, and no wheel counts as moving.
TEST_F(DrivingModel, AStandingCarSettlesHalfwayDownEachWheelsTravel) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    Step(300);
    const qvPhysDrivetrain& d = v->drivetrain;
    const float mass = d.mass;
    const float g = 9.81f;
    float carried = 0.0f;
    for (int32_t i = 0; i < d.wheelCount; ++i) {
        SCOPED_TRACE(i);
        const qvPhysWheel& w = d.wheels[i];
        const float share = d.WheelAxle(i) == 0 ? v->frontWeightShare : 1.0f - v->frontWeightShare;
        const float weight = mass * g / (static_cast<float>(d.wheelCount) * 0.5f) * share;
        const float top = w.restHubPosition.y;
        EXPECT_NEAR(w.restLength, top - 0.5f * w.suspensionTravel - weight / w.springRate, 1e-4f);
        EXPECT_NEAR(w.hubPosition.y, top - 0.5f * w.suspensionTravel, 0.02f);
        EXPECT_GT(w.hubPosition.y, top - w.suspensionTravel + 0.01f);
        EXPECT_LT(w.hubPosition.y, top - 0.01f);
        EXPECT_NEAR(w.springForce, weight, 0.2f * weight);
        carried += w.springForce;
    }
    EXPECT_NEAR(carried, mass * g, 0.1f * mass * g);
    EXPECT_EQ(v->wheelTouch, 0);
}

// On the ground each wheel reads the ground's grip under it; a wheel over a wall never touches it and
// reads none.
TEST_F(DrivingModel, AWheelOverAVerticalWallNeverTouchesIt) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    Step(50);
    for (int32_t i = 0; i < v->drivetrain.wheelCount; ++i) {
        const qvPhysWheel& w = v->drivetrain.wheels[i];
        ASSERT_EQ(w.hasContact, 1) << i;
        EXPECT_GT(v->GetWheelGrip(i), 0.0f) << i;
        EXPECT_FLOAT_EQ(v->GetWheelGrip(i), v->WheelState(i)->groundFriction[0] * w.longGripScale) << i;
    }
    physics->ReleaseTestGround();
    v->onFlatGround = 0;
    v->resetFlag = 0;
    v->queryCountdown = 100;  // no casts: the stored planes stay
    for (int32_t i = 0; i < v->drivetrain.wheelCount; ++i) {
        qvPhysWheelStateRecord* s = v->WheelState(i);
        ASSERT_NE(s, nullptr);
        s->hasPlane = 1;
        s->planeNormal = qvMathVec{1.0f, 0.0f, 0.0f, 0.0f};
        s->planeDistance = -0.5f;
    }
    v->UpdateRoadContact(0.01f);
    for (int32_t i = 0; i < v->drivetrain.wheelCount; ++i) {
        EXPECT_FLOAT_EQ(v->WheelState(i)->groundHeight, -1000.0f);
        EXPECT_EQ(v->drivetrain.wheels[i].hasContact, 0);
        EXPECT_FLOAT_EQ(v->GetWheelGrip(i), 0.0f) << i;
    }
    EXPECT_EQ(v->GetWheelContactKind(9), -1);
    EXPECT_FLOAT_EQ(v->GetWheelGrip(9), 0.0f);
}

TEST_F(DrivingModel, TheWheelsFindTheGroundKindAndMaterialOfATriangleMesh) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    physics->ReleaseTestGround();
    RbVec3 vertices[4] = {{-20.0f, 0.0f, -20.0f}, {20.0f, 0.0f, -20.0f}, {20.0f, 0.0f, 20.0f}, {-20.0f, 0.0f, 20.0f}};
    RbMeshTriangle triangles[2] = {{0, 2, 1, 7}, {0, 3, 2, 7}};
    RbShape* mesh = RbShape::CreateMesh(vertices, 4, triangles, 2);
    ASSERT_NE(mesh, nullptr);
    RbBodyDesc desc;
    desc.shape = mesh;
    desc.motionType = kRbMotionFixed;
    desc.filterWord = kStaticGeometryWord;
    RbBody* road = RbBody::Create(desc);
    mesh->RemoveReference();
    physics->world->AddBody(road, true);
    Step(100);
    for (int32_t i = 0; i < v->drivetrain.wheelCount; ++i) {
        EXPECT_EQ(v->GetWheelContactKind(i), 1) << i;
        EXPECT_EQ(v->WheelState(i)->groundMaterial, 7) << i;
        EXPECT_EQ(v->drivetrain.wheels[i].hasContact, 1) << i;
    }
    EXPECT_EQ(v->wheelsOnRoad, v->drivetrain.wheelCount);
    v->ReadBack(car, 0.01f);
    EXPECT_EQ(car.wheelsOnRoad, 4);
    EXPECT_EQ(car.wheelMaterial[0], 7);
    physics->UninstallCar(&car);
    physics->world->RemoveBody(road);
    road->RemoveReference();
}

// A road surface as the road sectors load it: a fixed mesh of owner kind 1 on the road-surface layer,
// which only the vehicle's query box meets.
RbBody* RoadSurface(float height, uint32_t material) {
    const RbVec3 vertices[4] = {{-20.0f, height, -20.0f}, {20.0f, height, -20.0f}, {20.0f, height, 20.0f}, {-20.0f, height, 20.0f}};
    const RbMeshTriangle triangles[2] = {{0, 2, 1, material}, {0, 3, 2, material}};
    RbShape* mesh = RbShape::CreateMesh(vertices, 4, triangles, 2);
    if (!mesh) {
        return nullptr;
    }
    RbBodyDesc desc;
    desc.shape = mesh;
    desc.motionType = kRbMotionFixed;
    desc.filterWord = kRoadSurfaceWord;
    RbBody* road = RbBody::Create(desc);
    mesh->RemoveReference();
    road->SetProperty(kPhysPropertyOwnerKind, 1);
    return road;
}

TEST_F(DrivingModel, TheWheelsStandOnARoadSurfaceAboveTheGroundWhileRoadCastsAreOn) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    Step(50);
    struct Case {
        float roadHeight;
        bool castsOff;
        bool onRoad;
    };
    const Case cases[] = {
        {0.2f, false, true},    // the road above the ground carries the wheels
        {0.2f, true, false},    // with road casts off the wheels go through to the ground
        {-0.3f, false, false},  // a road under the ground: the ground is higher
    };
    for (const Case& c : cases) {
        RbBody* road = RoadSurface(c.roadHeight, 2);
        ASSERT_NE(road, nullptr);
        physics->world->AddBody(road, true);
        GetDrivingGlobals().roadCastsOff = c.castsOff;
        v->ResetRoadContact();
        Step(5);
        const float ground = c.onRoad ? c.roadHeight : 0.0f;
        for (int32_t i = 0; i < v->drivetrain.wheelCount; ++i) {
            const qvPhysWheelStateRecord* state = v->WheelState(i);
            EXPECT_NEAR(state->groundHeight, ground, 1e-3f) << "road " << c.roadHeight << " wheel " << i;
            if (c.onRoad) {
                EXPECT_EQ(state->contactKind, 1) << i;
                EXPECT_EQ(state->groundMaterial, 2) << i;
            } else {
                EXPECT_NE(state->groundMaterial, 2) << i;
            }
        }
        physics->world->RemoveBody(road);
        road->RemoveReference();
    }
    physics->UninstallCar(&car);
}

TEST_F(DrivingModel, TheWheelsTakeTheFlatGroundTheQueryBoxHoldsWhereverItsBodyStands) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    Step(50);
    for (int32_t i = 0; i < v->drivetrain.wheelCount; ++i) {
        EXPECT_EQ(v->GetWheelContactKind(i), 2) << i;
    }
    EXPECT_EQ(v->onFlatGround, 1);
    EXPECT_FLOAT_EQ(v->flatGroundHeight, 0.0f);
    // The ground's body moved, as an origin shift moves it: its plane and its square go with it.
    struct Case {
        RbVec3 groundAt;
        bool under;
    } cases[] = {{{0.0f, 0.3f, 0.0f}, true}, {{0.0f, -0.4f, 0.0f}, true}, {{5004.0f, 0.0f, 0.0f}, false},
                 {{0.0f, 0.0f, -5004.0f}, false}, {{-3000.0f, 0.1f, 0.0f}, true}};
    for (const Case& c : cases) {
        physics->testGround->SetPosition(c.groundAt);
        v->resetFlag = 1;
        v->UpdateRoadContact(0.01f);
        for (int32_t i = 0; i < v->drivetrain.wheelCount; ++i) {
            const qvPhysWheelStateRecord* s = v->WheelState(i);
            EXPECT_EQ(s->contactKind, c.under ? 2 : 0) << c.groundAt.x << " " << c.groundAt.y << " wheel " << i;
            if (c.under) {
                EXPECT_FLOAT_EQ(s->planeDistance, -c.groundAt.y) << i;
                EXPECT_NEAR(s->groundHeight, c.groundAt.y, 1e-4f) << i;
            }
        }
        EXPECT_EQ(v->onFlatGround, c.under ? 1 : 0) << c.groundAt.x;
        if (c.under) {
            EXPECT_FLOAT_EQ(v->flatGroundHeight, c.groundAt.y);
            EXPECT_FLOAT_EQ(v->TerrainHeightAt(0.0f, 0.0f, nullptr), c.groundAt.y);
        }
    }
    // Without the ground in the world the query box holds none.
    physics->ReleaseTestGround();
    v->resetFlag = 1;
    v->UpdateRoadContact(0.01f);
    EXPECT_EQ(v->onFlatGround, 0);
    EXPECT_EQ(v->GetWheelContactKind(0), 0);
}

TEST_F(DrivingModel, TheStabiliserIsQuietWithinItsDeadZone) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    Step(50);
    // The stabiliser only acts over ground above height 0.
    physics->ReleaseTestGround();
    ASSERT_NE(physics->CreateTestGround(2.0f), nullptr);
    v->onFlatGround = 1;
    v->flatGroundHeight = 2.0f;
    v->chassisMatrix.row[3].y = 3.0f;
    struct Case {
        float roll;  // sine of the roll
        float error;
    };
    const Case cases[] = {{0.3f, 0.0f}, {0.35f, 0.0f}, {0.5f, 0.15f}, {-0.6f, -0.25f}};
    for (const Case& c : cases) {
        const float cosine = std::sqrt(1.0f - c.roll * c.roll);
        v->chassisMatrix.row[0] = qvMathVec{cosine, c.roll, 0.0f, 0.0f};
        v->chassisMatrix.row[1] = qvMathVec{-c.roll, cosine, 0.0f, 0.0f};
        v->groundProbeCountdown = 0;
        v->rollErrorPrevious = 0.0f;
        v->ApplyChassisForces(0.01f);
        EXPECT_NEAR(v->rollError, c.error, 1e-5f) << c.roll;
        EXPECT_FLOAT_EQ(v->pitchError, 0.0f);
    }
}

// A sleeping chassis is woken while the bike's pitch passes 0.01 either way, even when the step goes no
// further: a keyframed chassis takes no force, its speed stays as it was whatever the drag, and only the
// pitch wakes it. A chassis that is not keyframed takes the drag.
TEST_F(DrivingModel, APitchedChassisWakesAndAKeyframedOneTakesNoForce) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    Step(20);
    struct Case {
        const char* what;
        float pitch;
        uint8_t keyframed;
        float drag;
        bool awake;
        bool pushed;
    };
    const Case cases[] = {
        {"keyframed, level", 0.0f, 1, 50000.0f, false, false},
        {"keyframed, pitched up within 0.01", 0.009f, 1, 50000.0f, false, false},
        {"keyframed, pitched down within 0.01", -0.009f, 1, 50000.0f, false, false},
        {"keyframed, pitched up", 0.011f, 1, 50000.0f, true, false},
        {"keyframed, pitched down", -0.011f, 1, 50000.0f, true, false},
        {"dragged", 0.0f, 0, 50000.0f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int32_t i = 0; i < v->drivetrain.wheelCount; ++i) {
            v->drivetrain.wheels[i].hasContact = 0;
        }
        v->chassisObject->SetLinearVelocity(RbVec3{0.0f, 0.0f, 0.0f});
        v->chassisObject->Sleep();
        ASSERT_FALSE(v->chassisObject->IsActive());
        v->bodyPitchAngle = c.pitch;
        v->isKeyframed = c.keyframed;
        v->keyframeTargetValid = 0;
        v->drivetrain.dragForce = c.drag;
        v->drivetrain.liftForce = 0.0f;
        v->ApplyChassisForces(0.01f);
        EXPECT_EQ(v->chassisObject->IsActive(), c.awake);
        const RbVec3 velocity = v->chassisObject->GetLinearVelocity();
        const float speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z);
        EXPECT_EQ(speed > 0.1f, c.pushed) << speed;
    }
    v->isKeyframed = 0;
    v->bodyPitchAngle = 0.0f;
    v->drivetrain.dragForce = 0.0f;
}

// A chassis at rest sleeps until something wakes it: a pitch past 0.01, an aerodynamic force past 10, a
// touching wheel whose tyre drives, or the class tuning's extra gravity. Nothing else (a wheel on the
// ground whose tyre is idle, the stabiliser) wakes it, and a sleeping chassis takes no impulse.
TEST_F(DrivingModel, OnlyThePitchTheAirADrivingTyreAndExtraGravityWakeARestingChassis) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    ASSERT_FALSE(v->wheelSizeFromRow);
    Step(20);
    const float gravityCoef = v->tuning.gravityCoef;
    const float push = v->chassisObject->GetMass() * 100.0f;  // 1 m/s over the step
    struct Case {
        const char* what;
        float pitch;
        float drag;
        uint8_t contact, tyreActive;
        float gravity;
        bool awake;
        bool pushed;
    };
    const Case cases[] = {
        {"nothing", 0.0f, 0.0f, 0, 0, 1.0f, false, false},
        {"a touching wheel whose tyre is idle", 0.0f, 0.0f, 1, 0, 1.0f, false, false},
        {"a tyre that drives but does not touch", 0.0f, 0.0f, 0, 1, 1.0f, false, false},
        {"a gravity coefficient of 1.01", 0.0f, 0.0f, 0, 0, 1.01f, false, false},
        {"pitched", 0.02f, 0.0f, 0, 0, 1.0f, true, false},
        {"dragged", 0.0f, 50000.0f, 0, 0, 1.0f, true, true},
        {"a touching wheel whose tyre drives", 0.0f, 0.0f, 1, 1, 1.0f, true, true},
        {"extra gravity", 0.0f, 0.0f, 0, 0, 2.0f, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int32_t i = 0; i < v->drivetrain.wheelCount; ++i) {
            qvPhysWheel& w = v->drivetrain.wheels[i];
            w.hasContact = i == 0 ? c.contact : 0;
            w.tyreActive = i == 0 ? c.tyreActive : 0;
            w.longitudinalForceVector = qvMathVec{0.0f, 0.0f, i == 0 ? push : 0.0f, 0.0f};
            w.lateralForceVector = w.suspensionForceVector = qvMathVecZero;
        }
        v->chassisObject->SetLinearVelocity(RbVec3{0.0f, 0.0f, 0.0f});
        v->chassisObject->SetAngularVelocity(RbVec3{0.0f, 0.0f, 0.0f});
        v->chassisObject->Sleep();
        ASSERT_FALSE(v->chassisObject->IsActive());
        v->bodyPitchAngle = c.pitch;
        v->drivetrain.dragForce = c.drag;
        v->drivetrain.liftForce = 0.0f;
        v->tuning.gravityCoef = c.gravity;
        v->ApplyChassisForces(0.01f);
        EXPECT_EQ(v->chassisObject->IsActive(), c.awake);
        const RbVec3 velocity = v->chassisObject->GetLinearVelocity();
        const float speed = std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z);
        EXPECT_EQ(speed > 0.1f, c.pushed) << speed;
        if (!c.awake) {
            EXPECT_EQ(speed, 0.0f) << "a sleeping chassis takes no impulse";
        }
    }
    v->bodyPitchAngle = 0.0f;
    v->drivetrain.dragForce = 0.0f;
    v->tuning.gravityCoef = gravityCoef;
}

// The chassis forces besides the wheels' own, each alone on a car at rest, as the change of the
// chassis' vertical speed over one step: the class tuning's extra gravity (not for a car whose wheels
// come from its row), the pull-down of a wheel above the ground (only past 100 N) and the bumps of a
// wheel off the road, which fire when the wheel's timer runs out and restart it.
TEST_F(DrivingModel, ExtraGravityPullDownAndBumpsPushTheChassis) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    Step(20);
    qvPhysDrivetrain& d = v->drivetrain;
    const float t = 0.01f;
    const float f = -9.81f;  // pull-down factor 1
    const float span = 1.5f - 0.05f;
    struct Case {
        const char* what;
        float gravityCoef;
        uint8_t wheelsFromRow;
        float heightAboveGround;  // every wheel
        float bumpTimer;          // wheel 0, touching at 50 m/s
        int32_t wheelsOnRoad;
        float dvy;                // times the mass for the extra gravity
        bool perMass;
    };
    const Case cases[] = {
        {"nothing", 1.0f, 0, 0.05f, 1.0f, 1, 0.0f, false},
        {"extra gravity", 3.0f, 0, 0.05f, 1.0f, 1, 2.0f * f * t, true},
        {"no extra gravity for a row's wheels", 3.0f, 1, 0.05f, 1.0f, 1, 0.0f, false},
        {"light extra gravity", 1.01f, 0, 0.05f, 1.0f, 1, 0.0f, false},
        {"pull-down", 1.0f, 0, 1.0f, 1.0f, 1, 4.0f * std::max((1.0f - 0.05f) * f / span, f) * t, false},
        {"pull-down under 100 N", 1.0f, 0, 0.055f, 1.0f, 1, 0.0f, false},
        {"bump", 1.0f, 0, 0.05f, 0.005f, 0, 10.0f * t, false},
        {"no bump on the road", 1.0f, 0, 0.05f, 0.005f, 1, 0.0f, false},
        {"bump timer running", 1.0f, 0, 0.05f, 0.5f, 0, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        v->tuning.gravityCoef = c.gravityCoef;
        v->tuning.pullDownGravity = 1.0f;
        v->tuning.pullDownHeightSpan = 1.5f;
        v->wheelSizeFromRow = c.wheelsFromRow;
        v->wheelsOnRoad = c.wheelsOnRoad;
        v->groundProbeCountdown = 1000;  // the stabiliser probes nothing
        v->pitchErrorPrevious = v->rollErrorPrevious = 0.0f;
        d.dragForce = d.liftForce = 0.0f;
        qvMathMat44Identity(v->chassisMatrix);
        v->chassisMatrix.row[3].y = 1.0f;
        for (int32_t i = 0; i < d.wheelCount; ++i) {
            qvPhysWheel& w = d.wheels[i];
            w.hasContact = i == 0 ? 1 : 0;
            w.tyreActive = 0;
            w.suspensionForceVector = qvMathVecZero;
            w.contactVelocity = qvMathVec{0.0f, 0.0f, 50.0f, 0.0f};
            v->WheelState(i)->heightAboveGround = c.heightAboveGround;
            v->WheelState(i)->groundHeight = 0.0f;
            v->WheelState(i)->planeNormal = qvMathVecAxisY;
        }
        v->bumpTimer[0] = c.bumpTimer;
        v->bumpStrength[0] = 0.0f;
        v->chassisObject->SetLinearVelocity(RbVec3{0.0f, 0.0f, 0.0f});
        v->chassisObject->SetAngularVelocity(RbVec3{0.0f, 0.0f, 0.0f});
        v->ApplyChassisForces(t);
        const float mass = v->chassisObject->GetMass();
        const float want = c.perMass ? c.dvy / mass : c.dvy;
        EXPECT_NEAR(v->chassisObject->GetLinearVelocity().y, want, 1e-6f + std::fabs(want) * 1e-4f);
        if (c.bumpTimer < t && c.wheelsOnRoad == 0) {
            // Restarted at T +- 25 %, T = 10 / 50 s; strength (50 - 5) x 2 / 45 x 0.25.
            EXPECT_GE(v->bumpTimer[0], 0.75f * 0.2f);
            EXPECT_LE(v->bumpTimer[0], 1.25f * 0.2f);
            EXPECT_FLOAT_EQ(v->bumpStrength[0], 0.5f);
        } else if (c.wheelsOnRoad == 0) {
            EXPECT_FLOAT_EQ(v->bumpTimer[0], c.bumpTimer - t);
        } else {
            EXPECT_FLOAT_EQ(v->bumpTimer[0], c.bumpTimer);
        }
    }
    v->tuning.gravityCoef = 1.0f;
    v->wheelSizeFromRow = 0;
}

// A chassis made keyframed with a hold is put back at the held transform at each force stage.
TEST_F(DrivingModel, AKeyframedChassisWithAHoldStaysAtItsHeldTransform) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    Step(5);
    v->MakeKeyframed(1, 0);
    ASSERT_EQ(v->isKeyframed, 1);
    ASSERT_EQ(v->keyframeTargetValid, 1);
    const qvMathMatrix held = v->keyframeTarget;
    for (const uint8_t hold : {1, 0}) {
        SCOPED_TRACE(hold);
        v->keyframeTargetValid = hold;
        v->chassisMatrix.row[3].x = held.row[3].x + 5.0f;
        v->ApplyChassisForces(0.01f);
        if (hold) {
            EXPECT_FLOAT_EQ(v->chassisMatrix.row[3].x, held.row[3].x);
            EXPECT_FLOAT_EQ(v->chassisMatrixInverse.row[3].x, -held.row[3].x);
            EXPECT_FLOAT_EQ(v->bodyObject->GetTransform().m[3][0], held.row[3].x);
        } else {
            EXPECT_FLOAT_EQ(v->chassisMatrix.row[3].x, held.row[3].x + 5.0f);
        }
    }
    v->SetSimulated(0);
}

TEST_F(DrivingModel, SlipLevelsRiseWhileSpinningAndFallBack) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    qvPhysWheel& w = v->drivetrain.wheels[0];
    w.longitudinalSpeed = 5.0f;
    w.slipRatioNorm = 5.0f;
    qvPhysWheelStateRecord& state = *v->WheelState(0);
    v->UpdateSlipLevels(0.1f);
    EXPECT_NEAR(state.wheelSlipLevel, 0.2f * 5.0f * 0.1f, 1e-6f);
    w.slipRatioNorm = 3.0f;  // below the threshold of 3.5
    v->UpdateSlipLevels(0.1f);
    EXPECT_NEAR(state.wheelSlipLevel, 0.02f, 1e-6f);
    v->UpdateSlipLevels(1.0f);
    EXPECT_EQ(state.wheelSlipLevel, 0.0f);
}

// What the slip level's readers see: nothing up to the set-up's threshold of 0.5, then the rest of
// the level stretched to 0..1; nothing for a wheel the vehicle does not have.
TEST_F(DrivingModel, TheSlipLevelReadsFromItsThresholdOn) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    EXPECT_FLOAT_EQ(v->slipLevelThreshold, 0.5f);
    const struct {
        float level, seen;
    } cases[] = {{0.0f, 0.0f}, {0.3f, 0.0f}, {0.5f, 0.0f}, {0.6f, 0.2f}, {0.75f, 0.5f}, {1.0f, 1.0f}};
    for (const auto& c : cases) {
        v->WheelState(1)->wheelSlipLevel = c.level;
        EXPECT_NEAR(v->GetWheelSlipLevel(1), c.seen, 1e-6f) << c.level;
    }
    EXPECT_EQ(v->GetWheelSlipLevel(-1), 0.0f);
    EXPECT_EQ(v->GetWheelSlipLevel(v->drivetrain.wheelCount), 0.0f);
}

// ---- the motorbike ----

TEST_F(DrivingModel, AMotorbikeLeansOnlyWithBothWheelsDown) {
    qvPhysVehicle* v = Install(kSampleBike);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->drivetrain.isBike, 1);
    Running(*v, 10.0f);
    v->SetControlValue(kControlSteering, 1.0f);
    for (const uint8_t rearDown : {0, 1}) {
        v->bodyRollAngle = 0.0f;
        v->drivetrain.wheels[0].hasContact = 1;
        v->drivetrain.wheels[1].hasContact = rearDown;
        v->UpdateBikeLean(0.01f);
        if (rearDown) {
            EXPECT_GT(v->bodyRollAngle, 0.0f);
            EXPECT_FLOAT_EQ(v->riderHeadLean, 0.5f * v->bodyRollAngle);
        } else {
            EXPECT_EQ(v->bodyRollAngle, 0.0f);
        }
    }
}

// The wheelie yaw of a leaning bike: under hard forward acceleration it follows 0.3 x a / 750 of the
// lean's share past 0.1 and the throttle, on the lean's side, filtered at 0.975; below 300 thousandths
// of g it falls back at 0.95.
TEST_F(DrivingModel, AMotorbikeLeaningUnderHardAccelerationYawsToItsSide) {
    qvPhysVehicle* v = Install(kSampleBike);
    ASSERT_NE(v, nullptr);
    v->drivetrain.wheels[0].hasContact = 0;  // the lean stays where it is set
    v->drivetrain.engine->throttle = 1.0f;
    struct Case {
        float lean;
        float accelG;  // forward
        float yawBefore;
        float yawAfter;
    };
    const float g = (0.5f - 0.1f) / 0.9f;
    const Case cases[] = {
        {0.5f, 0.75f, 0.0f, 0.3f * g * (1.0f - 0.975f)},
        {-0.5f, 0.75f, 0.0f, -0.3f * g * (1.0f - 0.975f)},
        {0.5f, 0.375f, 0.0f, 0.15f * g * (1.0f - 0.975f)},
        {0.5f, 0.25f, 0.1f, 0.1f * 0.95f},           // below 300: the yaw falls back
        {0.05f, 0.75f, 0.0f, 0.0f},                  // too little lean
        {0.0f, 0.75f, 0.1f, 0.1f - 0.1f * 0.025f},   // no lean counts as the negative side, g 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lean);
        SCOPED_TRACE(c.accelG);
        v->bodyRollAngle = c.lean;
        v->accelG[2] = c.accelG;
        v->bodyYawAngle = c.yawBefore;
        v->UpdateBikeLean(0.01f);
        EXPECT_NEAR(v->bodyYawAngle, c.yawAfter, 1e-6f);
    }
}

// An AI rider's bike has no wheelie: pitch, pitch rate and yaw are 0; a remote bike keeps the
// posture and wheelie its peer sends; both still lean.
TEST_F(DrivingModel, AnAIBikeHasNoWheelieAndARemoteOneKeepsItsPeers) {
    qvPhysVehicle* v = Install(kSampleBike);
    ASSERT_NE(v, nullptr);
    Running(*v, 10.0f);
    v->SetControlValue(kControlSteering, 1.0f);
    v->drivetrain.engine->throttle = 1.0f;
    struct Case {
        uint8_t ai;
        uint8_t remote;
    };
    for (const Case& c : {Case{1, 0}, Case{0, 1}, Case{0, 0}}) {
        SCOPED_TRACE(int(c.ai) * 10 + c.remote);
        v->aiDriven = c.ai;
        v->networkDriven = c.remote;
        v->drivetrain.wheels[0].hasContact = v->drivetrain.wheels[1].hasContact = 1;
        v->bodyRollAngle = 0.5f;
        v->accelG[2] = 0.75f;
        v->bodyYawAngle = 0.05f;
        v->bodyPitchAngle = 0.2f;
        v->wheeliePitchRate = 1.0f;
        v->UpdateBikeLean(0.01f);
        EXPECT_NE(v->bodyRollAngle, 0.5f) << "the lean runs for every driver";
        if (c.ai) {
            EXPECT_EQ(v->bodyPitchAngle, 0.0f);
            EXPECT_EQ(v->wheeliePitchRate, 0.0f);
            EXPECT_EQ(v->bodyYawAngle, 0.0f);
        } else if (c.remote) {
            EXPECT_EQ(v->bodyPitchAngle, 0.2f);
            EXPECT_EQ(v->wheeliePitchRate, 1.0f);
            EXPECT_NE(v->bodyYawAngle, 0.05f);
        } else {
            EXPECT_NE(v->bodyPitchAngle, 0.2f);
            EXPECT_NE(v->wheeliePitchRate, 1.0f);
        }
    }
    v->aiDriven = v->networkDriven = 0;
}

// The rider's posture and the wheelie on a bike whose hubs sit at (z, y) = (-0.7, 0.3) in front and
// (0.5, 0.3) behind, forward being -z; the chassis stands still and the front wheel is off the ground,
// so only the pitch moves. One step gives the pitch acceleration a = (new rate - old rate) / dt.
class BikeWheelie : public DrivingModel {
protected:
    void SetUp() override {
        DrivingModel::SetUp();
        bike = Install(kSampleBike);
        ASSERT_NE(bike, nullptr);
        ASSERT_EQ(bike->drivetrain.isBike, 1);
        Running(*bike, 0.0f);
        bike->aiDriven = bike->networkDriven = 0;
        qvPhysWheel* w = bike->drivetrain.wheels;
        w[0].hubPosition.z = -0.7f;
        w[1].hubPosition.z = 0.5f;
        w[0].hubPosition.y = w[1].hubPosition.y = 0.3f;
        w[0].hasContact = 0;
        Drive(0.0f, 0.0f, 0.0f, 0.0f);
        bike->drivetrain.steeringInput = 0.0f;
    }
    // Forces as multiples of the bike's mass and the speeds of the two contact points.
    void Drive(float front, float rear, float frontSpeed, float rearSpeed) {
        qvPhysWheel* w = bike->drivetrain.wheels;
        w[0].longitudinalForce = front * bike->drivetrain.mass;
        w[1].longitudinalForce = rear * bike->drivetrain.mass;
        w[0].longitudinalSpeed = frontSpeed;
        w[1].longitudinalSpeed = rearSpeed;
    }
    float PitchAcceleration(float theta, float omega, float posture = 0.0f) {
        bike->bodyPitchAngle = theta;
        bike->wheeliePitchRate = omega;
        bike->riderPosture = posture;
        bike->wheelieLatch = 0;
        bike->UpdateBikeLean(kDt);
        EXPECT_NEAR(bike->bodyPitchAngle, theta + bike->wheeliePitchRate * kDt, 1e-6f) << "the rate moves first";
        return (bike->wheeliePitchRate - omega) / kDt;
    }
    // 15 x the forward distance of a hub behind the rider, (dz, dy) before turning by theta.
    static float Balance(float theta, float dz, float dy) { return 15.0f * (std::cos(theta) * dz + std::sin(theta) * dy); }

    static constexpr float kDt = 0.01f;
    qvPhysVehicle* bike = nullptr;
};

// The rider leans from the neutral point (0, -0.15) towards (-0.4, 0) forward or (0.6, 0) back past a
// posture of 0.2; on a front wheelie the rear hub's distance to the rider pulls the bike back.
TEST_F(BikeWheelie, ThePostureMovesTheRiderBetweenItsThreePoints) {
    struct Case {
        float posture;
        float dz, dy;  // rear hub less the rider
    };
    const Case cases[] = {{0.0f, 0.5f, 0.45f},  {0.2f, 0.5f, 0.45f},    {-0.15f, 0.5f, 0.45f}, {1.0f, 0.9f, 0.3f},
                          {0.6f, 0.7f, 0.375f}, {-1.0f, -0.1f, 0.3f}, {-0.6f, 0.2f, 0.375f}, {2.0f, 0.9f, 0.3f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.posture);
        EXPECT_NEAR(PitchAcceleration(0.3f, 0.0f, c.posture), Balance(0.3f, c.dz, c.dy), 1e-3f);
    }
}

// The hubs and the rider turn together by the pitch: the wheel that stays down sets the balance, the
// front one (0.7 ahead of the neutral rider) on a stoppie.
TEST_F(BikeWheelie, ThePitchTurnsTheHubsAndTheRiderAboutTheWheelThatStaysDown) {
    EXPECT_NEAR(PitchAcceleration(-0.3f, 0.0f), Balance(-0.3f, -0.7f, 0.45f), 1e-3f);
    EXPECT_NEAR(PitchAcceleration(0.3f, 0.0f), Balance(0.3f, 0.5f, 0.45f), 1e-3f);
}

// The drive moment: each wheel's force over the mass, by its height above the rider, x 2.5, faded in
// between 2 and 10 m/s of its contact speed, and faded out by the steering (none from 0.25); a wheel in
// the air (the front one on a wheelie, the rear one on a stoppie) adds nothing.
TEST_F(BikeWheelie, TheDriveMomentComesFromTheWheelsOnTheGround) {
    struct Case {
        const char* name;
        float theta;
        float steering;
        float frontSpeed, rearSpeed;
        float expected;
    };
    const float c = std::cos(0.3f);
    const float s = std::sin(0.3f);
    const Case cases[] = {
        {"flat: both wheels, the rear at half its share", 0.0f, 0.1f, 10.0f, 6.0f,
         0.6f * (0.45f * 2.5f + 0.45f * 2.5f * 0.5f) + 15.0f * 0.5f},
        {"wheelie: the front wheel only", 0.3f, 0.1f, 10.0f, 6.0f,
         0.6f * 2.5f * (c * 0.45f + s * 0.7f) + Balance(0.3f, 0.5f, 0.45f)},
        {"stoppie: the rear wheel only", -0.3f, 0.1f, 10.0f, 6.0f,
         0.6f * 2.5f * 0.5f * (c * 0.45f + std::sin(0.3f) * 0.5f) + Balance(-0.3f, -0.7f, 0.45f)},
        {"steering past 0.25 cuts the moment", 0.0f, 0.3f, 10.0f, 6.0f, 0.0f},
        {"below 2 m/s the wheels push nothing", 0.0f, 0.1f, 2.0f, 1.0f, 0.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Drive(1.0f, 1.0f, k.frontSpeed, k.rearSpeed);
        bike->drivetrain.steeringInput = k.steering;
        EXPECT_NEAR(PitchAcceleration(k.theta, 0.0f), k.expected, 1e-3f);
    }
}

// A latched wheelie (the pitch crossed zero last step) starts again from level and reports which way
// it was turning: 0 when lifting the front faster than 1 rad/s, 1 when dropping it as fast, else -1.
TEST_F(BikeWheelie, ALatchedWheelieRestartsLevelAndGivesItsFlipDirection) {
    struct Case {
        uint8_t latch;
        float omega;
        int32_t flip;
    };
    const Case cases[] = {{1, 2.0f, 0}, {1, -2.0f, 1}, {1, 0.5f, -1}, {0, 2.0f, -1}, {0, -2.0f, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.latch) << " " << c.omega);
        bike->bodyPitchAngle = 0.3f;
        bike->wheeliePitchRate = c.omega;
        bike->wheelieLatch = c.latch;
        bike->wheelieFlipDirection = 7;
        bike->UpdateBikeLean(kDt);
        EXPECT_EQ(bike->wheelieFlipDirection, c.flip);
        if (c.latch) {
            EXPECT_EQ(bike->bodyPitchAngle, 0.0f);
            EXPECT_EQ(bike->wheeliePitchRate, 0.0f);
        } else {
            EXPECT_GT(bike->bodyPitchAngle, 0.25f);
        }
    }
}

// Level, the balance of the wheel the moment lifts joins the moment, but never turns the bike against it.
TEST_F(BikeWheelie, LevelTheBalanceNeverTurnsTheBikeAgainstTheMoment) {
    struct Case {
        float force;  // front, as a multiple of the mass
        float posture;
        float expected;
    };
    const Case cases[] = {
        {0.0f, -1.0f, 0.0f},                        // no moment: no balance
        {1.0f, -1.0f, 0.0f},                        // -1.5 + 0.75 turns against the moment
        {4.0f, -1.0f, -1.5f + 3.0f},                // the moment wins
        {1.0f, 0.0f, 7.5f + 1.125f},                // the neutral rider helps
        {-1.0f, 0.0f, -10.5f - 1.125f},             // braking: the front hub's balance
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.force << " " << c.posture);
        Drive(c.force, 0.0f, 10.0f, 0.0f);
        EXPECT_NEAR(PitchAcceleration(0.0f, 0.0f, c.posture), c.expected, 1e-3f);
    }
}

// The pitch rate is damped by 15 x itself only while it turns the same way as the pitch (0 counts as
// negative); then the rate moves by the acceleration and the pitch by the new rate.
TEST_F(BikeWheelie, ThePitchRateIsDampedOnlyWhileItTurnsTheWayOfThePitch) {
    struct Case {
        float theta, omega;
        float expected;
    };
    const Case cases[] = {
        {0.3f, 0.5f, Balance(0.3f, 0.5f, 0.45f) - 7.5f},     {0.3f, -0.5f, Balance(0.3f, 0.5f, 0.45f)},
        {-0.3f, -0.5f, Balance(-0.3f, -0.7f, 0.45f) + 7.5f}, {-0.3f, 0.5f, Balance(-0.3f, -0.7f, 0.45f)},
        {0.0f, -0.5f, 7.5f},                                  {0.0f, 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.theta << " " << c.omega);
        EXPECT_NEAR(PitchAcceleration(c.theta, c.omega), c.expected, 1e-3f);
    }
}

// The latch is set by a step whose pitch crosses zero from a pitch that was not zero.
TEST_F(BikeWheelie, ThePitchCrossingZeroLatchesTheWheelie) {
    struct Case {
        float theta, omega;
        uint8_t latch;
    };
    const Case cases[] = {{0.0005f, -1.0f, 1}, {-0.0005f, 1.0f, 1}, {0.0f, 1.0f, 0},
                          {0.0f, -1.0f, 0},     {0.3f, 0.0f, 0},     {0.0005f, 0.0f, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.theta << " " << c.omega);
        PitchAcceleration(c.theta, c.omega);
        EXPECT_EQ(bike->wheelieLatch, c.latch);
    }
}

// The wheelie debug switch sets the pitch from the rider's posture, a quarter turn at full posture,
// after the step has integrated it: the latch still comes from the integrated crossing.
TEST_F(BikeWheelie, TheWheelieDebugSwitchSetsThePitchFromThePosture) {
    struct Case {
        bool debug;
        float posture;
        float theta, omega;
        float pitch;  // NAN: the integrated pitch, theta + the new rate x dt
        uint8_t latch;
    };
    const float quarter = 1.5707964f;
    const Case cases[] = {{false, 1.0f, 0.3f, 0.0f, NAN, 0},         {true, 1.0f, 0.3f, 0.0f, quarter, 0},
                          {true, -0.5f, 0.3f, 0.0f, -0.5f * quarter, 0}, {true, 0.0f, 0.3f, 0.0f, 0.0f, 0},
                          {true, 0.5f, 0.0005f, -1.0f, 0.5f * quarter, 1}, {false, 0.5f, 0.0005f, -1.0f, NAN, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.debug << " " << c.posture << " " << c.theta);
        GetDrivingGlobals().wheelieDebug = c.debug;
        bike->bodyPitchAngle = c.theta;
        bike->wheeliePitchRate = c.omega;
        bike->riderPosture = c.posture;
        bike->wheelieLatch = 0;
        bike->UpdateBikeLean(kDt);
        const float expected = std::isnan(c.pitch) ? c.theta + bike->wheeliePitchRate * kDt : c.pitch;
        EXPECT_NEAR(bike->bodyPitchAngle, expected, 1e-6f);
        EXPECT_EQ(bike->wheelieLatch, c.latch);
    }
    GetDrivingGlobals() = DrivingGlobals{};
}

// The lean debug flag makes the steering itself the lean target, 1.4137167 rad at full lock and past the
// lean limit of 0.7; the lean still moves only with both wheels down, by 2.5 % of the gap per step.
TEST_F(DrivingModel, TheLeanDebugFlagLeansTheBikeByTheSteering) {
    qvPhysVehicle* v = Install(kSampleBike);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->drivetrain.isBike, 1);
    struct Case {
        bool debug;
        float steering;
        float lean;   // before the step
        uint8_t rear;  // the rear wheel touches
        float target;
    };
    const Case cases[] = {{false, 1.0f, 0.0f, 1, 0.35f},          {true, 1.0f, 0.0f, 1, 1.4137167f},
                          {true, -0.5f, 0.0f, 1, -0.70685835f},    {true, 1.0f, 1.2f, 1, 1.4137167f},
                          {false, 1.0f, 1.2f, 1, 0.35f},           {true, 1.0f, 0.2f, 0, NAN}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.debug << " " << c.steering << " " << c.lean);
        GetDrivingGlobals().leanDebug = c.debug;
        Running(*v, 10.0f);  // straight ahead: the target is the steering lean, 0.35 at full lock
        v->SetControlValue(kControlSteering, c.steering);
        v->drivetrain.wheels[0].hasContact = 1;
        v->drivetrain.wheels[1].hasContact = c.rear;
        v->bodyRollAngle = c.lean;
        v->UpdateBikeLean(0.01f);
        const float expected = std::isnan(c.target) ? c.lean : c.lean + (c.target - c.lean) * 0.025f;
        EXPECT_NEAR(v->bodyRollAngle, expected, 1e-4f);
    }
    GetDrivingGlobals() = DrivingGlobals{};
}

TEST_F(DrivingModel, AMotorbikeLeansIntoATurnAndStaysUp) {
    qvPhysVehicle* v = Install(kSampleBike);
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->drivetrain.isBike, 1);
    samplecar::Pedals rider;
    rider.ignition = true;
    v->primaryController = &rider;
    Step(100);
    rider.throttle = 0.4f;
    Step(300);
    EXPECT_GT(v->speed, 1.5f);
    rider.steering = 0.6f;
    float maxLean = 0.0f;
    for (int32_t i = 0; i < 300; ++i) {
        Step(1);
        maxLean = std::max(maxLean, v->bodyRollAngle);
        ASSERT_GT(v->chassisMatrix.row[1].y, 0.95f) << "fell at step " << i;
        ASSERT_LE(std::fabs(v->bodyRollAngle), 0.7f + 1e-5f);
    }
    EXPECT_GT(maxLean, 0.02f);  // into the turn: the lean follows the steering's side
    v->primaryController = nullptr;
}

TEST_F(DrivingModel, AMotorbikeRidingSlowlyKeepsItsLine) {
    qvPhysVehicle* v = Install(kSampleBike);
    ASSERT_NE(v, nullptr);
    samplecar::Pedals rider;
    rider.ignition = true;
    v->primaryController = &rider;
    Step(100);
    const qvMathVec start = v->chassisMatrix.row[3];
    for (int32_t i = 0; i < v->drivetrain.wheelCount; ++i) {
        EXPECT_FLOAT_EQ(v->drivetrain.wheels[i].restHubPosition.x, 0.0f) << "wheels on the centre line";
    }
    rider.throttle = 0.25f;
    Step(300);
    const qvMathVec end = v->chassisMatrix.row[3];
    EXPECT_GT(end.z - start.z, 1.0f);
    EXPECT_LT(std::fabs(end.x - start.x), 0.05f * (end.z - start.z)) << "drifts sideways";
    EXPECT_GT(v->chassisMatrix.row[2].z, 0.995f) << "turns by itself";
    v->primaryController = nullptr;
}

// ---- read-back ----

float TerrainAtZero(float, float, qvMathVec*) { return 0.0f; }

TEST_F(DrivingModel, ReadBackTerrainFlagsAndImpacts) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    qvPhysVehicle::terrainHeightSource = TerrainAtZero;
    qvPhysWheel& w = v->drivetrain.wheels[0];
    struct Case {
        float hubHeight;  // above the terrain
        uint8_t inAir;
        uint8_t below;
    };
    const Case cases[] = {{1.0f, 0, 0}, {1.01f, 1, 0}, {-1.0f, 0, 0}, {-1.01f, 0, 1}};
    for (const Case& c : cases) {
        v->chassisMatrix.row[3].y = c.hubHeight - w.hubPosition.y;
        v->ReadBack(car, 0.01f);
        EXPECT_EQ(car.wheelInAir[0], c.inAir) << c.hubHeight;
        EXPECT_EQ(car.wheelBelowGround[0], c.below) << c.hubHeight;
    }
    qvPhysVehicle::terrainHeightSource = [](float, float, qvMathVec*) { return -99990.0f; };
    v->ReadBack(car, 0.01f);
    EXPECT_EQ(car.wheelBelowGround[0], 1) << "no terrain known";

    qvPhysVehicle::Impact impact;
    impact.frameStamp = 42;
    for (int32_t i = 0; i <= qvPhysVehicle::kImpactCapacity; ++i) {
        v->AddImpact(impact);  // the last one finds the list full
    }
    v->ReadBack(car, 0.01f);
    EXPECT_EQ(car.impactCount, qvPhysVehicle::kImpactCapacity);
    qvPhysVehicle::Impact copied;
    std::memcpy(&copied, car.impacts[127], sizeof copied);
    EXPECT_EQ(copied.frameStamp, 42u);
    EXPECT_EQ(v->impactCount, 0);
    v->ReadBack(car, 0.01f);
    EXPECT_EQ(car.impactCount, 0) << "no impact is counted twice";
}

// The read-back hands the display a motorbike's lean and wheelie as its lean pose.
TEST_F(DrivingModel, TheReadBackGivesTheDisplayTheBikesLeanPose) {
    qvPhysVehicle* v = Install(kSampleBike);
    ASSERT_NE(v, nullptr);
    car.leanPose.row[3].x = 9.0f;  // a stale value the read-back must replace
    v->bodyRollAngle = 0.3f;
    v->bodyPitchAngle = 0.2f;
    v->ReadBack(car, 0.01f);
    qvMathMatrix turn, pitch;
    qvMathMatrixSetRotationZ(turn, -0.3f);
    qvMathMatrixSetRotationX(pitch, 0.2f);
    qvMathMatrixMultiply(turn, turn, pitch);
    for (int32_t row = 0; row < 3; ++row) {
        for (int32_t col = 0; col < 3; ++col) {
            EXPECT_NEAR((&car.leanPose.row[row].x)[col], (&turn.row[row].x)[col], 1e-5f) << row << col;
        }
    }
    EXPECT_LT(std::fabs(car.leanPose.row[3].x), 0.5f);
    v->bodyRollAngle = v->bodyPitchAngle = 0.0f;
}

// What the display models' wheel effects test: a wheel touching ground that is no road is on loose
// ground; its spin, slips, temperature, radius and contact (from the chassis position) come along; the
// engine's running state and the vehicle's world, pause and keyframe bytes too. A keyframed vehicle's
// wheels report no motion.
// The steering shown follows the steering output at most 1 per second on a car with a display model,
// at once without one, and shrinks with the lean: x (1 - |roll|).
TEST_F(DrivingModel, TheSteeringShownIsRateLimitedOnADisplayModelAndShrinksWithTheLean) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    struct Case {
        uint8_t model;
        float roll;
        float output;
        float shownBefore;
        float shown;
    };
    const Case cases[] = {
        {1, 0.0f, 1.0f, 0.0f, 0.1f},     // 1 per second over 0.1 s
        {1, 0.0f, -1.0f, 0.0f, -0.1f},
        {1, 0.0f, 0.05f, 0.0f, 0.05f},   // within the rate
        {1, 0.5f, 1.0f, 0.0f, 0.05f},    // half of it while leaning by 0.5
        {0, 0.0f, 0.8f, 0.0f, 0.8f},     // no display model: at once
        {0, 0.25f, 0.8f, 0.0f, 0.6f},
        {0, 1.5f, 0.8f, 0.0f, 0.0f},     // leaning past 1: nothing shown
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        car.hasDisplayModel = c.model;
        v->bodyRollAngle = c.roll;
        v->steerOutput = c.output;
        v->drivetrain.steeringInput = -c.output;  // the drivetrain's copy is not what is shown
        v->shownSteering = c.shownBefore;
        v->ReadBack(car, 0.1f);
        EXPECT_NEAR(car.steeringShown, c.shown, 1e-6f);
    }
    v->bodyRollAngle = 0.0f;
    car.hasDisplayModel = 0;
}

// The player's car on the ground keeps the smallest of its two speed measures over the last 60 frames:
// the chassis speed against wheel 0's rolling speed, in all axes and in the horizontal ones; any other
// car, or one with fewer than two wheels down, shows the current values.
TEST_F(DrivingModel, ThePlayersSpeedHistoryKeepsTheSmallestOfSixtyFrames) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    Step(20);
    qvPhysWheel& w0 = v->drivetrain.wheels[0];
    auto frame = [&](float vy, float vz, float rolling, int32_t down) {
        v->bodyObject->SetLinearVelocity(RbVec3{0.0f, vy, vz});
        w0.spinSpeed = rolling / w0.radius;
        for (int32_t i = 0; i < v->drivetrain.wheelCount; ++i) {
            v->drivetrain.wheels[i].hasContact = i < down ? 1 : 0;
            v->WheelState(i)->contactKind = 2;
        }
        v->ReadBack(car, 0.01f);
    };
    v->isPlayerCar = 1;
    frame(0.0f, 3.0f, 3.0f, 4);
    EXPECT_NEAR(car.minSpeedHistoryA, 3.0f, 1e-4f);
    EXPECT_NEAR(car.minSpeedHistoryB, 3.0f, 1e-4f);
    for (int32_t i = 1; i < 60; ++i) {
        frame(6.0f, 8.0f, 12.0f, 4);  // all axes 10, horizontal 8, the wheel 12
        ASSERT_NEAR(car.minSpeedHistoryA, 3.0f, 1e-4f) << i;
        ASSERT_NEAR(car.minSpeedHistoryB, 3.0f, 1e-4f) << i;
    }
    frame(6.0f, 8.0f, 12.0f, 4);  // the slow frame is 60 frames old
    EXPECT_NEAR(car.minSpeedHistoryA, 10.0f, 1e-4f);
    EXPECT_NEAR(car.minSpeedHistoryB, 8.0f, 1e-4f);
    frame(6.0f, 8.0f, 9.0f, 4);  // the wheel is the smaller in all axes
    EXPECT_NEAR(car.minSpeedHistoryA, 9.0f, 1e-4f);
    EXPECT_NEAR(car.minSpeedHistoryB, 8.0f, 1e-4f);

    frame(0.0f, 1.0f, 1.0f, 1);  // one wheel down: the current values
    EXPECT_NEAR(car.minSpeedHistoryA, 1.0f, 1e-4f);
    frame(6.0f, 8.0f, 12.0f, 4);  // the frame with one wheel down did not count
    EXPECT_NEAR(car.minSpeedHistoryA, 9.0f, 1e-4f);
    v->isPlayerCar = 0;
    car.controlSource = 0;
    frame(0.0f, 2.0f, 2.0f, 4);  // not the player's car
    EXPECT_NEAR(car.minSpeedHistoryA, 2.0f, 1e-4f);
    frame(6.0f, 8.0f, 12.0f, 4);
    EXPECT_NEAR(car.minSpeedHistoryA, 10.0f, 1e-4f);
    EXPECT_NEAR(car.minSpeedHistoryB, 8.0f, 1e-4f);
}

TEST_F(DrivingModel, ReadBackGivesTheWheelEffectsTheirValues) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    qvPhysWheel& w = v->drivetrain.wheels[1];
    qvPhysWheelStateRecord* state = v->WheelState(1);
    ASSERT_NE(state, nullptr);
    struct Case {
        int32_t kind;
        uint8_t contact;
        uint8_t road;
        uint8_t loose;
    };
    for (const Case& c : {Case{1, 1, 1, 0}, Case{2, 1, 1, 0}, Case{5, 1, 0, 1}, Case{5, 0, 0, 0}, Case{0, 1, 0, 0}}) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " contact " << int(c.contact));
        state->contactKind = c.kind;
        w.hasContact = c.contact;
        w.spinSpeed = 12.0f;
        w.longitudinalSpeed = -3.0f;
        w.slipRatioNorm = 4.0f;
        w.slipAngleNorm = -0.8f;
        w.temperature = 0.25f;
        w.contactPoint = qvMathVec{v->chassisMatrix.row[3].x + 0.5f, v->chassisMatrix.row[3].y - 0.25f,
                                   v->chassisMatrix.row[3].z + 1.5f, 1.0f};
        v->ReadBack(car, 0.01f);
        EXPECT_EQ(car.wheelOnRoad[1], c.road);
        EXPECT_EQ(car.wheelLoose[1], c.loose);
        EXPECT_EQ(car.wheelAngularSpeed[1], 12.0f);
        EXPECT_EQ(car.wheelLongitudinalSpeed[1], -3.0f);
        EXPECT_EQ(car.wheelSlipNorm[1][0], 4.0f);
        EXPECT_EQ(car.wheelSlipNorm[1][1], -0.8f);
        EXPECT_EQ(car.wheelTemperature[1], 0.25f);
        EXPECT_EQ(car.wheelRadius[1], w.radius);
        EXPECT_FLOAT_EQ(car.wheelContactOffset[1].x, 0.5f);
        EXPECT_FLOAT_EQ(car.wheelContactOffset[1].y, -0.25f);
        EXPECT_FLOAT_EQ(car.wheelContactOffset[1].z, 1.5f);
    }
    struct Engine {
        int32_t state;
        uint8_t running;
    };
    for (const Engine e : {Engine{kEngineRunning, 1}, Engine{kEngineCranking, 0}, Engine{kEngineOff, 0}}) {
        v->drivetrain.engine->state = e.state;
        v->ReadBack(car, 0.01f);
        EXPECT_EQ(car.engineRunning, e.running) << e.state;
    }
    v->inPhysicsWorld = 1;
    v->isPaused = 1;
    v->isKeyframed = 1;
    v->ReadBack(car, 0.01f);
    EXPECT_EQ(car.inWorld, 1);
    EXPECT_EQ(car.frozen, 1);
    EXPECT_EQ(car.keyframed, 1);
    EXPECT_EQ(car.wheelAngularSpeed[1], 0.0f) << "held wheels report no motion";
    EXPECT_EQ(car.wheelTemperature[1], 0.0f);
    v->isPaused = v->isKeyframed = 0;
}

TEST_F(DrivingModel, TheDisplayHearsOfAShowOrHideOnce) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    v->ReadBack(car, 0.01f);
    EXPECT_EQ(car.displayHidden, 0);
    EXPECT_EQ(car.visibilityChanged, 0);
    struct Case {
        uint8_t visible;
        uint8_t hidden;
    };
    for (const Case c : {Case{0, 1}, Case{0, 1}, Case{1, 0}}) {
        v->SetDisplayVisible(c.visible);
        v->ReadBack(car, 0.01f);
        EXPECT_EQ(car.displayHidden, c.hidden) << int(c.visible);
        EXPECT_EQ(car.visibilityChanged, 1);
        v->ReadBack(car, 0.01f);
        EXPECT_EQ(car.displayHidden, c.hidden);
        EXPECT_EQ(car.visibilityChanged, 0) << "told once";
    }
}

TEST_F(DrivingModel, StrongImpactsMarkTheWheelOnTheirSide) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    int other = 0;
    struct Case {
        float x, z, energy;
        bool body;
        uint8_t rowSizes;
        int32_t wheel;  // -1: none marked
    };
    const Case cases[] = {
        {0.5f, 1.0f, 2.1e6f, true, 1, 0},   {-0.5f, 1.0f, 2.1e6f, true, 1, 1},  {0.5f, -1.0f, 2.1e6f, true, 1, 2},
        {-0.5f, -1.0f, 2.1e6f, true, 1, 3}, {0.5f, 1.0f, 2.0e6f, true, 1, -1},  {0.5f, 1.0f, 2.1e6f, false, 1, -1},
        {0.5f, 1.0f, 2.1e6f, true, 0, -1},
    };
    for (const Case& c : cases) {
        for (int32_t i = 0; i < 4; ++i) {
            v->WheelState(i)->frictionLoss[0] = v->WheelState(i)->frictionLoss[1] = 0.0f;
        }
        v->ClearImpacts();
        v->wheelSizeFromRow = c.rowSizes;
        qvPhysVehicle::Impact impact;
        impact.otherObject = c.body ? &other : nullptr;
        impact.impactEnergy = c.energy;
        impact.contactPoint = qvMathVec{c.x, 0.0f, c.z, 1.0f};
        v->AddImpact(impact);
        v->MarkWheelsFromImpacts();
        for (int32_t i = 0; i < 4; ++i) {
            const bool marked = i == c.wheel;
            EXPECT_FLOAT_EQ(v->WheelState(i)->frictionLoss[0], marked ? 0.35f : 0.0f) << c.x << " " << c.z << " wheel " << i;
            EXPECT_FLOAT_EQ(v->WheelState(i)->frictionLoss[1], marked ? 0.25f : 0.0f);
        }
    }
    v->wheelSizeFromRow = 0;
    v->ClearImpacts();
}

TEST_F(DrivingModel, AMotorbikeFallsFromAStrongHitByABodyOrATrafficCar) {
    qvPhysVehicle* v = Install(kSampleBike);
    ASSERT_NE(v, nullptr);
    qvPhysVehicle& ownCar = physics->vehicles[3];
    qvPhysVehicle& trafficCar = physics->vehicles[8];
    int body = 0;
    struct Case {
        int32_t kind;
        void* other;
        float energy;
        bool falls;
    };
    const Case cases[] = {
        {2, &body, 50001.0f, true},     {2, &body, 50000.0f, false},  {0, &body, 1.0e6f, false},
        {3, &body, 1.0e6f, false},      {1, &ownCar, 1.0e6f, false},  {1, &trafficCar, 1.0e6f, true},
    };
    const int32_t ownSlot = ownCar.slotIndex;
    const int32_t trafficSlot = trafficCar.slotIndex;
    ownCar.slotIndex = 3;
    trafficCar.slotIndex = 8;
    for (const Case& c : cases) {
        v->ClearImpacts();
        qvPhysVehicle::Impact impact;
        impact.otherKind = c.kind;
        impact.otherObject = c.other;
        impact.impactEnergy = c.energy;
        v->AddImpact(impact);
        EXPECT_EQ(v->BikeHitHard(), c.falls) << c.kind << " " << c.energy;
    }
    ownCar.slotIndex = ownSlot;
    trafficCar.slotIndex = trafficSlot;
    v->ClearImpacts();
}

TEST_F(DrivingModel, ThePlayersCarTakesTheDrivingOptions) {
    struct Case {
        uint8_t analog, automatic, noClutchPedal, hPattern;
        int32_t level;
    };
    const Case cases[] = {{0, 1, 1, 0, 0}, {1, 0, 0, 1, 99}};
    for (const Case& c : cases) {
        qvPhysDrivingOptions options;
        options.analogSteering = c.analog;
        options.automaticShift = c.automatic;
        options.noClutchPedal = c.noClutchPedal;
        options.hPatternShifter = c.hPattern;
        options.drivingHelpLevel = c.level;
        options.steeringLinearity = 0.8f;
        options.carSteeringSensitivity = 0.3f;
        options.bikeSteeringSensitivity = 0.9f;
        physics->playerDrivingOptions = options;
        qvPhysCarRecord player;
        CarInstallDesc d = Desc(player, 5, 1);
        qvPhysVehicle* v = physics->InstallCar(d, true);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->drivetrain.automaticShift, c.automatic);
        EXPECT_EQ(v->digitalSteering, c.analog ? 0 : 1);
        EXPECT_FLOAT_EQ(v->steeringLinearity, c.analog ? 0.8f : 0.0f);
        EXPECT_FLOAT_EQ(v->steeringSensitivity, 0.3f);
        EXPECT_EQ(v->useClutchPedal, c.noClutchPedal ? 0 : 1);
        EXPECT_EQ(v->hPatternShifter, c.hPattern);
        EXPECT_EQ(v->drivingHelpLevel, c.level < v->drivingHelpCount ? c.level : -1);
        // Given again to the car on the road, they put its gearbox in gear with the clutch engaged.
        v->drivetrain.gearboxState = 0;
        v->drivetrain.clutchEngagement = 0.0f;
        v->ApplyDrivingOptions(options);
        EXPECT_EQ(v->drivetrain.gearboxState, 1);
        EXPECT_FLOAT_EQ(v->drivetrain.clutchEngagement, 1.0f);
        physics->UninstallCar(&player);
    }
    // Another car shifts by itself whatever the player's options.
    physics->playerDrivingOptions.automaticShift = 0;
    qvPhysVehicle* other = Install();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->drivetrain.automaticShift, 1);
}

// A riding motorbike's chassis is kept from rolling by its constraint while it pitches and turns
// freely; the constraint leaves the world on a fall and comes back when the bike is up or asked to.
TEST_F(DrivingModel, AMotorbikesConstraintHoldsItsRollUntilItFalls) {
    qvPhysVehicle* v = Install(kSampleBike);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->bikeConstraint, nullptr);
    EXPECT_NE(v->bikeConstraint->GetWorld(), nullptr);
    Step(50);
    // Unbraked: an automatic with its engine off would hold itself with the standing brake, whose grip
    // on the ground stops the turn as well.
    v->drivetrain.automaticShift = 0;
    v->chassisObject->SetAngularVelocity(RbVec3{0.0f, 1.0f, 3.0f});  // turning and rolling hard
    Step(20);
    EXPECT_NE(v->bikeConstraint->GetWorld(), nullptr);
    EXPECT_LT(std::fabs(v->chassisMatrix.row[0].y), 0.05f) << "no roll";
    EXPECT_GT(std::fabs(v->chassisMatrix.row[2].x), 0.05f) << "it turned";

    struct Case {
        uint8_t remote;
        float pitch;  // bodyPitchAngle: below -1.5 or above 1.2 is a fall
        uint8_t restore;
        bool inBefore;
        bool inAfter;
    };
    const Case cases[] = {
        {0, 0.0f, 0, true, true},   {0, 1.3f, 0, true, false},  {0, -1.6f, 0, true, false},
        {0, 1.3f, 0, false, false}, {0, 0.0f, 0, false, true},  {0, 1.3f, 1, false, true},
        {1, 1.3f, 0, false, true},  {1, 1.3f, 0, true, true},
    };
    RbWorld* world = v->bodyObject->GetWorld();
    for (const Case& c : cases) {
        if (!c.inBefore && v->bikeConstraint->GetWorld()) {
            world->RemoveConstraint(v->bikeConstraint);
        } else if (c.inBefore && !v->bikeConstraint->GetWorld()) {
            world->AddConstraint(v->bikeConstraint);
        }
        v->isRemoteCar = c.remote;
        v->bodyPitchAngle = c.pitch;
        v->bikeConstraintRestore = c.restore;
        v->UpdateBikeConstraint();
        EXPECT_EQ(v->bikeConstraint->GetWorld() != nullptr, c.inAfter) << int(c.remote) << " " << c.pitch << " " << int(c.restore);
        EXPECT_EQ(v->bikeConstraintRestore, 0);
    }
    v->isRemoteCar = 0;
    v->bodyPitchAngle = 0.0f;
}

TEST_F(DrivingModel, AFallenMotorbikeThrowsItsRiderAndTakesHimBackWhenUp) {
    qvPhysVehicle* v = Install(kSampleBike);
    ASSERT_NE(v, nullptr);
    Step(50);
    EXPECT_FALSE(v->IsRiderBodyActive());
    v->ReadBack(car, 0.01f);
    EXPECT_EQ(car.riderPresent, 0);
    EXPECT_FLOAT_EQ(car.riderMatrix.row[1].y, 1.0f);

    // A hard hit by a kind-7 body throws the rider.
    int body = 0;
    qvPhysVehicle::Impact hit;
    hit.otherKind = 2;
    hit.otherObject = &body;
    hit.impactEnergy = 1.0e6f;
    v->AddImpact(hit);
    Step(2);
    ASSERT_TRUE(v->IsRiderBodyActive());
    EXPECT_NE(v->riderBody->GetWorld(), nullptr);
    EXPECT_EQ(v->riderListener.body, v->riderBody) << "the rider's own listener";
    EXPECT_TRUE(v->riderBody->HasCollisionListener(&v->riderListener));
    EXPECT_FLOAT_EQ(v->riderBody->GetMass(), 80.0f);
    Step(100);  // he lands on the ground
    v->ReadBack(car, 0.01f);  // the read-back also takes the impact away
    EXPECT_EQ(car.riderPresent, 1);
    EXPECT_EQ(car.riderTouch, 1);
    const RbVec3 rider = v->riderBody->GetPosition();
    EXPECT_FLOAT_EQ(car.riderMatrix.row[3].y, rider.y);

    // Up again: the rider's body goes.
    v->bikeConstraintRestore = 1;
    Step(2);
    EXPECT_FALSE(v->IsRiderBodyActive());
    EXPECT_EQ(v->riderListener.body, nullptr) << "the listener goes with the body";
    v->ReadBack(car, 0.01f);
    EXPECT_EQ(car.riderPresent, 0);
}

TEST_F(DrivingModel, TheRidersPostureSelectsTheResponse) {
    qvPhysVehicle* v = Install(kSampleBike);
    ASSERT_NE(v, nullptr);
    v->drivetrain.response[0].value = 1.0f;
    v->drivetrain.response[1].value = 0.7f;
    v->drivetrain.response[2].value = 1.4f;
    struct Case {
        float lean;
        float response;
    };
    for (const Case c : {Case{1.0f, 0.7f}, Case{-1.0f, 1.4f}, Case{0.0f, 1.0f}}) {
        v->SetControlValue(kControlLean, c.lean);
        for (int32_t i = 0; i < 500; ++i) {
            v->UpdateRider(0.01f);
        }
        EXPECT_NEAR(v->riderPosture, c.lean, 1e-3f);
        EXPECT_NEAR(v->riderResponse, c.response, 1e-3f) << c.lean;
    }
}

TEST_F(DrivingModel, AWheelAgainstAKerbsFaceIsPushedUp) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    const RbVec3 vertices[3] = {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const RbMeshTriangle faces[2] = {{0, 1, 2, 9}, {0, 2, 1, 3}};
    RbShape* mesh = RbShape::CreateMesh(vertices, 3, faces, 2);
    RbBodyDesc desc;
    desc.shape = mesh;
    desc.motionType = kRbMotionFixed;
    RbBody* kerb = RbBody::Create(desc);
    mesh->RemoveReference();
    ASSERT_NE(kerb, nullptr);
    struct Case {
        int32_t own;       // the chassis' side
        int32_t wheel;     // its child
        int32_t triangle;  // the kerb's
        float normalY;
        bool changed;
    };
    const Case cases[] = {
        {0, 0, 0, 0.0f, true},  {1, 3, 0, 0.3f, true},   {0, 0, 1, 0.0f, false},  // material 3
        {0, 0, 0, 0.35f, false}, {0, 4, 0, 0.0f, false},                         // a body part, not a wheel
    };
    for (const Case& c : cases) {
        RbContactEdit edit;
        edit.objectA = c.own == 0 ? static_cast<RbWorldObject*>(v->bodyObject) : kerb;
        edit.objectB = c.own == 0 ? static_cast<RbWorldObject*>(kerb) : v->bodyObject;
        edit.childA = c.own == 0 ? c.wheel : c.triangle;
        edit.childB = c.own == 0 ? c.triangle : c.wheel;
        edit.position = RbVec3{1.0f, 0.2f, 2.0f};
        edit.normal = RbVec3{std::sqrt(1.0f - c.normalY * c.normalY), c.normalY, 0.0f};
        edit.weight = 0.25f;
        EXPECT_EQ(v->FilterWheelContacts(edit, c.own), c.changed) << c.wheel << " " << c.triangle;
        EXPECT_EQ(edit.material, c.changed ? 179u : 0u) << c.wheel << " " << c.triangle;
        EXPECT_FLOAT_EQ(edit.weight, c.changed ? 1.0f : 0.25f);
        if (c.changed) {
            EXPECT_FLOAT_EQ(edit.normal.y, c.own == 0 ? 1.0f : -1.0f);
            EXPECT_FLOAT_EQ(edit.normal.x, 0.0f);
            EXPECT_FLOAT_EQ(edit.position.y, v->bodyObject->GetPosition().y);
            EXPECT_FLOAT_EQ(edit.position.x, 1.0f);
        } else {
            EXPECT_FLOAT_EQ(edit.position.y, 0.2f);
        }
    }
    kerb->RemoveReference();
}

TEST_F(DrivingModel, ThePlayersGhostFadesBackAfterPassingThrough) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    car.controlSource = 1;
    car.controlIndex = 0;
    struct Case {
        uint8_t mode;
        float elapsed;
        float alpha;
    };
    const Case cases[] = {{2, 0.0f, 1.0f}, {2, 0.05f, 0.75f}, {2, 1.0f, 0.5f}, {4, 0.3f, 0.5f}};
    for (const Case& c : cases) {
        v->collisionMode = c.mode;
        v->collisionModeElapsed = c.elapsed;
        v->ReadBack(car, 0.01f);
        EXPECT_FLOAT_EQ(car.ghostAlpha, c.alpha) << int(c.mode) << " " << c.elapsed;
    }
    v->collisionMode = 1;
    v->collisionModeElapsed = 0.0f;
    v->collisionModeDuration = 0.5f;
    v->ReadBack(car, 0.25f);
    EXPECT_FLOAT_EQ(car.ghostAlpha, 0.5f);
    v->ReadBack(car, 0.25f);
    EXPECT_FLOAT_EQ(car.ghostAlpha, 0.75f);
    v->ReadBack(car, 0.25f);
    EXPECT_FLOAT_EQ(car.ghostAlpha, 1.0f);
    EXPECT_EQ(v->collisionModeDuration, 0.0f);
    // Another car state never shows the ghost.
    qvPhysCarRecord other;
    v->collisionMode = 4;
    v->ReadBack(other, 0.01f);
    EXPECT_FLOAT_EQ(other.ghostAlpha, 1.0f);

    // The player's view that shows the car solid overrides the ghost, and the fade back waits for it.
    car.ghostAlphaViewOverride = 1;
    v->ReadBack(car, 0.01f);
    EXPECT_FLOAT_EQ(car.ghostAlpha, 1.0f);
    v->collisionMode = 1;
    v->collisionModeElapsed = 0.0f;
    v->collisionModeDuration = 0.5f;
    v->ReadBack(car, 0.25f);
    EXPECT_FLOAT_EQ(car.ghostAlpha, 1.0f);
    EXPECT_FLOAT_EQ(v->collisionModeElapsed, 0.0f);
    EXPECT_FLOAT_EQ(v->collisionModeDuration, 0.5f);
    car.ghostAlphaViewOverride = 0;
    v->ReadBack(car, 0.25f);
    EXPECT_FLOAT_EQ(car.ghostAlpha, 0.5f);
}

// The brake lights: with a manual gearbox whenever the brake acts; with an automatic one only while
// the vehicle's brake-light flag is set and no control mode holds the car.
TEST_F(DrivingModel, TheBrakeLightsFollowTheGearboxTheFlagAndTheControlMode) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    struct Case {
        uint8_t automatic, flag, mode;
        float brake;
        uint8_t light;
    };
    const Case cases[] = {
        {0, 0, 1, 0.5f, 1}, {0, 1, 0, 0.5f, 1}, {1, 1, 0, 0.5f, 1}, {1, 0, 0, 0.5f, 0},
        {1, 1, 1, 0.5f, 0}, {1, 1, 0, 0.1f, 0}, {0, 1, 0, 0.11f, 1},
    };
    for (const Case& c : cases) {
        v->drivetrain.automaticShift = c.automatic;
        v->brakeLightFlag = c.flag;
        v->controls[kControlMode] = c.mode;
        v->drivetrain.brakeInput = c.brake;
        v->ReadBack(car, 0.01f);
        EXPECT_EQ(car.brakeLight, c.light) << int(c.automatic) << int(c.flag) << int(c.mode) << " " << c.brake;
    }
}

// The control flags reach a car state without display model, or one whose display model is of kind 7;
// any other display model keeps what it had.
TEST_F(DrivingModel, TheControlFlagsReachACarOfDisplayKindSevenOrWithoutModel) {
    qvPhysVehicle* v = Install();
    ASSERT_NE(v, nullptr);
    struct Case {
        uint8_t hasModel;
        int32_t kind;
        bool shown;
    };
    const Case cases[] = {{0, 0, true}, {0, 3, true}, {1, 7, true}, {1, 3, false}, {1, 0, false}};
    for (const Case& c : cases) {
        qvPhysCarRecord shown;
        shown.hasDisplayModel = c.hasModel;
        shown.displayModelKind = c.kind;
        v->controls[kControlShiftUp] = 1;
        v->controls[kControlShiftDown] = 0;
        v->controls[kControlIgnition] = 1;
        v->controls[kControlStop] = 1;
        v->ReadBack(shown, 0.01f);
        EXPECT_EQ(shown.shiftUpShown, c.shown ? 1 : 0) << int(c.hasModel) << " " << c.kind;
        EXPECT_EQ(shown.ignitionShown, c.shown ? 1 : 0) << int(c.hasModel) << " " << c.kind;
        EXPECT_EQ(shown.stopShown, c.shown ? 1 : 0) << int(c.hasModel) << " " << c.kind;
        EXPECT_EQ(shown.shiftDownShown, 0);
        v->controls[kControlShiftUp] = 0;
        v->controls[kControlShiftDown] = 1;
        v->ReadBack(shown, 0.01f);
        EXPECT_EQ(shown.shiftUpShown, 0) << int(c.hasModel) << " " << c.kind;
        EXPECT_EQ(shown.shiftDownShown, c.shown ? 1 : 0) << int(c.hasModel) << " " << c.kind;
    }
}

}  // namespace
