#pragma once
// How a new career starts: the intro's state (0 leaves the intro's own choice) with its second and
// third values, and whether the scenario tutorial is skipped. The game script sets it for the INTRO
// mode.

#include <cstdint>

struct IntroStartSettings {
    int32_t state = 0;
    int32_t second = 0;
    int32_t third = 0;
    bool scenarioTutorialOff = true;
};

inline IntroStartSettings g_introStart;
