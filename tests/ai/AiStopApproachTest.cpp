// The stop limiter: the target speed of a car approaching a stop line, by phase and distances.

#include <gtest/gtest.h>

#include <cmath>

#include "ai/CAiStopApproach.h"

namespace {

TEST(AiStopApproachTest, TheSpeedFallsToRestAtTheLine) {
    // The flag starts at 7, so a 7 afterwards means it was not written, as when no stop is under
    // way. The margin is 2 m: with 4 m of braking, a car 6 m away drops to 1 m/s and turns near,
    // and then keeps that speed even at 50 m. In the smooth case 4 m is midway between 2 m and 6
    // m, so the speed is midway between 1 and 10 m/s, which is 5.5.
    struct Case {
        const char* what;
        int32_t phase;
        float remaining, braking;
        bool smooth;
        float speed;         // after, from 10 m/s
        int32_t phaseAfter;
        uint8_t stopped;
    } cases[] = {
        {"no stop under way", kAiStopNone, 0.0f, 0.0f, false, 10.0f, kAiStopNone, 7},
        {"far from the line", kAiStopFar, 100.0f, 4.0f, false, 10.0f, kAiStopFar, 0},
        {"within braking distance and margin", kAiStopFar, 6.0f, 4.0f, false, 1.0f, kAiStopNear, 0},
        {"near already, further than the braking", kAiStopNear, 50.0f, 4.0f, false, 1.0f, kAiStopNear, 0},
        {"smoothly halfway", kAiStopFar, 4.0f, 4.0f, true, 5.5f, kAiStopFar, 0},
        {"smoothly at the margin", kAiStopFar, 2.0f, 4.0f, true, 1.0f, kAiStopFar, 0},
        {"just before the line", kAiStopNear, 0.09f, 4.0f, false, 0.0f, kAiStopStopped, 1},
        {"at the line already", kAiStopFar, 0.0f, 0.0f, true, 0.0f, kAiStopStopped, 1},
        {"stopped stays stopped", kAiStopStopped, 30.0f, 4.0f, false, 0.0f, kAiStopStopped, 1},
        // A car that needs no braking distance crawls the last metres: no division by it.
        {"no braking distance, at the margin", kAiStopFar, 2.0f, 0.0f, true, 1.0f, kAiStopFar, 0},
        {"no braking distance, inside the margin", kAiStopFar, 1.0f, 0.0f, true, 1.0f, kAiStopFar, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAiStopApproach record;
        record.phase = c.phase;
        record.remainingDistance = c.remaining;
        record.brakingDistance = c.braking;
        float speed = 10.0f;
        uint8_t stopped = 7;
        CAiStopApproach::Limit(record, &speed, &stopped, c.smooth);
        // Dividing by a braking distance of zero could give an infinity or a NaN, which is why
        // finiteness is checked apart from the value.
        EXPECT_TRUE(std::isfinite(speed));
        EXPECT_FLOAT_EQ(speed, c.speed);
        EXPECT_EQ(record.phase, c.phaseAfter);
        EXPECT_EQ(stopped, c.stopped);
    }
    // A slower target is never raised.
    CAiStopApproach near;
    // A near car at 10 m/s would be brought down to 1 m/s. This one asks for 0.5 m/s and must keep
    // it, so the crawl speed is only an upper limit.
    near.phase = kAiStopNear;
    near.remainingDistance = 3.0f;
    float speed = 0.5f;
    uint8_t stopped = 0;
    CAiStopApproach::Limit(near, &speed, &stopped, false);
    EXPECT_EQ(speed, 0.5f);
}

}  // namespace
