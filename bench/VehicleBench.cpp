// The vehicle model's share of a physics step: the drivetrain, wheel and tyre passes of 32 cars
// (four wheels on the ground, in gear, accelerating and cornering) for one 10 ms step.
// Goal: under 5% of the 10 ms period (500 us) on one core; the "period_share" counter shows it.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "qvMath/qvMathMatrix.h"
#include "qvPhysVehicle/qvPhysDrivetrain.h"
#include "qvPhysVehicle/qvPhysTyre.h"
#include "qvPhysVehicle/qvPhysVehicleArena.h"
#include "vehicledatawriter/TyreRecordWriter.h"

namespace {

// Builds 32 cars that differ only in the speed of their wheel contacts, then times one drivetrain
// step of them all per iteration. Build wires each car's engine, curves and arena into its
// drivetrain by address, so a car has to stay where it was built. Setup follows a fixed order:
// counts, allocation, parameters, Reset, and last the running state.
constexpr int kVehicles = 32;
// Has to match kPeriodSeconds, or period_share compares the step with the wrong period.
constexpr float kStep = 0.01f;
constexpr size_t kArenaBytes = 64 * 1024;
constexpr double kPeriodSeconds = 0.01;

// The engine points at this object's own curve arrays and the drivetrain at its engine, so copying
// or moving a built car would leave pointers to the old one.
struct BenchCar {
    std::vector<uint8_t> block = std::vector<uint8_t>(kArenaBytes);
    qvPhysVehicleArena arena;
    qvPhysDrivetrain drivetrain;
    qvPhysEngine engine;
    // Four pairs, with engine speed first and rising up to maxSpeed, hence a count of 4 for 8
    // floats.
    float full[8] = {0.0f, 180.0f, 300.0f, 260.0f, 600.0f, 230.0f, 750.0f, 160.0f};
    float closed[8] = {0.0f, -20.0f, 300.0f, -40.0f, 600.0f, -60.0f, 750.0f, -70.0f};
};

void Build(BenchCar& car, const qvPhysTyre& tyre, int index, int subSteps) {
    car.arena.Start(car.block.data(), car.block.size());
    qvPhysDrivetrain& d = car.drivetrain;
    d.Init();
    d.wheelCount = 4;
    d.axleCount = 3;
    d.antiRollBarCount = 2;
    d.driveRecordCount = 2;
    // Allocate is handed nothing but the arena, so the counts above must be set by now.
    d.Allocate(car.arena);
    car.engine.fullCurve = car.full;
    car.engine.closedCurve = car.closed;
    car.engine.fullCurveCount = car.engine.closedCurveCount = 4;
    car.engine.maxSpeed = 750.0f;
    car.engine.idleSpeed = 90.0f;
    car.engine.inertia = 0.3f;
    car.engine.friction = 0.02f;
    d.engine = &car.engine;
    d.gearCount = 8;
    // A negative ratio for reverse, zero for neutral, then six forward gears.
    const float ratios[8] = {-4.0f, 0.0f, 3.5f, 2.1f, 1.5f, 1.15f, 0.95f, 0.8f};
    std::copy(ratios, ratios + 8, d.gearRatios);
    d.finalDrive = 3.7f;
    d.gearboxInertia = 0.25f;
    d.maxBrakeTorque = 6000.0f;
    d.frontBrakeShare = 0.65f;
    d.frontDriven = d.rearDriven = d.allWheelDrive = 1;
    d.subStepCount = subSteps;
    d.tractionControlEnabled = d.absEnabled = 1;
    for (int a = 0; a < 3; ++a) {
        d.axles[a].type = a == 2 ? kAxleViscous : kAxleLimitedSlip;
        d.axles[a].split = 0.5f;
        d.axles[a].torqueScale = 1.0f;
        d.axles[a].lockCoefficient = 5.0f;
        d.axles[a].maxBiasRatio = 2.0f;
        d.axles[a].slipTorqueThreshold = 30.0f;
    }
    qvMathMatrix identity;
    qvMathMat44Identity(identity);
    for (int i = 0; i < 4; ++i) {
        qvPhysWheel& w = d.wheels[i];
        w.tyre = tyre;
        w.radius = 0.32f;
        w.inertia = 1.2f;
        w.isDriven = 1;
        w.side = i & 1;
        w.maxLoad = 20000.0f;
        w.springRate = 40000.0f;
        w.bumpDamping = w.fastBumpDamping = 2500.0f;
        w.reboundDamping = w.fastReboundDamping = 3000.0f;
        w.dampingSpeedThreshold = 0.3f;
        w.restLength = -0.1f;
        w.surfaceGrip = w.lateralGrip = w.brakeLongGrip = w.brakeLatGrip = 1.0f;
        w.wearRate = 0.0001f;
        w.minWearGrip = 0.8f;
        w.optimalTemperature = 80.0f;
        w.maxTemperature = 130.0f;
        w.coolRate = 0.1f;
        w.heatRate = 0.5f;
        w.hasContact = 1;
        w.UpdateFrame(identity);
        // Cars get 12 to 18 along z; index 9 gets 14. The rim moves at 40 * 0.32 = 12.8, so no car
        // rolls without slip, and the 1.5 along x adds the sideways part.
        w.contactVelocity = {1.5f, 0.0f, 12.0f + static_cast<float>(index % 7), 0.0f};
        w.spinSpeed = 40.0f;
    }
    // The running state is written after this call so that the reset cannot undo it; spinSpeed is
    // therefore set a second time below.
    d.Reset();
    car.engine.state = kEngineRunning;
    car.engine.speed = 400.0f;
    car.engine.stateTimer = 1.0f;
    car.engine.throttle = 0.8f;
    car.engine.ignition = 1;
    d.requestedGear = kGearFirst + 1;
    d.clutchCommand = 1.0f;
    for (int i = 0; i < 4; ++i) {
        d.wheels[i].hubPosition.y = 0.02f;
        d.wheels[i].spinSpeed = 40.0f;
    }
}

void BM_VehicleStep(benchmark::State& state) {
    qvPhysTyre tyre;
    const ByteBuffer record = SerialiseTyreRecord(SampleTyres()[0]);
    qvPhysTyreDecode(record.data(), record.size(), tyre);
    // Created at full size before any Build, so no later growth moves the cars.
    std::vector<BenchCar> cars(kVehicles);
    for (int i = 0; i < kVehicles; ++i) {
        Build(cars[i], tyre, i, static_cast<int>(state.range(0)));
    }
    qvMathMatrix identity;
    qvMathMat44Identity(identity);
    for (auto _ : state) {
        for (BenchCar& car : cars) {
            // Cars are not rebuilt between iterations: each step goes on from the state the last
            // one left.
            car.drivetrain.Step(kStep, identity);
        }
        benchmark::ClobberMemory();
    }
    // The inverted rate is CPU time divided by simulated time. If 1000 iterations take 0.2 s, they
    // cover 10 s of periods and the counter shows 0.02, which is 2 percent; the goal is 0.05.
    state.counters["period_share"] = benchmark::Counter(static_cast<double>(state.iterations()) * kPeriodSeconds,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The argument is the drivetrain's sub-step count.
BENCHMARK(BM_VehicleStep)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace
