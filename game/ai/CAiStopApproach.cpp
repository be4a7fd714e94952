/*
 * Caps the target speed of a car nearing its stop line. The phase latches: once stopped, the car
 * is held at 0 until a caller changes the phase, even if the remaining distance grows again.
 */
#include "ai/CAiStopApproach.h"

#include <algorithm>

void CAiStopApproach::Limit(CAiStopApproach& record, float* speed, uint8_t* stopped, bool smooth) {
    if (record.phase == kAiStopNone) {
        return;
    }
    *stopped = 0;
    if (record.phase == kAiStopStopped || record.remainingDistance < kAiStopRestDistance) {
        record.phase = kAiStopStopped;
        *speed = std::min(*speed, 0.0f);
        *stopped = 1;
        return;
    }
    if (record.phase == kAiStopNear || record.remainingDistance <= record.brakingDistance + kAiStopMargin) {
        if (smooth) {
            // With a braking distance of 20 and 12 m left, t is (12 - 2) / 20 = 0.5, so 15 m/s
            // becomes 0.5 * 1 + 0.5 * 15 = 8.
            const float t = record.brakingDistance > 0.0f
                                ? std::clamp((record.remainingDistance - kAiStopMargin) / record.brakingDistance, 0.0f,
                                             1.0f)
                                : 0.0f;
            *speed = std::min(*speed, (1.0f - t) * kAiStopCrawlSpeed + t * *speed);
        } else {
            record.phase = kAiStopNear;
            *speed = std::min(*speed, kAiStopCrawlSpeed);
        }
    }
}
