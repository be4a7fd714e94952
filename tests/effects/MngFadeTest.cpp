// The screen fade's quad: its alpha as the fade runs in, out, holds or idles.

#include <gtest/gtest.h>

#include "effects/MngFade.h"

namespace {

struct QuadCase {
    const char* what;
    uint32_t flags;
    float duration;
    float elapsed;
    float alpha;
};

TEST(MngFadeQuad, ItsAlphaFollowsTheFade) {
    const QuadCase cases[] = {
        {"fading in, at its start: covered", kMngFadeRunning | kMngFadeIn, 1.0f, 0.0f, 255.0f},
        {"fading in, half way", kMngFadeRunning | kMngFadeIn, 2.0f, 1.0f, 127.5f},
        {"fading in, at its end: clear", kMngFadeRunning | kMngFadeIn, 1.0f, 1.0f, 0.0f},
        {"fading out, at its start: clear", kMngFadeRunning, 1.0f, 0.0f, 0.0f},
        {"fading out, a quarter", kMngFadeRunning, 1.0f, 0.25f, 63.75f},
        {"fading out, past its end: covered", kMngFadeRunning, 1.0f, 1.5f, 255.0f},
        {"no duration fading in: clear", kMngFadeRunning | kMngFadeIn, 0.0f, 0.0f, 0.0f},
        {"no duration fading out: covered", kMngFadeRunning, 0.0f, 0.0f, 255.0f},
        {"held in the middle of a fade-in: covered", kMngFadeRunning | kMngFadeIn | kMngFadeHold, 1.0f, 0.5f, 255.0f},
        {"held, not running: covered", kMngFadeHold, 1.0f, 0.0f, 255.0f},
        {"ended: nothing drawn", kMngFadeIn, 1.0f, 1.0f, -1.0f},
        {"idle: nothing drawn", 0, 0.0f, 0.0f, -1.0f},
    };
    for (const QuadCase& c : cases) {
        MngFade fade;
        fade.flags = c.flags;
        fade.duration = c.duration;
        fade.elapsed = c.elapsed;
        EXPECT_FLOAT_EQ(fade.QuadAlpha(), c.alpha) << c.what;
    }
}

}  // namespace
