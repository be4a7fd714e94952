#pragma once
// The pause glow's fade: while the game is paused the glow's pass values go from none (threshold 0,
// modulation 1 and 0) to full glow (the FXP_* settings, three blur passes) over the fade-in time, and
// back over the fade-out time once the game runs again. A pause that ends half-way through a fade
// starts the other fade at the complementary time. The world modes run it each frame and give the
// values to PFX_GLOW_PAUSE's filter, blur and modulation passes.

#include <cstdint>

#include "frame/PauseFxSettings.h"

constexpr int32_t kGlowPauseFullPasses = 3;  // blur passes at full glow

// The values the fade writes: the filter's threshold, the blur's passes and kernel size, the
// modulation's two coefficients.
struct GlowPauseValues {
    float threshold = 0.0f;
    int32_t nbPass = 1;
    float kernelSize = 1.0f;
    float coeff0 = 1.0f;
    float coeff1 = 0.0f;
};

class CGlowPauseFade {
public:
    // A fade starts: its remaining time is the fade's time less what was left of the other fade (none
    // when that was longer).
    void EnterPause(const PauseFxSettings& settings);
    void LeavePause(const PauseFxSettings& settings);
    // One frame of dt seconds. While a fade runs the values move toward their end, reached exactly on
    // the frame its remaining time runs out (at once for a fade time of 0); a fade-out that runs out
    // sets the finished flag. Answers true on a frame of the running game with no fade left: the glow
    // goes off and the finished flag is cleared.
    bool Step(float dt, const PauseFxSettings& settings, GlowPauseValues& values);

    float remaining = 0.0f;  // seconds left of the current fade
    bool running = false;    // a fade runs
    bool paused = false;
    bool finished = false;   // a fade-out has run out
};
