// The force-feedback pass: its curves, the wheel's torque, the pad's forces, when everything is 0,
// and the published set read whole by another thread.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "PhysicsTestSupport.h"
#include "physics/ForceFeedbackPass.h"
#include "physics/ForceFeedbackTuning.h"
#include "qvDebug/CDebugGraph.h"
#include "qvPhysVehicle/qvPhysWheel.h"

using namespace physics_test;

namespace {

// The wheel set carries the wheel bit and one effect, the pad set has two effects and no wheel
// bit. The tests below expect one axis from the first and two from the second.
constexpr uint32_t kWheel = kFfbDeviceBound | kFfbDeviceWheel | kFfbDeviceFeedback | kFfbFirstEffect;
constexpr uint32_t kPad = kFfbDeviceBound | kFfbDeviceFeedback | kFfbFirstEffect | kFfbSecondEffect;

// The tuning and the channel are process-wide, so each test saves, replaces and restores them
// around a service of its own.
class ForceFeedbackPassTest : public testing::Test {
protected:
    void SetUp() override {
        GetForceFeedbackChannel().Reset();  // other tests' steps publish into it too
        saved = GetForceFeedbackTuning();
        ForceFeedbackTuning flat;
        const float speeds[3] = {0.0f, 10.0f, 20.0f};
        // With the speed and load factors all 1, both curves give 1 at any input, so the expected
        // torques need no speed or load term. The load points come out as -1, 0 and 1, ascending
        // like the speeds.
        for (int i = 0; i < 3; ++i) {
            flat.speed[i] = speeds[i];
            flat.speedFactor[i] = 1.0f;
            flat.loadFromAccel[i] = static_cast<float>(i - 1);
            flat.loadFactor[i] = 1.0f;
        }
        GetForceFeedbackTuning() = flat;
        ASSERT_TRUE(f.Init());
        s().paused = 0;
        s().forceFeedbackEnabled = 1;
        qvPhysVehicle& v = f.LiveVehicle();
        v.primaryController = nullptr;
        v.drivetrain.wheels = wheels;
        v.drivetrain.wheelCount = 4;
        v.drivetrain.mass = 1000.0f;
        // Both front wheels carry -500 N and the expected torque is built from 500 N, not from
        // their sum of 1000. The sign turns over: a negative lateral force gives a positive torque
        // unless the invert bit is set.
        wheels[0].lateralForce = -500.0f;
        wheels[1].lateralForce = -500.0f;
        s().playerVehicle = &v;
    }
    // This runs even when an assertion in SetUp fails. The tuning is saved before the first
    // assertion there, so what is put back is valid in that case too.
    void TearDown() override {
        GetForceFeedbackTuning() = saved;
        GetForceFeedbackChannel().Reset();
    }
    GServicePhysics& s() { return *f.service; }
    qvPhysVehicle& car() { return *s().playerVehicle; }
    ForceFeedbackOutputs Compute(uint32_t bits, int32_t previousAxes = 0) {
        return ComputeForceFeedback(s(), bits, previousAxes);
    }

    ForceFeedbackTuning saved;
    // Declared before the fixture, so destroyed after it: the vehicle's drivetrain points into
    // this array for as long as the service lives.
    qvPhysWheel wheels[4];
    ServiceFixture f;
};

TEST(ForceFeedbackCurve, TheMiddlePointTakesTheSecondSegment) {
    const float x[3] = {10.0f, 10.0f, 20.0f};  // the first segment has no width
    const float y[3] = {0.2f, 1.0f, 0.5f};
    // At x = 10 the first segment would divide 0 by 0. The second one starts there and gives its
    // own first value, 1.0.
    EXPECT_FLOAT_EQ(ForceFeedbackCurve(x, y, 10.0f), 1.0f);
    // Halfway from 10 to 20: 1.0 + 0.5 x (0.5 - 1.0) = 0.75.
    EXPECT_FLOAT_EQ(ForceFeedbackCurve(x, y, 15.0f), 0.75f);
    EXPECT_FLOAT_EQ(ForceFeedbackCurve(x, y, 9.0f), 0.2f);  // x1 = x0: the first value, no division
    EXPECT_FLOAT_EQ(ForceFeedbackCurve(x, y, 40.0f), 0.5f);
    const float x2[3] = {0.0f, 10.0f, 20.0f};
    EXPECT_FLOAT_EQ(ForceFeedbackCurve(x2, y, -5.0f), 0.2f);
    // Halfway along the first segment: 0.2 + 0.5 x (1.0 - 0.2) = 0.6. Inputs beyond either end
    // hold the end value.
    EXPECT_FLOAT_EQ(ForceFeedbackCurve(x2, y, 5.0f), 0.6f);
    EXPECT_FLOAT_EQ(ForceFeedbackLerp(1.0f, 1.0f, 14.0f, 0.5f, 0.0f), 0.5f);
    EXPECT_FLOAT_EQ(ForceFeedbackLerp(14.0f, 1.0f, 14.0f, 0.5f, 0.0f), 0.0f);
}

// A higher gain means a smaller range and so a stronger torque: 500 / 2400 = 0.208 at gain 1, 500
// / 5200 = 0.096 at 0.5. Switching the aids off cuts the range to three quarters, giving 500 /
// 1800 = 0.278. Gain 0 must give exactly no torque.
TEST_F(ForceFeedbackPassTest, TheWheelTorqueFollowsTheFrontTyresLateralForce) {
    struct Case {
        const char* name;
        float gain;
        uint8_t noAids;
        uint32_t extraBits;
        float torque;
    };
    // 500 N of lateral force over range x scale x 1000 kg x 0.0008.
    const Case cases[] = {
        {"full gain", 1.0f, 0, 0, 500.0f / (3000.0f * 0.8f)},
        {"half gain", 0.5f, 0, 0, 500.0f / (6500.0f * 0.8f)},
        {"without aids", 1.0f, 1, 0, 500.0f / (3000.0f * 0.75f * 0.8f)},
        {"inverted", 1.0f, 0, kFfbInvertForce, -500.0f / (3000.0f * 0.8f)},
        {"no gain", 0.0f, 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        // The same car serves each case, so both fields are written every time and nothing carries
        // over from the case before.
        car().forceFeedbackGain = c.gain;
        car().noDrivingAids = c.noAids;
        const ForceFeedbackOutputs out = Compute(kWheel | c.extraBits);
        EXPECT_EQ(out.axisCount, 1) << c.name;
        EXPECT_NEAR(out.steerForce, c.torque, 1e-6f) << c.name;
        EXPECT_FLOAT_EQ(out.vibration, 0.5f * c.gain) << c.name;  // standing: the low-speed vibration
        EXPECT_EQ(out.secondAxisForce, 0.0f) << c.name;
    }
}

TEST_F(ForceFeedbackPassTest, EveryForceIsZeroOutsideDrivingAndDuringPlayback) {
    struct Case {
        const char* name;
        void (*set)(GServicePhysics&);
    };
    const Case cases[] = {
        {"not a driving mode", [](GServicePhysics& p) { p.forceFeedbackEnabled = 0; }},
        {"paused", [](GServicePhysics& p) { p.paused = 1; }},
        {"frozen", [](GServicePhysics& p) { p.frozen = 1; }},
        {"playing back", [](GServicePhysics& p) { p.replay.state = kReplayStatePlayingBack; }},
        {"car paused", [](GServicePhysics& p) { p.playerVehicle->isPaused = 1; }},
        {"no car", [](GServicePhysics& p) { p.playerVehicle = nullptr; }},
    };
    for (const Case& c : cases) {
        // Kept here because the last case clears the service's pointer, after which car() would
        // dereference null.
        qvPhysVehicle* player = s().playerVehicle;
        c.set(s());
        for (uint32_t bits : {kWheel, kPad}) {
            const ForceFeedbackOutputs out = Compute(bits, 7);
            EXPECT_EQ(out.steerForce, 0.0f) << c.name;
            EXPECT_EQ(out.secondAxisForce, 0.0f) << c.name;
            EXPECT_EQ(out.vibration, 0.0f) << c.name;
        }
        // Undoes whichever change the case made, so each case tests a single cause.
        s().forceFeedbackEnabled = 1;
        s().paused = 0;
        s().frozen = 0;
        s().replay.state = kReplayStateOff;
        s().playerVehicle = player;
        player->isPaused = 0;
    }
}

TEST_F(ForceFeedbackPassTest, APadFeelsImpactsOnTheFirstAxisOnly) {
    ForceFeedbackOutputs out = Compute(kPad);
    EXPECT_EQ(out.axisCount, 2);
    EXPECT_EQ(out.steerForce, 0.0f);  // no impacts, no rumble
    qvPhysVehicle::Impact hit;
    hit.impactEnergy = 75000.0f;
    car().AddImpact(hit);
    out = Compute(kPad);
    EXPECT_FLOAT_EQ(out.steerForce, 0.5f);
    car().rumbleLevel = 0.8f;
    // The larger of the two wins: impact 0.5 and rumble 0.8 give 0.8, not 1.3.
    EXPECT_FLOAT_EQ(Compute(kPad).steerForce, 0.8f);  // raised to the rumble
    // The impact and the rumble are still set, yet without the first effect there is nothing to
    // play them on.
    EXPECT_EQ(Compute(kPad & ~kFfbFirstEffect).steerForce, 0.0f);
    EXPECT_EQ(Compute(kPad, 0).vibration, 0.0f);
}

TEST_F(ForceFeedbackPassTest, WithoutABoundDeviceTheAxisCountStays) {
    EXPECT_EQ(Compute(0, 2).axisCount, 2);
    EXPECT_EQ(Compute(0, 1).axisCount, 1);
    EXPECT_EQ(Compute(kFfbDeviceBound, 1).axisCount, 1);  // a device without force feedback
}

TEST_F(ForceFeedbackPassTest, ThePassPublishesAfterTheStep) {
    // Step takes no device bits, so the pass reads them from the channel and they must be set
    // before the step.
    GetForceFeedbackChannel().deviceBits = kWheel;
    s().Step(0.01f, 0.0f);
    const ForceFeedbackOutputs out = GetForceFeedbackChannel().Read();
    EXPECT_EQ(out.axisCount, 1);
    EXPECT_NEAR(out.steerForce, 500.0f / 2400.0f, 1e-6f);
    EXPECT_FLOAT_EQ(GetForceFeedbackChannel().clock, 0.01f);
}

TEST(ForceFeedbackChannelTest, AReaderNeverSeesAMixOfTwoSets) {
    ForceFeedbackChannel channel;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // The counter runs from 1 to 100000 and wraps to 1. A float holds every integer in that
        // range exactly, so the equality checks below need no tolerance.
        for (int32_t i = 1; !stop.load(); i = i % 100000 + 1) {
            const float v = static_cast<float>(i);
            channel.Publish(ForceFeedbackOutputs{v, v, v, i});
        }
    });
    // Each published set holds one number in all four members, so any disagreement means parts of
    // two sets. A read may come before the first publish, so the initial set has to agree with
    // itself as well.
    for (int n = 0; n < 200000; ++n) {
        const ForceFeedbackOutputs out = channel.Read();
        const float v = static_cast<float>(out.axisCount);
        ASSERT_EQ(out.steerForce, v);
        ASSERT_EQ(out.secondAxisForce, v);
        ASSERT_EQ(out.vibration, v);
    }
    // The writer loops until it sees this, so it must be set before the join. The join in turn
    // must come before the channel and the flag, captured by reference, go out of scope.
    stop = true;
    writer.join();
}

}  // namespace

namespace {

TEST_F(ForceFeedbackPassTest, TheGraphBitFeedsSlipShapeAndTorqueTimesTen) {
    CDebugGraph& graph = s().debugGraph;
    ASSERT_TRUE(graph.Create(4, nullptr, -10.0f, 10.0f, 16, 2.0f));
    GetForceFeedbackTuning().slip[0][1] = 0.2f;  // the slip limit
    wheels[0].slipAngleNorm = 0.5f;
    wheels[1].slipAngleNorm = 0.5f;
    car().forceFeedbackGain = 1.0f;
    GetForceFeedbackChannel().clock = 1.5f;
    s().featureFlags = 0x200;  // the bit off: nothing
    // Computed with the graph bit off, then compared with the third curve once the bit is on.
    const float torque = Compute(kWheel).steerForce;
    EXPECT_EQ(graph.curves[0].count, 0);
    s().featureFlags = 0x200 | kPhysicsFlagForceFeedbackGraph;
    Compute(kWheel);
    // A fatal check, because the lines below index the first sample.
    ASSERT_EQ(graph.curves[0].count, 1);
    EXPECT_FLOAT_EQ(graph.curves[0].At(0).x, 1.5f);
    // The limited slip is plotted times ten: 0.2 x 10 = 2.
    EXPECT_FLOAT_EQ(graph.curves[0].At(0).y, 2.0f);          // 0.5 held at 0.2
    EXPECT_FLOAT_EQ(graph.curves[1].At(0).y, 10.0f);          // the shape: 1 within the normalised slip
    EXPECT_NEAR(graph.curves[2].At(0).y, torque * 10.0f, 1e-5f);
    EXPECT_EQ(graph.curves[3].count, 0);
    // Frozen: kept as it is.
    graph.frozen = true;
    // The clock moves on so that a missing second sample is due to the freeze and not to an
    // unchanged time.
    GetForceFeedbackChannel().clock = 1.6f;
    Compute(kWheel);
    EXPECT_EQ(graph.curves[0].count, 1);
    graph.Release();
    s().featureFlags = 0x200;
}

}  // namespace
