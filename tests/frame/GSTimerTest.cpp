#include "frame/GSTimer.h"

#include <gtest/gtest.h>

#include "qvSys/qvSysTime.h"

namespace {

int64_t g_fakeNanoseconds = 0;
int64_t FakeCounter() { return qvSysClockStart() + g_fakeNanoseconds; }

constexpr int64_t kMs = 1000000;  // nanoseconds

class GSTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_fakeNanoseconds = 10000 * kMs;
        timer.SetCounterReader(&FakeCounter);
        timer.Init(nullptr);
        timer.Update(0.0f, 0.0f);  // the first frame measures from the clock start
        totalAfterFirst = timer.totalTime;
    }
    void Advance(int64_t nanoseconds) {
        g_fakeNanoseconds += nanoseconds;
        timer.Update(0.0f, 0.0f);
    }

    GSTimer timer;
    float totalAfterFirst = 0.0f;
};

TEST_F(GSTimerTest, StartsAtScaleOneAndClampsTheFirstLongFrame) {
    EXPECT_STREQ(timer.GetName(), "Service : Timer");
    EXPECT_EQ(timer.currentScale, 1.0f);
    EXPECT_EQ(timer.normalScale, 1.0f);
    EXPECT_EQ(timer.frameTime, 1.0f);
    EXPECT_EQ(g_timerClock, 10000u);
}

TEST_F(GSTimerTest, FrameTimes) {
    struct Case {
        int64_t advance;
        float scale;
        float wantFrame;
        float wantScaled;
    };
    const Case cases[] = {
        {2500 * kMs, 1.0f, 1.0f, 1.0f},   // a stall counts as one second
        {20 * kMs, 1.0f, 0.02f, 0.02f},
        {20 * kMs, 0.5f, 0.02f, 0.01f},
        {100 * kMs, 0.0f, 0.1f, 0.0f},    // paused
        {999 * kMs, 1.0f, 0.999f, 0.999f},
        {1000 * kMs, 1.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        timer.currentScale = c.scale;
        const float total = timer.totalTime;
        const float scaledTotal = timer.scaledTotalTime;
        Advance(c.advance);
        EXPECT_FLOAT_EQ(timer.frameTime, c.wantFrame) << c.advance;
        EXPECT_FLOAT_EQ(timer.scaledFrameTime, c.wantScaled) << c.advance;
        EXPECT_FLOAT_EQ(timer.totalTime, total + c.wantFrame) << c.advance;
        EXPECT_FLOAT_EQ(timer.scaledTotalTime, scaledTotal + c.wantScaled) << c.advance;
    }
}

TEST_F(GSTimerTest, TwoUpdatesWithinOneMillisecondGiveZero) {
    Advance(kMs / 10);
    Advance(kMs / 10);
    EXPECT_EQ(timer.frameTime, 0.0f);
    EXPECT_EQ(timer.scaledFrameTime, 0.0f);
    EXPECT_EQ(timer.totalTime, totalAfterFirst);
}

TEST_F(GSTimerTest, FixedTimeIgnoresTheRealClock) {
    bool fixedTime = true;
    int32_t vblCount = 2;
    float framePeriod = 1.0f / 60.0f;
    timer.SetSettings({&fixedTime, &vblCount, &framePeriod});
    const uint32_t clock = g_timerClock;
    Advance(5000 * kMs);
    EXPECT_FLOAT_EQ(timer.frameTime, 1.0f / 30.0f);
    EXPECT_EQ(g_timerClock, clock + 33);
    Advance(0);
    EXPECT_FLOAT_EQ(timer.frameTime, 1.0f / 30.0f);
    EXPECT_EQ(g_timerClock, clock + 66);
    fixedTime = false;  // the configuration changes its mind: real time again, from the real clock
    Advance(20 * kMs);
    EXPECT_FLOAT_EQ(timer.frameTime, 1.0f);
    Advance(20 * kMs);
    EXPECT_FLOAT_EQ(timer.frameTime, 0.02f);
}

TEST_F(GSTimerTest, ResetKeepsTheRealTimeGoing) {
    Advance(20 * kMs);
    timer.currentScale = 0.0f;
    timer.normalScale = 0.5f;
    const float total = timer.totalTime;
    timer.Reset();
    EXPECT_EQ(timer.currentScale, 1.0f);
    EXPECT_EQ(timer.normalScale, 1.0f);
    EXPECT_EQ(timer.scaledTotalTime, 0.0f);
    EXPECT_EQ(timer.scaledFrameTime, 0.0f);
    EXPECT_EQ(timer.totalTime, total);
    Advance(40 * kMs);
    EXPECT_FLOAT_EQ(timer.scaledTotalTime, 0.04f);
}

// Without the vertical-blank wait the frame loop sleeps what is left of each period, on a grid of periods
// from the first paced frame; a frame that overran by more than a period starts the grid again.
TEST_F(GSTimerTest, FramesArePacedToTheFramePeriodWithoutTheVerticalBlankWait) {
    bool fixedTime = false;
    int32_t vblCount = 1;
    float framePeriod = 0.02f;
    bool vblWait = false;
    timer.SetSettings({&fixedTime, &vblCount, &framePeriod, &vblWait});
    struct Step {
        int64_t frameMs;  // time the frame took before it asks
        uint32_t sleepMs;
    };
    const Step steps[] = {
        {3, 0},    // the first paced frame starts the grid
        {5, 15},   // 5 ms of work: the rest of the 20 ms period
        {25, 0},   // 5 ms late: no sleep, the grid stays
        {1, 14},   // and the next frame ends on the grid again
        {400, 0},  // a stall: the grid starts again from here
        {2, 18},
    };
    for (const Step& step : steps) {
        g_fakeNanoseconds += step.frameMs * kMs;
        const uint32_t sleep = timer.NextPaceWait();
        EXPECT_EQ(sleep, step.sleepMs) << step.frameMs;
        g_fakeNanoseconds += sleep * kMs;
    }
    vblCount = 2;
    g_fakeNanoseconds += 10 * kMs;
    EXPECT_EQ(timer.NextPaceWait(), 30u) << "two vertical blanks a frame";
    vblWait = true;
    EXPECT_EQ(timer.NextPaceWait(), 0u) << "the present waits for the vertical blank";
    timer.SetSettings({});
    EXPECT_EQ(timer.NextPaceWait(), 0u) << "no frame period: real time, unpaced";
}

}  // namespace
