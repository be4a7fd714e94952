#pragma once
// The approach of a car to a stop line: while a stop is under way it caps the car's target speed so
// that the car comes to rest at the line.

#include <cstdint>

constexpr int32_t kAiStopNone = 0;
constexpr int32_t kAiStopFar = 1;
constexpr int32_t kAiStopNear = 2;
constexpr int32_t kAiStopStopped = 3;
constexpr float kAiStopRestDistance = 0.1f;  // metres: nearer the line the car is at it
constexpr float kAiStopMargin = 2.0f;        // metres kept before the line by the braking distance
constexpr float kAiStopCrawlSpeed = 1.0f;    // m/s for the last metres

struct CAiStopApproach {
    int32_t phase = kAiStopNone;  // 0 none, 1 far, 2 near, 3 stopped
    float initialDistance = 0.0f;
    float remainingDistance = 0.0f;  // metres to the line
    float brakingDistance = 0.0f;    // metres the car needs to stop

    // Phase 0 leaves everything alone. Otherwise *stopped is cleared, then: at the line (or stopped
    // already) the speed is capped at 0 and *stopped set; within the braking distance and the margin the
    // speed falls to a crawl (smoothly with `smooth`); further away it is left unchanged. A braking
    // distance of 0 gives the crawl at once rather than a division by it.
    static void Limit(CAiStopApproach& record, float* speed, uint8_t* stopped, bool smooth);
};
