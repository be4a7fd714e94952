// The pause glow's fade with the FXP_* values: the default full glow and the way back, a pause ended
// half-way, a fade time of 0, and the bounds of the values written.

#include <gtest/gtest.h>

#include <cmath>

#include "effects/GlowPauseFade.h"

namespace {

// At this step a fade of 0.5 s takes about ten frames, well below RunOut's default limit.
constexpr float kFrame = 0.05f;

// Frames until the fade has no time left (at most `limit`).
int32_t RunOut(CGlowPauseFade& fade, const PauseFxSettings& settings, GlowPauseValues& values, int32_t limit = 100) {
    int32_t frames = 0;
    // The frame limit ends the loop even if the fade never stops, so a broken fade fails the
    // checks that follow instead of hanging the run.
    while (fade.running && frames < limit) {
        fade.Step(kFrame, settings, values);
        ++frames;
    }
    return frames;
}

TEST(GlowPauseFade, TheDefaultFullGlowAndTheWayBack) {
    const PauseFxSettings settings;
    CGlowPauseFade fade;
    GlowPauseValues values;
    fade.EnterPause(settings);
    EXPECT_FLOAT_EQ(fade.remaining, 0.5f);
    fade.Step(kFrame, settings, values);
    const float early = values.threshold;
    // Only the bounds are checked after one frame of 0.05 s out of 0.5 s, so the shape of the
    // curve is left open.
    EXPECT_GT(early, 0.0f);
    EXPECT_LT(early, 0.99f) << "one frame in, the glow is not full";
    RunOut(fade, settings, values);
    EXPECT_FLOAT_EQ(values.threshold, 0.99f);
    EXPECT_FLOAT_EQ(values.coeff0, 1.0f);
    EXPECT_FLOAT_EQ(values.coeff1, 0.125f);
    EXPECT_EQ(values.nbPass, 3);
    EXPECT_FLOAT_EQ(values.kernelSize, 1.0f);
    // Step returns true to ask for the glow to be switched off, so it has to stay false for as
    // long as the pause lasts.
    EXPECT_FALSE(fade.Step(kFrame, settings, values)) << "paused with no fade left, the glow stays";
    EXPECT_FLOAT_EQ(values.threshold, 0.99f);

    fade.LeavePause(settings);
    EXPECT_FLOAT_EQ(fade.remaining, 0.5f);
    int32_t frames = 0;
    while (fade.running && frames < 100) {
        // Checked before each step: finished may be set only by the step that also clears running,
        // as the caller would otherwise cut the fade short.
        EXPECT_FALSE(fade.finished) << "the fade-out still runs at frame " << frames;
        EXPECT_FALSE(fade.Step(kFrame, settings, values));
        ++frames;
    }
    EXPECT_TRUE(fade.finished) << "the fade-out ran out";
    EXPECT_FLOAT_EQ(values.coeff0, 1.0f);
    EXPECT_FLOAT_EQ(values.coeff1, 0.0f);
    EXPECT_FLOAT_EQ(values.threshold, 0.0f);
    EXPECT_EQ(values.nbPass, 3) << "the way back keeps the passes";
    // The end takes two calls. The last fading step sets finished but returns false, so its values
    // still get a frame; the next call returns true and clears finished, so the switch-off is
    // reported once.
    EXPECT_TRUE(fade.Step(kFrame, settings, values)) << "the next running frame switches the glow off";
    EXPECT_FALSE(fade.finished);
}

TEST(GlowPauseFade, AFadeEndedHalfWayStartsTheOtherAtTheComplementaryTime) {
    PauseFxSettings settings;
    settings.fadeInDelay = 0.4f;
    settings.fadeOutDelay = 1.0f;
    CGlowPauseFade fade;
    GlowPauseValues values;
    fade.EnterPause(settings);
    for (int32_t i = 0; i < 2; ++i) {
        fade.Step(kFrame, settings, values);
    }
    const float left = fade.remaining;
    // 0.4 - 2 * 0.05 = 0.3 s of the fade-in are left.
    EXPECT_NEAR(left, 0.3f, 1e-5f);
    fade.LeavePause(settings);
    // The new fade gets its own full time less what the other had left: 1.0 - 0.3 = 0.7 s.
    EXPECT_NEAR(fade.remaining, 1.0f - left, 1e-5f);
    for (int32_t i = 0; i < 4; ++i) {
        fade.Step(kFrame, settings, values);
    }
    const float outLeft = fade.remaining;
    fade.EnterPause(settings);
    // Four frames took the fade-out from 0.7 to 0.5 s, so the fade-in would get 0.4 - 0.5 = -0.1
    // s, which is held at 0.
    EXPECT_NEAR(fade.remaining, 0.0f, 1e-5f) << "0.4 - " << outLeft << " is below 0: no fade-in is left";
    fade.Step(kFrame, settings, values);
    EXPECT_FLOAT_EQ(values.threshold, 0.99f) << "the glow is full at once";
    EXPECT_FALSE(fade.running);
}

TEST(GlowPauseFade, AFadeTimeOfZeroEndsAtOnce) {
    PauseFxSettings settings;
    settings.fadeInDelay = 0.0f;
    settings.fadeOutDelay = 0.0f;
    CGlowPauseFade fade;
    GlowPauseValues values;
    fade.EnterPause(settings);
    fade.Step(kFrame, settings, values);
    // With a duration of 0 the progress would be 0 / 0, so the end values have to be reached
    // without that division.
    EXPECT_FALSE(std::isnan(values.threshold));
    EXPECT_FLOAT_EQ(values.threshold, 0.99f);
    EXPECT_FLOAT_EQ(values.coeff1, 0.125f);
    EXPECT_FALSE(fade.running);
    fade.LeavePause(settings);
    fade.Step(kFrame, settings, values);
    EXPECT_FALSE(std::isnan(values.coeff1));
    EXPECT_FLOAT_EQ(values.coeff1, 0.0f);
    EXPECT_TRUE(fade.finished);
}

TEST(GlowPauseFade, ValuesStayWithinTheirBounds) {
    const struct {
        const char* what;
        float threshold;
        float blurSize;
        int32_t startPasses;
        bool paused;
        float expectedThreshold;
        float expectedKernel;
        int32_t expectedPasses;
    } cases[] = {
        {"a threshold above 1 is clamped", 1.5f, 1.0f, 1, true, 1.0f, 1.0f, 3},
        {"a threshold below 0 is clamped", -0.5f, 1.0f, 1, true, 0.0f, 1.0f, 3},
        {"a kernel size of 0 keeps the pass's own", 0.99f, 0.0f, 1, true, 0.99f, 7.0f, 3},
        {"a negative kernel size keeps the pass's own", 0.99f, -2.0f, 1, true, 0.99f, 7.0f, 3},
        {"no blur pass on the way back becomes one", 0.99f, 1.0f, 0, false, 0.0f, 1.0f, 1},
    };
    for (const auto& c : cases) {
        PauseFxSettings settings;
        settings.lumThreshold = c.threshold;
        settings.blurSize = c.blurSize;
        CGlowPauseFade fade;
        GlowPauseValues values;
        // 7 is a marker: it survives only where Step leaves the kernel size alone, which it does
        // for a blur size of 0 or less.
        values.kernelSize = 7.0f;
        // Entering the pause sets 3 passes whatever was there before. Leaving keeps the count it
        // finds but raises 0 to 1.
        values.nbPass = c.startPasses;
        c.paused ? fade.EnterPause(settings) : fade.LeavePause(settings);
        RunOut(fade, settings, values);
        EXPECT_FLOAT_EQ(values.threshold, c.expectedThreshold) << c.what;
        EXPECT_FLOAT_EQ(values.kernelSize, c.expectedKernel) << c.what;
        EXPECT_EQ(values.nbPass, c.expectedPasses) << c.what;
    }
}

}  // namespace
