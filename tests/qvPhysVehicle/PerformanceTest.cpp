// The sample car and motorbike on the flat test ground, measured as a road test would: standing start
// to 100 km/h, braking from 100 km/h to rest, top speed against the speed where the drive force meets
// drag and rolling resistance.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "SampleCarFixture.h"
#include "qvPhysVehicle/qvPhysEngine.h"
#include "qvPhysVehicle/qvPhysWheel.h"

namespace {

constexpr int32_t kRoadTestBike = 202;
constexpr float kRoadStep = 0.01f;
constexpr float kRoadKmh = 1.0f / 3.6f;
constexpr float kPerFoot = 1.0f / 3.28084f;
constexpr float kRoadGravity = 9.81f;
constexpr float kRoadAirDensity = 1.2f;

class RoadTestBase : public samplecar::SampleCarTest {
protected:
    void BeforeInit() override {
        // The game's physics script lets the wheels take the tyres' reaction torque whole.
        for (VehicleTuning* t : {&GetHandlingTuning().car, &GetHandlingTuning().bike}) {
            t->front.resistive = t->rear.resistive = 1.0f;
        }
    }
    qvPhysVehicle* Place(int32_t row) {
        EXPECT_NE(physics->CreateTestGround(0.0f), nullptr);
        CarInstallDesc d = Desc(car, 2, 2, row);
        d.hasMatrix = 1;
        d.matrix.row[0].x = d.matrix.row[1].y = d.matrix.row[2].z = d.matrix.row[3].w = 1.0f;
        d.matrix.row[3].y = 1.0f;
        qvPhysVehicle* v = physics->InstallCar(d, true);
        if (v) {
            pedals.ignition = true;  // the key held at every step, the brakes' tests too
            v->primaryController = &pedals;
            v->primaryControllerTag = 0;
            v->drivetrain.SetAutomatic(true);
            physics->paused = 0;
            Run(100);  // settles on its wheels with the engine started
        }
        return v;
    }
    void Run(int32_t steps) {
        for (int32_t i = 0; i < steps; ++i) {
            physics->Step(kRoadStep, 0.0f);
        }
    }
    // Runs until the condition holds or the time runs out; the time it took, or -1.
    template <typename Until>
    float RunUntil(float seconds, Until until) {
        const int32_t steps = static_cast<int32_t>(seconds / kRoadStep);
        for (int32_t i = 0; i < steps; ++i) {
            if (until()) {
                return static_cast<float>(i) * kRoadStep;
            }
            Run(1);
        }
        return -1.0f;
    }
    qvPhysCarRecord car;
    samplecar::Pedals pedals;
};

float ChassisSpeed(const qvPhysVehicle& v) { return v.speed; }

// The speed at which the full-throttle drive force in the top gear falls to the drag and the rolling
// resistance, from the vehicle's own engine curve, gearing, wheel radius, drag and mass.
float DragBalanceSpeed(const qvPhysVehicle& v, float rollingCoef) {
    const qvPhysDrivetrain& d = v.drivetrain;
    const qvPhysEngine& e = *d.engine;
    const float ratio = d.gearRatios[d.gearCount - 1] * d.finalDrive;
    const float radius = d.wheels[d.wheelCount - 1].radius;
    const float cdA = v.baseDragCoefficient * d.frontalArea;
    for (float s = 1.0f; s < 150.0f; s += 0.05f) {
        const float w = s / radius * ratio;
        const float drive = w > e.revLimiterSpeed ? 0.0f : e.GetTorque(1.0f, false, w) * ratio / radius;
        const float resist = 0.5f * kRoadAirDensity * cdA * s * s + rollingCoef * d.mass * kRoadGravity;
        if (drive < resist) {
            return s;
        }
    }
    return 150.0f;
}

struct RoadFigures {
    float zeroTo100 = -1.0f;    // s
    float brake100To0 = -1.0f;  // m
    float topSpeed = 0.0f;      // m/s
    float balance = 0.0f;       // m/s
    float engineShare = 0.0f;   // engine speed at the top speed over the rev limiter's
};

class RoadTest : public RoadTestBase {
protected:
    // A standing start at full throttle to 100 km/h, on to 110 km/h, full braking to rest (measured
    // from 100 km/h down), then a minute of full throttle for the top speed.
    RoadFigures Measure(qvPhysVehicle& v) {
        RoadFigures f;
        v.StartAccelerationTest();
        pedals.throttle = 1.0f;
        RunUntil(20.0f, [&] { return v.chronometer.time0To100Kmh >= 0.0f; });
        f.zeroTo100 = v.chronometer.time0To100Kmh;
        RunUntil(10.0f, [&] { return ChassisSpeed(v) > 110.0f * kRoadKmh; });
        v.StartBrakingTest(65.0f);
        pedals.throttle = 0.0f;
        pedals.brake = 1.0f;
        RunUntil(15.0f, [&] { return ChassisSpeed(v) < 0.3f; });
        f.brake100To0 = v.chronometer.brake100KmhTo0 * kPerFoot;
        pedals.brake = 0.0f;
        pedals.throttle = 1.0f;
        for (int32_t i = 0; i < 6000; ++i) {
            Run(1);
            f.topSpeed = std::max(f.topSpeed, v.forwardSpeed);
        }
        f.engineShare = v.drivetrain.engine->speed / v.drivetrain.engine->revLimiterSpeed;
        EXPECT_GT(v.chassisMatrix.row[3].y, 0.0f) << "the run left the test ground";
        f.balance = DragBalanceSpeed(v, kRollingCoef);
        printf("0-100 km/h %.2f s, 100-0 km/h %.1f m, top %.1f km/h, drag balance %.1f km/h\n",
               static_cast<double>(f.zeroTo100), static_cast<double>(f.brake100To0),
               static_cast<double>(f.topSpeed * 3.6f), static_cast<double>(f.balance * 3.6f));
        return f;
    }
    static constexpr float kRollingCoef = 0.012f;
};

float PeakPower(const qvPhysVehicle& v) {
    const qvPhysEngine& e = *v.drivetrain.engine;
    return e.peakPowerSpeed * e.GetTorque(1.0f, false, e.peakPowerSpeed);
}

TEST_F(RoadTest, TheSampleCarAcceleratesBrakesAndReachesItsTopSpeedAsItsDataSay) {
    qvPhysVehicle* v = Place(samplecar::kSampleCar);
    ASSERT_NE(v, nullptr);
    // A family car: about 1,300 kg and 100 to 120 kW.
    EXPECT_NEAR(v->drivetrain.mass, 1300.0f, 50.0f);
    EXPECT_GE(PeakPower(*v), 100000.0f);
    EXPECT_LE(PeakPower(*v), 120000.0f);
    const RoadFigures f = Measure(*v);
    EXPECT_GE(f.zeroTo100, 7.0f);
    EXPECT_LE(f.zeroTo100, 12.0f);
    EXPECT_GE(f.brake100To0, 35.0f);
    EXPECT_LE(f.brake100To0, 50.0f);
    EXPECT_NEAR(f.topSpeed, f.balance, 0.1f * f.balance);
    EXPECT_LT(f.engineShare, 0.97f) << "the drag holds the car at its top speed, not the rev limiter";
    EXPECT_GT(v->chassisMatrix.row[1].y, 0.9f);
}

TEST_F(RoadTest, TheSampleMotorbikeAcceleratesBrakesAndReachesItsTopSpeedAsARoadBike) {
    qvPhysVehicle* v = Place(kRoadTestBike);
    ASSERT_NE(v, nullptr);
    // A middle-weight road bike: about 200 kg and 70 kW.
    EXPECT_NEAR(v->drivetrain.mass, 200.0f, 20.0f);
    EXPECT_GE(PeakPower(*v), 60000.0f);
    EXPECT_LE(PeakPower(*v), 80000.0f);
    const RoadFigures f = Measure(*v);
    EXPECT_GE(f.zeroTo100, 3.0f);
    EXPECT_LE(f.zeroTo100, 6.0f);
    EXPECT_GE(f.brake100To0, 35.0f);
    EXPECT_LE(f.brake100To0, 55.0f);
    EXPECT_NEAR(f.topSpeed, f.balance, 0.1f * f.balance);
}

// Holds a speed with the throttle and the brake while the steering follows a ramp.
class SpeedHolder : public VehicleController {
public:
    void Control(VehicleControls& form, qvPhysVehicle& v, float, int32_t) override {
        uint8_t record[kVehicleControlSize] = {};
        const float throttle = std::clamp((wanted - v.speed) * 0.5f, 0.0f, 1.0f);
        const float brake = std::clamp((v.speed - wanted) * 0.5f, 0.0f, 1.0f);
        std::memcpy(record + kControlThrottle, &throttle, 4);
        std::memcpy(record + kControlBrake, &brake, 4);
        std::memcpy(record + kControlSteering, &steering, 4);
        record[kControlIgnition] = 1;
        qvPhysVehicle::PackControls(form.bytes, record);
    }
    float wanted = 0.0f;
    float steering = 0.0f;
};

TEST_F(RoadTest, ASteadyTurnBuildsLateralGripToTheTyresLimitThenSlidesUpright) {
    qvPhysVehicle* v = Place(samplecar::kSampleCar);
    ASSERT_NE(v, nullptr);
    SpeedHolder driver;
    driver.wanted = 60.0f * kRoadKmh;
    v->primaryController = &driver;
    RunUntil(20.0f, [&] { return v->speed > driver.wanted - 0.5f; });
    // The steering grows over 8 s; the lateral acceleration follows it up to what the tyres hold.
    float previous = 0.0f;
    float peak = 0.0f;
    float atHalf = 0.0f;
    float worstSlide = 0.0f;
    for (int32_t i = 0; i <= 800; ++i) {
        driver.steering = static_cast<float>(i) / 800.0f;
        Run(1);
        const float lateral = std::fabs(v->accelLocal.x) / kRoadGravity;
        // A second's mean of the step's accelerations smooths the solver's jitter.
        previous += (lateral - previous) * 0.05f;
        peak = std::max(peak, previous);
        if (i == 200) {
            atHalf = previous;
        }
        const qvMathVec vel = v->chassisObject ? qvMathVec{v->chassisObject->GetLinearVelocity().x, 0.0f,
                                                          v->chassisObject->GetLinearVelocity().z, 0.0f}
                                               : qvMathVec{};
        const float along = vel.x * v->chassisMatrix.row[2].x + vel.z * v->chassisMatrix.row[2].z;
        const float side = vel.x * v->chassisMatrix.row[0].x + vel.z * v->chassisMatrix.row[0].z;
        if (v->speed > 3.0f) {
            worstSlide = std::max(worstSlide, std::fabs(std::atan2(side, std::fabs(along))));
        }
        ASSERT_GT(v->chassisMatrix.row[1].y, 0.8f) << "the car rolled over at step " << i;
    }
    printf("lateral %.2f g at a quarter of the lock, %.2f g at most, slide angle %.1f degrees at most\n",
           static_cast<double>(atHalf), static_cast<double>(peak), static_cast<double>(worstSlide * 57.29578f));
    EXPECT_GT(atHalf, 0.1f);
    EXPECT_GT(peak, atHalf);
    // The tyres hold about their peak force (1.25 of the load) times the lateral friction: near 1 g.
    EXPECT_GT(peak, 0.6f);
    EXPECT_LT(peak, 1.4f);
    // Beyond the limit the car slides on; it does not spin round.
    EXPECT_LT(worstSlide, 1.2f);
}

}  // namespace
