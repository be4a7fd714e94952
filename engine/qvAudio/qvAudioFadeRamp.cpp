/*
 * Computes a straight-line gain ramp from the caller's clock alone, so reads may come at uneven
 * intervals.
 */
#include "qvAudio/qvAudioFadeRamp.h"

// A fade in runs from level to 1, a fade out from level to 0. Starting at 0.25 over 2 s, a fade in
// reads 0.25 + 0.75 * 0.5 = 0.625 after 1 s. GetLevel relies on the overshoot to notice the end.
float qvAudioFadeRamp::Value(float now) const {
    const float t = duration > 0.0f ? (now - start) / duration : 1.0f;
    return kind == kAudioFadeIn ? level + (1.0f - level) * t : level - level * t;
}

float qvAudioFadeRamp::GetLevel(float now) {
    if (kind == kAudioFadeNone) {
        return 1.0f;
    }
    const float value = Value(now);
    if (value > 1.0f) {
        kind = kAudioFadeNone;
        duration = 0.0f;
        return 1.0f;
    }
    if (value < 0.0f) {
        kind = kAudioFadeNone;
        duration = 0.0f;
        return 0.0f;
    }
    return value;
}

void qvAudioFadeRamp::Begin(int32_t newKind, float seconds, float now) {
    if (seconds == 0.0f) {
        kind = kAudioFadeNone;
        duration = 0.0f;
        return;
    }
    float current;
    if (kind == kAudioFadeNone) {
        current = newKind == kAudioFadeIn ? 0.0f : 1.0f;
    } else {
        // Starting from the present value lets a fade be reversed midway without a jump. The clamp
        // covers a ramp that ran past its end without being read.
        current = Value(now);
        current = current < 0.0f ? 0.0f : (current > 1.0f ? 1.0f : current);
    }
    level = current;
    kind = newKind;
    start = now;
    duration = seconds;
}

void qvAudioFadeRamp::FadeIn(float seconds, float now) { Begin(kAudioFadeIn, seconds, now); }

void qvAudioFadeRamp::FadeOut(float seconds, float now) { Begin(kAudioFadeOut, seconds, now); }
