/*
 * Computes the pause glow's values from a single countdown that both fade directions share.
 * EnterPause and LeavePause pick the direction and set the countdown, and Step then moves the
 * caller's values along. The object keeps no values itself, so the caller has to hand the same
 * ones back on the next frame.
 */
#include "effects/GlowPauseFade.h"

#include <algorithm>

namespace {

// k weighs the start, not the end: 1 gives from, 0 gives to, and 0.25 between 0 and 1 gives 0.75.
float Blend(float from, float to, float k) { return from * k + to * (1.0f - k); }

}  // namespace

void CGlowPauseFade::EnterPause(const PauseFxSettings& settings) {
    paused = true;
    // With both times at 2 s, a pause left after 0.5 s has 1.5 s remaining, so the fade-out gets 2
    // - 1.5 = 0.5 s.
    remaining = std::max(settings.fadeInDelay - remaining, 0.0f);
    running = true;
}

void CGlowPauseFade::LeavePause(const PauseFxSettings& settings) {
    paused = false;
    remaining = std::max(settings.fadeOutDelay - remaining, 0.0f);
    running = true;
}

bool CGlowPauseFade::Step(float dt, const PauseFxSettings& settings, GlowPauseValues& values) {
    if (!running) {
        if (paused) {
            return false;
        }
        finished = false;
        return true;
    }
    remaining = std::max(remaining - dt, 0.0f);
    // k is the share of the fade still to run; a fade time of 0 ends the fade at once.
    const float fadeTime = paused ? settings.fadeInDelay : settings.fadeOutDelay;
    const float k = fadeTime > 0.0f ? std::min(remaining / fadeTime, 1.0f) : 0.0f;
    // A fade-out starts from the values passed in; a fade-in replaces them below with the fixed
    // no-glow start.
    GlowPauseValues from = values;
    GlowPauseValues to;
    to.kernelSize = settings.blurSize;
    if (paused) {
        from = GlowPauseValues{};
        from.kernelSize = settings.blurSize;
        to.threshold = settings.lumThreshold;
        to.coeff0 = settings.modCoeff0;
        to.coeff1 = settings.modCoeff1;
        // The pass count is a whole number and is not blended: it jumps to full on the first
        // fade-in frame and stays there during the fade-out.
        values.nbPass = kGlowPauseFullPasses;
    }
    values.threshold = std::clamp(Blend(from.threshold, to.threshold, k), 0.0f, 1.0f);
    values.nbPass = std::max(values.nbPass, 1);
    const float kernel = Blend(from.kernelSize, to.kernelSize, k);
    if (kernel > 0.0f) {
        values.kernelSize = kernel;
    }
    values.coeff0 = Blend(from.coeff0, to.coeff0, k);
    values.coeff1 = Blend(from.coeff1, to.coeff1, k);
    if (remaining <= 0.0f) {
        running = false;
        finished = !paused;
    }
    return false;
}
