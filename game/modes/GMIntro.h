#pragma once
// Game mode 26: "INTRO", the opening of a new career.
// Placeholder: the mode runs no managers of its own yet and idles until asked to leave.

#include <cstdint>

#include "frame/GameMode.h"

class GMIntro : public GameMode {};

// How a new career starts: the intro's state (0 leaves the intro's own choice) with its second and
// third values, and whether the scenario tutorial is skipped.
struct IntroStartSettings {
    int32_t state = 0;
    int32_t second = 0;
    int32_t third = 0;
    bool scenarioTutorialOff = true;
};

inline IntroStartSettings g_introStart;
