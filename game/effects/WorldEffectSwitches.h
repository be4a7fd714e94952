#pragma once
// World effects switched on or off by the game script: post effects, the sun, the ocean and grass.

struct WorldEffectSwitches {
    bool postFxEnabled = true;
    bool sunEnabled = false;    // off until the game script switches the sun on
    bool oceanEnabled = false;  // off until the game script switches the ocean on
    bool grassEnabled = true;
};

inline WorldEffectSwitches g_worldEffectSwitches;
