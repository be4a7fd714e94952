// The screen fade's quad: its alpha as the fade runs in, out, holds or idles. The fade's steps: a frame
// moves it by a tenth of a second at most; its end calls the callback once, and a fade from a colour
// leaves black as the colour.

#include <gtest/gtest.h>

#include <cstdint>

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

constexpr uint8_t kWhite[3] = {255, 255, 255};

// Counts the end callback's calls; with a colour given it starts a fade in that colour.
struct EndCounter {
    MngFade* fade = nullptr;
    int32_t calls = 0;
    const uint8_t* nextColour = nullptr;
    static void OnEnd(void* object, int32_t) {
        auto* self = static_cast<EndCounter*>(object);
        ++self->calls;
        if (self->nextColour) {
            for (int32_t i = 0; i < 3; ++i) {
                self->fade->colour[i] = self->nextColour[i];
            }
        }
    }
};

// A frame of any length moves a running fade by 0.1 s at most; a shorter frame moves it by its own time.
TEST(MngFadeUpdate, ALongFrameMovesItATenth) {
    struct Case {
        float frame;
        float elapsed;
    } cases[] = {{2.0f, 0.1f}, {0.6f, 0.1f}, {0.1f, 0.1f}, {0.05f, 0.05f}, {0.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "a frame of " << c.frame << " s");
        MngFade fade;
        fade.flags = kMngFadeRunning | kMngFadeIn;
        fade.duration = 1.0f;
        fade.elapsed = 0.0f;
        fade.Update(c.frame, 0.0f);
        EXPECT_FLOAT_EQ(fade.elapsed, c.elapsed);
        EXPECT_TRUE(fade.flags & kMngFadeRunning) << "a 1 s fade is not over after one frame";
    }
}

// A fade runs its whole duration in frames of 0.1 s at most, then ends once: from a colour (fading in)
// it leaves black as the colour, towards a colour (fading out) the screen keeps it; a callback that
// chooses a colour for the next fade keeps its choice.
TEST(MngFadeUpdate, ItEndsAfterItsDurationAndAFadeInEndsBlack) {
    struct Case {
        const char* what;
        uint32_t flags;
        const uint8_t* nextColour;
        uint8_t colourAfter;
    } cases[] = {
        {"from white", kMngFadeRunning | kMngFadeIn, nullptr, 0},
        {"to white", kMngFadeRunning, nullptr, 255},
        {"from white, the callback choosing white again", kMngFadeRunning | kMngFadeIn, kWhite, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MngFade fade;
        EndCounter counter{&fade, 0, c.nextColour};
        fade.flags = c.flags;
        fade.duration = 0.5f;
        fade.elapsed = 0.0f;
        for (int32_t i = 0; i < 3; ++i) {
            fade.colour[i] = kWhite[i];
        }
        fade.SetEndCallback(&EndCounter::OnEnd, &counter, 0);
        for (int32_t frame = 0; frame < 4; ++frame) {
            fade.Update(1.0f, 0.0f);  // long frames: 0.1 s each
        }
        EXPECT_TRUE(fade.flags & kMngFadeRunning) << "0.4 s of a 0.5 s fade";
        EXPECT_EQ(counter.calls, 0);
        EXPECT_EQ(fade.colour[0], 255) << "the colour stays while the fade runs";
        for (int32_t frame = 0; frame < 3 && (fade.flags & kMngFadeRunning); ++frame) {
            fade.Update(1.0f, 0.0f);
        }
        EXPECT_FALSE(fade.flags & kMngFadeRunning);
        EXPECT_EQ(counter.calls, 1);
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(fade.colour[i], c.colourAfter) << "channel " << i;
        }
        fade.Update(1.0f, 0.0f);
        EXPECT_EQ(counter.calls, 1) << "an ended fade calls back once";
    }
}

}  // namespace
