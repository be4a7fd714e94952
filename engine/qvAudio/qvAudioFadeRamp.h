#pragma once
// qvAudioFadeRamp: a source's fade in or out over a duration, read each pass against the engine clock.

#include <cstdint>

enum qvAudioFadeKind : int32_t { kAudioFadeNone = 0, kAudioFadeIn = 1, kAudioFadeOut = 2 };

class qvAudioFadeRamp {
public:
    // The level now; a ramp that has run past its end is cleared (the level then reads 1 or 0).
    float GetLevel(float now);
    void FadeIn(float seconds, float now);
    void FadeOut(float seconds, float now);

    int32_t kind = kAudioFadeNone;
    float duration = 0.0f;
    float start = 0.0f;
    float level = 1.0f;

private:
    void Begin(int32_t newKind, float seconds, float now);
    float Value(float now) const;  // the current value, unclamped
};
