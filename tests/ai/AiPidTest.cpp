// The AI's PID controller: the response curves, the three modes, the windowed integral's ring and the
// steps that keep the output (a step too short, a disabled controller).

#include <gtest/gtest.h>

#include <cmath>

#include "ai/CAiPid.h"

namespace {

struct CurveCase {
    int32_t type;
    float x;
    float expected;  // with scale 2, offset 0.5
};

TEST(AiPidCurve, EachTypeScalesItsFunctionAndAddsTheOffset) {
    const CurveCase cases[] = {
        {0, 3.0f, 6.5f},
        {1, -3.0f, 18.5f},
        {2, 3.0f, 18.5f},
        {2, -3.0f, -17.5f},  // the offset is still added below 0
        {3, -2.0f, -15.5f},
        {4, 0.0f, 2.5f},
        {5, 0.0f, 2.5f},
        {5, -1.0f, -(2.0f * std::cos(-1.0f) + 0.5f)},
        {6, 1.0f, 2.0f * std::sin(1.0f) + 0.5f},
        {9, 7.0f, 7.0f},  // an unknown type passes x through
    };
    for (const CurveCase& c : cases) {
        const AiPidCurve curve{c.type, 2.0f, 0.5f};
        EXPECT_NEAR(curve.Evaluate(c.x), c.expected, 1e-5f) << "type " << c.type << " x " << c.x;
    }
}

void Prepare(CAiPid& pid, int32_t mode) {
    ASSERT_TRUE(pid.AllocateRing(100));
    pid.mode = mode;
    pid.minimum = -1000.0f;
    pid.maximum = 1000.0f;
    pid.enabled = 1;
}

struct ModeCase {
    int32_t mode;
    float kp, ki, kd;
    float x1, y1, x2, y2;
    float expected;  // the output after the second step of 0.1 s
};

TEST(AiPid, TheThreeModesCombineTheirTermsWithTheGains) {
    const ModeCase cases[] = {
        // Mode 0: error x - y; derivative of the error against the newest sample.
        {0, 2.0f, 0.0f, 0.0f, 1.0f, 0.0f, 3.0f, 1.0f, 4.0f},
        {0, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 3.0f, 1.0f, 10.0f},  // (2 - 1) / 0.1
        {0, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 3.0f, 1.0f, 1.5f},   // window 1 s / 0.2 s x (1 x 0.1 + 2 x 0.1)
        // Mode 1: derivative of the measured value; integral the mean error over the window.
        {1, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 3.0f, 1.0f, 2.0f},
        {1, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 3.0f, 1.0f, 20.0f},  // (3 - 1) / 0.1
        {1, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 3.0f, 1.0f, 1.5f},   // 1 / 0.2 x 0.3 / 1
        // Mode 2: the proportional input is x itself.
        {2, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 3.0f, 1.0f, 3.0f},
        {2, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 3.0f, 1.0f, 20.0f},
    };
    for (const ModeCase& c : cases) {
        CAiPid pid;
        Prepare(pid, c.mode);
        pid.SetGains(c.kp, c.ki, c.kd);
        pid.Update(c.x1, c.y1, 0.1f);
        pid.Update(c.x2, c.y2, 0.1f);
        EXPECT_NEAR(pid.GetOutput(), c.expected, 1e-3f) << "mode " << c.mode << " gains " << c.kp << c.ki << c.kd;
    }
}

TEST(AiPid, TheOutputIsClampedToItsLimits) {
    CAiPid pid;
    Prepare(pid, 0);
    pid.minimum = -1.0f;
    pid.maximum = 1.0f;
    pid.SetGains(-4.0f, 0.0f, 0.0f);
    pid.Update(0.0f, 1.0f, 0.01f);
    EXPECT_FLOAT_EQ(pid.GetOutput(), 1.0f);
    pid.Update(1.0f, 0.0f, 0.01f);
    EXPECT_FLOAT_EQ(pid.GetOutput(), -1.0f);
}

TEST(AiPid, TheWindowHoldsOneSecondOfSamples) {
    struct Case {
        float dt;
        int32_t held;
    } cases[] = {{0.01f, 100}, {0.02f, 50}};
    for (const Case& c : cases) {
        CAiPid pid;
        Prepare(pid, 1);
        for (int32_t i = 0; i < 300; ++i) {
            pid.Update(1.0f, 0.0f, c.dt);
        }
        EXPECT_EQ(pid.GetCount(), c.held) << "dt " << c.dt;
        EXPECT_LE(pid.windowTime, 1.0f + 1e-4f);
        EXPECT_NEAR(pid.integral, c.dt * c.held, 1e-3f) << "the dropped samples leave the integral";
    }
}

TEST(AiPid, AStepTooShortOrADisabledControllerKeepsTheOutput) {
    CAiPid pid;
    Prepare(pid, 0);
    pid.SetGains(1.0f, 0.0f, 0.0f);
    pid.Update(0.5f, 0.0f, 0.1f);
    ASSERT_FLOAT_EQ(pid.GetOutput(), 0.5f);
    pid.Update(0.9f, 0.0f, 0.5e-5f);
    EXPECT_FLOAT_EQ(pid.GetOutput(), 0.5f);
    EXPECT_EQ(pid.GetCount(), 1);
    pid.enabled = 0;
    pid.Update(0.9f, 0.0f, 0.1f);
    EXPECT_FLOAT_EQ(pid.GetOutput(), 0.5f);
    EXPECT_EQ(pid.GetCount(), 1);
}

TEST(AiPid, ClearEmptiesTheHistorySoTheFirstDerivativeIsZero) {
    CAiPid pid;
    Prepare(pid, 0);
    pid.SetGains(0.0f, 0.0f, 1.0f);
    pid.Update(1.0f, 0.0f, 0.1f);
    pid.Update(2.0f, 0.0f, 0.1f);
    ASSERT_NE(pid.GetOutput(), 0.0f);
    pid.Clear();
    pid.Update(5.0f, 0.0f, 0.1f);
    EXPECT_FLOAT_EQ(pid.derivativeTerm, 0.0f);
    EXPECT_EQ(pid.GetCount(), 1);
}

}  // namespace
