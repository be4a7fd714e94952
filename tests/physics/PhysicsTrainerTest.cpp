/*
 * Drives the physics trainer from outside: the step rule that moves a capacity towards its target,
 * the two result files, and the whole state machine of the acceleration, braking and drag tests.
 * The fixture gives the service a player car, a database row and a result folder of the test's
 * own, and catches the debug text. A test posts a command, writes speeds and chronometer values
 * into the car by hand as if it had driven, and calls Frame(), which runs one trainer frame and
 * returns the state reached. No vehicle is simulated, so each transition depends on those hand-set
 * values alone.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../render/DebugTextRecorder.h"
#include "PhysicsTestSupport.h"
#include "physics/PhysicsTrainer.h"
#include "qvDebug/qvDebug.h"
#include "qvPhysVehicle/qvPhysCarRow.h"

namespace {

using physics_test::ServiceFixture;

// Binary mode keeps the line ends as written, which the byte-for-byte comparisons need. A file
// that cannot be opened gives an empty string, so a missing file fails the comparison.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// mkdtemp writes the final name over the X's, so the pattern has to be a writable array. The
// result ends in a slash because callers append the file name directly.
std::string TempFolder() {
    char pattern[] = "/tmp/trainerXXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? std::string(made) + "/" : std::string("./");
}

TEST(PhysicsTrainerAdjustTest, StepsTowardsTheTargetAndHalvesOnASignChange) {
    struct Case {
        float error, tolerance, step, previous, value;
        bool moved;
        float stepAfter, valueAfter;
    };
    const Case cases[] = {
        {1.0f, 0.025f, 0.1f, 0.0f, 1.0f, true, 0.1f, 0.9f},       // too fast: less capacity
        {-1.0f, 0.025f, 0.1f, 0.0f, 1.0f, true, 0.1f, 1.1f},      // too slow: more
        {-0.5f, 0.025f, 0.1f, 1.0f, 1.0f, true, 0.05f, 1.05f},    // the sign changed: half the step
        {0.02f, 0.025f, 0.1f, -0.3f, 1.0f, false, 0.05f, 1.0f},   // within: done (the step still halves)
        {-0.2f, 0.25f, 0.1f, 0.0f, 1.0f, false, 0.1f, 1.0f},      // the braking tolerance
        {0.3f, 0.25f, 0.1f, 0.4f, 1.0f, true, 0.1f, 0.9f},
    };
    for (const Case& c : cases) {
        // TrainerAdjust changes step, previous and value in place, so each const case is copied
        // first. Third case: error -0.5 after 1.0 is a sign change, the step goes from 0.1 to
        // 0.05, and the value rises to 1.05.
        float step = c.step;
        float previous = c.previous;
        float value = c.value;
        EXPECT_EQ(TrainerAdjust(c.error, c.tolerance, step, previous, value), c.moved) << c.error;
        EXPECT_FLOAT_EQ(step, c.stepAfter) << c.error;
        EXPECT_FLOAT_EQ(value, c.valueAfter) << c.error;
        // The error is remembered even when it lies within the tolerance and the value stays put.
        EXPECT_FLOAT_EQ(previous, c.error);
    }
}

TEST(PhysicsTrainerFilesTest, HeaderAndRowsByteForByte) {
    const std::string folder = TempFolder();
    TrainerResult results[2];
    std::strcpy(results[0].name, "Coupe GT");
    results[0].carId = 101;
    results[0].cx = 0.32f;
    results[0].acc = 95;
    results[0].brk = 102;
    results[0].time0to60 = 5.5f;
    results[0].dist60to0 = 60.0f;
    results[0].trim = 2;
    // A name over the 20-character column is written in full and pushes the rest of its row to the
    // right; it is not cut.
    std::strcpy(results[1].name, "A name longer than twenty");
    results[1].carId = 7;
    results[1].cx = 1.0f;
    results[1].acc = 100;
    results[1].brk = 5;
    ASSERT_TRUE(WriteCarData((folder + "CarData.txt").c_str(), results, 2));
    EXPECT_EQ(ReadFile(folder + "CarData.txt"),
              "                 Name,   id,      cx, acc, brk\n"
              "             Coupe GT,  101, 0.3200,  95, 102\n"
              " A name longer than twenty,    7, 1.0000, 100,   5\n");
    // The count of 1 keeps the second record out. Trim 2 appears as "T2" after the name, and
    // dist60to0 lands in the last column.
    ASSERT_TRUE(WriteCarPackData((folder + "CarPackData.txt").c_str(), results, 1));
    EXPECT_EQ(ReadFile(folder + "CarPackData.txt"),
              "            Name pack,   id,   0to60,   60to0, real60to0\n"
              "             Coupe GT T2,  101, 5.5000, 100.0000, 60.0000\n");
    // Rewritten whole: fewer rows leave nothing of the longer file.
    ASSERT_TRUE(WriteCarData((folder + "CarData.txt").c_str(), results, 0));
    EXPECT_EQ(ReadFile(folder + "CarData.txt"), "                 Name,   id,      cx, acc, brk\n");
    EXPECT_FALSE(WriteCarData("/nonexistent-folder/CarData.txt", results, 1));
}

// The player's car in slot 0 as the pool gives it, with a database row of the test's own.
class TrainerPool : public PhysicsCarStatePool {
public:
    qvPhysCarRecord* PlayerCarState() override { return &record; }
    qvPhysCarRecord record;
};

// The row source is a plain function without a context argument, so the row it returns lives at
// file scope. SetUp clears it, which keeps one test's targets out of the next.
uint8_t g_row[kCarPhysicsRowSize];

const uint8_t* TestRow(int32_t) { return g_row; }

// The offset counts bytes, so the float is copied in with memcpy instead of being stored through a
// cast pointer that might be misaligned.
void SetRowFloat(size_t offset, float value) { std::memcpy(g_row + offset, &value, sizeof value); }

class PhysicsTrainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fixture.Init());
        GServicePhysics& s = *fixture.service;
        // The string is a member because the trainer is handed its c_str(); a local would leave
        // that pointer dangling once SetUp returns.
        folder = TempFolder();
        s.trainer.folder = folder.c_str();
        s.trainer.rowSource = &TestRow;
        std::memset(g_row, 0, sizeof g_row);
        SetRowFloat(kRowTarget0To60, 5.0f);
        SetRowFloat(kRowTarget60To0, 120.0f);
        car = &s.vehicles[0];
        car->slotIndex = 0;
        std::strcpy(car->vehicleName, "Coupe");
        pool.record.physVehicle = car;
        pool.record.databaseCarId = 42;
        s.carStatePool = &pool;
        qvDebug& text = qvDebugGetLibrary();
        savedText = text.textCallback;
        text.textCallback = &RecordDebugText;
        DebugTextLines().clear();
    }
    void TearDown() override {
        // Members are destroyed in reverse order, so the pool goes before the service fixture,
        // whose destructor calls Term(). Clearing the pointer here keeps the service from holding
        // a dead pool during that call.
        fixture.service->carStatePool = nullptr;
        qvDebugGetLibrary().textCallback = savedText;
        DebugTextLines().clear();
    }
    GServicePhysics& S() { return *fixture.service; }
    int32_t Frame() {
        S().TrainerFrame();
        return S().trainer.state;
    }

    ServiceFixture fixture;
    TrainerPool pool;
    qvPhysVehicle* car = nullptr;
    std::string folder;
    qvDebugTextFn savedText = nullptr;
};

// The row asks for 5.0 s, and the error is target minus measured. 4.0 s gives +1.0 and capacity
// 1.0 - 0.1 = 0.9; 5.5 s gives -0.5, the sign flips, and half a step makes 0.95; 5.01 s gives
// -0.01, inside the tolerance.
TEST_F(PhysicsTrainerTest, PlacesTheCarAndRunsTheAccelerationAndBrakingTestsToTheirTargets) {
    S().StartTrainer();
    EXPECT_EQ(S().trainer.state, kTrainerPlace);
    EXPECT_EQ(qvPhysVehicle::trainerRunning, 1);
    EXPECT_EQ(S().playerInputSource.trainerRunning, 1);
    EXPECT_EQ(Frame(), kTrainerWaitForArea);
    EXPECT_FLOAT_EQ(car->pendingMatrix.row[3].x, 9200.0f);
    EXPECT_FLOAT_EQ(car->pendingMatrix.row[2].z, -1.0f);  // turned half round
    EXPECT_EQ(Frame(), kTrainerIdle);
    EXPECT_NE(S().trainer.ground, nullptr);
    EXPECT_EQ(DebugTextLines()[0].text, " 0 - Exit Physics Trainer");

    // Command 1: the acceleration test, one state a frame, until the 0-to-60 time is within 0.025 s.
    S().trainer.command = 1;
    EXPECT_EQ(Frame(), kTrainerAccelPlace);
    EXPECT_EQ(S().trainer.command, 0);
    EXPECT_EQ(Frame(), kTrainerAccelThrottle);
    EXPECT_FLOAT_EQ(car->ControlValue(kControlThrottle), 1.0f);
    EXPECT_EQ(Frame(), kTrainerAccelRun);
    EXPECT_EQ(Frame(), kTrainerAccelRun);  // not at 60 yet
    struct Run {
        float measured;
        float capacityAfter;
        int32_t stateAfter;
    };
    const Run runs[] = {
        {4.0f, 0.9f, kTrainerAccelPlace},    // a second too fast: less capacity
        {5.5f, 0.95f, kTrainerAccelPlace},   // too slow now: the step halves
        {5.01f, 0.95f, kTrainerIdle},        // within: done
    };
    for (const Run& run : runs) {
        // 60 mph is about 26.8 m/s, so 28 ends the run and the measured time is judged in this
        // frame.
        car->speed = 28.0f;
        car->chronometer.time0To60Mph = run.measured;
        EXPECT_EQ(Frame(), run.stateAfter) << run.measured;
        EXPECT_NEAR(car->accelCapacity, run.capacityAfter, 1e-5f) << run.measured;
        if (run.stateAfter == kTrainerAccelPlace) {
            car->speed = 0.0f;
            EXPECT_EQ(Frame(), kTrainerAccelThrottle);
            EXPECT_EQ(Frame(), kTrainerAccelRun);
        }
    }
    // The result keeps capacities as whole hundredths: 0.95 becomes 95.
    EXPECT_EQ(S().trainer.Current()->acc, 95);
    EXPECT_FLOAT_EQ(S().trainer.Current()->time0to60, 5.01f);
    // Idle again: the next command starts from a fresh step.
    S().trainer.command = 2;
    EXPECT_EQ(Frame(), kTrainerBrakePlace);
    // The acceleration test left a halved step and a last error of -0.01. Without this reset the
    // braking test would start with steps too small and could see a sign change that never
    // happened.
    EXPECT_FLOAT_EQ(S().trainer.step, kTrainerFirstStep);
    EXPECT_FLOAT_EQ(S().trainer.previousError, 0.0f);
}

TEST_F(PhysicsTrainerTest, BrakingTestAndTheResultFile) {
    S().StartTrainer();
    // Two frames take the trainer from placing the car through the wait for the area to idle,
    // where commands are accepted.
    Frame();
    Frame();
    S().trainer.command = 2;
    EXPECT_EQ(Frame(), kTrainerBrakePlace);
    EXPECT_EQ(Frame(), kTrainerBrakeRun);
    EXPECT_FLOAT_EQ(car->ControlValue(kControlBrake), 1.0f);
    EXPECT_EQ(car->velocityRequested, 1);
    car->speed = 5.0f;
    EXPECT_EQ(Frame(), kTrainerBrakeRun);
    car->speed = 0.0f;
    // Target 120 minus 130 is -10, far outside the braking tolerance of 0.25, so the capacity goes
    // up one step from 1.0 to 1.1. The later 120.2 gives -0.2 and is accepted.
    car->chronometer.brake60MphTo0 = 130.0f;  // ten feet too long: more braking
    EXPECT_EQ(Frame(), kTrainerBrakePlace);
    EXPECT_NEAR(car->brakeCapacity, 1.1f, 1e-5f);
    EXPECT_EQ(Frame(), kTrainerBrakeRun);
    car->chronometer.brake60MphTo0 = 120.2f;
    EXPECT_EQ(Frame(), kTrainerIdle);
    EXPECT_EQ(S().trainer.Current()->brk, 110);
    // Command 10 adds the record and writes "CarData.txt"; 11 finds no next car and ends with 0.
    S().trainer.command = 10;
    Frame();
    EXPECT_EQ(S().trainer.resultCount, 1);
    EXPECT_EQ(ReadFile(folder + "CarData.txt"),
              "                 Name,   id,      cx, acc, brk\n"
              "                Coupe,   42, 0.0000,   0, 110\n");
    EXPECT_EQ(S().trainer.command, 11);
    Frame();
    EXPECT_EQ(S().trainer.command, 0);
    // Stopping brings the car back and ends the trainer.
    S().debugPageOn = 1;
    S().StopTrainer();
    EXPECT_EQ(Frame(), kTrainerOff);
    EXPECT_EQ(S().debugPageOn, 0);
    EXPECT_EQ(qvPhysVehicle::trainerRunning, 0);
    EXPECT_EQ(S().playerInputSource.trainerRunning, 0);
}

TEST_F(PhysicsTrainerTest, DragTestAdjustsTheCoefficientUntilTheWheelsMatchTheTopSpeed) {
    qvPhysEngine engine;
    engine.maxSpeed = 600.0f;
    // Reverse, neutral and one forward gear. The expected wheel speed is the rev limit over last
    // gear times final drive: 600 / (1.0 * 3.0) = 200.
    float ratios[3] = {-3.0f, 0.0f, 1.0f};
    qvPhysWheel wheels[4];
    for (qvPhysWheel& w : wheels) {
        w.isDriven = 1;
        w.radius = 0.3f;
        w.spinSpeed = 220.0f;  // 10 % over the 200 the rev limit gives in the last gear
    }
    qvPhysDrivetrain& d = car->drivetrain;
    d.engine = &engine;
    d.gearRatios = ratios;
    d.gearCount = 3;
    d.finalDrive = 3.0f;
    d.wheels = wheels;
    d.wheelCount = 4;
    car->dragCoefficient = 0.3f;
    S().StartTrainer();
    Frame();
    Frame();
    S().trainer.command = 3;
    EXPECT_EQ(Frame(), kTrainerDragPlace);
    EXPECT_EQ(Frame(), kTrainerDragRun);
    EXPECT_FLOAT_EQ(S().trainer.expectedOmega, 200.0f);
    for (int32_t i = 0; i < kTrainerDragWarmUpFrames; ++i) {
        ASSERT_EQ(Frame(), kTrainerDragRun);
    }
    EXPECT_EQ(Frame(), kTrainerDragAdjust);
    DebugTextLines().clear();
    EXPECT_EQ(Frame(), kTrainerDragRun);  // adjusted, and again from under the top speed
    // The wheels turn 10 % too fast and the coefficient rises by 5 %, from 0.3 to 0.315; more drag
    // lowers the top speed.
    EXPECT_NEAR(car->dragCoefficient, 0.3f * 1.05f, 1e-5f);
    EXPECT_NEAR(S().trainer.Current()->cx, 0.3f * 1.05f, 1e-5f);
    bool printed = false;
    for (const DebugTextLine& line : DebugTextLines()) {
        printed = printed || line.text == "Adjusting CX  : 0.315000";
    }
    EXPECT_TRUE(printed);
    for (qvPhysWheel& w : wheels) {
        w.spinSpeed = 200.5f;
    }
    // One pass more than the warm-up, so the loop ends in the adjust state and the next frame
    // judges 200.5 against 200.
    for (int32_t i = 0; i <= kTrainerDragWarmUpFrames; ++i) {
        Frame();
    }
    EXPECT_EQ(Frame(), kTrainerIdle);
    // The engine, ratios and wheels are locals of this test, while the car lives on until the
    // fixture's Term(). They are detached so that nothing follows pointers to them afterwards.
    d.engine = nullptr;
    d.gearRatios = nullptr;
    d.wheels = nullptr;
    d.wheelCount = 0;
    d.gearCount = 0;
}

}  // namespace
